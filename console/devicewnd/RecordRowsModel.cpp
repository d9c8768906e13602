/*
 * Stores report rows in a deque and feeds them to a Qt view, oldest first. Append adds a batch at
 * the back after dropping old rows at the front, while SetRows replaces the lot. Changes to the
 * rows are wrapped in Qt's begin/end calls, so attached views stay in step. Cell text goes through
 * the base class, and this class adds the per-row colours.
 */
#include "console/devicewnd/RecordRowsModel.h"

namespace qvconsole {

CRecordRowsModel::CRecordRowsModel(std::vector<TDiagColumn> columns, QObject* parent)
    : CReportRowsModel(std::move(columns), parent)
{
}

QVariant CRecordRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const TRecordRow& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return CReportRowsModel::data(index, role);
    case Qt::ForegroundRole:
        // An invalid QColor is answered with an empty QVariant, which leaves the view's own colour
        // in force.
        return row.text.isValid() ? QVariant(row.text) : QVariant();
    case Qt::BackgroundRole:
        return row.background.isValid() ? QVariant(row.background) : QVariant();
    default:
        return {};
    }
}

QVariant CRecordRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return Caption(section, orientation, role);
}

void CRecordRowsModel::Append(std::vector<TRecordRow> rows, std::size_t cap)
{
    if (rows.empty())
        return;
    std::size_t skip = 0;
    if (cap != 0) {
        // Rows of this batch that would fall off at once are never shown.
        if (rows.size() > cap)
            skip = rows.size() - cap;
        // With cap 100, 98 rows held and 5 arriving, kept is 5 and drop is 3.
        const std::size_t kept = rows.size() - skip;
        if (m_rows.size() + kept > cap) {
            const std::size_t drop = m_rows.size() + kept - cap;
            beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(drop));
            endRemoveRows();
        }
    }
    // Read after the removal, since dropping rows shifts the insert position: 95 in that case,
    // giving rows 95 to 99.
    const int first = Count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size() - skip) - 1);
    for (std::size_t i = skip; i < rows.size(); ++i)
        m_rows.push_back(std::move(rows[i]));
    endInsertRows();
}

void CRecordRowsModel::SetRows(std::vector<TRecordRow> rows)
{
    // No cap applies here; a reset also makes views discard their selection.
    beginResetModel();
    m_rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endResetModel();
}

} // namespace qvconsole
