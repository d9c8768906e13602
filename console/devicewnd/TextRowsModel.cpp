#include "console/devicewnd/TextRowsModel.h"

#include "common/text/qt/QtText.h"

namespace qvconsole {

CTextRowsModel::CTextRowsModel(std::vector<std::string> headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers))
{
}

void CTextRowsModel::SetRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void CTextRowsModel::UpdateCells(int row, int first, const Row& cells)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || first < 0 || cells.empty())
        return;
    Row& target = m_rows[static_cast<std::size_t>(row)];
    if (target.size() < first + cells.size())
        target.resize(first + cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        target[first + i] = cells[i];
    emit dataChanged(index(row, first), index(row, first + static_cast<int>(cells.size()) - 1));
}

std::string CTextRowsModel::Cell(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0)
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return column < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column)] : std::string();
}

int CTextRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CTextRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant CTextRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return qvtext::GbkToQString(Cell(index.row(), index.column()));
}

QVariant CTextRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(m_headers.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return qvtext::GbkToQString(m_headers[static_cast<std::size_t>(section)]);
}

} // namespace qvconsole
