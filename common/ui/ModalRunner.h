#pragma once
// One place where programs run their modal dialogs, so that tests can answer them (fill a
// dialog and accept it) while the real exec() and its event loop still run.
#include <functional>
#include <utility>

class QDialog;

namespace qvui {

using ModalRunner = std::function<int(QDialog&)>;

// Runs the dialog modally: the installed runner, else QDialog::exec().
int RunModal(QDialog& dialog);
// Installs a runner (empty: back to exec()); returns the previous one.
ModalRunner SetModalRunner(ModalRunner runner);

// Installs a runner of one of these seams for a scope and puts the previous one back after.
template <class Runner, Runner (*Install)(Runner)>
class CScopedRunner {
public:
    explicit CScopedRunner(Runner runner) : m_previous(Install(std::move(runner))) {}
    ~CScopedRunner() { Install(std::move(m_previous)); }
    CScopedRunner(const CScopedRunner&) = delete;
    CScopedRunner& operator=(const CScopedRunner&) = delete;

private:
    Runner m_previous;
};

using CScopedModalRunner = CScopedRunner<ModalRunner, &SetModalRunner>;

} // namespace qvui
