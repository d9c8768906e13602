// The one door of the right-click menus: what a menu run through it draws.
#include "common/ui/PopupMenu.h"
#include "tests/support/WidgetChecks.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

// Two separators in a row are drawn as two lines, as the menu was given them.
TEST(PopupMenuTest, MenuDrawsEverySeparatorItWasGiven)
{
    QMenu menu;
    menu.addAction(QStringLiteral("a"))->setData(1);
    menu.addSeparator();
    menu.addSeparator();
    menu.addAction(QStringLiteral("b"))->setData(2);
    std::vector<int> shown;
    qvui::CScopedPopupMenuRunner runner([&](QMenu& m, const QPoint&) -> QAction* {
        shown = qvtest::ShownMenuEntries(m);
        return nullptr;
    });
    EXPECT_EQ(qvui::RunPopupMenu(menu, QPoint(10, 10)), nullptr);
    EXPECT_EQ(shown, (std::vector<int>{1, 0, 0, 2}));
}
