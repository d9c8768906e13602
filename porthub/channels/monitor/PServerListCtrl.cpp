#include "porthub/channels/monitor/PServerListCtrl.h"

#include "porthub/channels/monitor/PServerThread.h"

namespace qvporthub {

CPServerListCtrl::CPServerListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QColor CPServerListCtrl::StateColour(std::int32_t state)
{
    switch (state) {
    case 1:
        return QColor(192, 192, 192);
    case 2:
        return QColor(200, 255, 200);
    case 3:
        return QColor(255, 255, 200);
    case 4:
        return QColor(255, 200, 200);
    default:
        return QColor(255, 255, 255);
    }
}

void CPServerListCtrl::SetRowServer(int row, CPServerThread* server)
{
    if (QTreeWidgetItem* item = topLevelItem(row))
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(server)));
}

CPServerThread* CPServerListCtrl::RowServer(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? static_cast<CPServerThread*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void CPServerListCtrl::ApplyRowColour(int row)
{
    QTreeWidgetItem* item = topLevelItem(row);
    const CPServerThread* server = RowServer(row);
    if (!item || !server)
        return;
    const QBrush brush(StateColour(server->m_nRowState));
    for (int col = 0; col < columnCount(); ++col)
        item->setBackground(col, brush);
}

} // namespace qvporthub
