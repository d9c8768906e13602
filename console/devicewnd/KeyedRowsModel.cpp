#include "console/devicewnd/KeyedRowsModel.h"

#include "common/text/qt/QtText.h"

#include <QHeaderView>
#include <QTableView>

namespace qvconsole {

CKeyedRowsModel::CKeyedRowsModel(std::vector<TDiagColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

int CKeyedRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int CKeyedRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CKeyedRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return qvtext::GbkToQString(Cell(index.row(), index.column()));
}

QVariant CKeyedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return qvtext::GbkToQString(m_columns[static_cast<std::size_t>(section)].caption);
}

void CKeyedRowsModel::Append(Row cells, std::uint64_t key)
{
    const int at = Count();
    beginInsertRows({}, at, at);
    m_rows.push_back({std::move(cells), key});
    endInsertRows();
}

void CKeyedRowsModel::RemoveFirst()
{
    if (m_rows.empty())
        return;
    beginRemoveRows({}, 0, 0);
    m_rows.pop_front();
    endRemoveRows();
}

void CKeyedRowsModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

const std::string& CKeyedRowsModel::Cell(int row, int column) const
{
    static const std::string empty;
    if (row < 0 || row >= Count() || column < 0)
        return empty;
    const Row& r = m_rows[static_cast<std::size_t>(row)].cells;
    return column < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column)] : empty;
}

std::uint64_t CKeyedRowsModel::Key(int row) const
{
    if (row < 0 || row >= Count())
        return 0;
    return m_rows[static_cast<std::size_t>(row)].key;
}

QTableView* CKeyedRowsModel::MakeView(QWidget* parent, bool multiSelect)
{
    auto* view = new QTableView(parent);
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        view->setColumnWidth(static_cast<int>(i), m_columns[i].width);
    return view;
}

} // namespace qvconsole
