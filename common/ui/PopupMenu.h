#pragma once
// Right-click menus of lists: which row a click chose, and one place where the menus run, so
// that tests can see a menu's entries and choose one.
#include "common/ui/ModalRunner.h"

#include <functional>

class QAbstractItemView;
class QAction;
class QMenu;
class QPoint;

namespace qvui {

// A right click at pos (viewport coordinates) off the rows, below the last one or beside
// them, clears the list's selection and gives -1, as a list control does: a right press
// there leaves the old selection in place, and the menu that follows would act on it.
// On a row (Qt has already selected it) gives the row.
int RightClickRow(QAbstractItemView& view, const QPoint& pos);

// Runs the menu at a global position: the installed runner, else QMenu::exec(). The chosen
// action, null when none. The menu keeps all its separators, also two in a row or one at
// either end (a QMenu collapses them by default).
using PopupMenuRunner = std::function<QAction*(QMenu&, const QPoint&)>;
QAction* RunPopupMenu(QMenu& menu, const QPoint& global);
// Installs a runner (empty: back to exec()); returns the previous one.
PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner);

using CScopedPopupMenuRunner = CScopedRunner<PopupMenuRunner, &SetPopupMenuRunner>;

} // namespace qvui
