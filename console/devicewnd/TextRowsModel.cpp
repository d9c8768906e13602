/*
 * Overwrites part of one row of a text list and notifies the views, so late values appear without
 * a model reset.
 */
#include "console/devicewnd/TextRowsModel.h"

namespace qvconsole {

void CTextRowsModel::UpdateCells(int row, int first, const Row& cells)
{
    // Without cells the last changed column would lie before the first.
    if (row < 0 || row >= Count() || first < 0 || cells.empty())
        return;
    Row& target = m_rows[static_cast<std::size_t>(row)];
    // Short rows grow first: two cells from column 3 need five.
    if (target.size() < first + cells.size())
        target.resize(first + cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        target[first + i] = cells[i];
    emit dataChanged(index(row, first), index(row, first + static_cast<int>(cells.size()) - 1));
}

} // namespace qvconsole
