// The RT link over the UDP tunnel against the fake programming server: probes, handshake,
// keep-alives and the silent-gateway report, paced by a fake clock.
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "common/sys/FakeClock.h"
#include "testpeers/FakeProgServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qvporthub;
using qvrttest::CRunWndStub;

namespace {

class RTClientWndTunnel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    void Tick() { wnd.OnTimer(CRTClientWnd::kTimerId); }

    // Connects, lets the handshake go out at 6 s and waits for the link.
    void ConnectAndLink()
    {
        wnd.Connect(true, 0, "127.0.0.1", server.UdpPort(), "GW-0001", qvsys::TGuid::New());
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->IsOpen(); }));
        clock.AdvanceSeconds(6);
        Tick();
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
        // The answer to the first keep-alive (22) has come back.
        ASSERT_TRUE(qvtest::WaitFor([&] { return !owner.LinkStates().empty(); }));
    }

    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock useClock{clock};
    qvpeers::CFakeProgServer server;
    CRunWndStub owner;
    CRTClientWnd wnd{owner.TargetId()};
};

TEST_F(RTClientWndTunnel, ProbesThenHandshakeFrom6SecondsUntilAnswered)
{
    server.SetAnswerHandshake(false);
    wnd.Connect(true, 0, "127.0.0.1", server.UdpPort(), "GW-0001", qvsys::TGuid::New());
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.ProbeCount() == 3; }));
    const auto first = server.FirstDatagrams();
    ASSERT_GE(first.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first[static_cast<std::size_t>(i)], (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));

    clock.AdvanceSeconds(5);
    Tick();
    EXPECT_EQ(wnd.Counters().framesSent, 0u);
    clock.AdvanceSeconds(1);
    Tick();
    Tick();  // once per second, not per tick
    EXPECT_EQ(wnd.Counters().framesSent, 1u);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_HANDSHAKE, true) == 1; }));
    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_HANDSHAKE, true) == 2; }));
    EXPECT_FALSE(wnd.IsLinked());

    // The gateway answers 33: the window sends a keep-alive at once and is linked.
    server.SetAnswerHandshake(true);
    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_KEEPALIVE, true) == 1; }));
    // Every datagram so far was a probe or one KCP segment of the tunnel's conversation.
    const auto datagrams = server.FirstDatagrams();
    for (std::size_t i = 3; i < datagrams.size(); ++i) {
        const auto& d = datagrams[i];
        ASSERT_GE(d.size(), 24u);
        EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24, 0x51900001u);
    }
}

TEST_F(RTClientWndTunnel, SilentGatewayReportsLinkDownEvery31SecondsWhileKeepAlivesGoOn)
{
    ConnectAndLink();
    server.SetAnswerKeepAlive(false);
    ASSERT_TRUE(owner.Flush());
    const std::size_t before = owner.LinkStates().size();
    const std::size_t keepAlives = server.CountFrames(RT_CMD_KEEPALIVE, true);

    // Connected at T, linked at T+6: keep-alives at T+11, T+22, T+33; link state 0 only
    // at T+37, 31 s after the last answer.
    for (int s = 1; s <= 30; ++s) {
        clock.AdvanceSeconds(1);
        Tick();
    }
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates().size(), before);
    ASSERT_TRUE(qvtest::WaitFor(
        [&] { return server.CountFrames(RT_CMD_KEEPALIVE, true) == keepAlives + 3; }));

    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(owner.Flush());
    ASSERT_EQ(owner.LinkStates().size(), before + 1);
    EXPECT_EQ(owner.LinkStates().back(), 0);
    EXPECT_TRUE(wnd.IsLinked());

    for (int s = 1; s <= 31; ++s) {
        clock.AdvanceSeconds(1);
        Tick();
    }
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates().size(), before + 2);

    // The gateway speaks again (22): link state 1.
    server.SetAnswerKeepAlive(true);
    clock.AdvanceSeconds(11);
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.LinkStates().back() == 1; }));
}

