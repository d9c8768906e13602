// The RT link over the tunnel through a narrow path, as a gateway's 2G/3G line is: a few KiB/s
// each way with a queue in front (the shim's narrow lines). One long stream arrives whole and
// in order while the keep-alives keep the link up; a path that stops is declared down with a
// line saying why, and carries again when it goes; a tunnel stopped with the program's data
// still on its way says how much, and the counters keep what was sent.
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "common/sys/FakeClock.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RTFlowGate.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LossyUdpShim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace qvporthub;
using qvrttest::CRunWndStub;

namespace {

using Steady = std::chrono::steady_clock;

constexpr double kNarrowRate = 24 * 1024;
constexpr std::size_t kNarrowQueue = 48 * 1024;
// The pacing clock runs this many times as fast as the real one: the link check's 31 s pass
// in about 10 s, while the path moves data in real time.
constexpr int kNarrowPaceSpeedUp = 3;
constexpr std::int32_t kNarrowDataSub = PORTOP_TCPCLIENT + PORTOP_DATA;
constexpr std::int32_t kNarrowReadSize = 15 * 1024;

std::vector<std::uint8_t> NarrowStream(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    std::mt19937 rng(11);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());  // incompressible: it goes raw
    return out;
}

bool HasLine(const CRTClientWnd& wnd, const std::string& text)
{
    const auto& lines = wnd.Log().Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class TunnelNarrowPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.SetAnswerPort(true);
        // The gateway takes the data and answers nothing: the way back carries acks and answers.
        server.SetPortScript([](const qvpeers::FakePortOp&) { return std::vector<qvpeers::FakePortReply>{}; });
        ASSERT_TRUE(server.Start());
        shim.emplace(server.UdpPort(), qvpeers::TUdpFaults{}, 1);
        shim->SetNarrow(true, {kNarrowRate, kNarrowQueue});
        shim->SetNarrow(false, {kNarrowRate, kNarrowQueue});
        ASSERT_TRUE(shim->Start());
        wnd.SetFlowHandler([this](bool hold) { held = hold; });
        wnd.Connect(true, 0, "127.0.0.1", shim->FrontPort(), "GW-0001", guid);
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->IsOpen(); }));
        clock.AdvanceSeconds(6);
        Tick();
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked() && wnd.IsTransportUp(); }));
        // The answer to the first keep-alive (22) has come back: nothing is on its way.
        ASSERT_TRUE(qvtest::WaitFor([&] { return !owner.LinkStates().empty(); }));
    }

    void Tick() { wnd.OnTimer(CRTClientWnd::kTimerId); }

    // Runs the link for a moment of real time, the pacing clock kNarrowPaceSpeedUp times as fast.
    void RunFor(std::chrono::milliseconds real)
    {
        const auto until = Steady::now() + real;
        qvtest::WaitFor([&] { return Steady::now() >= until; });
        const auto now = Steady::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_tmPaced).count();
        if (ms * kNarrowPaceSpeedUp >= 100) {
            clock.Advance(static_cast<std::uint64_t>(ms * kNarrowPaceSpeedUp));
            m_tmPaced = now;
            Tick();
        }
    }

    // Hands the channel's reads to the link whenever the flow gate lets it read.
    bool SendSome(const std::vector<std::uint8_t>& stream, std::size_t& sent)
    {
        if (held || sent >= stream.size())
            return true;
        const auto n = std::min<std::size_t>(56 * 1024, stream.size() - sent);
        const TPortDataOut out{sn, guid, kNarrowDataSub, stream.data() + sent, static_cast<std::int32_t>(n), kNarrowReadSize};
        if (wnd.PortSender().Send(out) < 0)
            return false;
        sent += n;
        return true;
    }

    std::vector<std::uint8_t> Arrived() const
    {
        std::vector<std::uint8_t> out;
        for (const auto& op : server.PortOps())
            if (op.subCommand == kNarrowDataSub && op.hasData && op.dataOk)
                out.insert(out.end(), op.data.begin(), op.data.end());
        return out;
    }

    // Stops the tunnel while the path passes nothing, three keep-alives unanswered and dataBytes
    // of the program's data on their way behind data that arrived: the counters keep what was
    // sent, and the lines after the worker's last one tell dataBytes once (none for 0).
    void StopWithUndelivered(std::size_t dataBytes)
    {
        // Data that got there before: none of it is told.
        const auto first = NarrowStream(2000);
        std::size_t done = 0;
        ASSERT_TRUE(SendSome(first, done));
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->PendingBytes() == 0 && Arrived() == first; }));
        shim->Line(true).SetStopped(true);
        shim->Line(false).SetStopped(true);
        const TRTLinkCounters before = wnd.Counters();
        const auto stream = NarrowStream(dataBytes);
        std::size_t sent = 0;
        ASSERT_TRUE(SendSome(stream, sent));
        for (int i = 0; i < 3; ++i) {
            clock.AdvanceSeconds(12);
            Tick();
        }
        // Three keep-alives and the data's one frame.
        const TRTLinkCounters counted = wnd.Counters();
        EXPECT_EQ(counted.framesSent, before.framesSent + 3 + (dataBytes > 0 ? 1 : 0));
        const std::size_t from = wnd.Log().Lines().size();
        wnd.Disconnect();
        EXPECT_EQ(wnd.Counters().framesSent, counted.framesSent);
        EXPECT_EQ(wnd.Counters().bytesSent, counted.bytesSent);
        const auto& all = wnd.Log().Lines();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                             all.end());
        const auto stopped = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.find("加速器停止.") != std::string::npos; });
        ASSERT_NE(stopped, lines.end());
        const std::vector<std::uint64_t> told = qvrttest::UndeliveredCounts(lines);
        EXPECT_EQ(told, qvrttest::UndeliveredCounts(std::vector<std::string>(stopped, lines.end())))
            << "told before the worker's last line";
        EXPECT_EQ(told, dataBytes > 0 ? std::vector<std::uint64_t>{dataBytes} : std::vector<std::uint64_t>{});
    }

    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock useClock{clock};
    qvpeers::CFakeProgServer server;
    std::optional<qvpeers::CLossyUdpShim> shim;
    CRunWndStub owner;
    CRTClientWnd wnd{owner.TargetId()};
    const std::string sn = "GW-0001";
    const qvsys::TGuid guid = qvsys::TGuid::New();
    bool held = false;
    Steady::time_point m_tmPaced = Steady::now();
};

