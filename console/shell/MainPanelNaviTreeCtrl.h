#pragma once
// The navigation pane's tree: a QTreeWidget that hands mouse context-menu requests to the
// pane and ignores those from the keyboard.
#include <QTreeWidget>

#include <functional>

namespace qvconsole {

class CMainPanelNaviTreeCtrl : public QTreeWidget {
public:
    // pos: in the viewport; global: on the screen.
    using ContextMenuHandler = std::function<void(const QPoint& pos, const QPoint& global)>;

    explicit CMainPanelNaviTreeCtrl(QWidget* parent = nullptr);

    void SetContextMenuHandler(ContextMenuHandler handler) { m_onContextMenu = std::move(handler); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ContextMenuHandler m_onContextMenu;
};

} // namespace qvconsole
