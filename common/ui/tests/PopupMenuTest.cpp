// The one door of the right-click menus: what a menu run through it draws, and a menu whose
// window goes while it is open.
#include "common/ui/PopupMenu.h"
#include "tests/support/WidgetChecks.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Two separators in a row are drawn as two lines, as the menu was given them.
TEST(PopupMenuTest, MenuDrawsEverySeparatorItWasGiven)
{
    QWidget window;
    auto menu = std::make_unique<QMenu>(&window);
    menu->addAction(QStringLiteral("a"))->setData(1);
    menu->addSeparator();
    menu->addSeparator();
    menu->addAction(QStringLiteral("b"))->setData(2);
    std::vector<int> shown;
    qvui::CScopedPopupMenuRunner runner([&](QMenu& m, const QPoint&) -> QAction* {
        shown = qvtest::ShownMenuEntries(m);
        return m.actions().back();
    });
    QAction* chosen = qvui::RunPopupMenu(std::move(menu), QPoint(10, 10));
    EXPECT_EQ(shown, (std::vector<int>{1, 0, 0, 2}));
    // The entry chosen is still there for the caller to read.
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->data().toInt(), 2);
}

// The window goes while its menu waits in its own loop (a host deletes it): the menu goes with
// it, once, and the caller hears that nothing was chosen.
TEST(PopupMenuTest, AWindowThatGoesWhileItsMenuIsOpenTakesItAlong)
{
    auto* window = new QWidget;
    window->show();
    auto menu = std::make_unique<QMenu>(window);
    menu->addAction(QStringLiteral("a"));
    const QPointer<QMenu> open = menu.get();
    bool wasOpen = false;
    QTimer::singleShot(0, [&] {
        wasOpen = QApplication::activePopupWidget() == open;
        delete window;
    });
    EXPECT_EQ(qvui::RunPopupMenu(std::move(menu), QPoint(10, 10)), nullptr);
    EXPECT_TRUE(wasOpen);
    EXPECT_TRUE(open.isNull());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
