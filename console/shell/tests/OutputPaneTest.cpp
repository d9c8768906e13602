/*
 * Checks the output pane's three line lists, the shell services that feed them, and the wait
 * window with its queue. Lines written directly appear at once, while lines posted from another
 * thread wait in a queue until the UI thread handles events, which is why those tests poll with
 * WaitFor. A fake clock makes the time stamps predictable: the pane shows local date and time, the
 * wait window the UTC time of day. The wait thread must be started before its window can be driven
 * by messages, and it refuses new lines once asked to stop.
 */
#include "common/sys/FakeClock.h"
#include "common/sys/MsgTarget.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "console/shell/OutputPane.h"
#include "console/shell/ShellServices.h"
#include "console/shell/WaitIndicator.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

using namespace qvconsole;

namespace {

// The stamp WriteLine should give, worked out with the C library on its own.
std::string ExpectedStamp(std::time_t seconds, int ms)
{
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // tm counts years from 1900 and months from 0, hence the two corrections.
    return qvtext::FormatStdString("%04d-%02d-%02d %02d:%02d:%02d %03d", tm.tm_year + 1900,
                                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// The wait window's stamp: UTC and without a date, unlike the pane's.
std::string UtcClockText(std::time_t seconds, int ms)
{
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return qvtext::FormatStdString("%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The length is compared first; otherwise the unsigned subtraction would wrap for a string
    // shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// The positions matter because the other tests and the services address the tabs by these numbers,
// 0 to 2.
TEST(OutputPaneTest, TabsHaveTheirCaptionsInOrder)
{
    CMainPanelOutput pane;
    ASSERT_EQ(pane.Tabs()->count(), 3);
    EXPECT_EQ(pane.Tabs()->tabText(0), qvtext::GbkToQString("通讯"));
    EXPECT_EQ(pane.Tabs()->tabText(1), qvtext::GbkToQString("平台"));
    EXPECT_EQ(pane.Tabs()->tabText(2), qvtext::GbkToQString("本地"));
}

TEST(OutputPaneTest, LineTakesTheMessageTimeOrTheClock)
{
    CMainPanelOutput pane;
    TOutputMsg epoch;
    // A message time of 0 counts as a real time, not as a missing one: the stamp is the epoch's.
    // Passing no message is what selects the clock.
    epoch.m_tmTime = 0;
    epoch.m_nMilliseconds = 5;
    pane.WriteLine("Auto", "远程操作 ok", &epoch, 1);
    ASSERT_EQ(pane.LineCount(1), 1);
    EXPECT_EQ(pane.LineText(1, 0), ExpectedStamp(0, 5) + " Auto 远程操作 ok");

    // The clock is set in seconds and advanced in milliseconds, so the stamp ends in 042.
    qvsys::CFakeClock clock(1700000000);
    clock.Advance(42);
    qvsys::CScopedClock scoped(clock);
    pane.WriteLine("设备操作", "重新获取设备数据库!", nullptr, 2);
    ASSERT_EQ(pane.LineCount(2), 1);
    EXPECT_EQ(pane.LineText(2, 0), ExpectedStamp(1700000000, 42) + " 设备操作 重新获取设备数据库!");

    // A stamped message carries both fields of one clock reading.
    const TOutputMsg now = TOutputMsg::Now();
    EXPECT_EQ(now.m_tmTime, 1700000000);
    EXPECT_EQ(now.m_nMilliseconds, 42);
}

TEST(OutputPaneTest, UnknownTabWritesNothing)
{
    CMainPanelOutput pane;
    // Valid tabs are 0 to 2; the values tried are those just outside on both sides and some
    // further off.
    for (int tab : {-1, 3, 4, 1000}) {
        pane.WriteLine("m", "x", nullptr, tab);
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(pane.LineCount(t), 0) << "tab " << tab;
    }
}

TEST(OutputPaneTest, TabPastSixtyFourLinesStartsOverEmpty)
{
    CMainPanelOutput pane;
    pane.WriteLine("m", "other", nullptr, 2);
    for (int i = 1; i <= 64; ++i)
        pane.WriteLine("m", qvtext::FormatStdString("line %d", i), nullptr, 0);
    EXPECT_EQ(pane.LineCount(0), 64);
    EXPECT_TRUE(EndsWith(pane.LineText(0, 63), " m line 64"));

    pane.WriteLine("m", "line 65", nullptr, 0);
    EXPECT_EQ(pane.LineCount(0), 0);

    pane.WriteLine("m", "line 66", nullptr, 0);
    ASSERT_EQ(pane.LineCount(0), 1);
    EXPECT_TRUE(EndsWith(pane.LineText(0, 0), " m line 66"));
    EXPECT_EQ(pane.LineCount(2), 1); // other tabs keep theirs
}

// The command belongs to one list, so the line in tab 1 survives.
TEST(OutputPaneTest, ClearCommandEmptiesOneList)
{
    CMainPanelOutput pane;
    pane.WriteLine("m", "a", nullptr, 0);
    pane.WriteLine("m", "b", nullptr, 1);
    pane.List(0)->OnCommand(CMainPanelOutputListCtrl::kCmdClear);
    EXPECT_EQ(pane.LineCount(0), 0);
    EXPECT_EQ(pane.LineCount(1), 1);
}

// The pane docked in a frame, as the main frame holds it.
class ShellServicesTest : public ::testing::Test {
protected:
    ShellServicesTest()
    {
        // Qt's parent links own these: the frame deletes the dock and the dock the pane, so the
        // raw pointers are not deleted in a destructor.
        dock = new QDockWidget(&frame);
        pane = new CMainPanelOutput(dock);
        dock->setWidget(pane);
        frame.addDockWidget(Qt::BottomDockWidgetArea, dock);
        frame.show();
        // Tests begin with the dock hidden and tab 1 active, so a request to show a line is
        // visible in both.
        dock->hide();
        pane->SetActiveTab(1);
        services.SetOutputPane(pane);
    }

    QMainWindow frame;
    QDockWidget* dock;
    CMainPanelOutput* pane;
    CShellServices services;
};

TEST_F(ShellServicesTest, CommLogWritesTabZeroAndShowsItOnRequest)
{
    services.WriteCommLog("远程操作", "quiet", false);
    // Without the request the line is stored, but dock and active tab stay as they were.
    EXPECT_EQ(pane->LineCount(0), 1);
    EXPECT_TRUE(dock->isHidden());
    EXPECT_EQ(pane->ActiveTab(), 1);

    services.WriteCommLog("远程操作", "shown", true);
    EXPECT_EQ(pane->LineCount(0), 2);
    EXPECT_FALSE(dock->isHidden());
    EXPECT_EQ(pane->ActiveTab(), 0);

    services.WriteOutputLine(2, "m", "local");
    // Tab 7 does not exist; the count of 1 below comes from the line before.
    services.WriteOutputLine(7, "m", "nowhere");
    EXPECT_EQ(pane->LineCount(2), 1);
}

TEST_F(ShellServicesTest, LinesFromAnotherThreadArriveInOrderWithTheirTime)
{
    qvsys::CFakeClock clock(1700000000);
    qvsys::CScopedClock scoped(clock);
    constexpr int kLines = 60; // below the pane's limit
    // kLines is a constant expression, so the lambda can use it without capturing it.
    std::thread producer([this] {
        for (int i = 0; i < kLines; ++i)
            services.PostOutputLine(1, "hist", qvtext::FormatStdString("q%d", i), false);
    });
    // After the join all lines have been posted, yet this thread has handled no events since, so
    // the pane must still be empty.
    producer.join();
    // Written on the UI thread, not on the producer's.
    EXPECT_EQ(pane->LineCount(1), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return pane->LineCount(1) == kLines; }));
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(pane->LineText(1, i),
                  ExpectedStamp(1700000000, 0) + qvtext::FormatStdString(" hist q%d", i));
    EXPECT_TRUE(dock->isHidden());
    // The queue is drained as the lines are written, with none left behind.
    EXPECT_EQ(services.QueuedLines(), 0u);
}

TEST_F(ShellServicesTest, PostedLineWithShowRevealsItsTab)
{
    // The temporary thread is joined at once, so the post is complete before the wait starts.
    std::thread([this] { services.PostOutputLine(2, "m", "look", true); }).join();
    ASSERT_TRUE(qvtest::WaitFor([&] { return pane->LineCount(2) == 1; }));
    EXPECT_FALSE(dock->isHidden());
    EXPECT_EQ(pane->ActiveTab(), 2);

    // An unknown tab writes nothing and leaves the active tab alone.
    dock->hide();
    // The dock still appears for an unknown tab, and that is what the wait relies on, as no line
    // count will change.
    services.PostOutputLine(5, "m", "lost", true);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !dock->isHidden(); }));
    EXPECT_EQ(pane->ActiveTab(), 2);
}

