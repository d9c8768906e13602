#pragma once
// CModuleView: the view of a channel's MDI window: one list filling it (time, kind, level,
// source, content). The list stays empty until the channel writes to it.
#include <QWidget>

#include <memory>

class QMenu;
class QTreeWidget;

namespace qvporthub {

class CModuleDoc;
class CModuleFrame;

class CModuleView : public QWidget {
public:
    enum : int { kIdList = 1000 };
    static constexpr int kColumnCount = 5;

    explicit CModuleView(CModuleDoc* doc, QWidget* parent = nullptr);

    // Builds the columns and links the document's channel to this view.
    void OnInitialUpdate();
    // The edit menu (剪切, 复制, 粘贴); its commands do nothing here.
    std::unique_ptr<QMenu> BuildContextMenu();

    CModuleDoc* Document() const { return m_pDoc; }
    QTreeWidget* List() const { return m_pList; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CModuleDoc* m_pDoc;
    QTreeWidget* m_pList;
};

} // namespace qvporthub
