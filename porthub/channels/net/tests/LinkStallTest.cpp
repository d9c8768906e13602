// A programming server that stops reading in the middle of a multi-megabyte stream, through
// the TCP channel (kind 1) and the multi-session channel (kind 4): after a 3 s stall every
// byte comes back in order; a path to the server that dies (answers nothing) ends the local
// connection with a line in the run window, and what came back until then has no gap. Real
// sockets on loopback against the fake programming server, whose gateway side echoes the
// data.
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/VLListenBase.h"
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/channels/net/VLStreamClient.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "common/sys/FakeClock.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopProbe.h"
#include "testpeers/LoopbackTcp.h"
#include "testpeers/NarrowPath.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <functional>

namespace qvchantest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1u << 20;

class LinkStall : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        server.SetKeepBodies(false);
        // A fixed buffer: autotuned, a paused server's could take a whole packed text stream
        // and the channel would never be held.
        server.SetTcpReceiveBuffer(256 << 10);
    }
    void TearDown() override
    {
        CRTFlowGate::SetStallLimitMs(CRTFlowGate::kDefaultStallMs);
        ChannelTest::TearDown();
        if (path)
            path->Stop();
    }

    // The link goes to the server through a wide relay that can die (before the channel is
    // made).
    void ThroughAPathThatMayDie()
    {
        const qvpeers::TNarrowLineSettings wide{1024.0 * kMiB, kMiB};
        path = std::make_unique<qvpeers::CNarrowTcpPath>(server.TcpPort(), wide, wide);
        ASSERT_TRUE(path->Start());
        state.m_progServers[0].m_nPort = path->FrontPort();
    }

    template <class M, class W>
    W& MakeWnd(std::int32_t kind, bool tunnel = false)
    {
        W& ref = MakeTcpChannel<M, W>(kind, tunnel);
        ref.Click(IDC_START);
        EXPECT_TRUE(WaitFor([&] { return ref.LinkState() == 1; }));
        return ref;
    }

    // Stops the server reading once `after` bytes of the stream reached it. The stall counts
    // from the moment the channel holds its local side: on a loaded machine the queue can take
    // longer than the stall to fill up to its mark, and a stall that ended before would never
    // hold it. After pauseMs the server reads again; with pauseMs < 0 the path instead dies
    // for good, and the link's stall limit, left at its own 30 s until the hold, is then cut
    // to kLostAfterMs so that the link goes soon. While it is stopped, the channel must hold
    // its local side with a bounded queue and its window must answer.
    static constexpr std::uint64_t kLostAfterMs = 1500;
    void StallInTheMiddle(CRTRunWnd& wnd, qvpeers::CLocalStream& stream, std::size_t after, int pauseMs)
    {
        ASSERT_TRUE(WaitFor([&] { return server.PortDataBytes() >= after; }));
        if (pauseMs < 0) {
            // A dead path passes nothing either way: the gateway's echo stops first and what it
            // sent is let reach us, or the relay's kernel would go on resending it, and each
            // segment that arrives tells our kernel the far end still answers.
            server.SetAnswerPort(false);
            std::this_thread::sleep_for(300ms);
            path->SetDead(true);
        } else
            server.PauseTcpReading(-1);
        qvpeers::CLoopProbe probe;
        long worst = 0;
        std::size_t maxPending = 0;
        bool held = false;
        std::size_t writtenWhileHeld = 0;
        // Samples until `until`, the link's end or `done`.
        const auto watch = [&](std::chrono::steady_clock::time_point until, const std::function<bool()>& done) {
            while (std::chrono::steady_clock::now() < until && wnd.RTClient()->Socket() && !done()) {
                held = held || wnd.RTClient()->IsHeld();
                if (wnd.RTClient()->IsHeld() && wnd.LinkState() == 1)
                    writtenWhileHeld = stream.Written();
                maxPending = std::max(maxPending, wnd.RTClient()->PortSender().PendingBytes());
                worst = std::max(worst, probe.Measure());
                if (worst < 0)
                    return;
            }
        };
        watch(std::chrono::steady_clock::now() + qvtest::Patient(qvtest::kWaitLimit), [&] { return held; });
        if (held && pauseMs < 0)
            CRTFlowGate::SetStallLimitMs(kLostAfterMs);
        if (held)
            watch(std::chrono::steady_clock::now() + (pauseMs > 0 ? std::chrono::milliseconds(pauseMs) : 2500ms),
                  [] { return false; });
        if (pauseMs > 0)
            server.PauseTcpReading(0);
        EXPECT_TRUE(held) << "the local side was never held";
        EXPECT_GE(worst, 0);
        // A window blocked on the held link would wait out the stall (1.5 s and more); a loaded
        // machine's scheduling alone has cost a few hundred ms, so the limit lies between.
        EXPECT_LT(worst, qvtest::PatientBelow(250ms, 1000ms).count()) << "a posted message waited " << worst << " ms";
        // The high-water mark plus at most one local read's frames.
        EXPECT_LT(maxPending, CRTFlowGate::kHighWater + kMiB);
        // Read while the link was up: once a dead path has lost it, what the program writes is
        // no longer held.
        EXPECT_LT(writtenWhileHeld, stream.Total()) << "the local program was never slowed down";
    }

    // Log-like words in random order: packs to about a quarter.
    static std::string LogText()
    {
        std::string text;
        const char* const words[] = {"read ", "DB1.DBW", "20 ", "value ", "ok\n", "write ", "timeout ", "0x3F "};
        const std::string noise = qvpeers::RandomBytes(kMiB);
        for (std::size_t i = 0; text.size() < kMiB; ++i) {
            text += words[static_cast<unsigned char>(noise[i]) % 8];
            text += noise[i + 1] < 0 ? 'A' + (noise[i + 2] & 15) : ' ';
        }
        text.resize(kMiB);
        return text;
    }

    void ExpectEveryByte(const qvpeers::CLocalStream& stream)
    {
        ASSERT_TRUE(WaitFor([&] { return stream.Complete() || stream.Ended(); }, 60s))
            << stream.Received() << " of " << stream.Total();
        EXPECT_TRUE(stream.Complete()) << stream.Received() << " of " << stream.Total();
        EXPECT_TRUE(stream.IntactPrefix());
    }

    // The path died: the link is closed after the stall limit, the local connection ends, and
    // what came back has no gap.
    void ExpectEndWithoutGap(const qvpeers::CLocalStream& stream)
    {
        ASSERT_TRUE(WaitFor([&] { return stream.Ended() || stream.Complete(); }));
        EXPECT_TRUE(stream.Ended());
        EXPECT_TRUE(stream.IntactPrefix());
        EXPECT_LT(stream.Received(), stream.Total());
    }

    std::unique_ptr<qvpeers::CNarrowTcpPath> path;
};

