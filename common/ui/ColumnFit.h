#pragma once
// Column widths given in pixels were measured in another font: a column whose text has a
// fixed form (a time stamp) gets the width that text needs in the view's font, and never
// less than the width given.
#include <QString>

class QAbstractItemView;

namespace qvui {

// The width a cell needs to show `sample` whole (each digit counted as the font's widest
// digit), or `width` when that is wider.
int FittedColumnWidth(const QAbstractItemView& view, int width, const QString& sample);
// Widens a column of a table or tree view, set to its given width, to FittedColumnWidth.
void FitColumnToText(QAbstractItemView& view, int column, const QString& sample);

} // namespace qvui
