#pragma once
// Column widths given in pixels were measured in another font: a column whose text has a
// fixed form (a time stamp, a code) gets the width that text needs in the view's font, and
// never less than the width given; a header gets the width of its own text. The fit is made
// again whenever the view's font or style changes (a window takes the desktop's font only
// when it is shown), so it holds in the font the user sees.
#include <QString>

class QAbstractItemView;

namespace qvui {

// The width a cell needs to show `sample` whole (each digit counted as the font's widest
// digit), or `width` when that is wider.
int FittedColumnWidth(const QAbstractItemView& view, int width, const QString& sample);
// Widens a column of a table or tree view, set to its given width, to FittedColumnWidth,
// now and after every later change of the view's font.
void FitColumnToText(QAbstractItemView& view, int column, const QString& sample);
// The same for every column of the view and its header's title, so no title is cut.
void FitColumnsToHeaders(QAbstractItemView& view);
// Widens a column to its widest cell now (never below its width): for texts of no fixed form.
void WidenColumnToContents(QAbstractItemView& view, int column);

} // namespace qvui
