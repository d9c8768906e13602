// A way out taken while a right-click menu waits in its own loop: the menu closes with no entry
// chosen, and what the way out does runs once the menu's loop has returned, for the whole
// program or for one window.
#include "common/ui/ModalExit.h"
#include "common/ui/PopupMenu.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// A window with a child whose right-click menu runs through the door; inside() is called from
// the menu's loop once it shows. A menu still open when the wait ends is closed, so the case
// fails instead of hanging.
class ModalExitMenu : public ::testing::Test {
protected:
    ModalExitMenu()
    {
        m_window->show();
        m_other.show();
    }
    ~ModalExitMenu() override { delete m_window.data(); }

    QAction* RunMenu(std::function<void()> inside) { return RunMenu(*m_child, std::move(inside)); }
    QAction* RunMenu(QWidget& owner, std::function<void()> inside)
    {
        auto menu = std::make_unique<QMenu>(&owner);
        menu->addAction(QStringLiteral("a"));
        QTimer::singleShot(0, [this, inside = std::move(inside)] {
            m_sawOpen = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
            inside();
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [this] {
            m_leftOpen = true;
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        limit.start(qvtest::Patient(std::chrono::seconds(5)));
        QAction* chosen = qvui::RunPopupMenu(std::move(menu), QPoint(10, 10));
        m_returned = true;
        return chosen;
    }

    // What a way out does: the window goes. Notes whether the menu's loop, and the dialog's
    // when there is one, had returned.
    std::function<void()> TakeWindow()
    {
        return [this] {
            m_ranAfterReturn = m_returned && m_dialogReturned;
            delete m_window.data();
        };
    }

    QPointer<QWidget> m_window = new QWidget;
    QWidget* m_child = new QWidget(m_window);
    QWidget m_other;
    bool m_sawOpen = false;
    bool m_leftOpen = false;
    bool m_returned = false;
    bool m_dialogReturned = true;
    bool m_ranAfterReturn = false;
};

TEST_F(ModalExitMenu, AnExitClosesTheOpenMenuAndRunsAfterItsLoop)
{
    bool within = false;
    QAction* chosen = RunMenu([&] {
        within = qvui::ModalLoopWithin(*m_window);
        qvui::AfterModalLoops(&m_other, TakeWindow());
    });
    EXPECT_TRUE(m_sawOpen);
    EXPECT_TRUE(within) << "a menu of a child counts as the window's";
    EXPECT_EQ(chosen, nullptr);
    EXPECT_FALSE(m_leftOpen);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_window.isNull(); }));
    EXPECT_TRUE(m_ranAfterReturn);
}

TEST_F(ModalExitMenu, AWindowsRemovalClosesItsOwnMenuOnly)
{
    // Another window's removal leaves the menu open and runs at once.
    bool otherGone = false;
    bool stillOpen = false;
    QAction* chosen = RunMenu([&] {
        EXPECT_FALSE(qvui::ModalLoopWithin(m_other));
        qvui::AfterModalLoopsWithin(m_other, [&] { otherGone = true; });
        stillOpen = QApplication::activePopupWidget() != nullptr;
        // The menu's own window: closed, and the window goes after the loop.
        qvui::AfterModalLoopsWithin(*m_window, TakeWindow());
    });
    EXPECT_TRUE(m_sawOpen);
    EXPECT_TRUE(otherGone);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_FALSE(m_leftOpen);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_window.isNull(); }));
    EXPECT_TRUE(m_ranAfterReturn);
}

// The menu of a modal dialog: both close, and the exit waits for both loops, the dialog's
// below the menu's.
TEST_F(ModalExitMenu, AnExitUnderADialogsMenuRunsAfterBothLoops)
{
    const QPointer<QDialog> dialog = new QDialog(m_window);
    m_dialogReturned = false;
    QAction* chosen = nullptr;
    QTimer::singleShot(0, dialog.data(), [&] {
        chosen = RunMenu(*dialog, [this] { qvui::AfterModalLoops(&m_other, TakeWindow()); });
    });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    m_dialogReturned = true;
    EXPECT_TRUE(m_sawOpen);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_FALSE(m_leftOpen);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_window.isNull(); }));
    EXPECT_TRUE(m_ranAfterReturn);
    EXPECT_TRUE(dialog.isNull());
}

} // namespace
