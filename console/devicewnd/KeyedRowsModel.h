#pragma once
// CKeyedRowsModel: a report list of text rows (GBK) that grows at the end and shrinks at
// the top, each row carrying the key of the record it shows. Rows never hold the record
// itself: a page looks the key up in what it still keeps, so a row can outlive its record
// without reaching freed memory.
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ReportRowsModel.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qvconsole {

class CKeyedRowsModel : public CReportRowsModel {
public:
    using Row = std::vector<std::string>;

    explicit CKeyedRowsModel(std::vector<TDiagColumn> columns, QObject* parent = nullptr);

    void Append(Row cells, std::uint64_t key);
    void RemoveFirst();
    void Clear();

    int Count() const override { return static_cast<int>(m_rows.size()); }
    // The row's key, 0 outside the table.
    std::uint64_t Key(int row) const;

private:
    struct TRow {
        Row cells;
        std::uint64_t key = 0;
    };
    const Row& RowCells(int row) const override { return m_rows[static_cast<std::size_t>(row)].cells; }

    std::deque<TRow> m_rows;
};

} // namespace qvconsole
