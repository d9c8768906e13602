#include "common/ui/ModalExit.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace qvui {

namespace {

// Rejects the open modal dialogs; true when there was one.
bool EndModalDialogs()
{
    bool any = false;
    // Bounded: a dialog whose reject does not close it is hidden instead.
    for (int i = 0; i < 32; ++i) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            break;
        any = true;
        dialog->reject();
        if (QApplication::activeModalWidget() == dialog)
            dialog->hide();
    }
    return any;
}

// Below the loop level the exit was asked at, the dialogs' loops have returned. At the same
// level with no dialog for a second turn, the loop running was none of theirs (a dialog shown
// without a loop of its own): a loop told to end leaves before a second timer turn.
void RunWhenUnwound(const QPointer<QObject>& context, int level, bool quietBefore, std::function<void()> fn)
{
    QTimer::singleShot(0, context.data(), [context, level, quietBefore, fn = std::move(fn)]() mutable {
        const bool ended = EndModalDialogs(); // one the code below opened meanwhile
        if (QThread::currentThread()->loopLevel() < level || (!ended && quietBefore)) {
            fn();
            return;
        }
        RunWhenUnwound(context, level, !ended, std::move(fn));
    });
}

} // namespace

void AfterModalLoops(QObject* context, std::function<void()> fn)
{
    if (!EndModalDialogs()) {
        fn();
        return;
    }
    RunWhenUnwound(context, QThread::currentThread()->loopLevel(), false, std::move(fn));
}

} // namespace qvui
