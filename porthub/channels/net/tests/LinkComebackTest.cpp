// A programming server that goes away and comes back, or never does, seen from the local
// programs of the TCP channels. Over the tunnel (kind 1, dynamic link) the channel asks for
// its port again once the link is down, so a server back with another tunnel port is found;
// over TCP (kinds 1 and 4) the link redials. Either way a program that connects while the
// link is down is held (nothing of it is read) and then closed with the channel's line when
// the link does not come back at once; it is never left holding bytes that go nowhere. Real
// sockets on loopback against the fake programming server (its RT and tunnel side and its hub
// side), whose gateway side echoes port data.
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/tests/ChannelFixture.h"
#include "porthub/channels/net/tests/LocalProgram.h"

#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopbackTcp.h"
#include "tests/support/TestTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvchantest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiBytes = 1u << 20;
constexpr const char* kKind1CloseLine = "客户端访问记录:链路中断,关闭访问客户端!";
constexpr const char* kKind4CloseLine = "链路中断,关闭全部访问";
// The tunnel's way back: a port request each second, the handshake 6 s after the new
// tunnel opens, its answer; generously, as a loaded machine takes it.
constexpr auto kTunnelRedial = 20s;
// A client held for a link that is down is closed by then at the latest.
constexpr auto kHeldClientLimit = std::chrono::milliseconds(CRTClientWnd::kUnavailableMs) + 5s;

int Kind1Port(const CTCPClientRunWnd& wnd)
{
    return static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort;
}

class LinkComeback : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The dynamic port's grant is really waited for.
        CRTRunWnd::SetWait({});
        server.SetKeepBodies(false);
    }

    // A kind-1 or kind-4 channel on the fixed link, and its local port.
    CRTRunWnd& MakeTcpKind(bool multiSession, int& port)
    {
        if (multiSession) {
            auto& w = MakeTcpChannel<CModuleTCPClientMS, CTCPClientMSRunWnd>(kModuleTcpClientMS, false);
            port = static_cast<const CModuleTCPClientMS&>(w.Module()).m_nListenPort;
            return w;
        }
        auto& w = MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, false);
        port = Kind1Port(w);
        return w;
    }

    // The server's process ends: its RT, tunnel and hub ports close.
    void KillServer()
    {
        server.Stop();
        hub.Stop();
    }

    // A program that connects while the link is down and offers 1 MiB: nothing of it is
    // taken for the link, and it ends closed with the line (watched from its connect on) or
    // served every byte.
    void ExpectHeldThenClosedOrServed(int port, CRunWndBase& wnd, LineWatch& line)
    {
        const std::uint32_t sentBefore = wnd.Module().m_nTxBytes;
        LocalProgram program(port);
        ASSERT_TRUE(program.Connected());
        const std::string block = qvpeers::RandomBytes(kMiBytes, 11);
        const std::size_t offered = program.Offer(block);
        ASSERT_GT(offered, 0u);
        bool held = true;
        ASSERT_TRUE(WaitFor(
            [&] {
                held = held && (wnd.Module().m_nTxBytes == sentBefore || program.Got().size() > 0);
                line.Seen();
                return program.Ended() || program.Got().size() >= offered;
            },
            60s));
        EXPECT_EQ(program.Got(), block.substr(0, program.Got().size())) << "what came back is not what was sent";
        if (program.Ended()) {
            EXPECT_TRUE(held) << "bytes were taken for a link that is down";
            EXPECT_TRUE(WaitFor([&] { return line.Seen(); })) << "closed without the channel's line";
        }
    }

    static void ExpectTenMiBByteExact(int port)
    {
        const int fd = qvpeers::ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kMiBytes), 10 * kMiBytes);
        ASSERT_TRUE(WaitFor([&] { return stream.Complete() || stream.Ended(); }, 120s))
            << stream.Received() << " of " << stream.Total();
        EXPECT_TRUE(stream.Complete()) << stream.Received() << " of " << stream.Total();
        EXPECT_TRUE(stream.IntactPrefix());
    }

    // A kind-1 channel over the tunnel whose link is up.
    CTCPClientRunWnd& StartTunnel()
    {
        CTCPClientRunWnd& wnd = MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, true);
        wnd.Click(IDC_START);
        EXPECT_TRUE(wnd.IsDynamic());
        EXPECT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
        return wnd;
    }

    // The server killed while a program streams through the tunnel: the link is down within
    // seconds (its datagrams are refused) and the program is closed with the line.
    void KillUnderAStream(CTCPClientRunWnd& wnd)
    {
        LineWatch line(wnd, IDC_LOG_LIST, kKind1CloseLine);
        LocalProgram first(Kind1Port(wnd));
        ASSERT_TRUE(first.Send("ping"));
        ASSERT_TRUE(WaitFor([&] { return first.Got() == "ping"; }));
        KillServer();
        ASSERT_TRUE(first.Send("into the dark"));
        // Within seconds, as a refusal: the window stays below the silence check, which can
        // take the link down 20 s after the server's last answer and would pass it as well.
        const auto silence = std::chrono::seconds(CRTClientWnd::kLinkCheckEvery - CRTClientWnd::kKeepAliveEvery);
        ASSERT_TRUE(qvtest::WaitForWithin([&] { return first.Ended() && wnd.LinkState() == 0; }, silence - 5s));
        EXPECT_TRUE(WaitFor([&] { return line.Seen(); }));
        EXPECT_FALSE(wnd.RTClient()->IsTransportUp());
    }
};

