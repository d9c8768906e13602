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

bool IsModalDialog(const QWidget& w)
{
    return w.isModal() && qobject_cast<const QDialog*>(&w);
}

// Closes the innermost open popup menu, or rejects the innermost modal dialog when no menu
// is open; false when there is neither. A menu always runs above the dialogs open before it.
bool EndInnermostLoop()
{
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            popup->hide();
        return true;
    }
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog)
        return false;
    dialog->reject();
    // A dialog whose reject does not close it is hidden instead.
    if (QApplication::activeModalWidget() == dialog)
        dialog->hide();
    return true;
}

// Ends the open menus and modal dialogs, or with a scope those down to its last one; how many
// it ended.
int EndModalLoops(const QWidget* scope)
{
    int ended = 0;
    while (ended < 32) { // bounded: a window that will not close is left after this
        if (scope && !ModalLoopWithin(*scope))
            break;
        if (!EndInnermostLoop())
            break;
        ++ended;
    }
    return ended;
}

// Below level, the outermost loop one of the ended windows can run, every loop ended has
// returned. At the same level with nothing to end for a second turn, the loop running was none
// of theirs (a dialog shown without a loop of its own, a menu shown with popup()): a loop told
// to end leaves before a second timer turn. The scope, when there is one, is the context too.
void RunWhenUnwound(const QPointer<QObject>& context, const QWidget* scope, int level, bool quietBefore,
                    std::function<void()> fn)
{
    QTimer::singleShot(0, context.data(), [context, scope, level, quietBefore, fn = std::move(fn)]() mutable {
        const bool ended = EndModalLoops(scope) > 0; // one the code below opened meanwhile
        if (QThread::currentThread()->loopLevel() < level || (!ended && quietBefore)) {
            fn();
            return;
        }
        RunWhenUnwound(context, scope, level, !ended, std::move(fn));
    });
}

void AfterLoops(QObject* context, const QWidget* scope, std::function<void()> fn)
{
    const int ended = EndModalLoops(scope);
    if (ended == 0) {
        fn();
        return;
    }
    // Innermost first, each ended window's loop one level below the one before.
    const int level = QThread::currentThread()->loopLevel() - ended + 1;
    RunWhenUnwound(context, scope, level, false, std::move(fn));
}

} // namespace

void AfterModalLoops(QObject* context, std::function<void()> fn)
{
    AfterLoops(context, nullptr, std::move(fn));
}

bool ModalLoopWithin(const QWidget& scope)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&scope](const QWidget* w) {
        return w->isVisible() && (IsModalDialog(*w) || w->windowType() == Qt::Popup) && IsWithin(w, scope);
    });
}

void AfterModalLoopsWithin(QWidget& scope, std::function<void()> fn)
{
    AfterLoops(&scope, &scope, std::move(fn));
}

} // namespace qvui
