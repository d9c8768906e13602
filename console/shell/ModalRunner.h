#pragma once
// One place where the shell runs its modal dialogs, so that tests can answer them (fill a
// dialog and accept it) while the real exec() and its event loop still run.
#include <functional>

class QDialog;

namespace qvconsole {

using ModalRunner = std::function<int(QDialog&)>;

// Runs the dialog modally: the installed runner, else QDialog::exec().
int RunModal(QDialog& dialog);
// Installs a runner (empty: back to exec()); returns the previous one.
ModalRunner SetModalRunner(ModalRunner runner);

} // namespace qvconsole
