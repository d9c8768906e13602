#pragma once
// CFleetListModel: the report list of a fleet window. Cells are program text (GBK),
// converted only when a view asks; each row carries an integer of its own (the item
// data). The SN column is indexed without regard to case, so a reply finds its row
// without a walk; the index names the first row of each SN.
#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class QTableView;

namespace qvconsole {

struct TFleetColumn {
    const char* title; // GBK
    int width;
};

class CFleetListModel : public QAbstractTableModel {
public:
    using Row = std::vector<std::string>;

    // snColumn: the column the index covers (-1: none).
    CFleetListModel(std::vector<TFleetColumn> columns, int snColumn, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetRows(std::vector<Row> rows, std::vector<std::int64_t> itemData = {});
    void Append(Row cells, std::int64_t itemData = 0);
    void Clear() { SetRows({}); }
    // Replaces the cells of one row from column `first` on; without notify the views are
    // told later, for many rows at once, by NotifyColumnsChanged.
    void SetCells(int row, int first, const Row& cells, bool notify = true);
    void NotifyColumnsChanged(int first, int last);
    // A cell to write in place (row in range; the row grows to the column); tell the
    // views with NotifyColumnsChanged. Not for the SN column.
    std::string& MutableCell(int row, int column);

    int Count() const { return static_cast<int>(m_rows.size()); }
    // The cell text, empty outside the table.
    const std::string& Cell(int row, int column) const;
    std::int64_t ItemData(int row) const;
    const std::vector<Row>& Rows() const { return m_rows; }
    // The first row showing the SN (any letter case), -1 when none. hint: the row a reply
    // in list order names next; tried first while every row shows another SN.
    int FindSn(const std::string& sn, int hint = -1) const;

    // A full-row-select, single-selection report view over the model at the column widths.
    QTableView* MakeView(QWidget* parent);

private:
    void IndexRow(int row);

    std::vector<TFleetColumn> m_columns;
    int m_nSnColumn;
    std::vector<Row> m_rows;
    std::vector<std::int64_t> m_itemData;
    std::unordered_map<std::string, int> m_snIndex;
    bool m_bUniqueSns = true;
};

// The first selected row of a view, -1 when none.
int FirstSelectedRow(const QTableView* view);

} // namespace qvconsole
