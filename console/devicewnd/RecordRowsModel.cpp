#include "console/devicewnd/RecordRowsModel.h"

#include "common/text/qt/QtText.h"

#include <QHeaderView>
#include <QTableView>

namespace qvconsole {

CRecordRowsModel::CRecordRowsModel(std::vector<TDiagColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

int CRecordRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int CRecordRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CRecordRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const TRecordRow& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return qvtext::GbkToQString(Cell(index.row(), index.column()));
    case Qt::ForegroundRole:
        return row.text.isValid() ? QVariant(row.text) : QVariant();
    case Qt::BackgroundRole:
        return row.background.isValid() ? QVariant(row.background) : QVariant();
    default:
        return {};
    }
}

QVariant CRecordRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    return qvtext::GbkToQString(m_columns[static_cast<std::size_t>(section)].caption);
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
        const std::size_t kept = rows.size() - skip;
        if (m_rows.size() + kept > cap) {
            const std::size_t drop = m_rows.size() + kept - cap;
            beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(drop));
            endRemoveRows();
        }
    }
    const int first = Count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size() - skip) - 1);
    for (std::size_t i = skip; i < rows.size(); ++i)
        m_rows.push_back(std::move(rows[i]));
    endInsertRows();
}

void CRecordRowsModel::SetRows(std::vector<TRecordRow> rows)
{
    beginResetModel();
    m_rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endResetModel();
}

void CRecordRowsModel::RemoveFirst()
{
    if (m_rows.empty())
        return;
    beginRemoveRows({}, 0, 0);
    m_rows.pop_front();
    endRemoveRows();
}

const std::string& CRecordRowsModel::Cell(int row, int column) const
{
    static const std::string kEmpty;
    if (row < 0 || row >= Count() || column < 0)
        return kEmpty;
    const auto& cells = m_rows[static_cast<std::size_t>(row)].cells;
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : kEmpty;
}

QTableView* CRecordRowsModel::MakeView(QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        view->setColumnWidth(static_cast<int>(i), m_columns[i].width);
    return view;
}

} // namespace qvconsole
