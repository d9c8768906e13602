#include "console/shell/MainPanelNaviTreeCtrl.h"

#include <QContextMenuEvent>

namespace qvconsole {

CMainPanelNaviTreeCtrl::CMainPanelNaviTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void CMainPanelNaviTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // A menu only for a device or the root under the mouse.
    if (event->reason() != QContextMenuEvent::Mouse || !m_onContextMenu)
        return;
    m_onContextMenu(event->pos(), event->globalPos());
}

} // namespace qvconsole
