// The link thread and socket end to end: redial, idle close, frames queued while down.
#include "RMLinkFixture.h"

#include "console/platform/RMCommThread.h"

namespace rmtest {
namespace {

// Runs until the link thread has ticked twice more (so it saw the current time).
void WaitTicks(CRMCommThread& thread)
{
    const std::uint64_t start = thread.TickCount();
    ASSERT_TRUE(qvtest::WaitFor([&] { return thread.TickCount() >= start + 2; }));
}

TEST_F(RMLinkTest, RefusedServerIsRedialledAbout30sApart)
{
    fake.RefuseConnections(-1);
    Logon();
    ASSERT_TRUE(qvtest::WaitFor([&] { return fake.AcceptCount() == 1; }));
    CRMCommThread& thread = *wnd->CommThread();
    const std::string dialling = "开始连接服务器:127.0.0.1:" + std::to_string(fake.Port()) + " ...";
    ASSERT_TRUE(qvtest::WaitFor([&] { return LogCount(dialling) == 1; }));

    // The thread asks every 10 s, the socket dials only 30 s after its last attempt.
    for (std::size_t asks = 2; asks <= 3; ++asks) {
        clock.AdvanceSeconds(10);
        ASSERT_TRUE(qvtest::WaitFor([&] { return LogCount(dialling) == asks; }));
        EXPECT_EQ(thread.ConnectAttempts(), 1);
    }
    clock.AdvanceSeconds(10);
    ASSERT_TRUE(qvtest::WaitFor([&] { return fake.AcceptCount() == 2; }));
    EXPECT_EQ(thread.ConnectAttempts(), 2);
    EXPECT_TRUE(qvtest::WaitFor([&] { return LogCount("断开连接!") == 2; }));
    EXPECT_FALSE(wnd->IsConnected());
}

TEST_F(RMLinkTest, NoHostMeansNoAttempt)
{
    wnd->Logon("app", "user", "pw", "", fake.Port());
    WaitTicks(*wnd->CommThread());
    clock.AdvanceSeconds(60);
    WaitTicks(*wnd->CommThread());
    EXPECT_EQ(wnd->CommThread()->ConnectAttempts(), 0);
    EXPECT_EQ(LogCount("连接服务器"), 0u);
}

TEST_F(RMLinkTest, SilentServerIsDroppedAfter3600TicksAndRedialled)
{
    LogonAndSettle();
    CRMCommThread& thread = *wnd->CommThread();
    fake.SetEchoHeartbeat(false); // the pacing's heartbeats now bring nothing back
    ASSERT_EQ(fake.ConnIds().size(), 1u);

    clock.AdvanceSeconds(180); // 3600 ticks: not yet
    WaitTicks(thread);
    EXPECT_TRUE(wnd->IsConnected());

    // Frames queued around the closing tick wait for the next connection, none is lost.
    clock.Advance(50);
    // (A command the fake leaves unanswered: a reply would count as traffic.)
    constexpr std::uint16_t kQuiet = 4998;
    ASSERT_EQ(wnd->CommThread()->QueueFrame(0, nullptr, kQuiet, 0, 1), 0);
    ASSERT_EQ(wnd->CommThread()->QueueFrame(0, nullptr, kQuiet, 0, 2), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return LogCount("断开连接!") == 1; }));
    EXPECT_EQ(wnd->m_bLoggedOn, 0);

    ASSERT_TRUE(qvtest::WaitFor([&] { return fake.AcceptCount() == 2; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
    Commands();
    std::vector<std::uint32_t> quiet;
    for (const auto& r : fake.Frames()) {
        if (r.header.command == kQuiet)
            quiet.push_back(r.header.value);
    }
    EXPECT_EQ(quiet, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(RMLinkTest, FramesQueuedWhileDownLeaveBeforeTheLogon)
{
    LogonAndSettle();
    ASSERT_EQ(fake.ConnIds().size(), 1u);
    const qvpeers::ConnId first = fake.ConnIds().front();
    fake.CloseConn(first);
    // The drop clears the logged-on flag, so the next connection starts with a logon.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 0; }));

    ASSERT_EQ(wnd->SendBoxDescUpdate("SN-1", 3, 6, "{}"), 0);
    EXPECT_EQ(wnd->SendKMsg("SN-1", 0, 0, "", 1, 0, 0, "", nullptr, 0), kRMSendNotConnected);
    EXPECT_EQ(wnd->CommThread()->OutgoingCount(), 1u);

    clock.AdvanceSeconds(30);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
    std::vector<std::uint16_t> second;
    for (const auto& r : fake.Frames()) {
        if (r.conn != first)
            second.push_back(r.header.command);
    }
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], RM_CMD_BOX_DESC_SET);
    EXPECT_EQ(second[1], RM_CMD_LOGON);
}

// The window's logon in its two halves, the thread ticking between them: the new server is
// dialled once its reset has arrived, at once and once. A tick that dialled it before the
// reset and a dial after it would reach a refusing server twice in the same second.
TEST_F(RMLinkTest, TheNewServerIsDialledOnceItsResetArrives)
{
    fake.RefuseConnections(-1);
    CRMCommThread& thread = *wnd->CommThread();
    thread.SetServer("127.0.0.1", fake.Port());
    clock.AdvanceSeconds(CRMCommThread::kAttemptSeconds);  // an attempt is due
    WaitTicks(thread);
    EXPECT_EQ(thread.ConnectAttempts(), 0);
    thread.Post(WM_RM_LINK, 0, 0);
    // The clock stands still: only a dial that does not wait for it can come.
    ASSERT_TRUE(qvtest::WaitFor([&] { return fake.AcceptCount() == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return LogCount("断开连接!") == 1; }));
    WaitTicks(thread);
    EXPECT_EQ(thread.ConnectAttempts(), 1);
    EXPECT_EQ(fake.AcceptCount(), 1);
}

TEST_F(RMLinkTest, NewServerDropsTheLinkAndLogsOnAgain)
{
    LogonAndSettle();
    qvpeers::CFakePlatform other;
    ASSERT_TRUE(other.Start());
    wnd->Logon("app", "user", "pw", "127.0.0.1", other.Port());
    ASSERT_TRUE(qvtest::WaitFor([&] { return other.AcceptedLogonCount() == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
    EXPECT_TRUE(fake.WaitUntil([&] { return fake.ConnIds().empty(); }));
    EXPECT_EQ(fake.AcceptedLogonCount(), 1);
    // The reset the window asked for is no link failure: no "断开连接!" line.
    ASSERT_TRUE(qvtest::WaitFor([&] { return LogCount("连接成功!") == 2; }));
    EXPECT_EQ(LogCount("断开连接!"), 0u);
    wnd.reset(); // before the second fake goes
}

} // namespace
} // namespace rmtest
