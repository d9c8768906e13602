/*
 * Serves a flat table straight from a list of point pointers. SetPoints swaps the list, data()
 * formats a cell through CellText at the moment a view asks, and RefreshValues makes the views ask
 * again for the value columns. No text is cached, so a cell shows the point's state at the time of
 * the call.
 */
#include "console/devicewnd/DbPointModel.h"

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/SensorText.h"
#include "console/model/XSensor.h"

namespace qvconsole {

namespace {
// The order must match the Column enum, since the section number is the index; the same holds for
// the widths below.
const char* const kHeaders[CDbPointModel::kColumnCount] = {
    "序号", "名称", "描述", "UID", "类型", "类型子码", "实时值", "时间戳", "质量戳",
};
} // namespace

const int CDbPointModel::kColumnWidths[kColumnCount] = {90, 160, 260, 80, 90, 90, 120, 220, 80};

CDbPointModel::CDbPointModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset makes views drop their old indexes. The model does not own the points, so they must
// stay alive until another list replaces them.
void CDbPointModel::SetPoints(std::vector<CXSensor*> points)
{
    beginResetModel();
    m_points = std::move(points);
    endResetModel();
}

CXSensor* CDbPointModel::Point(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_points.size()))
        return nullptr;
    return m_points[static_cast<std::size_t>(row)];
}

// Columns 6 to 8 are announced in one signal from the first row to the last. An empty list has no
// last row (it would be -1), hence the early return.
void CDbPointModel::RefreshValues()
{
    if (m_points.empty())
        return;
    emit dataChanged(index(0, kColValue),
                     index(static_cast<int>(m_points.size()) - 1, kColQuality));
}

std::string CDbPointModel::CellText(int row, int column) const
{
    const CXSensor* p = Point(row);
    if (!p)
        return {};
    switch (column) {
    case kColSeq: return SensorSeqText(*p);
    case kColName: return p->m_strName;
    case kColDesc: return p->m_strDesc;
    case kColUid: return qvtext::FormatStdString("%d", p->m_nHandle);
    case kColDom: return qvtext::FormatStdString("%d", p->m_nDom);
    case kColUom: return qvtext::FormatStdString("%d", p->m_nUom);
    case kColValue: return p->m_value.Format();
    case kColTime: return TagTimeText(p->m_value);
    case kColQuality: return SensorQualityText(*p);
    default: return {};
    }
}

// A valid parent is a cell, and cells have no children in a table.
int CDbPointModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_points.size());
}

int CDbPointModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CDbPointModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return qvtext::GbkToQString(CellText(index.row(), index.column()));
}

// Row headers and other roles are left to the base class, which numbers the rows from 1.
QVariant CDbPointModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return qvtext::GbkToQString(kHeaders[section]);
}

} // namespace qvconsole
