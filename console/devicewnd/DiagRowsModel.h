#pragma once
// CDiagRowsModel: a read-only table of text rows (GBK) for the report lists of the
// diagnosis pages. Rows are replaced whole; the views keep no other copy.
#include <QAbstractTableModel>

#include <string>
#include <vector>

class QTableView;

namespace qvconsole {

struct TDiagColumn {
    const char* caption; // GBK
    int width;           // pixels
};

class CDiagRowsModel : public QAbstractTableModel {
public:
    using Row = std::vector<std::string>;

    explicit CDiagRowsModel(std::vector<TDiagColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetRows(std::vector<Row> rows);
    void Clear() { SetRows({}); }
    const std::vector<Row>& Rows() const { return m_rows; }
    // The cell text, empty outside the table.
    const std::string& Cell(int row, int column) const;

    // A full-row-select, single-line report view over the model, columns at their widths.
    QTableView* MakeView(QWidget* parent, bool multiSelect);

private:
    std::vector<TDiagColumn> m_columns;
    std::vector<Row> m_rows;
};

// The selected rows of a view, top to bottom (empty: none).
std::vector<int> SelectedRows(const QTableView& view);
// The first selected row from the top, -1 when none.
int FirstSelectedRow(const QTableView& view);

} // namespace qvconsole
