#pragma once
// One place where programs run their modal dialogs, so that tests can answer them (fill a
// dialog and accept it) while the real exec() and its event loop still run.
#include <functional>

class QDialog;

namespace qvui {

using ModalRunner = std::function<int(QDialog&)>;

// Runs the dialog modally: the installed runner, else QDialog::exec().
int RunModal(QDialog& dialog);
// Installs a runner (empty: back to exec()); returns the previous one.
ModalRunner SetModalRunner(ModalRunner runner);

// Installs a runner for a scope and puts the previous one back after.
class CScopedModalRunner {
public:
    explicit CScopedModalRunner(ModalRunner runner) : m_previous(SetModalRunner(std::move(runner))) {}
    ~CScopedModalRunner() { SetModalRunner(std::move(m_previous)); }
    CScopedModalRunner(const CScopedModalRunner&) = delete;
    CScopedModalRunner& operator=(const CScopedModalRunner&) = delete;

private:
    ModalRunner m_previous;
};

} // namespace qvui
