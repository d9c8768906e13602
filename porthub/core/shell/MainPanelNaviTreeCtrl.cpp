/*
 * Sets up a header-less, single-selection tree and hands double clicks and context menu requests
 * to the pane, which decides what they do.
 */
#include "porthub/core/shell/MainPanelNaviTreeCtrl.h"

#include "porthub/core/shell/MainPanelNavi.h"

#include <QContextMenuEvent>

namespace qvporthub {

CMainPanelNaviTreeCtrl::CMainPanelNaviTreeCtrl(CMainPanelNavi* pane, QWidget* parent)
    : QTreeWidget(parent), m_pPane(pane)
{
    setObjectName(QStringLiteral("10001"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { m_pPane->OnDoubleClick(item); });
}

void CMainPanelNaviTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // Mouse positions are relative to the widget, while the pane's itemAt needs viewport
    // coordinates. Other requests, such as the menu key, send (-1, -1), which the pane takes as no
    // item.
    if (event->reason() == QContextMenuEvent::Mouse)
        m_pPane->OnContextMenu(viewport()->mapFrom(this, event->pos()), event->globalPos());
    else
        m_pPane->OnContextMenu(QPoint(-1, -1), event->globalPos());
    event->accept();
}

} // namespace qvporthub
