#pragma once
// CHistoryRowsModel: the history query's table, "序号", "时间", "类型", "数据", "品质", one
// row per history value, formatted when a view asks. Rows of bad quality have a silver
// background in every column but the serial.
#include "console/devicewnd/ReportRowsModel.h"
#include "console/platform/ZTQueryRow.h"

#include <QAbstractTableModel>

#include <array>
#include <string>
#include <vector>

namespace qvconsole {

class CHistoryRowsModel : public QAbstractTableModel {
public:
    static constexpr int kColumns = 5;
    using Cells = std::array<std::string, kColumns>;

    explicit CHistoryRowsModel(QObject* parent = nullptr);

    void SetRows(std::vector<TZTQueryRow> rows);
    void Clear() { SetRows({}); }
    const std::vector<TZTQueryRow>& Rows() const { return m_rows; }

    // The texts of row `serial` (counted from 1) as the table shows them (GBK).
    static Cells RowCells(int serial, const TZTQueryRow& row);
    static const char* KindText(std::uint16_t kind);
    static std::string ValueText(const TZTQueryRow& row);
    // Column captions (GBK) and widths in pixels.
    static const char* ColumnCaption(int column);
    // The caption, width and kind of text of a column of the table.
    static const TDiagColumn& Column(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TZTQueryRow> m_rows;
};

} // namespace qvconsole
