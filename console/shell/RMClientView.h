#pragma once
// CRMClientView: the platform link window as the operator sees it ("远程通讯模块"): one
// list with the link's log. The link object itself (CRMClientWnd) has no widget; this view
// follows its log through the log listener chain and its reveal request.
#include <QDialog>

#include <memory>
#include <string>

class QListWidget;
class QMenu;

namespace qvconsole {

class CRMClientWnd;

class CRMClientView : public QDialog {
public:
    explicit CRMClientView(CRMClientWnd& link, QWidget* parent = nullptr);
    ~CRMClientView() override;

    // Appends one formatted log line (the link's own cap applies: over 1024, emptied).
    void AppendLine(const std::string& line);
    // Shows the window and tells the link it is visible.
    void ShowWindow();
    QListWidget* List() const { return m_pList; }
    // The log list's popup menu: "清空消息" (kIdClearLog) empties the list and the link's log.
    std::unique_ptr<QMenu> MakeLogMenu();
    void ClearMessages();

    static constexpr int kIdClearLog = 10000;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CRMClientWnd& m_link;
    QListWidget* m_pList;
};

} // namespace qvconsole
