#pragma once
// CASXReportModel: a report list whose rows are drawn from the dialog's records when shown,
// so a list of 100 000 devices costs one pointer per row to fill, not one item per cell.
#include <QAbstractTableModel>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvconsole {

class CASXReportModel : public QAbstractTableModel {
public:
    // The GBK text of one cell.
    using CellFn = std::function<std::string(int row, int column)>;

    CASXReportModel(std::vector<std::string> headers, QObject* parent);

    // Shows rows rows, their cells from cell (called whenever a cell is drawn).
    void Reset(int rows, CellFn cell);
    // The cells of every row may have changed.
    void Refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<std::string> m_headers;
    int m_nRows = 0;
    CellFn m_cell;
};

} // namespace qvconsole