// Half a MiB as one stream through 24 KiB/s: KCP's window sent at once would drown the path's
// queue, the keep-alive with it, and the link would go down at the first link check.
TEST_F(TunnelNarrowPath, OneLongStreamArrivesWholeAndTheLinkStaysUp)
{
    const auto stream = NarrowStream(512 * 1024);
    const std::size_t probes = server.ProbeCount();
    const std::size_t keepAlives = server.CountFrames(RT_CMD_KEEPALIVE, true);
    const std::size_t statesBefore = owner.LinkStates().size();
    std::size_t sent = 0;
    const auto limit = Steady::now() + qvtest::Patient(std::chrono::seconds(60));
    bool down = false;
    while (Steady::now() < limit && !down) {
        ASSERT_TRUE(SendSome(stream, sent));
        RunFor(std::chrono::milliseconds(20));
        const auto states = owner.LinkStates();
        down = std::find(states.begin() + static_cast<std::ptrdiff_t>(statesBefore), states.end(), 0) != states.end();
        if (sent == stream.size() && server.PortDataBytes() >= stream.size())
            break;
    }
    EXPECT_FALSE(down) << "link declared down after " << server.PortDataBytes() << " bytes";
    EXPECT_EQ(server.ProbeCount(), probes) << "the link was rebuilt";
    EXPECT_TRUE(wnd.IsTransportUp());
    ASSERT_EQ(Arrived(), stream);
    // The keep-alives went through the stream and the gateway's answers came back.
    EXPECT_GE(server.CountFrames(RT_CMD_KEEPALIVE, true), keepAlives + 2);
    const auto states = owner.LinkStates();
    EXPECT_GE(std::count(states.begin() + static_cast<std::ptrdiff_t>(statesBefore), states.end(), 1), 2);
    EXPECT_GT(wnd.Tunnel()->DeliveryRate(), 0u);
}

