// A main window opens as large as maximised would make it also where nothing maximises it, and
// a second start's "to the front" puts a modal dialog over the window it blocks.
#include "common/ui/MainWindowShow.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>

#include <gtest/gtest.h>

TEST(MainWindowShow, MaximisedWindowKeepsTheScreensFreeAreaAsItsOwnSize)
{
    QMainWindow frame;
    qvui::ShowMaximized(frame);
    QApplication::processEvents();
    const QRect free = QApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(frame.isMaximized());
    // The size a bare X server shows, and the one it returns to.
    EXPECT_EQ(frame.normalGeometry().size(), free.size());

    // A window already given its size keeps it.
    QMainWindow sized;
    sized.resize(400, 300);
    qvui::ShowMaximized(sized);
    QApplication::processEvents();
    EXPECT_EQ(sized.normalGeometry().size(), QSize(400, 300));
}

TEST(MainWindowShow, ToTheFrontPutsTheModalDialogOverItsWindow)
{
    QMainWindow frame;
    frame.show();
    QDialog logon(&frame);
    logon.setModal(true);
    logon.show();
    ASSERT_TRUE(qvtest::WaitFor([&] { return QApplication::activeModalWidget() == &logon; }));
    QWidget elsewhere; // another program's window has the input meanwhile
    elsewhere.setWindowModality(Qt::NonModal);
    elsewhere.show();
    elsewhere.activateWindow();
    QApplication::processEvents();

    qvui::BringToFront(frame);
    EXPECT_TRUE(qvtest::WaitFor([&] { return QApplication::activeWindow() == &logon; }));

    // Without a modal dialog the window itself takes the input.
    logon.hide();
    elsewhere.activateWindow();
    QApplication::processEvents();
    qvui::BringToFront(frame);
    EXPECT_TRUE(qvtest::WaitFor([&] { return QApplication::activeWindow() == &frame; }));
}