TEST_F(LinkStall, TcpChannelCarriesEveryByteThroughAThreeSecondStall)
{
    auto& wnd = MakeWnd<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient);
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kMiB), 48 * kMiB);
    StallInTheMiddle(wnd, stream, 4 * kMiB, 3000);
    ExpectEveryByte(stream);
    EXPECT_EQ(server.TcpConnections(), 1u) << "the link was redialled";
}

// Text goes packed, on the link's packer threads: the frames still leave in order.
TEST_F(LinkStall, TcpChannelCarriesPackedTextInOrderThroughAStall)
{
    auto& wnd = MakeWnd<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient);
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    qvpeers::CLocalStream stream(fd, LogText(), 48 * kMiB);
    StallInTheMiddle(wnd, stream, 4 * kMiB, 3000);
    ExpectEveryByte(stream);
    // It went packed: far fewer bytes crossed the link than the stream holds.
    EXPECT_LT(wnd.RTClient()->Counters().bytesSent, stream.Total() / 2);
}

TEST_F(LinkStall, TcpChannelEndsTheLocalConnectionWhenThePathDies)
{
    ThroughAPathThatMayDie();
    auto& wnd = MakeWnd<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient);
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.ClientCount() == 1; }));
    // The local program offers 200 MiB; held back, the process grows by a few MiB at most.
    const long before = qvtest::ResidentKiB();
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kMiB), 200 * kMiB);
    StallInTheMiddle(wnd, stream, 2 * kMiB, -1);
    const long grown = qvtest::ResidentKiB() - before;
    RecordProperty("resident_growth_KiB", static_cast<int>(grown));
    EXPECT_LT(grown, qvtest::kResidentSlackKiB);
    ExpectEndWithoutGap(stream);
    EXPECT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断"); }));
    EXPECT_TRUE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路关闭"));
    EXPECT_EQ(wnd.ClientCount(), 0);
}

TEST_F(LinkStall, MultiSessionChannelCarriesEveryByteThroughAThreeSecondStall)
{
    auto& wnd = MakeWnd<CModuleTCPClientMS, CTCPClientMSRunWnd>(kModuleTcpClientMS);
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClientMS&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->GetSessionCount() == 1; }));
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kMiB), 48 * kMiB);
    StallInTheMiddle(wnd, stream, 4 * kMiB, 3000);
    ExpectEveryByte(stream);
}

