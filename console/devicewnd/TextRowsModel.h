#pragma once
// CTextRowsModel: a small report list model whose cells are program text (GBK), converted
// only when a view asks. Used by the lists of a few hundred rows at most (attributes,
// snapshot results); the point list has its own model that formats on demand.
#include <QAbstractTableModel>

#include <string>
#include <vector>

namespace qvconsole {

class CTextRowsModel : public QAbstractTableModel {
public:
    using Row = std::vector<std::string>;

    explicit CTextRowsModel(std::vector<std::string> headers, QObject* parent = nullptr);

    void SetRows(std::vector<Row> rows);
    void Clear() { SetRows({}); }
    // Replaces one row's cells from column `first` on and tells the views.
    void UpdateCells(int row, int first, const Row& cells);
    const std::vector<Row>& Rows() const { return m_rows; }
    // The cell text, empty outside the table.
    std::string Cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<std::string> m_headers;
    std::vector<Row> m_rows;
};

} // namespace qvconsole
