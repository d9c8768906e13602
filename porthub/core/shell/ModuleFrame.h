#pragma once
// CModuleFrame: the MDI child window of a channel. Closing it closes its document, which
// leaves the channel without window links, so the next open makes a new window.
#include <QMdiSubWindow>

namespace qvporthub {

class CModule;
class CModuleDoc;
class CModuleView;

class CModuleFrame : public QMdiSubWindow {
public:
    explicit CModuleFrame(QWidget* parent = nullptr);
    ~CModuleFrame() override;

    CModuleView* View() const;

    CModule* m_pModule = nullptr;
    CModuleDoc* m_pDoc = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace qvporthub
