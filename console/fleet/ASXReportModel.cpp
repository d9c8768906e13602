/*
 * Serves a flat, read-only table whose cell texts are fetched through a callback whenever a view
 * asks. Only the row count, headers and callback are held, so whatever the callback refers to must
 * stay valid until the next Reset.
 */
#include "console/fleet/ASXReportModel.h"

#include "common/text/qt/QtText.h"

namespace qvconsole {

CASXReportModel::CASXReportModel(std::vector<std::string> headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers))
{
}

void CASXReportModel::Reset(int rows, CellFn cell)
{
    // Count and callback change inside one reset, so views never pair the new count with the old
    // callback.
    beginResetModel();
    m_nRows = rows;
    m_cell = std::move(cell);
    endResetModel();
}

void CASXReportModel::Refresh()
{
    // With no rows the last index would be row -1. A changed row count needs Reset instead.
    if (m_nRows > 0)
        emit dataChanged(index(0, 0), index(m_nRows - 1, columnCount() - 1));
}

int CASXReportModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nRows;
}

int CASXReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant CASXReportModel::data(const QModelIndex& index, int role) const
{
    // Calling an empty std::function would throw, hence the last test.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_nRows || !m_cell)
        return {};
    return qvtext::GbkToQString(m_cell(index.row(), index.column()));
}

QVariant CASXReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(m_headers.size()))
        return {};
    return qvtext::GbkToQString(m_headers[static_cast<std::size_t>(section)]);
}

} // namespace qvconsole
