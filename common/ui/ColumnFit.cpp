#include "common/ui/ColumnFit.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace qvui {

namespace {

QString WidestDigits(const QFontMetrics& metrics, QString text)
{
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    for (QChar& c : text)
        if (c.isDigit())
            c = widest;
    return text;
}

} // namespace

int FittedColumnWidth(const QAbstractItemView& view, int width, const QString& sample)
{
    const QFontMetrics metrics(view.font());
    // The item delegates keep this margin on each side of a cell's text; one pixel more
    // for the grid line.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int needed = metrics.horizontalAdvance(WidestDigits(metrics, sample)) + 2 * margin + 1;
    return std::max(width, needed);
}

void FitColumnToText(QAbstractItemView& view, int column, const QString& sample)
{
    if (auto* table = qobject_cast<QTableView*>(&view))
        table->setColumnWidth(column, FittedColumnWidth(view, table->columnWidth(column), sample));
    else if (auto* tree = qobject_cast<QTreeView*>(&view))
        tree->setColumnWidth(column, FittedColumnWidth(view, tree->columnWidth(column), sample));
}

} // namespace qvui
