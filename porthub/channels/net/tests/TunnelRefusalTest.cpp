// The TCP channel (kind 1) over the tunnel when the programming server goes away. A server
// whose process is gone has its datagrams refused by the system: within seconds the link is
// down, the local program's connection is closed with a line in the run window, and a
// program that connects later has nothing taken from it and is closed with the line too. A
// server that only stops answering is not taken for gone that soon. Real sockets on loopback against the fake programming
// server, whose gateway side echoes port data.
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/tests/ChannelFixture.h"
#include "porthub/channels/net/tests/LocalProgram.h"

#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClient.h"

#include <algorithm>

namespace qvchantest {
namespace {

using namespace std::chrono_literals;

class TunnelRefusal : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The dynamic port's grant is really waited for.
        CRTRunWnd::SetWait({});
    }

    // A running tunnel channel whose link is up, with one local program that had an echo
    // round trip through it.
    CTCPClientRunWnd& StartWithEcho(std::unique_ptr<LocalProgram>& program)
    {
        CTCPClientRunWnd& wnd = MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, true);
        const auto& m = static_cast<const CModuleTCPClient&>(wnd.Module());
        wnd.Click(IDC_START);
        EXPECT_TRUE(wnd.IsDynamic());
        EXPECT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
        program = std::make_unique<LocalProgram>(m.m_nListenPort);
        EXPECT_TRUE(program->Connected());
        EXPECT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
        EXPECT_TRUE(program->Send("ping"));
        EXPECT_TRUE(WaitFor([&] { return program->Got() == "ping"; })) << program->Got();
        return wnd;
    }

    // The link's silence check can come as soon as kLinkCheckEvery - kKeepAliveEvery seconds
    // after the server went quiet (its last answer, to a keep-alive, may be that old). A
    // window that must end before it stays well below it, whatever the time factor.
    static std::chrono::milliseconds BelowTheSilenceCheck(std::chrono::milliseconds base)
    {
        const auto earliest = std::chrono::seconds(CRTClientWnd::kLinkCheckEvery - CRTClientWnd::kKeepAliveEvery);
        return qvtest::PatientBelow(base, earliest - 5s);
    }

    static int ListenPort(CTCPClientRunWnd& wnd)
    {
        return static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort;
    }
};

// The server's process is gone: its port refuses the tunnel's datagrams. The bytes the
// program sent meanwhile get no answer, and the program is not left waiting for one: its
// connection is closed within seconds, with the channel's line. A program that connects while
// the link is down is held: nothing it sends is taken for the dead link.
TEST_F(TunnelRefusal, RefusedServerPortClosesTheLocalProgramWithALine)
{
    std::unique_ptr<LocalProgram> first;
    CTCPClientRunWnd& wnd = StartWithEcho(first);
    ASSERT_FALSE(HasFailure());

    server.CloseUdp();
    ASSERT_TRUE(first->Send("after the server went"));
    // Within seconds, not by the silence check, which would end it as well.
    EXPECT_TRUE(qvtest::WaitForWithin([&] { return first->Ended(); }, BelowTheSilenceCheck(5s)))
        << "the local program was left waiting";
    EXPECT_EQ(first->Got(), "ping");
    EXPECT_EQ(wnd.LinkState(), 0);
    EXPECT_FALSE(wnd.RTClient()->IsTransportUp());
    EXPECT_EQ(wnd.ClientCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断,关闭访问客户端"); }));

    // A program that connects while the link is down is held, nothing it sends taken for
    // the dead link, and closed with the line rather than left waiting.
    LineWatch line(wnd, IDC_LOG_LIST, "链路中断,关闭访问客户端");
    const std::uint32_t sentBefore = wnd.Module().m_nTxBytes;
    LocalProgram late(ListenPort(wnd));
    ASSERT_TRUE(late.Connected());
    ASSERT_TRUE(late.Send("while the link is down"));
    bool held = true;
    EXPECT_TRUE(WaitFor([&] {
        held = held && wnd.Module().m_nTxBytes == sentBefore;
        line.Seen();
        return late.Ended();
    }));
    EXPECT_TRUE(held) << "bytes were taken for a link that is down";
    EXPECT_TRUE(WaitFor([&] { return line.Seen(); }));
    EXPECT_EQ(late.Got(), "");
    EXPECT_EQ(wnd.ClientCount(), 0);
}

// A server that only stops answering keeps its port open: nothing is refused, and silence
// takes the link down only after the long check, far beyond these seconds.
TEST_F(TunnelRefusal, SilentServerLeavesTheLocalProgramConnected)
{
    std::unique_ptr<LocalProgram> program;
    CTCPClientRunWnd& wnd = StartWithEcho(program);
    ASSERT_FALSE(HasFailure());

    server.SetDropUdp(true);
    ASSERT_TRUE(program->Send("into the silence"));
    EXPECT_FALSE(qvtest::WaitForWithin([&] { return program->Ended() || wnd.LinkState() != 1; },
                                       BelowTheSilenceCheck(5s)));
    EXPECT_GT(server.DroppedDatagrams(), 0u);
    EXPECT_EQ(wnd.LinkState(), 1);
    EXPECT_TRUE(wnd.RTClient()->IsTransportUp());
    EXPECT_EQ(wnd.ClientCount(), 1);
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断"));
}

} // namespace
} // namespace qvchantest