// The server comes back on the same RT and hub ports but grants another tunnel port: the
// channel asks for its port again, finds the server there within its redial time and carries
// 10 MiB byte-exact; the program that connected in between was closed with its line or got
// every byte.
TEST_F(LinkComeback, TunnelServerBackWithAnotherTunnelPortCarriesTenMiBAgain)
{
    CTCPClientRunWnd& wnd = StartTunnel();
    ASSERT_FALSE(HasFailure());
    const int oldTunnelPort = server.UdpPort();
    const int hubPort = hub.Port();
    ASSERT_NO_FATAL_FAILURE(KillUnderAStream(wnd));

    LineWatch line(wnd, IDC_LOG_LIST, kKind1CloseLine);
    std::unique_ptr<LocalProgram> between = std::make_unique<LocalProgram>(Kind1Port(wnd));
    ASSERT_TRUE(between->Connected());
    const std::string block = qvpeers::RandomBytes(kMiBytes, 5);
    const std::size_t offered = between->Offer(block);
    ASSERT_GT(offered, 0u);

    ASSERT_TRUE(server.Start(true));
    ASSERT_NE(server.UdpPort(), oldTunnelPort);
    hub.SetGrantPort(static_cast<std::uint32_t>(server.UdpPort()));
    ASSERT_TRUE(hub.Start());
    ASSERT_EQ(hub.Port(), hubPort);
    ASSERT_TRUE(WaitFor(
        [&] {
            line.Seen();
            return wnd.LinkState() == 1 && wnd.RTClient()->Port() == server.UdpPort() &&
                   wnd.RTClient()->IsTransportUp();
        },
        kTunnelRedial))
        << "the server on its new tunnel port was not reached";
    EXPECT_EQ(wnd.DynamicPort(), server.UdpPort());
    // The new port went to the platform with the rebuild.
    EXPECT_TRUE(WaitFor([&] {
        const auto reports = Reports();
        return std::any_of(reports.begin(), reports.end(), [&](const StateReport& r) {
            return r.state == PORT_STATE_REBUILD && r.port == server.UdpPort();
        });
    }));

    ASSERT_TRUE(WaitFor([&] {
        line.Seen();
        return between->Ended() || between->Got().size() >= offered;
    }));
    EXPECT_EQ(between->Got(), block.substr(0, between->Got().size()));
    if (between->Ended()) {
        EXPECT_TRUE(WaitFor([&] { return line.Seen(); })) << "closed without the channel's line";
    }
    between.reset();

    ExpectTenMiBByteExact(Kind1Port(wnd));
}

// A server that never comes back: the channel keeps asking for its port and redialling, and
// a program that connects meanwhile is closed with the line, nothing of it taken.
TEST_F(LinkComeback, TunnelServerThatNeverReturnsEndsTheClientClosed)
{
    CTCPClientRunWnd& wnd = StartTunnel();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(KillUnderAStream(wnd));

    LineWatch line(wnd, IDC_LOG_LIST, kKind1CloseLine);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(ExpectHeldThenClosedOrServed(Kind1Port(wnd), wnd, line));
    EXPECT_LT(std::chrono::steady_clock::now() - start, qvtest::Patient(kHeldClientLimit));
    EXPECT_EQ(wnd.ClientCount(), 0);
    EXPECT_EQ(wnd.LinkState(), 0);
}

