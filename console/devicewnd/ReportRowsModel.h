#pragma once
// CReportRowsModel: what the device window's report lists share: captioned columns of set
// widths, cells of program text (GBK) converted only when a view asks, and the report view
// over them. Each list keeps its rows its own way and says how many there are and what a
// row holds.
#include <QAbstractTableModel>

#include <string>
#include <vector>

class QTableView;

namespace qvconsole {

// What a column's cells hold: a time stamp has one form, so its column widens to show a
// whole stamp in the view's font (never below its width).
enum class EColumnText { Free, Stamp, StampMs };

struct TDiagColumn {
    const char* caption; // GBK
    int width;           // pixels
    EColumnText text = EColumnText::Free;
};

// Sets the view's column to the column's width, fitted to a whole stamp where it holds one.
void SetReportColumn(QTableView& view, int column, const TDiagColumn& def);

class CReportRowsModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    virtual int Count() const = 0;
    // The cell text, empty outside the table.
    const std::string& Cell(int row, int column) const;

    // A full-row-select, single-line report view over the model, columns at their widths.
    QTableView* MakeView(QWidget* parent, bool multiSelect = false);
    void SetColumnWidths(QTableView& view) const;

protected:
    explicit CReportRowsModel(std::vector<TDiagColumn> columns, QObject* parent);

    // The cells of a row in the table (0 <= row < Count()).
    virtual const std::vector<std::string>& RowCells(int row) const = 0;
    // The column's caption; invalid for any other header question.
    QVariant Caption(int section, Qt::Orientation orientation, int role) const;
    // Drops the first of the rows and tells the views (nothing when empty).
    template <class Rows>
    void RemoveFirstOf(Rows& rows)
    {
        if (rows.empty())
            return;
        beginRemoveRows({}, 0, 0);
        rows.pop_front();
        endRemoveRows();
    }

private:
    std::vector<TDiagColumn> m_columns;
};

// A long list's view: full-row, multiple selection, no row numbers, and one fixed row height
// so that the view never measures its rows.
void SetLongListView(QTableView& view, QAbstractItemModel* model);

} // namespace qvconsole