TEST_F(ShellServicesTest, LinesQueuedForAPaneThatIsGoneAreDropped)
{
    services.PostOutputLine(0, "m", "late", false);
    // Destroying the pane resets the services' pointer to it. The queued line is still taken off
    // the queue but has nowhere to go.
    delete dock; // takes the pane with it
    ASSERT_TRUE(qvtest::WaitFor([&] { return services.QueuedLines() == 0; }));
    EXPECT_EQ(services.OutputPane(), nullptr);
}

TEST(WaitIndicatorTest, StatusLinesShowNewestFirst)
{
    qvsys::CFakeClock clock(1700000000);
    clock.Advance(7);
    // Declared ahead of wait, so the fake clock stays in place until the wait thread object is
    // gone.
    qvsys::CScopedClock scoped(clock);
    CWaitThread wait;
    ASSERT_TRUE(wait.Start());
    CShellServices services;
    services.SetWaitThread(&wait);

    // All three are posted from one thread, which fixes their order; the window puts the latest at
    // index 0, so "查询 1" ends at index 2.
    std::thread([&] {
        services.PostWaitStatus("查询 1");
        services.PostWaitStatus("查询 2");
        services.PostWaitStatus("查询 3");
    }).join();
    CWaitWnd& wnd = wait.Window();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.LineCount() == 3; }));
    const std::string stamp = UtcClockText(1700000000, 7);
    EXPECT_EQ(wnd.LineText(0), stamp + " 查询 3");
    EXPECT_EQ(wnd.LineText(2), stamp + " 查询 1");
    EXPECT_EQ(wnd.NewestText(), stamp + " 查询 3");
    // Lines shown in the window have left the queue.
    EXPECT_EQ(wait.MsgMgr().Count(), 0u);

    // With no wait thread set, a status is discarded, not kept for a later one.
    services.SetWaitThread(nullptr);
    services.PostWaitStatus("dropped");
    EXPECT_EQ(wait.MsgMgr().Count(), 0u);
}