// Over TCP the link redials once a second; a program that connects while the server is gone
// is not left holding its bytes: it is closed with the kind's line as soon as a redial fails.
// Once the server is back the link carries again.
TEST_F(LinkComeback, TcpKindsCloseAClientWhileTheServerIsGoneAndCarryOnceItIsBack)
{
    for (const bool multiSession : {false, true}) {
        SCOPED_TRACE(multiSession ? "kind 4" : "kind 1");
        int port = 0;
        CRTRunWnd* wnd = &MakeTcpKind(multiSession, port);
        wnd->Click(IDC_START);
        ASSERT_TRUE(WaitFor([&] { return wnd->LinkState() == 1 && wnd->RTClient()->IsTransportUp(); }));

        server.Stop();
        ASSERT_TRUE(WaitFor([&] { return !wnd->RTClient()->IsTransportUp(); }));
        LineWatch line(*wnd, multiSession ? IDC_LIST_2 : IDC_LOG_LIST, multiSession ? kKind4CloseLine : kKind1CloseLine);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(ExpectHeldThenClosedOrServed(port, *wnd, line));
        EXPECT_LT(std::chrono::steady_clock::now() - start, qvtest::Patient(kHeldClientLimit));

        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(WaitFor([&] { return wnd->RTClient()->IsTransportUp(); }));
        LocalProgram after(port);
        ASSERT_TRUE(after.Send("back"));
        EXPECT_TRUE(WaitFor([&] { return after.Got() == "back"; })) << after.Got();
        wnd->Click(IDC_STOP);
    }
}

// Over TCP a server that comes back answers the new login with state 1, while the link's
// state never said 0 (the link reports only what the server says): the channel takes the new
// login as the link coming up and opens its port again, with the hot link off (no re-open on
// the timer). The restarted server carries port data only for a port opened since it came back.
TEST_F(LinkComeback, TcpKindsOpenTheirPortAgainAtReloginAndCarryWithoutTheHotLink)
{
    std::atomic<bool> opened{false};
    std::atomic<int> linkOpens{0};
    server.SetPortScript([&](const qvpeers::FakePortOp& op) -> std::optional<std::vector<qvpeers::FakePortReply>> {
        const std::int32_t step = op.subCommand % 10;
        if (step == PORTOP_OPEN_TEST || step == PORTOP_OPEN_LINK) {
            opened = true;
            linkOpens += step == PORTOP_OPEN_LINK ? 1 : 0;
        } else if (step == PORTOP_DATA && !opened) {
            return std::vector<qvpeers::FakePortReply>{};  // no port open: the data go nowhere
        }
        return std::nullopt;
    });
    for (const bool multiSession : {false, true}) {
        SCOPED_TRACE(multiSession ? "kind 4" : "kind 1");
        int port = 0;
        CRTRunWnd* wnd = &MakeTcpKind(multiSession, port);
        wnd->SetControlChecked(IDC_HOTLINK, false);
        linkOpens = 0;
        wnd->Click(IDC_START);
        ASSERT_FALSE(wnd->Module().m_bHotlink);
        ASSERT_TRUE(WaitFor([&] { return wnd->LinkState() == 1 && wnd->RTClient()->IsTransportUp(); }));
        ASSERT_TRUE(WaitFor([&] { return linkOpens == 1; }));

        server.Stop();
        opened = false;  // the server's next life knows no port of ours
        ASSERT_TRUE(WaitFor([&] { return !wnd->RTClient()->IsTransportUp(); }));
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(WaitFor([&] { return wnd->RTClient()->IsTransportUp(); }));
        EXPECT_TRUE(WaitFor([&] { return linkOpens == 2; })) << "the port was not opened again at the new login";
        EXPECT_EQ(wnd->LinkState(), 1);

        LocalProgram after(port);
        ASSERT_TRUE(after.Send("back"));
        EXPECT_TRUE(WaitFor([&] { return after.Got() == "back"; })) << after.Got();
        wnd->Click(IDC_STOP);
    }
}

} // namespace
} // namespace qvchantest
