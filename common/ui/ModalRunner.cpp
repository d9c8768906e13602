/*
 * Runs a dialog through the shared, replaceable runner, or through exec() while none is installed.
 */
#include "common/ui/ModalRunner.h"

#include <QDialog>

namespace qvui {

namespace {
ModalRunner& Runner()
{
    static ModalRunner runner;
    return runner;
}
} // namespace

int RunModal(QDialog& dialog)
{
    if (const ModalRunner& runner = Runner())
        return runner(dialog);
    return dialog.exec();
}

ModalRunner SetModalRunner(ModalRunner runner)
{
    ModalRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

} // namespace qvui
