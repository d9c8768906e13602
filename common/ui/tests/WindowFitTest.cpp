// Heights capped below what the contents need are raised before a window is first shown;
// scrolling views and uncapped controls keep theirs.
#include "common/ui/WindowFit.h"
#include "tests/support/WidgetChecks.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(WindowFitTest, CappedHeightsGrowToTheirContentsBeforeTheFirstShow)
{
    qvui::InstallWindowFit();
    qvui::InstallWindowFit(); // once is enough
    QDialog dlg;
    auto* layout = new QVBoxLayout(&dlg);
    auto* band = new QWidget(&dlg);
    band->setFixedHeight(6); // a band of buttons measured for a smaller font
    auto* buttons = new QHBoxLayout(band);
    buttons->addWidget(new QPushButton(QStringLiteral("OK"), band));
    auto* list = new QListWidget(&dlg);
    list->setMaximumHeight(40);
    auto* status = new QStatusBar(&dlg);
    status->setFixedHeight(5);
    status->addWidget(new QLabel(QStringLiteral("ready"), status), 1);
    layout->addWidget(band);
    layout->addWidget(list);
    layout->addWidget(status);
    dlg.resize(300, 120);
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(qvtest::CutControls(dlg), std::vector<std::string>{});
    EXPECT_GT(band->height(), 6);
    EXPECT_EQ(band->minimumHeight(), band->maximumHeight()); // still fixed, at the new height
    EXPECT_GT(status->height(), 5);
    EXPECT_EQ(list->maximumHeight(), 40);
    EXPECT_EQ(dlg.width(), 300);
}
