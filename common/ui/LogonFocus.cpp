#include "common/ui/LogonFocus.h"

#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

namespace qvui {

namespace {

bool IsField(const QWidget& dialog, QWidget* w)
{
    auto* edit = qobject_cast<QLineEdit*>(w);
    return edit && edit->window() == &dialog && edit->isEnabled() && !edit->isReadOnly() &&
           (edit->focusPolicy() & Qt::TabFocus) && edit->isVisibleTo(&dialog);
}

// Sets the focus when the dialog is shown: the fields are filled by then, by the dialog
// itself or by whoever opens it.
class CFocusOnShow : public QObject {
public:
    explicit CFocusOnShow(QDialog& dialog) : QObject(&dialog), m_dialog(dialog) { dialog.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Show) {
            if (QWidget* field = FirstFieldToFill(m_dialog))
                field->setFocus(Qt::ActiveWindowFocusReason);
            // Without a window manager nobody else gives a new window the input.
            m_dialog.activateWindow();
        }
        return false;
    }

private:
    QDialog& m_dialog;
};

} // namespace

QWidget* FirstFieldToFill(const QWidget& dialog)
{
    QWidget* first = nullptr;
    const QWidget* start = &dialog;
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (!IsField(dialog, w))
            continue;
        auto* edit = static_cast<QLineEdit*>(w);
        if (edit->text().isEmpty() && edit->placeholderText().isEmpty())
            return edit;
        if (!first)
            first = edit;
    }
    return first;
}

void FocusFirstFieldOnShow(QDialog& dialog)
{
    new CFocusOnShow(dialog);
}

} // namespace qvui
