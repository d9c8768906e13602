/*
 * Answers a tag table's cells straight from the tags of one group, without copying them. SetGroup
 * chooses the group, the tab and the row count, and TagAt turns a row into a tag for both the text
 * and the background. When tag values change in place, Redraw tells the views to ask again. The
 * static helpers format single fields, and CopyText builds a tag's clipboard text.
 */
#include "console/devicewnd/ReportUDbTagRecord.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/ReportRowsModel.h"
#include "console/model/UDbGroup.h"
#include "console/model/UDbTag.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace qvconsole {

namespace {

// The order must match the Column enum, which indexes this table.
const TDiagColumn kColumns[CReportUDbTagRecord::kColumnCount] = {
    {"序号", 50}, {"名称", 120}, {"类型", 60}, {"描述", 260}, {"当前值", 120},
    {"时间戳", 160, EColumnText::StampMs}, {"质量戳", 60}, {"权限", 60}, {"刷新 | 状态", 160},
};

// Type names by tag type; 1-10 name the types as the page's tabs do.
const char* const kTypeNames[13] = {
    "无类型", "模拟量", "数字量", "信号量", "累积量", "字符量", "控制量",
    "数据块", "事件点", "设备点", "系统变量", "对象属性", "扩展属性",
};

} // namespace

CReportUDbTagRecord::CReportUDbTagRecord(QObject* parent) : QAbstractTableModel(parent) {}

void CReportUDbTagRecord::SetGroup(const CUDbGroup* group, int tab, int rows)
{
    beginResetModel();
    // The group is held by plain pointer and not owned, so it must stay alive until another
    // SetGroup replaces it or passes null.
    m_pGroup = group;
    m_nTab = tab;
    // A negative count becomes 0, and without a group the count is ignored.
    m_nRows = group ? std::max(rows, 0) : 0;
    endResetModel();
}

void CReportUDbTagRecord::Redraw()
{
    // With no rows there is no last cell to name, so nothing is emitted.
    if (m_nRows > 0)
        emit dataChanged(index(0, 0), index(m_nRows - 1, kColumnCount - 1));
}

const CUDbTag* CReportUDbTagRecord::TagAt(int row) const
{
    if (!m_pGroup || row < 0 || row >= m_nRows)
        return nullptr;
    const auto r = static_cast<std::size_t>(row);
    // Tab 0 reads the group's owning list; the other tabs read a per-type list of plain pointers
    // indexed by the tab number. The row count comes from the caller and may exceed the list, in
    // which case the row is null and its cells are blank.
    if (m_nTab == 0)
        return r < m_pGroup->m_arrGroupTags.size() ? m_pGroup->m_arrGroupTags[r].get() : nullptr;
    if (m_nTab < 1 || m_nTab > CUDbGroup::kTypeCount)
        return nullptr;
    const auto& list = m_pGroup->m_arrTypeTags[static_cast<std::size_t>(m_nTab)];
    return r < list.size() ? list[r] : nullptr;
}

int CReportUDbTagRecord::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nRows;
}

int CReportUDbTagRecord::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CReportUDbTagRecord::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return qvtext::GbkToQString(CellText(index.row(), index.column()));
    // QColor built from a QRgb ignores the alpha byte, so 0xF0F0F0 comes out opaque.
    if (role == Qt::BackgroundRole)
        return QBrush(QColor(QRgb(RowBackground(index.row()))));
    return {};
}

QVariant CReportUDbTagRecord::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return {};
    return qvtext::GbkToQString(kColumns[section].caption);
}

std::string CReportUDbTagRecord::CellText(int row, int column) const
{
    const CUDbTag* tag = TagAt(row);
    if (!tag)
        return {};
    switch (column) {
    case kColNumber: return std::to_string(row + 1);
    case kColName: return tag->m_strName;
    case kColType: return TypeName(tag->m_nKind);
    case kColDesc: return tag->m_strDesc;
    case kColValue: return tag->FormatValue();
    // The milliseconds are passed as 0, so that part of the stamp does not vary.
    case kColTime: return TimeText(tag->m_tmValue, 0);
    case kColQuality: return std::to_string(tag->m_wQuality);
    case kColAccess: return tag->m_strAccess;
    case kColRefresh: return RefreshText(*tag);
    default: return {};
    }
}