// The queue holds 1000 records. Push number 1001 still succeeds and pushes out "s1", so the oldest
// one left is "s2".
TEST(WaitIndicatorTest, QueueKeepsTheNewestThousand)
{
    CWaitMsgMgr queue; // no window: nothing drains it
    for (int i = 1; i <= 1001; ++i)
        EXPECT_TRUE(queue.Push(qvtext::FormatStdString("s%d", i)));
    EXPECT_EQ(queue.Count(), CWaitMsgMgr::kMaxRecords);
    TWaitRecord oldest;
    ASSERT_TRUE(queue.PopOldest(oldest));
    EXPECT_EQ(oldest.m_strText, "s2");
    EXPECT_TRUE(oldest.m_strModule.empty());
}

TEST(WaitIndicatorTest, ShowHideAndSecondsCounter)
{
    CWaitThread wait;
    ASSERT_TRUE(wait.Start());
    CWaitWnd& wnd = wait.Window();
    EXPECT_EQ(wnd.windowTitle(), qvtext::GbkToQString("请等待"));
    EXPECT_FALSE(wnd.isVisible());

    // Posting returns before the window has changed, so its state is polled.
    ASSERT_TRUE(wait.PostShow(true)); // a thread message, passed on to the window
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.isVisible(); }));
    EXPECT_TRUE(wnd.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(wnd.SecondsText(), "");
    // The timer handler is called directly to count three steps without waiting; before the first
    // step the text is empty.
    for (const char* expected : {"1", "2", "3"}) {
        wnd.OnTimer(CWaitWnd::kSecondsTimer);
        EXPECT_EQ(wnd.SecondsText(), expected);
    }

    wait.Push("line");
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.LineCount() == 1; }));
    ASSERT_TRUE(wait.PostShow(false));
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd.isVisible(); }));
    // Hiding also undoes the stay-on-top flag and empties the list, so the next wait starts clean.
    EXPECT_FALSE(wnd.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(wnd.LineCount(), 0);

    // Showing again starts the count over; closing only hides.
    wnd.OnMessage(WM_WAIT_SHOW, 0, 0);
    EXPECT_EQ(wnd.SecondsText(), "");
    EXPECT_TRUE(wnd.isVisible());
    wnd.close();
    EXPECT_FALSE(wnd.isVisible());
}

TEST(WaitIndicatorTest, StoppingDropsLinesAndShowRequests)
{
    CWaitThread wait;
    ASSERT_TRUE(wait.Start());
    wait.RequestStop();
    // From the stop request on, Push reports failure and stores nothing, even if the thread has
    // not ended yet.
    EXPECT_FALSE(wait.Push("late"));
    EXPECT_EQ(wait.MsgMgr().Count(), 0u);
    ASSERT_TRUE(wait.Wait(10000));
    // The thread's handler itself refuses a show once stopping.
    wait.OnMessage(WM_WAIT_SHOW, 0, 0);
    // Runs whatever may have been queued for the window, so a show request that got through would
    // be noticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(wait.Window().isVisible());
}