// The gateway echoes the packed bodies as they came, each session's head spliced in front
// of the packed stream: the session reads every reply whole and in order.
TEST_F(LinkStall, MultiSessionChannelCarriesPackedTextInOrderThroughAStall)
{
    server.SetEchoAsIs(true);
    auto& wnd = MakeWnd<CModuleTCPClientMS, CTCPClientMSRunWnd>(kModuleTcpClientMS);
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClientMS&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->GetSessionCount() == 1; }));
    qvpeers::CLocalStream stream(fd, LogText(), 48 * kMiB);
    StallInTheMiddle(wnd, stream, 4 * kMiB, 3000);
    ExpectEveryByte(stream);
    EXPECT_LT(wnd.RTClient()->Counters().bytesSent, stream.Total() / 2);
}

TEST_F(LinkStall, MultiSessionChannelEndsItsSessionsWhenThePathDies)
{
    ThroughAPathThatMayDie();
    auto& wnd = MakeWnd<CModuleTCPClientMS, CTCPClientMSRunWnd>(kModuleTcpClientMS);
    const int fd = qvpeers::ConnectLoopback(static_cast<const CModuleTCPClientMS&>(wnd.Module()).m_nListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->GetSessionCount() == 1; }));
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kMiB), 64 * kMiB);
    StallInTheMiddle(wnd, stream, 2 * kMiB, -1);
    ExpectEndWithoutGap(stream);
    EXPECT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(IDC_LIST_2), "链路中断"); }));
    EXPECT_EQ(wnd.Listener()->GetSessionCount(), 0);
}

// However fast a local program writes and however its reads are batched, its bytes reach the
// gateway in chunks no larger than the kind's receive size, whole and in order.
TEST_F(LinkStall, LocalStreamsGoInChunksOfTheKindsReceiveSize)
{
    constexpr std::size_t kBlock = 40000;
    server.SetKeepBodies(true);
    auto& single = MakeWnd<CModuleTCPClient, CTCPClientRunWnd>(kModuleTcpClient);
    auto& multi = MakeWnd<CModuleTCPClientMS, CTCPClientMSRunWnd>(kModuleTcpClientMS);
    const struct {
        CRTRunWnd& wnd;
        int port;
        std::size_t most;
    } cases[] = {
        {single, static_cast<const CModuleTCPClient&>(single.Module()).m_nListenPort, 7168},
        {multi, static_cast<const CModuleTCPClientMS&>(multi.Module()).m_nListenPort, 32768},
    };
    // Text goes packed, several reads to a job: each read still its own request. Random
    // reads go raw, their pieces in one send, behind text still being packed when they mix.
    const std::string random = qvpeers::RandomBytes(kMiB);
    const std::string text = LogText();
    std::string mixed;
    for (std::size_t at = 0; at < kMiB; at += 2 * kBlock)
        mixed.append(text, at, kBlock).append(random, at, kBlock);
    const std::string sources[] = {random, text, mixed};
    std::size_t before = 0;
    for (const std::string& source : sources) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.most);
            SCOPED_TRACE(&source == &sources[0] ? "random" : &source == &sources[1] ? "text" : "mixed");
            const int fd = qvpeers::ConnectLoopback(c.port);
            ASSERT_GE(fd, 0);
            qvpeers::CLocalStream stream(fd, source, 16 * kMiB);
            ExpectEveryByte(stream);
            std::size_t largest = 0, total = 0;
            const auto ops = server.PortOps();
            for (std::size_t i = before; i < ops.size(); ++i) {
                if (ops[i].guid != c.wnd.Module().m_guid.ToBytes())
                    continue;
                largest = std::max(largest, ops[i].data.size());
                total += ops[i].data.size();
            }
            before = ops.size();
            EXPECT_EQ(total, stream.Total());
            EXPECT_EQ(largest, c.most);
        }
    }
}

// A local program that stops taking the gateway's stream: kinds 1 and 4 over the TCP link and
// the tunnel. A pause of 5 s or 20 s only slows the stream down (kind 1 holds the link's
// reading, kind 4 the visitor's own; the link stays up, memory does not grow); a program that
// never reads again is closed after 30 s, with its log line, and the link stays up for the
// others. The 30 s are the channel's clock, which stands still from before the first byte:
// every mark a client takes of its progress is then the same instant, however long a loaded
// machine takes to fill the buffers, so the test, not the machine, says how long it paused.
struct SlowCase {
    std::int32_t kind;
    bool tunnel;
    int pauseMs;  // -1: never reads again
};

