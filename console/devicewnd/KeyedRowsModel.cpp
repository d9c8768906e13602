/*
 * Keeps text rows with their keys in a queue and brackets each append and clear with the model's
 * begin and end calls, so attached views follow the change.
 */
#include "console/devicewnd/KeyedRowsModel.h"

namespace qvconsole {

CKeyedRowsModel::CKeyedRowsModel(std::vector<TDiagColumn> columns, QObject* parent)
    : CReportRowsModel(std::move(columns), parent)
{
}

void CKeyedRowsModel::Append(Row cells, std::uint64_t key)
{
    // The new row's index is the count before the insertion.
    const int at = Count();
    beginInsertRows({}, at, at);
    m_rows.push_back({std::move(cells), key});
    endInsertRows();
}

void CKeyedRowsModel::RemoveFirst()
{
    RemoveFirstOf(m_rows);
}

void CKeyedRowsModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

std::uint64_t CKeyedRowsModel::Key(int row) const
{
    if (row < 0 || row >= Count())
        return 0;
    return m_rows[static_cast<std::size_t>(row)].key;
}

} // namespace qvconsole
