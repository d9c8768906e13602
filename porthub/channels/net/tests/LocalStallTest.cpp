// A local program that reads more slowly than the gateway sends, through the TCP channel
// (kind 1) and the multi-session channel (kind 4): between two of our writes its socket's
// queue drains for seconds (Linux reports room only once a third of the 2 MiB buffer is
// free), yet what the program takes is progress, so it is not closed and gets every byte.
// The 30 s limit is shortened to one second; the program reads at a tenth of a second's
// pace, over a path of ordinary segments (loopback's 64 KiB ones would move the window only
// in large steps).
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/VLListenBase.h"
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/channels/net/VLStreamClient.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopbackTcp.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace qvchantest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSlowMiB = 1u << 20;
constexpr std::uint64_t kSlowLimitMs = 1000;

// A program's connection with a small fixed receive buffer and segments of an ordinary path.
int ConnectNarrow(int port)
{
    return qvpeers::ConnectLoopback(port, 64 << 10, 1400);
}

class SlowReader : public ChannelTest, public ::testing::WithParamInterface<std::int32_t> {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        server.SetKeepBodies(false);
        server.SetTcpReceiveBuffer(256 << 10);
        CVLStreamClient::SetStallLimitMs(kSlowLimitMs);
    }
    void TearDown() override
    {
        CVLStreamClient::SetStallLimitMs(CVLStreamClient::kStallMs);
        ChannelTest::TearDown();
    }

    CRTRunWnd& Make(std::int32_t kind)
    {
        CRTRunWnd& wnd = kind == kModuleTcpClient
                             ? static_cast<CRTRunWnd&>(MakeTcpChannel<CModuleTCPClient, CTCPClientRunWnd>(kind, false))
                             : MakeTcpChannel<CModuleTCPClientMS, CTCPClientMSRunWnd>(kind, false);
        wnd.Click(IDC_START);
        EXPECT_TRUE(WaitFor([&] { return wnd.LinkState() == 1; }));
        return wnd;
    }
    // A program connected through a narrow connection and counted by the listener.
    void ConnectProgram(CRTRunWnd& wnd, std::int32_t kind, int& fd)
    {
        fd = ConnectNarrow(ListenPort(wnd, kind));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WaitFor([&] { return Listener(wnd, kind)->ClientCount() == 1; }));
    }
    static CVLListenBase* Listener(CRTRunWnd& wnd, std::int32_t kind)
    {
        if (kind == kModuleTcpClient)
            return static_cast<CTCPClientRunWnd&>(wnd).Listener();
        return static_cast<CTCPClientMSRunWnd&>(wnd).Listener();
    }
    static int ListenPort(CRTRunWnd& wnd, std::int32_t kind)
    {
        if (kind == kModuleTcpClient)
            return static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort;
        return static_cast<const CModuleTCPClientMS&>(wnd.Module()).m_nListenPort;
    }
};

TEST_P(SlowReader, IsNotClosedAndGetsEveryByte)
{
    const std::int32_t kind = GetParam();
    CRTRunWnd& wnd = Make(kind);
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(ConnectProgram(wnd, kind, fd));
    CVLListenBase* listener = Listener(wnd, kind);
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kSlowMiB), 4 * kSlowMiB);
    stream.SetReadRate(160 << 10);
    // The echo has filled the kernel's buffers and waits in the client's queue: from here on
    // our writes come seconds apart.
    ASSERT_TRUE(WaitFor([&] { return listener->ClientAt(0) && listener->ClientAt(0)->Queued() > 0; }, 60s));
    const std::size_t before = stream.Received();
    // Three limits of slow reading (each a tenth of a second's pace, well under the limit).
    WaitFor([] { return false; }, std::chrono::milliseconds(3 * kSlowLimitMs));
    EXPECT_EQ(listener->ClientCount(), 1u);
    EXPECT_GT(stream.Received(), before);
    stream.SetReadRate(0);
    ASSERT_TRUE(WaitFor([&] { return stream.Complete() || stream.Ended(); }, 60s)) << stream.Received();
    EXPECT_TRUE(stream.Complete()) << stream.Received() << " of " << stream.Total();
    EXPECT_TRUE(stream.IntactPrefix());
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "30秒未接收数据"));
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LIST_2), "30秒未接收数据"));
}

// Stopped by the user while bytes wait for the program: it is reset, not closed as if its
// stream had ended, and the window says how many it never got without counting them off.
TEST_P(SlowReader, StoppedWhileBytesWaitForItIsResetAndTold)
{
    const std::int32_t kind = GetParam();
    CRTRunWnd& wnd = Make(kind);
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(ConnectProgram(wnd, kind, fd));
    CVLListenBase* listener = Listener(wnd, kind);
    // The stop, not the stall watch, ends it here.
    CVLStreamClient::SetStallLimitMs(CVLStreamClient::kStallMs);
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kSlowMiB), kSlowMiB);
    stream.PauseReading(true);
    // The program has written all it will (its writer, done, cannot take the reset's error
    // from its reader), and bytes for it wait in the client's queue or its kernel, unsent.
    ASSERT_TRUE(WaitFor([&] {
        return stream.Written() == stream.Total() && listener->ClientAt(0) &&
               listener->ClientAt(0)->Undelivered() > 0;
    }, 60s));
    // What came from the gateway stays counted; the line tells what the program lost of it.
    const std::uint32_t received = wnd.Module().m_nRxBytes;
    wnd.Click(IDC_STOP);
    EXPECT_GE(wnd.Module().m_nRxBytes, received);
    const int list = kind == kModuleTcpClient ? IDC_LOG_LIST : IDC_LIST_2;
    EXPECT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(list), "未送达数据"); }));
    stream.PauseReading(false);
    ASSERT_TRUE(WaitFor([&] { return stream.Ended(); }, 60s));
    EXPECT_TRUE(stream.WasReset());
    EXPECT_FALSE(stream.Complete());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlowReader, ::testing::Values(kModuleTcpClient, kModuleTcpClientMS),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return std::string(info.param == kModuleTcpClient ? "Tcp" : "MultiSession");
                         });

} // namespace
} // namespace qvchantest
