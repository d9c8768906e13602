#pragma once
// CReportUDbTagRecord: the one virtual record behind a field tag report. It keeps no rows:
// every cell is answered from the tag at that row of the group shown, so a group of
// 100 000 tags costs nothing to show and a value reply only needs a repaint.
#include "console/devicewnd/ReportRowsModel.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <string>

namespace qvconsole {

class CUDbGroup;
class CUDbTag;

class CReportUDbTagRecord : public QAbstractTableModel {
public:
    // Columns in display order.
    enum Column : int {
        kColNumber, kColName, kColType, kColDesc, kColValue, kColTime, kColQuality, kColAccess,
        kColRefresh, kColumnCount
    };
    static constexpr std::uint32_t kGreyBackground = 0xF0F0F0;
    static constexpr std::uint32_t kWhiteBackground = 0xFFFFFF;

    explicit CReportUDbTagRecord(QObject* parent = nullptr);

    // The group and tab index shown (0 all tags, 1-11 one type) and the row count; a null
    // group shows no rows.
    void SetGroup(const CUDbGroup* group, int tab, int rows);
    // Values, times and counts changed in place: repaint what is visible.
    void Redraw();

    const CUDbGroup* Group() const { return m_pGroup; }
    // The tag at a row; null beyond the group's list or the row count.
    const CUDbTag* TagAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Cell texts (GBK), as shown.
    std::string CellText(int row, int column) const;
    std::uint32_t RowBackground(int row) const;
    // The caption, width and kind of text of a column of the table.
    static const TDiagColumn& Column(int column);
    static std::string ColumnCaption(int column);

    // The type name of the type column; "未知类型" above 12.
    static std::string TypeName(std::int32_t type);
    // "--" up to 10000 seconds, else the local time with milliseconds.
    static std::string TimeText(std::int32_t seconds, int milliseconds);
    // The refresh state: "%d", "%d {Alarm:%d}" or "%d {Alarm:%d eCatch:%d}".
    static std::string RefreshText(const CUDbTag& tag);
    // The lines "复制" puts on the clipboard, each ending in CR LF.
    static std::string CopyText(const CUDbTag& tag);

    // The state word bits the report reads (byte 1: the alarm byte).
    static constexpr std::uint32_t kStateECatchEnabled = 1u << 16;
    static constexpr std::uint32_t kStateECatchState = 1u << 17;
    static int AlarmByte(const CUDbTag& tag);

private:
    const CUDbGroup* m_pGroup = nullptr;
    int m_nTab = -1;
    int m_nRows = 0;
};

} // namespace qvconsole