std::string SlowCaseName(const ::testing::TestParamInfo<SlowCase>& info)
{
    const SlowCase& c = info.param;
    return std::string(c.kind == kModuleTcpClient ? "Tcp" : "MultiSession") + (c.tunnel ? "Tunnel" : "TcpLink") +
           (c.pauseMs < 0 ? std::string("NeverReadsAgain") : "Pause" + std::to_string(c.pauseMs / 1000) + "s");
}

class SlowLocalProgram : public LinkStall, public ::testing::WithParamInterface<SlowCase> {
protected:
    // The count of the first line telling of bytes not delivered.
    static std::uint64_t UndeliveredOf(const std::vector<std::string>& lines)
    {
        const std::string mark = "未送达数据";
        for (const std::string& line : lines)
            if (const std::size_t at = line.find(mark); at != std::string::npos)
                return std::strtoull(line.c_str() + at + mark.size(), nullptr, 10);
        return 0;
    }
    CRTRunWnd& Make(const SlowCase& c)
    {
        // The dynamic port's grant is really waited for.
        if (c.tunnel)
            CRTRunWnd::SetWait({});
        if (c.kind == kModuleTcpClient)
            return MakeWnd<CModuleTCPClient, CTCPClientRunWnd>(c.kind, c.tunnel);
        return MakeWnd<CModuleTCPClientMS, CTCPClientMSRunWnd>(c.kind, c.tunnel);
    }
    static int Clients(CRTRunWnd& wnd, std::int32_t kind)
    {
        if (kind == kModuleTcpClient)
            return static_cast<CTCPClientRunWnd&>(wnd).ClientCount();
        const CVLSocketMSListen* listener = static_cast<CTCPClientMSRunWnd&>(wnd).Listener();
        return listener ? listener->GetSessionCount() : 0;
    }
    // What a program that stops reading holds: a kind-1 client the link (one stream for all
    // its clients), a kind-4 visitor only its own reading.
    static bool Held(CRTRunWnd& wnd, std::int32_t kind)
    {
        if (kind == kModuleTcpClient)
            return wnd.RTClient()->PortReceiver().IsReceiveHeld();
        const CVLSocketMSListen* listener = static_cast<CTCPClientMSRunWnd&>(wnd).Listener();
        const CVLSocketMSClient* visitor = listener ? listener->FindSession(1) : nullptr;
        return visitor && visitor->IsOwnReadingHeld();
    }
    static CVLListenBase& Watchdog(CRTRunWnd& wnd, std::int32_t kind)
    {
        if (kind == kModuleTcpClient)
            return *static_cast<CTCPClientRunWnd&>(wnd).Listener();
        return *static_cast<CTCPClientMSRunWnd&>(wnd).Listener();
    }
    static int ListenPort(CRTRunWnd& wnd, std::int32_t kind)
    {
        if (kind == kModuleTcpClient)
            return static_cast<const CModuleTCPClient&>(wnd.Module()).m_nListenPort;
        return static_cast<const CModuleTCPClientMS&>(wnd.Module()).m_nListenPort;
    }
};

