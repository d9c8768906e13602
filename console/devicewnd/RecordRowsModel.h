#pragma once
// CRecordRowsModel: the report list of the record pages (SOE, maintenance, app events,
// device log). Rows are appended in batches and the oldest fall off at a cap, as a list
// that deletes its first row before each append at the cap would leave them. Each row may
// carry a number (the record's time, for finding its copy) and its own colours.
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ReportRowsModel.h"

#include <QColor>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qvconsole {

struct TRecordRow {
    std::vector<std::string> cells; // GBK
    std::int64_t data = 0;          // the row's item data
    QColor text;                    // invalid: the view's default
    QColor background;              // invalid: the view's default
};

class CRecordRowsModel : public CReportRowsModel {
public:
    explicit CRecordRowsModel(std::vector<TDiagColumn> columns, QObject* parent = nullptr);

    // The cells, and each row's own colours.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The captions only: no row numbers.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends the rows in order; with a cap, the oldest rows beyond it are dropped first.
    void Append(std::vector<TRecordRow> rows, std::size_t cap = 0);
    void SetRows(std::vector<TRecordRow> rows);
    void Clear() { SetRows({}); }

    int Count() const override { return static_cast<int>(m_rows.size()); }
    const TRecordRow& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }

private:
    const std::vector<std::string>& RowCells(int row) const override
    {
        return m_rows[static_cast<std::size_t>(row)].cells;
    }

    std::deque<TRecordRow> m_rows;
};

} // namespace qvconsole