// A path that passes nothing: after the link check's 31 s the link is down, with a line that
// says why; once the path goes again the keep-alive brings it up and the data waiting in the
// tunnel arrives whole.
TEST_F(TunnelNarrowPath, AStoppedPathIsDeclaredDownWithItsLineAndCarriesAgainWhenItGoes)
{
    const auto stream = NarrowStream(64 * 1024);
    std::size_t sent = 0;
    while (sent < stream.size())
        ASSERT_TRUE(SendSome(stream, sent));
    shim->Line(true).SetStopped(true);
    shim->Line(false).SetStopped(true);
    const std::size_t statesBefore = owner.LinkStates().size();
    for (int s = 0; s < 31; ++s) {
        clock.AdvanceSeconds(1);
        Tick();
    }
    ASSERT_TRUE(owner.Flush());
    const auto states = owner.LinkStates();
    ASSERT_EQ(states.size(), statesBefore + 1);
    EXPECT_EQ(states.back(), 0);
    EXPECT_FALSE(wnd.IsTransportUp());
    EXPECT_TRUE(HasLine(wnd, "网关设备 31 秒无应答,链路中断!"));

    shim->Line(true).SetStopped(false);
    shim->Line(false).SetStopped(false);
    m_tmPaced = Steady::now();
    const auto limit = Steady::now() + qvtest::Patient(std::chrono::seconds(30));
    while (Steady::now() < limit && !(wnd.IsTransportUp() && server.PortDataBytes() >= stream.size()))
        RunFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(wnd.IsTransportUp());
    EXPECT_EQ(Arrived(), stream);
}

// Stopped while the path passes nothing, with three keep-alives unanswered: the line after the
// worker's last one tells the program's bytes once, the keep-alives not among them.
TEST_F(TunnelNarrowPath, AStoppedTunnelTellsTheProgramsBytesOnceAfterItsLastLine)
{
    StopWithUndelivered(3000);
}

// Only keep-alives were on their way: nothing of the program's was lost, and no line says so.
TEST_F(TunnelNarrowPath, AStoppedTunnelHoldingOnlyKeepAlivesTellsNothingLost)
{
    StopWithUndelivered(0);
}

// A stall ends a tunnel as it ends a TCP link: what the program sent and the tunnel held is
// told once, in the program's bytes, and the counters keep what was sent.
TEST_F(TunnelNarrowPath, AStalledTunnelTellsWhatItNeverDeliveredOnce)
{
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Tunnel()->PendingBytes() == 0; }));
    shim->Line(true).SetStopped(true);
    const auto stream = NarrowStream(3000);
    std::size_t sent = 0;
    ASSERT_TRUE(SendSome(stream, sent));
    const TRTLinkCounters counted = wnd.Counters();
    const std::uint64_t oldLimit = CRTFlowGate::SetStallLimitMs(300);
    const bool stalled = qvtest::WaitFor([&] {
        Tick();
        return HasLine(wnd, "发送阻塞 300 毫秒,链路关闭!");
    });
    CRTFlowGate::SetStallLimitMs(oldLimit);
    ASSERT_TRUE(stalled);
    EXPECT_EQ(qvrttest::UndeliveredCounts(wnd.Log().Lines()), std::vector<std::uint64_t>{3000});
    EXPECT_TRUE(HasLine(wnd, "未送达数据 3000 字节,已丢弃!"));
    EXPECT_EQ(wnd.Counters().framesSent, counted.framesSent);
    EXPECT_EQ(wnd.Counters().bytesSent, counted.bytesSent);
}

} // namespace
