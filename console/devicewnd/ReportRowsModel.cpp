/*
 * Answers Qt's table questions for report lists from two things a subclass supplies, a row count
 * and the cells of a row. Text requests pass through Cell, which checks the bounds, and are
 * converted from GBK on the way out. The same column definitions give the captions and the widths
 * of the views made here. Two free functions set up columns and long lists for views over other
 * models too.
 */
#include "console/devicewnd/ReportRowsModel.h"

#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"

#include <QHeaderView>
#include <QTableView>

namespace qvconsole {

CReportRowsModel::CReportRowsModel(std::vector<TDiagColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

int CReportRowsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent (a cell) has no children.
    return parent.isValid() ? 0 : Count();
}

int CReportRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CReportRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return qvtext::GbkToQString(Cell(index.row(), index.column()));
}

QVariant CReportRowsModel::Caption(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    return qvtext::GbkToQString(m_columns[static_cast<std::size_t>(section)].caption);
}

QVariant CReportRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant caption = Caption(section, orientation, role);
    // Where there is no caption, Qt's default applies, which numbers the rows in a vertical
    // header.
    return caption.isValid() ? caption : QAbstractTableModel::headerData(section, orientation, role);
}

const std::string& CReportRowsModel::Cell(int row, int column) const
{
    // Cell returns a reference, so the empty answer needs storage that outlives the call.
    static const std::string empty;
    if (row < 0 || row >= Count() || column < 0)
        return empty;
    const std::vector<std::string>& cells = RowCells(row);
    // A row may hold fewer cells than there are columns; the missing ones read as empty.
    return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)] : empty;
}

QTableView* CReportRowsModel::MakeView(QWidget* parent, bool multiSelect)
{
    auto* view = new QTableView(parent);
    // The model goes in before the widths are set, because the header has no sections to size
    // until it knows the columns.
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view only emits customContextMenuRequested; whoever asked for the view has to connect a
    // menu to it.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    SetColumnWidths(*view);
    return view;
}

void CReportRowsModel::SetColumnWidths(QTableView& view) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        SetReportColumn(view, static_cast<int>(i), m_columns[i]);
}

void SetReportColumn(QTableView& view, int column, const TDiagColumn& def)
{
    view.setColumnWidth(column, def.width);
    // Second 0 serves as sample text for the fit, as the stamp's form does not depend on the time.
    if (def.text == EColumnText::Stamp)
        qvui::FitColumnToText(view, column, qvtext::GbkToQString(qvtext::TimeToText(0)));
    else if (def.text == EColumnText::StampMs)
        qvui::FitColumnToText(view, column, qvtext::GbkToQString(qvtext::TimeToTextMs(0, 0)));
}

void SetLongListView(QTableView& view, QAbstractItemModel* model)
{
    view.setModel(model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.verticalHeader()->hide();
    // Fixed mode keeps rows at the default height, here the font's height plus 6 pixels.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
}

} // namespace qvconsole
