#pragma once
// The popups of the pages' lists and trees, built from the page's own item list: a command id
// and its text (GBK) per entry, id 0 a separator.
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QMenu;
class QPoint;
class QTableView;
class QWidget;

namespace qvconsole {

using TMenuItems = std::vector<std::pair<int, std::string>>;

// Shows the items as a popup of `owner` at `pos` in the view's viewport and returns the
// chosen command id; 0 when nothing was chosen or there are no items (no popup then).
int ExecItemMenu(QWidget* owner, const TMenuItems& items, const QAbstractScrollArea& view, const QPoint& pos);

void AddMenuItems(QMenu& menu, const TMenuItems& items);
// A menu of the items owned by parent, for a page's menu builder to add to or hand back.
QMenu* MakeItemMenu(QWidget* parent, const TMenuItems& items);

// A right click on a list at pos (viewport coordinates): the row there is chosen (off the
// rows, none), and the first selected row from the top comes back (-1 when none).
int RightClickFirstRow(QTableView& view, const QPoint& pos);
// Runs a page's right-click menu at the cursor and deletes it; the chosen entry's command id
// goes to command. A null menu shows nothing.
void RunCommandMenu(QMenu* menu, const std::function<void(int)>& command);

} // namespace qvconsole
