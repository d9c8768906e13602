// Visitors of the multi-session channel (kind 4) that connect and close without a byte, with
// a FIN or a reset, as health checks, port scans and a browser's unused connections do,
// while the RT link is down: the sweep takes each off the list before its session close goes
// to a link that refuses it, the lost handler then drops the other visitors with the
// channel's line, and the channel goes on listening. The clock stands still, so the link
// makes no attempt after its first and drops nobody of itself: the test's sweep meets the
// closed visitors. Real sockets on loopback against the fake programming server.
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/channels/net/tests/ChannelFixture.h"
#include "porthub/channels/net/tests/LocalProgram.h"

#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "testpeers/LoopbackTcp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace qvchantest {
namespace {

constexpr const char* kBareDropLine = "链路中断,关闭全部访问. 数量=";
constexpr const char* kBareRefusedLine = "端口数据未发送";

class BareVisitors : public ChannelTest {
protected:
    CTCPClientMSRunWnd& StartKind4()
    {
        auto& wnd = MakeTcpChannel<CModuleTCPClientMS, CTCPClientMSRunWnd>(kModuleTcpClientMS, false);
        wnd.Click(IDC_START);
        EXPECT_TRUE(wnd.IsRunning());
        // The test takes the place of the 500 ms sweep.
        wnd.KillTimer(CRTRunWnd::kTimer1);
        return wnd;
    }
    static int Port(const CTCPClientMSRunWnd& wnd)
    {
        return static_cast<const CModuleTCPClientMS&>(wnd.Module()).m_nListenPort;
    }

    // A visitor that stays (it sends nothing) and two that go without a byte, one with a FIN
    // and one with a reset, each listed before it goes; then the sweep.
    void BareVisitorsAreSweptAndTheOthersDropped(CTCPClientMSRunWnd& wnd)
    {
        CVLSocketMSListen& listener = *wnd.Listener();
        LineWatch dropped(wnd, IDC_LIST_2, kBareDropLine);
        LineWatch refused(wnd, IDC_LIST_2, kBareRefusedLine);
        LocalProgram stays(Port(wnd));
        ASSERT_TRUE(stays.Connected());
        ASSERT_TRUE(WaitFor([&] { return listener.GetSessionCount() == 1; }));
        const std::int32_t staysUid = listener.ClientAt(0) ? static_cast<CVLSocketMSClient*>(listener.ClientAt(0))->Uid() : 0;
        for (const bool reset : {false, true}) {
            const int fd = qvpeers::ConnectLoopback(Port(wnd));
            ASSERT_GE(fd, 0);
            const int before = listener.GetSessionCount();
            ASSERT_TRUE(WaitFor([&] { return listener.GetSessionCount() == before + 1; }));
            if (reset) {
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(fd);
        }
        ASSERT_TRUE(WaitFor([&] {
            for (std::size_t i = 0; i < listener.ClientCount(); ++i)
                if (static_cast<CVLSocketMSClient*>(listener.ClientAt(i))->Uid() != staysUid &&
                    !listener.ClientAt(i)->m_bClosed)
                    return false;
            return true;
        }));
        ASSERT_EQ(listener.GetSessionCount(), 3);

        wnd.OnTimer(CRTRunWnd::kTimer1);
        EXPECT_TRUE(wnd.IsRunning());
        ASSERT_EQ(wnd.Listener(), &listener);
        EXPECT_EQ(listener.GetSessionCount(), 0);
        EXPECT_EQ(wnd.ControlText(CTCPClientMSRunWnd::IDC_SESSIONS), "0");
        EXPECT_TRUE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "访问者关闭. UID="));
        EXPECT_TRUE(WaitFor([&] { return stays.Ended(); })) << "the visitor that stayed was not dropped";
        EXPECT_TRUE(WaitFor([&] { return dropped.Seen() && refused.Seen(); })) << "dropped without the channel's line";
        EXPECT_TRUE(stays.Got().empty());

        // The channel still listens: a later visitor is taken and swept in its turn.
        const int fd = qvpeers::ConnectLoopback(Port(wnd));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WaitFor([&] { return listener.GetSessionCount() == 1; }));
        ::close(fd);
        ASSERT_TRUE(WaitFor([&] { return listener.ClientAt(0)->m_bClosed != 0; }));
        wnd.OnTimer(CRTRunWnd::kTimer1);
        EXPECT_EQ(listener.GetSessionCount(), 0);
        EXPECT_TRUE(wnd.IsRunning());
    }
};

// The server is down from the start: the link's one attempt is refused.
TEST_F(BareVisitors, WithTheLinkNeverUpAreSweptWhileTheChannelRuns)
{
    testClock.Fake();
    server.Stop();
    CTCPClientMSRunWnd& wnd = StartKind4();
    LineWatch attempt(wnd, IDC_LIST_2, "网络连接断开!");
    ASSERT_TRUE(WaitFor([&] { return attempt.Seen(); }));
    EXPECT_EQ(wnd.LinkState(), 0);
    BareVisitorsAreSweptAndTheOthersDropped(wnd);
}

// The server goes away after the link was up.
TEST_F(BareVisitors, AfterTheServerStoppedAreSweptWhileTheChannelRuns)
{
    testClock.Fake();
    CTCPClientMSRunWnd& wnd = StartKind4();
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1 && wnd.RTClient()->IsTransportUp(); }));
    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return !wnd.RTClient()->IsTransportUp(); }));
    BareVisitorsAreSweptAndTheOthersDropped(wnd);
}

} // namespace
} // namespace qvchantest