std::uint32_t CReportUDbTagRecord::RowBackground(int row) const
{
    const CUDbTag* tag = TagAt(row);
    // Readable tags with a bad quality stand out.
    if (tag && (tag->m_nAccess == 1 || tag->m_nAccess == 3) && tag->m_wQuality != 0)
        return kGreyBackground;
    return kWhiteBackground;
}

const TDiagColumn& CReportUDbTagRecord::Column(int column)
{
    // The index is not checked, so callers must pass 0 to kColumnCount - 1; ColumnCaption accepts
    // any number.
    return kColumns[column];
}

std::string CReportUDbTagRecord::ColumnCaption(int column)
{
    return column >= 0 && column < kColumnCount ? kColumns[column].caption : "";
}

std::string CReportUDbTagRecord::TypeName(std::int32_t type)
{
    // 12 is the last index of kTypeNames; a name added there needs this bound raised too.
    if (type < 0 || type > 12)
        return "未知类型";
    return kTypeNames[type];
}

std::string CReportUDbTagRecord::TimeText(std::int32_t seconds, int milliseconds)
{
    if (seconds <= 10000)
        return "--";
    return qvtext::TimeToTextMs(seconds, milliseconds);
}

int CReportUDbTagRecord::AlarmByte(const CUDbTag& tag)
{
    // A state word of 0x30500 gives alarm 5.
    return static_cast<int>((tag.m_dwTagState >> 8) & 0xFF);
}

std::string CReportUDbTagRecord::RefreshText(const CUDbTag& tag)
{
    const int alarm = AlarmByte(tag);
    // The eCatch form is tested first and shows the alarm even when it is 0. With 12 updates,
    // state 0x30500 gives "12 {Alarm:5 eCatch:1}", 0x10000 gives "12 {Alarm:0 eCatch:0}" and 0x500
    // gives "12 {Alarm:5}".
    if (tag.m_dwTagState & kStateECatchEnabled)
        return qvtext::FormatStdString("%d {Alarm:%d eCatch:%d}", tag.m_nUpdates, alarm,
                                       (tag.m_dwTagState & kStateECatchState) ? 1 : 0);
    if (alarm != 0)
        return qvtext::FormatStdString("%d {Alarm:%d}", tag.m_nUpdates, alarm);
    return std::to_string(tag.m_nUpdates);
}

std::string CReportUDbTagRecord::CopyText(const CUDbTag& tag)
{
    std::string value;
    // The value type, not the tag's kind, decides which field holds the value.
    switch (tag.m_nValueType) {
    case 1: value = qvtext::FormatStdString("%d", tag.IntValue()); break;
    case 2: value = qvtext::FormatStdString("%f", tag.RealValue()); break;
    case 3: value = tag.m_strValue; break;
    // Printed as signed, so a word with all bits set reads -1.
    case 6: value = std::to_string(static_cast<std::int64_t>(tag.m_qwValue)); break;
    default: value = "(unknown)"; break;
    }
    // Built by concatenation: the path, description and text value have no length limit.
    std::string text;
    text += "Tag:" + tag.GetPath(true) + "\r\n";
    text += "Desc:" + tag.m_strDesc + "\r\n";
    text += "Type:" + std::to_string(tag.m_nKind) + "\r\n";
    text += "VT:" + std::to_string(tag.m_nValueType) + "\r\n";
    // Small times are written out as stamps here, where the cell shows "--".
    text += "Timestamp:" + qvtext::TimeToTextMs(tag.m_tmValue, 0) + "\r\n";
    text += "Value:" + value + "\r\n";
    text += "Quality:" + std::to_string(tag.m_wQuality) + "\r\n";
    return text;
}

} // namespace qvconsole
