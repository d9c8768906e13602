#include "common/ui/ModalExit.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace qvui {

namespace {

bool IsWithin(const QWidget* widget, const QWidget& scope)
{
    for (; widget; widget = widget->parentWidget())
        if (widget == &scope)
            return true;
    return false;
}

// Rejects the open modal dialogs, or with a scope those down to its last one; true when
// there was one.
bool EndModalDialogs(const QWidget* scope)
{
    bool any = false;
    // Bounded: a dialog whose reject does not close it is hidden instead.
    for (int i = 0; i < 32; ++i) {
        if (scope && !ModalDialogWithin(*scope))
            break;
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
// The scope, when there is one, is the context too.
void RunWhenUnwound(const QPointer<QObject>& context, const QWidget* scope, int level, bool quietBefore,
                    std::function<void()> fn)
{
    QTimer::singleShot(0, context.data(), [context, scope, level, quietBefore, fn = std::move(fn)]() mutable {
        const bool ended = EndModalDialogs(scope); // one the code below opened meanwhile
        if (QThread::currentThread()->loopLevel() < level || (!ended && quietBefore)) {
            fn();
            return;
        }
        RunWhenUnwound(context, scope, level, !ended, std::move(fn));
    });
}

void AfterLoops(QObject* context, const QWidget* scope, std::function<void()> fn)
{
    if (!EndModalDialogs(scope)) {
        fn();
        return;
    }
    RunWhenUnwound(context, scope, QThread::currentThread()->loopLevel(), false, std::move(fn));
}

} // namespace

void AfterModalLoops(QObject* context, std::function<void()> fn)
{
    AfterLoops(context, nullptr, std::move(fn));
}

bool ModalDialogWithin(const QWidget& scope)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&scope](const QWidget* w) {
        return w->isVisible() && w->isModal() && qobject_cast<const QDialog*>(w) && IsWithin(w, scope);
    });
}

void AfterModalLoopsWithin(QWidget& scope, std::function<void()> fn)
{
    AfterLoops(&scope, &scope, std::move(fn));
}

} // namespace qvui
