/*
 * Presents a vector of history rows as a five-column Qt table. SetRows replaces the whole vector
 * under a model reset, and data() builds a row's texts through RowCells on each request, so no
 * formatted text is stored. Captions, widths and text kinds come from one constant table, whose
 * order must match the order of the cells in RowCells. Texts stay GBK until data() and
 * headerData() turn them into QString.
 */
#include "console/devicewnd/HistoryRowsModel.h"

#include <QBrush>
#include <QColor>

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/ReportRowsModel.h"

namespace qvconsole {

namespace {

constexpr TDiagColumn kColumnDefs[CHistoryRowsModel::kColumns] = {
    {"序号", 60}, {"时间", 200, EColumnText::StampMs}, {"类型", 80}, {"数据", 120}, {"品质", 80}};

} // namespace

CHistoryRowsModel::CHistoryRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

void CHistoryRowsModel::SetRows(std::vector<TZTQueryRow> rows)
{
    // Views hold indexes into the old rows; the reset pair makes them discard these around the
    // swap.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const char* CHistoryRowsModel::KindText(std::uint16_t kind)
{
    switch (kind) {
    case ZTROW_KIND_INT64: return "INT32";
    case ZTROW_KIND_DOUBLE: return "FLOAT64";
    default: return "UNKOWN";
    }
}

std::string CHistoryRowsModel::ValueText(const TZTQueryRow& row)
{
    switch (row.kind) {
    // A stored 4294967295 shows as -1, and 4294967296 as 0.
    case ZTROW_KIND_INT64:
        // Only the low 32 bits, as a signed number.
        return qvtext::FormatStdString("%d", static_cast<std::int32_t>(static_cast<std::uint32_t>(row.value.i64)));
    case ZTROW_KIND_DOUBLE:
        return qvtext::FormatStdString("%.05f", row.value.dbl);
    default:
        return {}; // a kind without a value the console shows
    }
}

CHistoryRowsModel::Cells CHistoryRowsModel::RowCells(int serial, const TZTQueryRow& row)
{
    return {qvtext::FormatStdString("%d", serial), qvtext::TimeToTextMs(row.time, row.milliseconds),
            KindText(row.kind), ValueText(row), qvtext::FormatStdString("%d", row.quality)};
}

const char* CHistoryRowsModel::ColumnCaption(int column)
{
    return column >= 0 && column < kColumns ? kColumnDefs[column].caption : "";
}

// The column must lie in 0 to kColumns - 1; ColumnCaption, in contrast, answers an empty text
// outside that range.
const TDiagColumn& CHistoryRowsModel::Column(int column)
{
    return kColumnDefs[column];
}

int CHistoryRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CHistoryRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant CHistoryRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns)
        return {};
    const TZTQueryRow& row = m_rows[static_cast<std::size_t>(index.row())];
    // All five texts are built to return one of them; the serial is the row index plus 1.
    if (role == Qt::DisplayRole)
        return qvtext::GbkToQString(RowCells(index.row() + 1, row)[static_cast<std::size_t>(index.column())]);
    if (role == Qt::BackgroundRole && row.quality != 0 && index.column() > 0)
        return QBrush(QColor(192, 192, 192));
    return {};
}

QVariant CHistoryRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return qvtext::GbkToQString(ColumnCaption(section));
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace qvconsole
