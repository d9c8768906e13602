#pragma once
// The popup of a page's list or tree, built from the page's own item list: a command id and
// its text (GBK) per entry, id 0 a separator.
#include <string>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QPoint;
class QWidget;

namespace qvconsole {

using TMenuItems = std::vector<std::pair<int, std::string>>;

// Shows the items as a popup of `owner` at `pos` in the view's viewport and returns the
// chosen command id; 0 when nothing was chosen or there are no items (no popup then).
int ExecItemMenu(QWidget* owner, const TMenuItems& items, const QAbstractScrollArea& view, const QPoint& pos);

} // namespace qvconsole