// The link counts as down (the local side held) once the gateway has been silent for 31 s,
// and up again when it answers; while the channel itself holds the link's reading, silence
// proves nothing and the link stays up.
TEST_F(RTClientWndTunnel, SilenceTakesTheLinkDownUnlessOurOwnReadingIsHeld)
{
    ConnectAndLink();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsTransportUp() && !wnd.IsHeld(); }));
    server.SetAnswerKeepAlive(false);
    ASSERT_TRUE(owner.Flush());
    const std::size_t before = owner.LinkStates().size();
    const auto seconds = [&](int n) {
        for (int s = 0; s < n; ++s) {
            clock.AdvanceSeconds(1);
            Tick();
        }
    };

    wnd.PortReceiver().HoldReceive(true);
    seconds(45);
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates().size(), before);
    EXPECT_TRUE(wnd.IsTransportUp());

    wnd.PortReceiver().HoldReceive(false);
    seconds(31);
    ASSERT_TRUE(owner.Flush());
    ASSERT_EQ(owner.LinkStates().size(), before + 1);
    EXPECT_FALSE(wnd.IsTransportUp());
    EXPECT_TRUE(wnd.IsHeld());

    server.SetAnswerKeepAlive(true);
    seconds(11);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsTransportUp() && !wnd.IsHeld(); }));
}

// The server's port is closed (its process gone): the system refuses what the tunnel sends,
// and 3 s of refusals with nothing heard take the link down as the silence check does, with
// a line saying why. Reported once for the run of refusals; the silence check goes on after.
TEST_F(RTClientWndTunnel, RefusedDatagramsTakeTheLinkDownAfterThreeSeconds)
{
    ConnectAndLink();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsTransportUp() && !wnd.IsHeld(); }));
    ASSERT_TRUE(owner.Flush());
    owner.notices.clear();
    wnd.Log().TakeItems();
    const std::size_t before = 0;

    server.CloseUdp();
    // A local program's bytes go out and are refused.
    const std::uint8_t data[] = {1, 2, 3};
    wnd.PortSender().SendControl(RT_CMD_PORT, data, sizeof data);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->PeerRefuses(); }));
    Tick();
    for (int tenth = 1; tenth < 30; ++tenth) {
        clock.Advance(100);
        Tick();
    }
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates().size(), before);
    EXPECT_TRUE(wnd.IsTransportUp());

    clock.Advance(100);  // 3 s since the refusals were seen
    Tick();
    ASSERT_TRUE(owner.Flush());
    ASSERT_EQ(owner.LinkStates().size(), before + 1);
    EXPECT_EQ(owner.LinkStates().back(), 0);
    EXPECT_FALSE(wnd.IsTransportUp());
    EXPECT_TRUE(wnd.IsHeld());
    const auto& lines = wnd.Log().Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("服务器端口拒绝接收 3000 毫秒,链路中断!") != std::string::npos;
    }));
    EXPECT_NE(std::find(owner.notices.begin(), owner.notices.end(),
                        std::make_pair(qvsys::WPARAM{CHANNEL_NOTIFY_TRANSPORT}, qvsys::LPARAM{0})),
              owner.notices.end());

    // The keep-alives go on and are refused too; the next report is the silence check's.
    for (int s = 1; s <= 30; ++s) {
        clock.AdvanceSeconds(1);
        Tick();
    }
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates().size(), before + 1);
    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates().size(), before + 2);
}

// A tunnel that never completes its handshake is taken down as a linked one is: 3 s after
// the system first refuses its datagrams (the probes at the open already), and 31 s after
// the connect while the server only leaves it unanswered. The handshakes go on after.
TEST_F(RTClientWndTunnel, AHandshakeNeverAnsweredTakesTheSameRefusalAndSilenceChecks)
{
    const auto tenths = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(100);
            Tick();
        }
    };

    server.CloseUdp();
    wnd.Connect(true, 0, "127.0.0.1", server.UdpPort(), "GW-0001", qvsys::TGuid::New());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->PeerRefuses(); }));
    Tick();
    tenths(29);
    ASSERT_TRUE(owner.Flush());
    EXPECT_TRUE(owner.LinkStates().empty());
    tenths(1);
    ASSERT_TRUE(owner.Flush());
    ASSERT_EQ(owner.LinkStates().size(), 1u);
    EXPECT_EQ(owner.LinkStates().back(), 0);
    EXPECT_FALSE(wnd.IsLinked());

    server.Stop();
    ASSERT_TRUE(server.Start());  // the same port, open again, silent to handshakes
    server.SetAnswerHandshake(false);
    wnd.Reconnect();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->IsOpen(); }));
    owner.notices.clear();
    tenths(300);
    ASSERT_TRUE(owner.Flush());
    EXPECT_TRUE(owner.LinkStates().empty());
    EXPECT_FALSE(wnd.Tunnel()->PeerRefuses());
    tenths(10);
    ASSERT_TRUE(owner.Flush());
    ASSERT_EQ(owner.LinkStates().size(), 1u);
    EXPECT_EQ(owner.LinkStates().back(), 0);
    // The server counts on its own thread, which a busy machine can leave behind the datagrams.
    EXPECT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_HANDSHAKE, true) >= 20u; }));
    const std::size_t handshakes = server.CountFrames(RT_CMD_HANDSHAKE, true);
    tenths(10);
    EXPECT_TRUE(qvtest::WaitFor([&] { return server.CountFrames(RT_CMD_HANDSHAKE, true) > handshakes; }));
}

