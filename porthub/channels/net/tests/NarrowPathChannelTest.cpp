// A TCP channel (kind 1) whose programming server lies behind a narrow path (testpeers'
// CNarrowTcpPath), as a gateway's slow line: a long stream from the local program is not cut
// while the path is slow, what waits in front of the link stays a few seconds of the path's
// rate (not megabytes), and every byte comes back whole once the path widens. The link's
// stall limit is cut to 2 s; the kernel alone would take minutes to drain at this rate. A path
// that answers nothing still ends the link, with the lines that say why and what was lost, and
// the channel carries data again once the path passes. A channel stopped with data waiting says
// what it dropped.
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "common/sys/TcpKernelQueue.h"
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTFlowGate.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopbackTcp.h"
#include "testpeers/NarrowPath.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace qvchantest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kKiBytes = 1024;

class NarrowPathChannel : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        server.SetKeepBodies(false);
        path = std::make_unique<qvpeers::CNarrowTcpPath>(server.TcpPort());
        ASSERT_TRUE(path->Start());
        state.m_progServers[0].m_nPort = path->FrontPort();
    }
    void TearDown() override
    {
        CRTFlowGate::SetStallLimitMs(CRTFlowGate::kDefaultStallMs);
        ChannelTest::TearDown();
        path->Stop();
    }

    // Bytes of the program's stream waiting in front of the line: packing, the link's queue
    // and what its kernel has not sent yet.
    static std::size_t Waiting(CRTRunWnd& wnd)
    {
        CRTClientWnd& link = *wnd.RTClient();
        std::size_t unsent = 0;
        if (link.Socket())
            qvsys::ReadTcpUnsent(link.Socket()->Handle(), unsent);
        return link.PortSender().PendingBytes() + unsent;
    }

    std::unique_ptr<qvpeers::CNarrowTcpPath> path;
};

TEST_F(NarrowPathChannel, AStreamThroughASlowPathIsNotCutAndWaitsOnlySecondsForIt)
{
    path->ToServer().SetRate(16 * kKiBytes);
    auto& wnd = MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, false);
    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    CRTFlowGate::SetStallLimitMs(2000);
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    // More than the link's kernel (2 MiB) and its queue take together.
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(1u << 20), 3u << 20);
    std::size_t worst = 0;
    const auto slowUntil = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < slowUntil && !stream.Ended()) {
        worst = std::max(worst, Waiting(wnd));
        WaitFor([] { return false; }, 20ms);
    }
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "发送阻塞")) << "a slow path was taken for a stopped one";
    // The marks' floors (64 KiB in front of the link, 32 KiB unsent in its kernel) and one
    // read and one write past them: about fifteen seconds at this rate. Bound by bytes alone
    // the link's queue and kernel would hold three megabytes, minutes of it.
    RecordProperty("worst_waiting_KiB", static_cast<int>(worst / kKiBytes));
    EXPECT_LT(worst, 320 * kKiBytes);
    path->ToServer().SetRate(8.0 * (1u << 20));
    ASSERT_TRUE(WaitFor([&] { return stream.Complete() || stream.Ended(); }, 60s))
        << stream.Received() << " of " << stream.Total();
    EXPECT_TRUE(stream.Complete());
    EXPECT_TRUE(stream.IntactPrefix());
    EXPECT_EQ(server.TcpConnections(), 1u) << "the link was redialled";
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断"));
}

TEST_F(NarrowPathChannel, ADeadPathEndsTheLinkAndTheChannelCarriesAgainWhenItPasses)
{
    path->ToServer().SetRate(64 * kKiBytes);
    auto& wnd = MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, false);
    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    const int port = static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort;
    const int fd = qvpeers::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    {
        // Less than the link's kernel takes at once: nothing waits in the link's own queue.
        qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(64 * kKiBytes), 512 * kKiBytes);
        ASSERT_TRUE(WaitFor([&] { return wnd.Module().m_nTxBytes >= stream.Total(); }));
        path->SetDead(true);
        CRTFlowGate::SetStallLimitMs(1000);
        ASSERT_TRUE(WaitFor([&] { return stream.Ended(); }));
        EXPECT_TRUE(stream.IntactPrefix());
    }
    EXPECT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "发送阻塞"); }));
    EXPECT_TRUE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断"));
    // Sent keeps what the channel handed over; the line tells what did not reach the server's
    // side, less what the stopped path held of it.
    EXPECT_EQ(wnd.Module().m_nTxBytes, 512 * kKiBytes);
    const std::size_t missing = 512 * kKiBytes - server.PortDataBytes();
    const std::vector<std::uint64_t> told = qvrttest::UndeliveredCounts(wnd.ListLines(IDC_LOG_LIST));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_LE(told[0], missing);
    EXPECT_GE(told[0] + 160 * kKiBytes, missing);

    path->SetDead(false);
    CRTFlowGate::SetStallLimitMs(CRTFlowGate::kDefaultStallMs);
    ASSERT_TRUE(WaitFor([&] { return wnd.RTClient()->IsLinked() && wnd.LinkState() == 1; }));
    const int again = qvpeers::ConnectLoopback(port);
    ASSERT_GE(again, 0);
    qvpeers::CLocalStream stream(again, qvpeers::RandomBytes(16 * kKiBytes, 3), 64 * kKiBytes);
    ASSERT_TRUE(WaitFor([&] { return stream.Complete() || stream.Ended(); }));
    EXPECT_TRUE(stream.Complete());
    EXPECT_TRUE(stream.IntactPrefix());
}

// Stopped while the slow path holds the program's stream back in front of the link: the
// channel's list tells once what had not reached the server's side (less what the path held of
// it), and 发送字节 keeps what the channel took.
TEST_F(NarrowPathChannel, AChannelStoppedWithDataWaitingTellsWhatWasDroppedOnce)
{
    path->ToServer().SetRate(16 * kKiBytes);
    auto& wnd = MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient, false);
    wnd.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(1u << 20), 3u << 20);
    ASSERT_TRUE(WaitFor([&] { return wnd.RTClient()->PortSender().PendingBytes() >= 32 * kKiBytes; }));
    const std::uint32_t taken = wnd.Module().m_nTxBytes;
    const std::size_t reached = server.PortDataBytes();
    wnd.Click(IDC_STOP);
    ASSERT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "未送达数据 "); }));
    const std::vector<std::uint64_t> told = qvrttest::UndeliveredCounts(wnd.ListLines(IDC_LOG_LIST));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(wnd.Module().m_nTxBytes, taken);
    EXPECT_LE(told[0], taken - reached);
    EXPECT_GE(told[0] + 160 * kKiBytes, taken - reached) << told[0] << " of " << taken - reached;
}

} // namespace
} // namespace qvchantest
