#pragma once
// Right-click menus of lists: which row a click chose, and one place where the menus run, so
// that tests can see a menu's entries and choose one.
//
// A menu's exec() runs an event loop of its own with the code that opened it below, and the
// window the menu serves may go meanwhile: an exit closes open menus first (ModalExit.h) and
// takes the window only after, but a host may delete a window of ours at any time. So a menu
// lives on the heap as a child of that window and never on the stack of the window's code:
// RunPopupMenu takes it over, lets it go with the window when the window goes, and frees it
// itself otherwise.
#include "common/ui/ModalRunner.h"

#include <functional>
#include <memory>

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

// Runs menu, a child of the window it serves, at a global position: the installed runner,
// else QMenu::exec(). The menu keeps all its separators, also two in a row or one at either
// end (a QMenu collapses them by default).
// The chosen action, valid until control is back in the event loop. Null when none was chosen,
// when an exit closed the menu, and when the window went while the menu was open: the caller
// then touches nothing of the window.
QAction* RunPopupMenu(std::unique_ptr<QMenu> menu, const QPoint& global);

using PopupMenuRunner = std::function<QAction*(QMenu&, const QPoint&)>;
// Installs a runner (empty: back to exec()); returns the previous one.
PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner);

using CScopedPopupMenuRunner = CScopedRunner<PopupMenuRunner, &SetPopupMenuRunner>;

} // namespace qvui
