#pragma once
// An exit (the updater's request, the tray's exit, a watchdog's word) may arrive while a modal
// dialog runs its own event loop, with the code that opened it still on the stack below: the
// windows the exit deletes would be pulled from under that code. AfterModalLoops ends the
// open modal dialogs first and runs the exit once their loops have returned.
#include <functional>

class QObject;

namespace qvui {

// Runs fn now when no modal dialog is open. Otherwise rejects the open ones (innermost first)
// and runs fn from the event loop once their loops have returned; never when context is gone.
void AfterModalLoops(QObject* context, std::function<void()> fn);

} // namespace qvui
