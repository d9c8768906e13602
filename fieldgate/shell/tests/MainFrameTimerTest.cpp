/*
 * Ticks the main window's timer by hand and checks what reaches a fake watchdog: keep-alives at
 * their interval, and the exit, whether ordered by the watchdog or requested by a window message.
 * RunningFrame prepares the peers and the frame, and each test calls StartUp itself.
 */
#include <gtest/gtest.h>

#include "common/sys/FakeClock.h"
#include "common/sys/WindowRegistry.h"
#include "fieldgate/bridge/DaemonFrame.h"
#include "fieldgate/shell/MainFrame.h"
#include "testpeers/FakeWatchdog.h"
#include "ShellFixture.h"

using namespace qvfieldgate;

namespace {

int Count(const qvpeers::CFakeWatchdog& dog, std::uint16_t type)
{
    int n = 0;
    for (const auto& r : dog.Received())
        n += r.type == type ? 1 : 0;
    return n;
}

// Members are destroyed in reverse order, so the frame goes before the application it refers to,
// and the watchdog goes last.
struct RunningFrame {
    qvpeers::CFakeWatchdog dog;
    qvtest::TempDir dir;
    std::unique_ptr<CFGEApp> app;
    std::unique_ptr<CMainFrame> frame;

    RunningFrame()
    {
        dog.Start();
        app = std::make_unique<CFGEApp>(dir.path(), static_cast<std::uint16_t>(dog.Port()));
        app->settings.localListenPort = qvfgtest::FreePort(SOCK_STREAM);
        app->settings.localSearchPort = qvfgtest::FreeUdpPort();
        frame = std::make_unique<CMainFrame>(*app, static_cast<std::uint16_t>(qvfgtest::FreeUdpPort()));
        frame->SetLogonRunner([](CFGEApp&, QWidget*) { return true; });
    }
};

} // namespace

TEST(MainFrameTimer, KeepAliveAtTheFirstTickThenEveryElevenSeconds)
{
    qvsys::CFakeClock clock;
    qvsys::CScopedClock use(clock);
    RunningFrame r;
    ASSERT_EQ(0, r.frame->StartUp());
    r.frame->KillTimer(0);   // the test ticks by hand
    r.frame->OnTimer(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(r.dog, DAEMON_MSG_KEEPALIVE) == 1; }));
    // Ticks at 1 to 10 s must send nothing; a message too many would show in the final count of 2.
    for (int s = 1; s <= 10; ++s) {
        clock.AdvanceSeconds(1);
        r.frame->OnTimer(0);
    }
    clock.AdvanceSeconds(1);
    r.frame->OnTimer(0);   // 11 s after the first
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(r.dog, DAEMON_MSG_KEEPALIVE) == 2; }));
    clock.SetTime64(clock.WallMs() / 1000 - 3600);   // set back: counts as now, nothing sent
    r.frame->OnTimer(0);
    r.frame->Shutdown();
    EXPECT_EQ(2, Count(r.dog, DAEMON_MSG_KEEPALIVE));
    EXPECT_EQ(2, Count(r.dog, DAEMON_MSG_EXIT));
}

TEST(MainFrameTimer, WatchdogExitRunsTheExitAtTheNextTick)
{
    RunningFrame r;
    ASSERT_EQ(0, r.frame->StartUp());
    r.frame->KillTimer(0);
    r.frame->OnTimer(0);
    // The watchdog needs the bridge's port to send to, which it learns from a message received.
    ASSERT_TRUE(qvtest::WaitFor([&] { return r.dog.LastSenderPort() != 0; }));
    r.dog.SendToBridge(qvpeers::CFakeWatchdog::Build(DAEMON_MSG_EXIT, 0), true);
    // The order arrives at an unknown moment, so each poll ticks once more until a tick finds it.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        r.frame->OnTimer(0);
        return r.frame->IsShutDown();
    }));
    EXPECT_EQ(2, Count(r.dog, DAEMON_MSG_EXIT));
}

TEST(MainFrameTimer, UpdaterExitRequestRunsTheExit)
{
    RunningFrame r;
    ASSERT_EQ(0, r.frame->StartUp());
    const auto wnd = qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(r.dir.path(), qvsys::kTagFieldGate));
    ASSERT_NE(0u, wnd);
    // The request is posted, so it is handled when the wait below runs the event loop.
    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(wnd, qvsys::WM_PATCHER_EXIT_REQUEST));
    ASSERT_TRUE(qvtest::WaitFor([&] { return r.frame->IsShutDown(); }));
    EXPECT_EQ(0u, qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(r.dir.path(), qvsys::kTagFieldGate)));
}