TEST_P(SlowLocalProgram, IsSlowedNotCut)
{
    const SlowCase c = GetParam();
    CRTRunWnd& wnd = Make(c);
    ASSERT_EQ(wnd.LinkState(), 1);
    // A fixed receive buffer, as the server's: autotuned, the paused program's could take the
    // whole rest of the echo, and the channel would never hold anything.
    const int fd = qvpeers::ConnectLoopback(ListenPort(wnd, c.kind), 256 << 10);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return Clients(wnd, c.kind) == 1; }));
    // Nothing was queued for the client yet: its first mark is taken on the stopped clock.
    qvsys::CFakeClock& clock = testClock.Fake();
    qvpeers::CLocalStream stream(fd, qvpeers::RandomBytes(kMiB), 50 * kMiB);
    ASSERT_TRUE(WaitFor([&] { return stream.Received() >= 8 * kMiB; }, 60s)) << stream.Received();
    const long before = qvtest::ResidentKiB();
    stream.PauseReading(true);
    // A kind-4 visitor holds its own reading only past its own 4 MiB, on top of what the
    // kernel's buffers toward the program take first: on a loaded machine as long to carry as
    // the first 8 MiB above. Its echo then stops with what it sent; the link is not held.
    ASSERT_TRUE(WaitFor([&] { return Held(wnd, c.kind); }, 60s));
    if (c.kind == kModuleTcpClientMS) {
        EXPECT_FALSE(wnd.RTClient()->PortReceiver().IsReceiveHeld());
    }

    if (c.pauseMs > 0) {
        clock.Advance(static_cast<std::uint64_t>(c.pauseMs));
        EXPECT_LT(qvtest::ResidentGrowthOver(std::chrono::milliseconds(c.pauseMs), before), qvtest::kResidentSlackKiB);
        EXPECT_EQ(Clients(wnd, c.kind), 1);
        stream.PauseReading(false);
        ExpectEveryByte(stream);
    } else {
        // The client's writes toward the program stand still first (its socket is full): one
        // that still went through after the clock moved would start its 30 s again, as would
        // bytes the program's kernel still took. So does
        // a read the program had under way when it paused.
        ASSERT_TRUE(WaitFor([&] { return stream.ReadingStopped(); }));
        const CVLStreamClient* client = Watchdog(wnd, c.kind).ClientAt(0);
        ASSERT_NE(client, nullptr);
        std::size_t last = 0;
        auto since = std::chrono::steady_clock::now();
        // The kernel's queue as well: what the program's kernel still takes is progress.
        ASSERT_TRUE(WaitFor([&] {
            const std::size_t queued = client->Undelivered();
            const auto now = std::chrono::steady_clock::now();
            if (queued != last) {
                last = queued;
                since = now;
            }
            return queued > 0 && now - since >= 300ms;
        }));
        // What the gateway sent the program until now, all of it counted as received.
        const std::uint32_t received = wnd.Module().m_nRxBytes;
        // A millisecond short of the limit the watchdog keeps the client; at the limit its
        // own round ends it.
        clock.Advance(CVLStreamClient::kStallMs - 1);
        Watchdog(wnd, c.kind).OnTimer(CVLListenBase::kWatchTimer);
        EXPECT_EQ(Clients(wnd, c.kind), 1);
        clock.Advance(1);
        Watchdog(wnd, c.kind).OnTimer(CVLListenBase::kWatchTimer);
        // What was received stays counted; the line alone tells what was lost. (A kind-1 link
        // let go dispatches what it held at once, to nobody, and counts it as well.)
        const std::uint32_t afterClose = wnd.Module().m_nRxBytes;
        ASSERT_TRUE(WaitFor([&] { return Clients(wnd, c.kind) == 0; }));
        const int list = c.kind == kModuleTcpClient ? IDC_LOG_LIST : IDC_LIST_2;
        EXPECT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(list), "30秒未接收数据"); }));
        EXPECT_TRUE(WaitFor([&] { return !wnd.RTClient()->PortReceiver().IsReceiveHeld(); }));
        // One line says how many bytes never reached the program: what it can still read
        // (its kernel's share, before the reset) and that count make up what was received.
        ASSERT_TRUE(WaitFor([&] { return AnyLineHas(wnd.ListLines(list), "未送达数据"); }));
        const std::uint64_t lost = UndeliveredOf(wnd.ListLines(list));
        stream.PauseReading(false);
        ASSERT_TRUE(WaitFor([&] { return stream.Ended(); }));
        EXPECT_GT(lost, 0u);
        EXPECT_EQ(lost + stream.Received(), received);
        if (c.kind == kModuleTcpClientMS) {
            EXPECT_EQ(afterClose, received);
        } else {
            EXPECT_GE(afterClose, received);
        }
        EXPECT_EQ(LinesWith(wnd.ListLines(list), "未送达数据"), 1);
    }
    // The link stayed up all along.
    EXPECT_TRUE(wnd.RTClient()->IsTransportUp());
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LOG_LIST), "链路中断"));
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LIST_2), "链路中断"));
    if (!c.tunnel) {
        EXPECT_EQ(server.TcpConnections(), 1u) << "the link was redialled";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SlowLocalProgram,
    ::testing::Values(SlowCase{kModuleTcpClient, false, 5000}, SlowCase{kModuleTcpClient, false, 20000},
                      SlowCase{kModuleTcpClient, false, -1}, SlowCase{kModuleTcpClient, true, 5000},
                      SlowCase{kModuleTcpClient, true, 20000}, SlowCase{kModuleTcpClient, true, -1},
                      SlowCase{kModuleTcpClientMS, false, 5000}, SlowCase{kModuleTcpClientMS, false, 20000},
                      SlowCase{kModuleTcpClientMS, false, -1}, SlowCase{kModuleTcpClientMS, true, 5000},
                      SlowCase{kModuleTcpClientMS, true, 20000}, SlowCase{kModuleTcpClientMS, true, -1}),
    SlowCaseName);

} // namespace
} // namespace qvchantest
