#pragma once
// CRecordRowsModel: the report list of the record pages (SOE, maintenance, app events,
// device log). Rows are appended in batches and the oldest fall off at a cap, as a list
// that deletes its first row before each append at the cap would leave them. Each row may
// carry a number (the record's time, for finding its copy) and its own colours.
#include "console/devicewnd/DiagRowsModel.h"

#include <QAbstractTableModel>
#include <QColor>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class QTableView;

namespace qvconsole {

struct TRecordRow {
    std::vector<std::string> cells; // GBK
    std::int64_t data = 0;          // the row's item data
    QColor text;                    // invalid: the view's default
    QColor background;              // invalid: the view's default
};

class CRecordRowsModel : public QAbstractTableModel {
public:
    explicit CRecordRowsModel(std::vector<TDiagColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends the rows in order; with a cap, the oldest rows beyond it are dropped first.
    void Append(std::vector<TRecordRow> rows, std::size_t cap = 0);
    void SetRows(std::vector<TRecordRow> rows);
    void Clear() { SetRows({}); }
    // Removes the first row (nothing when empty).
    void RemoveFirst();

    int Count() const { return static_cast<int>(m_rows.size()); }
    const TRecordRow& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    // The cell text, empty outside the table.
    const std::string& Cell(int row, int column) const;

    // A full-row-select, single-selection report view over the model.
    QTableView* MakeView(QWidget* parent);

private:
    std::vector<TDiagColumn> m_columns;
    std::deque<TRecordRow> m_rows;
};

} // namespace qvconsole
