#pragma once
// An exit (the updater's request, the tray's exit, a watchdog's word, a stop signal) or a
// window's removal may arrive while a modal dialog or a popup menu runs its own event loop,
// with the code that opened it still on the stack below: the windows the exit deletes would be
// pulled from under that code. AfterModalLoops closes the open menus (no entry chosen, as a
// click elsewhere does) and ends the open modal dialogs as their cancel, and runs the exit once
// their loops have returned. A file chooser or an input dialog is a modal dialog here too.
#include <functional>

class QObject;
class QWidget;

namespace qvui {

// Runs fn now when no popup menu or modal dialog is open. Otherwise closes the open ones
// (innermost first) and runs fn from the event loop once their loops have returned; never
// when context is gone.
void AfterModalLoops(QObject* context, std::function<void()> fn);

// True when a modal dialog or a popup menu inside scope (a descendant, across window
// boundaries: a menu is a child of the window it serves) is open.
bool ModalLoopWithin(const QWidget& scope);
// As AfterModalLoops for the dialogs and menus inside scope only, and those opened above them
// (their loops run on top of the scope's): a dialog opened before them stays. fn never runs
// once scope is gone.
void AfterModalLoopsWithin(QWidget& scope, std::function<void()> fn);

} // namespace qvui
