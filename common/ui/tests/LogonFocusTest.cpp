// A logon dialog opens with the focus in the field still to fill, and takes the input when it
// is shown, so that what is typed first lands there.
#include "common/ui/LogonFocus.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A dialog laid out as the logon dialogs are: a choice first, then its edits in tab order.
struct TLogonLike {
    TLogonLike()
    {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QComboBox(&dialog));
        auto* group = new QGroupBox(&dialog);
        auto* inner = new QVBoxLayout(group);
        for (int i = 0; i < 4; ++i) {
            edits.push_back(new QLineEdit(group));
            inner->addWidget(edits.back());
        }
        layout->addWidget(group);
    }
    QDialog dialog;
    std::vector<QLineEdit*> edits;
};

} // namespace

TEST(LogonFocus, TheFirstEmptyEditableFieldInTabOrderElseTheFirst)
{
    {
        TLogonLike d; // nothing filled: the first field
        EXPECT_EQ(qvui::FirstFieldToFill(d.dialog), d.edits[0]);
    }
    {
        TLogonLike d; // filled from the ini but the password
        for (int i : {0, 1, 2})
            d.edits[i]->setText("x");
        EXPECT_EQ(qvui::FirstFieldToFill(d.dialog), d.edits[3]);
    }
    {
        TLogonLike d; // what the user cannot type into, and what may stay empty, is passed over
        d.edits[0]->setText("host");
        d.edits[1]->setEnabled(false);
        d.edits[2]->setPlaceholderText("optional");
        d.edits[3]->setReadOnly(true);
        EXPECT_EQ(qvui::FirstFieldToFill(d.dialog), d.edits[0]);
        d.edits[3]->setReadOnly(false);
        EXPECT_EQ(qvui::FirstFieldToFill(d.dialog), d.edits[3]);
        d.edits[3]->hide();
        EXPECT_EQ(qvui::FirstFieldToFill(d.dialog), d.edits[0]);
    }
    QDialog none;
    new QComboBox(&none);
    EXPECT_EQ(qvui::FirstFieldToFill(none), nullptr);
}

TEST(LogonFocus, ShownDialogTakesTheInputAndTheFirstKeys)
{
    TLogonLike d;
    d.dialog.setModal(true);
    d.edits[0]->setText("host");
    qvui::FocusFirstFieldOnShow(d.dialog);
    d.dialog.show();
    // At once, before the window system has said anything about the new window.
    ASSERT_TRUE(qvtest::TypeIntoWindow(d.dialog, "ab"));
    EXPECT_EQ(d.edits[1]->text(), "ab");
    EXPECT_TRUE(qvtest::WaitFor([&] { return QApplication::activeWindow() == &d.dialog; }));
    EXPECT_EQ(QApplication::focusWidget(), d.edits[1]);

    // Opened again with that field filled, the focus moves on to the next one.
    d.dialog.hide();
    d.dialog.show();
    ASSERT_TRUE(qvtest::TypeIntoWindow(d.dialog, "c"));
    EXPECT_EQ(d.edits[2]->text(), "c");
}
