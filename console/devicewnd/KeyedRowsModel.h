#pragma once
// CKeyedRowsModel: a report list of text rows (GBK) that grows at the end and shrinks at
// the top, each row carrying the key of the record it shows. Rows never hold the record
// itself: a page looks the key up in what it still keeps, so a row can outlive its record
// without reaching freed memory.
#include "console/devicewnd/DiagRowsModel.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class QTableView;

namespace qvconsole {

class CKeyedRowsModel : public QAbstractTableModel {
public:
    using Row = std::vector<std::string>;

    explicit CKeyedRowsModel(std::vector<TDiagColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(Row cells, std::uint64_t key);
    void RemoveFirst();
    void Clear();

    int Count() const { return static_cast<int>(m_rows.size()); }
    // The cell text, empty outside the table.
    const std::string& Cell(int row, int column) const;
    // The row's key, 0 outside the table.
    std::uint64_t Key(int row) const;

    // A full-row-select report view over the model, columns at their widths.
    QTableView* MakeView(QWidget* parent, bool multiSelect);

private:
    struct TRow {
        Row cells;
        std::uint64_t key = 0;
    };
    std::vector<TDiagColumn> m_columns;
    std::deque<TRow> m_rows;
};

} // namespace qvconsole