// While the link is down the channel hears that waiting is no use once it has been down for
// the limit, and again each time the limit passes; not while it carries.
TEST_F(RTClientWndTunnel, ALinkDownForTheLimitTellsTheChannelEachTime)
{
    int unavailable = 0;
    wnd.SetUnavailableHandler([&] { ++unavailable; });
    server.SetAnswerHandshake(false);
    wnd.Connect(true, 0, "127.0.0.1", server.UdpPort(), "GW-0001", qvsys::TGuid::New());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->IsOpen(); }));
    const std::uint64_t limitMs = CRTClientWnd::kUnavailableMs;
    clock.Advance(limitMs - 100);
    Tick();
    EXPECT_EQ(unavailable, 0);
    clock.Advance(100);
    Tick();
    EXPECT_EQ(unavailable, 1);
    clock.Advance(limitMs - 100);
    Tick();
    EXPECT_EQ(unavailable, 1);
    clock.Advance(100);
    Tick();
    EXPECT_EQ(unavailable, 2);

    server.SetAnswerHandshake(true);
    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsTransportUp(); }));
    for (int s = 0; s < 11; ++s) {
        clock.AdvanceSeconds(1);
        Tick();
    }
    EXPECT_EQ(unavailable, 2);
}

// A server that only stops answering (its socket open, every datagram dropped) refuses
// nothing: the link still counts as down only 31 s after the last answer.
TEST_F(RTClientWndTunnel, ServerThatDropsEverythingStillTakesTheSilenceCheck)
{
    ConnectAndLink();  // the last answer came at the link, 6 s after the connect
    ASSERT_TRUE(owner.Flush());
    const std::size_t before = owner.LinkStates().size();

    server.SetDropUdp(true);
    const std::uint8_t data[] = {1, 2, 3};
    wnd.PortSender().SendControl(RT_CMD_PORT, data, sizeof data);
    // Sent again and again while unacknowledged, and dropped each time.
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.DroppedDatagrams() >= 3; }));
    for (int s = 1; s <= 30; ++s) {
        clock.AdvanceSeconds(1);
        Tick();
    }
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(owner.LinkStates().size(), before);
    EXPECT_TRUE(wnd.IsTransportUp());
    EXPECT_FALSE(wnd.Tunnel()->PeerRefuses());

    clock.AdvanceSeconds(1);
    Tick();
    ASSERT_TRUE(owner.Flush());
    ASSERT_EQ(owner.LinkStates().size(), before + 1);
    EXPECT_EQ(owner.LinkStates().back(), 0);
    EXPECT_FALSE(wnd.IsTransportUp());
}

TEST_F(RTClientWndTunnel, ReconnectDropsQueuedFramesAndStartsAFreshTunnel)
{
    ConnectAndLink();
    // A frame handed over by the worker but not yet dispatched is dropped by Reconnect.
    auto frame = std::make_unique<CRTFrame>();
    std::uint8_t header[12] = {RT_CMD_GW_HEARTBEAT, 0};
    frame->SetHeader(header);
    wnd.PortReceiver().AddTunnelFrame(std::move(frame));
    const std::uint32_t received = wnd.Counters().framesReceived;
    wnd.Reconnect();
    EXPECT_FALSE(wnd.IsLinked());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->IsOpen(); }));
    ASSERT_TRUE(owner.Flush());
    EXPECT_EQ(wnd.Counters().framesReceived, received);
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.ProbeCount() == 6; }));
}

TEST_F(RTClientWndTunnel, WorkerLogLinesReachTheOwnerWithTheNextNotice)
{
    wnd.Connect(true, 0, "127.0.0.1", server.UdpPort(), "GW-0001", qvsys::TGuid::New());
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const auto& line : wnd.Log().Lines())
            if (line.find("加速器开启端口...成功.") != std::string::npos)
                return true;
        return false;
    }));
    wnd.Log().Post("映射服务", "x");
    const auto items = wnd.Log().TakeItems();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.front()->m_strText, "加速器初始化完成.");
    EXPECT_EQ(items.front()->m_strSource, "链路服务");
    EXPECT_EQ(items.back()->m_strText, "x");
}

} // namespace
