/*
 * Holds the text rows behind a report list and reads a view's selection back as plain row numbers.
 */
#include "console/devicewnd/DiagRowsModel.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace qvconsole {

CDiagRowsModel::CDiagRowsModel(std::vector<TDiagColumn> columns, QObject* parent)
    : CReportRowsModel(std::move(columns), parent)
{
}

void CDiagRowsModel::SetRows(std::vector<Row> rows)
{
    // The reset pair must enclose the swap: it makes attached views drop the indexes and selection
    // that referred to the old rows.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

std::vector<int> SelectedRows(const QTableView& view)
{
    std::vector<int> rows;
    if (const QItemSelectionModel* sel = view.selectionModel())
        for (const QModelIndex& index : sel->selectedRows())
            rows.push_back(index.row());
    // Qt promises no order for the selected rows, and FirstSelectedRow takes front() as the
    // topmost one.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int FirstSelectedRow(const QTableView& view)
{
    const std::vector<int> rows = SelectedRows(view);
    return rows.empty() ? -1 : rows.front();
}

} // namespace qvconsole
