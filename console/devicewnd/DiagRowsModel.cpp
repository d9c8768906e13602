#include "console/devicewnd/DiagRowsModel.h"

#include "common/text/qt/QtText.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace qvconsole {

CDiagRowsModel::CDiagRowsModel(std::vector<TDiagColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

int CDiagRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CDiagRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CDiagRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return qvtext::GbkToQString(Cell(index.row(), index.column()));
}

QVariant CDiagRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return qvtext::GbkToQString(m_columns[static_cast<std::size_t>(section)].caption);
}

void CDiagRowsModel::SetRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const std::string& CDiagRowsModel::Cell(int row, int column) const
{
    static const std::string empty;
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0)
        return empty;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return column < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column)] : empty;
}

QTableView* CDiagRowsModel::MakeView(QWidget* parent, bool multiSelect)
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

std::vector<int> SelectedRows(const QTableView& view)
{
    std::vector<int> rows;
    if (const QItemSelectionModel* sel = view.selectionModel())
        for (const QModelIndex& index : sel->selectedRows())
            rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int FirstSelectedRow(const QTableView& view)
{
    const std::vector<int> rows = SelectedRows(view);
    return rows.empty() ? -1 : rows.front();
}

} // namespace qvconsole
