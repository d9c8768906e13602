// The output pane's lines and reset, its menu, and the status text colours.
#include "porthub/core/shell/MainPanelOutput.h"

#include "common/sys/LogMgr.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/shell/MainPanelOutputListCtrl.h"
#include "porthub/core/shell/StatusTextPanes.h"

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace qvporthub {
namespace {

// The one-digit fields and the 45 milliseconds make the padding visible: month 3 must print as
// "03" and 45 as "045".
qvsys::TLogItem Item(const std::string& source, const std::string& text)
{
    qvsys::TLogItem item;
    item.m_nYear = 2024;
    item.m_nMonth = 3;
    item.m_nDay = 7;
    item.m_nHour = 9;
    item.m_nMinute = 5;
    item.m_nSecond = 2;
    item.m_nMilliseconds = 45;
    item.m_strSource = source;
    item.m_strText = text;
    return item;
}

TEST(MainPanelOutputTest, OneTabAndFormattedLines)
{
    CMainPanelOutput pane;
    ASSERT_EQ(pane.Tabs()->count(), 1);
    EXPECT_EQ(qvtext::QStringToGbk(pane.Tabs()->tabText(0)), "普通");
    pane.AppendLog(Item("平台", "登录成功!"));
    ASSERT_EQ(pane.LineCount(), 1);
    EXPECT_EQ(pane.LineText(0), "2024-03-07 09:05:02 045 平台 登录成功!");
    // An index past the last line gives an empty text, not an error.
    EXPECT_EQ(pane.LineText(1), "");
}

TEST(MainPanelOutputTest, DrainMovesQueuedRecordsInOrder)
{
    CMainPanelOutput pane;
    qvsys::CQVLogMgr queue;
    // The queue owns each record once pushed, so every round makes a new one.
    for (const char* text : {"a", "b", "c"})
        queue.Push(std::make_unique<qvsys::TLogItem>(Item("src", text)));
    // The result is the number of records moved, 3 here, and 0 once the queue is empty.
    EXPECT_EQ(pane.DrainLog(queue), 3);
    EXPECT_EQ(queue.Count(), 0u);
    ASSERT_EQ(pane.LineCount(), 3);
    EXPECT_EQ(pane.LineText(2), "2024-03-07 09:05:02 045 src c");
    EXPECT_EQ(pane.DrainLog(queue), 0);
}

TEST(MainPanelOutputTest, LineAboveTheCapEmptiesTheList)
{
    CMainPanelOutput pane;
    const qvsys::TLogItem item = Item("s", "t");
    // Fills the list exactly to the cap, which still keeps every line; only the append after it,
    // number 1025, triggers the reset.
    for (int i = 0; i < CMainPanelOutput::kMaxLines; ++i)
        pane.AppendLog(item);
    EXPECT_EQ(pane.LineCount(), 1024);
    pane.AppendLog(item);
    EXPECT_EQ(pane.LineCount(), 0);   // the new line goes too
    pane.AppendLog(item);
    EXPECT_EQ(pane.LineCount(), 1);
}

TEST(MainPanelOutputTest, ClearMenuOnlyInsideTheMdiFrame)
{
    // Made with new because the frame below becomes its parent and deletes it; a pane on the stack
    // would be destroyed twice.
    auto* pane = new CMainPanelOutput;
    pane->AppendLog(Item("s", "t"));
    EXPECT_EQ(pane->List()->BuildContextMenu(), nullptr);   // not in a frame

    QMainWindow frame;
    frame.setCentralWidget(new QMdiArea);
    // The first call to statusBar creates the bar, so this line builds part of the frame although
    // it drops the result.
    frame.statusBar();
    pane->setParent(&frame);
    std::unique_ptr<QMenu> menu = pane->List()->BuildContextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(qvtext::QStringToGbk(menu->actions()[0]->text()), "清除(&C)");
    EXPECT_EQ(menu->actions()[0]->data().toInt(), CMainPanelOutputListCtrl::kCmdClear);

    // Copy must leave the lines alone, which also shows that the later clear is what empties the
    // list.
    pane->List()->OnCommand(CMainPanelOutputListCtrl::kCmdCopy);
    EXPECT_EQ(pane->LineCount(), 1);
    pane->List()->OnCommand(CMainPanelOutputListCtrl::kCmdClear);
    EXPECT_EQ(pane->LineCount(), 0);
}

TEST(StatusTextPanesTest, ColourByCode)
{
    // Colours are written as 0xBBGGRR, with red in the lowest byte. Codes 1 and 77 share one
    // colour, as do -3 and -100, while -1 and -2 have their own.
    const std::pair<int, std::uint32_t> cases[] = {
        {0, 0x000000}, {1, 0xCC1C20}, {77, 0xCC1C20}, {-1, 0xFF80FF},
        {-2, 0xFF00FF}, {-3, 0x0000FF}, {-100, 0x0000FF},
    };
    for (auto [code, colour] : cases)
        EXPECT_EQ(CStatusTextPanes::ColourOf(code), colour) << code;
}

TEST(StatusTextPanesTest, OnlyPanesZeroAndOneWithText)
{
    QStatusBar bar;
    CStatusTextPanes panes(&bar);
    EXPECT_TRUE(panes.SetStatusText(1, "已登录", 1));
    EXPECT_EQ(panes.Text(1), "已登录");
    EXPECT_EQ(panes.Colour(1), 0xCC1C20u);
    EXPECT_EQ(qvtext::QStringToGbk(panes.Label(1)->text()), "已登录");
    // The same colour taken apart: 0xCC1C20 is blue CC, green 1C and red 20, and QColor takes red
    // first.
    EXPECT_EQ(panes.Label(1)->palette().color(QPalette::WindowText), QColor(0x20, 0x1C, 0xCC));

    EXPECT_FALSE(panes.SetStatusText(2, "x", 0));
    EXPECT_FALSE(panes.SetStatusText(-1, "x", 0));
    // Pane 0 exists, so it is the null text that is refused. The checks below show that a refused
    // call leaves both text and colour untouched.
    EXPECT_FALSE(panes.SetStatusText(0, nullptr, -5));
    EXPECT_EQ(panes.Text(0), "");
    EXPECT_EQ(panes.Colour(0), 0u);
}

} // namespace
} // namespace qvporthub
