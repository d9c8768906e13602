#pragma once
// An exit (the updater's request, the tray's exit, a watchdog's word) may arrive while a modal
// dialog runs its own event loop, with the code that opened it still on the stack below: the
// windows the exit deletes would be pulled from under that code. AfterModalLoops ends the
// open modal dialogs first and runs the exit once their loops have returned.
#include <functional>

class QObject;
class QWidget;

namespace qvui {

// Runs fn now when no modal dialog is open. Otherwise rejects the open ones (innermost first)
// and runs fn from the event loop once their loops have returned; never when context is gone.
void AfterModalLoops(QObject* context, std::function<void()> fn);

// True when a modal dialog inside scope (a descendant, across window boundaries) is open.
bool ModalDialogWithin(const QWidget& scope);
// As AfterModalLoops for the dialogs inside scope only, and those opened above them (their
// loops run on top of the scope's): a dialog opened before them stays. fn never runs once
// scope is gone.
void AfterModalLoopsWithin(QWidget& scope, std::function<void()> fn);

} // namespace qvui
