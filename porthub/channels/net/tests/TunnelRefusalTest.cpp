// The TCP channel (kind 1) over the tunnel when the programming server goes away. A server
// whose process is gone has its datagrams refused by the system: within seconds the link is
// down, the local program's connection is closed with a line in the run window, and a
// program that connects later has nothing taken from it. A server that only stops answering
// is not taken for gone that soon. Real sockets on loopback against the fake programming
// server, whose gateway side echoes port data.
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "testpeers/LoopbackTcp.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

namespace qvchantest {
namespace {

using namespace std::chrono_literals;

// A local program's connection to the channel's listener: what it reads collects in Got(),
// Ended() once the channel closed it.
class LocalProgram {
public:
    explicit LocalProgram(int port) : m_fd(qvpeers::ConnectLoopback(port))
    {
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~LocalProgram()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LocalProgram(const LocalProgram&) = delete;
    LocalProgram& operator=(const LocalProgram&) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(const std::string& s) { return ::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
    const std::string& Got()
    {
        Pump();
        return m_got;
    }
    bool Ended()
    {
        Pump();
        return m_ended;
    }

private:
    void Pump()
    {
        char buf[4096];
        for (int i = 0; i < 64 && !m_ended; ++i) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                m_got.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            m_ended = true;  // closed (0) or reset
        }
    }

    int m_fd;
    std::string m_got;
    bool m_ended = false;
};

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
    EXPECT_TRUE(WaitFor([&] { return first->Ended(); }, 5s)) << "the local program was left waiting";
    EXPECT_EQ(first->Got(), "ping");
    EXPECT_EQ(wnd.LinkState(), 0);
    EXPECT_FALSE(wnd.RTClient()->IsTransportUp());
    EXPECT_EQ(wnd.ClientCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断,关闭访问客户端"); }));

    const std::uint32_t sentBefore = wnd.Module().m_nTxBytes;
    LocalProgram late(ListenPort(wnd));
    ASSERT_TRUE(late.Connected());
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    ASSERT_TRUE(late.Send("while the link is down"));
    // Long enough for the listener to have read it, were it reading.
    EXPECT_FALSE(WaitFor([&] { return late.Ended(); }, 500ms));
    EXPECT_TRUE(wnd.RTClient()->IsHeld());
    EXPECT_TRUE(wnd.Listener()->IsReadingHeld());
    EXPECT_EQ(wnd.Module().m_nTxBytes, sentBefore) << "bytes were taken for a link that is down";
    EXPECT_EQ(late.Got(), "");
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
    EXPECT_FALSE(WaitFor([&] { return program->Ended() || wnd.LinkState() != 1; }, 5s));
    EXPECT_GT(server.DroppedDatagrams(), 0u);
    EXPECT_EQ(wnd.LinkState(), 1);
    EXPECT_TRUE(wnd.RTClient()->IsTransportUp());
    EXPECT_EQ(wnd.ClientCount(), 1);
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断"));
}

} // namespace
} // namespace qvchantest
