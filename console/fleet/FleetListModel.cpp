/*
 * Holds the table as rows of text, a parallel vector of item data and a map from lower-case SN to
 * row. SetRows and Append change all three together, and FindSn reads the map to place a reply.
 * SetCells and MutableCell change text without touching the map, so the SN column must not be
 * written through them. Cell is the tolerant way to read: it accepts rows shorter than the column
 * list.
 */
#include "console/fleet/FleetListModel.h"

#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace qvconsole {

namespace {
// Cell returns a reference, so its empty answer needs an object that outlives the call.
const std::string kEmpty;
} // namespace

CFleetListModel::CFleetListModel(std::vector<TFleetColumn> columns, int snColumn, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_nSnColumn(snColumn)
{
}

int CFleetListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : Count();
}

int CFleetListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CFleetListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return qvtext::GbkToQString(Cell(index.row(), index.column()));
}

QVariant CFleetListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    return qvtext::GbkToQString(m_columns[section].title);
}

// Enters one row in the map under its lower-case SN. With "AB1" in row 0 and "ab1" in row 1, the
// key "ab1" stays at 0 and m_bUniqueSns turns false. Rows with an empty SN share a key and count
// as duplicates too.
void CFleetListModel::IndexRow(int row)
{
    if (m_nSnColumn < 0)
        return;
    std::string key = Cell(row, m_nSnColumn);
    qvtext::StdStringToLower(key);
    if (!m_snIndex.emplace(std::move(key), row).second) // the first row of an SN stays
        m_bUniqueSns = false;
}

void CFleetListModel::SetRows(std::vector<Row> rows, std::vector<std::int64_t> itemData)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_itemData = std::move(itemData);
    // Missing item data becomes 0 and surplus is cut, so one row check covers both vectors.
    m_itemData.resize(m_rows.size(), 0);
    m_snIndex.clear();
    // IndexRow can only lower this flag, so it has to be raised before the rows are indexed.
    m_bUniqueSns = true;
    m_snIndex.reserve(m_rows.size());
    for (int i = 0; i < Count(); ++i)
        IndexRow(i);
    endResetModel();
}

void CFleetListModel::Append(Row cells, std::int64_t itemData)
{
    const int row = Count();
    // Qt needs the announcement before the rows change, with the new row's number as both first
    // and last.
    beginInsertRows({}, row, row);
    m_rows.push_back(std::move(cells));
    m_itemData.push_back(itemData);
    IndexRow(row);
    endInsertRows();
}

void CFleetListModel::SetCells(int row, int first, const Row& cells, bool notify)
{
    if (row < 0 || row >= Count() || first < 0)
        return;
    Row& target = m_rows[row];
    // Short rows grow to fit: 3 cells, first 2 and 4 new cells give 2 + 4 = 6.
    if (target.size() < first + cells.size())
        target.resize(first + cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        target[first + i] = cells[i];
    // The SN column is not rewritten by the replies; the index stays as it is.
    if (notify)
        emit dataChanged(index(row, first), index(row, first + static_cast<int>(cells.size()) - 1));
}

// Growing this row later, or replacing the rows, can invalidate the returned reference.
std::string& CFleetListModel::MutableCell(int row, int column)
{
    Row& r = m_rows[static_cast<std::size_t>(row)];
    if (static_cast<int>(r.size()) <= column)
        r.resize(static_cast<std::size_t>(column) + 1);
    return r[static_cast<std::size_t>(column)];
}

void CFleetListModel::NotifyColumnsChanged(int first, int last)
{
    // An empty table has no valid index to report.
    if (Count() > 0)
        emit dataChanged(index(0, first), index(Count() - 1, last));
}

const std::string& CFleetListModel::Cell(int row, int column) const
{
    if (row < 0 || row >= Count() || column < 0)
        return kEmpty;
    const Row& r = m_rows[row];
    return column < static_cast<int>(r.size()) ? r[column] : kEmpty;
}

std::int64_t CFleetListModel::ItemData(int row) const
{
    return row >= 0 && row < Count() ? m_itemData[row] : 0;
}

int CFleetListModel::FindSn(const std::string& sn, int hint) const
{
    // The hint is trusted only while SNs are unique, because the answer must be the first row. If
    // "A1" stands in rows 0 and 2, a hint of 2 would return 2, while the map gives 0. A hint that
    // does not match falls through to the map.
    if (m_nSnColumn >= 0 && m_bUniqueSns && hint >= 0 && hint < Count()) {
        const std::string& cell = Cell(hint, m_nSnColumn);
        if (cell == sn || qvtext::CompareNoCase(cell.c_str(), sn.c_str()) == 0)
            return hint;
    }
    std::string key = sn;
    qvtext::StdStringToLower(key);
    const auto it = m_snIndex.find(key);
    return it == m_snIndex.end() ? -1 : it->second;
}

QTableView* CFleetListModel::MakeView(QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    // The configured widths go in first, and the fit to the headers then works on them.
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i)
        view->setColumnWidth(i, m_columns[i].width);
    // No title cut, and no blank header after the last column.
    qvui::FitColumnsToHeaders(*view);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

int FirstSelectedRow(const QTableView* view)
{
    if (!view || !view->selectionModel())
        return -1;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    int first = -1;
    // The smallest row is searched for, since selectedRows promises no order: rows 5 and 2 give 2.
    for (const QModelIndex& i : rows)
        if (first < 0 || i.row() < first)
            first = i.row();
    return first;
}

} // namespace qvconsole
