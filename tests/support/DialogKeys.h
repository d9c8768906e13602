#pragma once
// Return, keypad Enter and Escape pressed in a shown dialog as a keyboard does: through its
// window to the widget that holds the focus, which passes on what it does not use. A table of
// dialogs states for each which push button Return presses (none where it must do nothing) and
// whether Escape ends it cancelled.
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace qvtest {

// Shows the dialog and waits until it is the active window, so keys reach its focus widget.
inline ::testing::AssertionResult ShowActive(QDialog& dialog)
{
    dialog.show();
    dialog.activateWindow();
    return WaitFor([&] { return dialog.windowHandle() && QApplication::activeWindow() == &dialog; });
}

inline void PressKey(QDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(dialog.windowHandle(), key, modifiers);
}

// Records the push buttons of a dialog that get pressed, by caption without its mnemonic mark.
class CButtonPresses {
public:
    explicit CButtonPresses(QDialog& dialog)
    {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            QObject::connect(b, &QAbstractButton::clicked, &m_context, [this, b] {
                m_pressed += (m_pressed.isEmpty() ? QString() : QStringLiteral("|")) +
                             QString(b->text()).remove(QLatin1Char('&'));
            });
    }
    // The captions pressed, in order, joined by "|"; empty when none was.
    const QString& Pressed() const { return m_pressed; }

private:
    QObject m_context;
    QString m_pressed;
};

// The caption of a button box's own OK button, as the tests' platform words it.
inline QString StandardOkCaption()
{
    QDialogButtonBox box(QDialogButtonBox::Ok);
    return box.button(QDialogButtonBox::Ok)->text().remove(QLatin1Char('&'));
}

struct TDialogKeysCase {
    std::string name;
    std::function<std::unique_ptr<QDialog>()> make;
    // Caption of the button Return and keypad Enter press; empty: they press none.
    QString returnPresses;
    // Escape ends the dialog cancelled; else it leaves it open.
    bool escapeCancels = true;
};

// Checks one row: Return and keypad Enter (each in a fresh dialog, the focus where the dialog
// puts it when it opens), then Escape.
inline void ExpectDialogKeys(const TDialogKeysCase& c)
{
    SCOPED_TRACE(c.name);
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "keypad Enter");
        std::unique_ptr<QDialog> dialog = c.make();
        ASSERT_TRUE(ShowActive(*dialog));
        CButtonPresses presses(*dialog);
        PressKey(*dialog, key, modifiers);
        EXPECT_EQ(presses.Pressed().toStdString(), c.returnPresses.toStdString());
        if (c.returnPresses.isEmpty()) {
            EXPECT_TRUE(dialog->isVisible());
        }
    }
    std::unique_ptr<QDialog> dialog = c.make();
    ASSERT_TRUE(ShowActive(*dialog));
    dialog->setResult(-1);
    PressKey(*dialog, Qt::Key_Escape);
    if (c.escapeCancels) {
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
    } else {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), -1);
    }
}

} // namespace qvtest
