#pragma once
// CDiagRowsModel: a read-only table of text rows (GBK) for the report lists of the
// diagnosis pages. Rows are replaced whole; the views keep no other copy.
#include "console/devicewnd/ReportRowsModel.h"

#include <string>
#include <vector>

class QTableView;

namespace qvconsole {

class CDiagRowsModel : public CReportRowsModel {
public:
    using Row = std::vector<std::string>;

    explicit CDiagRowsModel(std::vector<TDiagColumn> columns, QObject* parent = nullptr);

    void SetRows(std::vector<Row> rows);
    void Clear() { SetRows({}); }
    const std::vector<Row>& Rows() const { return m_rows; }
    int Count() const override { return static_cast<int>(m_rows.size()); }

protected:
    std::vector<Row> m_rows;

private:
    const Row& RowCells(int row) const override { return m_rows[static_cast<std::size_t>(row)]; }
};

// The selected rows of a view, top to bottom (empty: none).
std::vector<int> SelectedRows(const QTableView& view);
// The first selected row from the top, -1 when none.
int FirstSelectedRow(const QTableView& view);

} // namespace qvconsole
