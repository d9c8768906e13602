// The RT link over TCP through a narrow path (testpeers' CNarrowTcpPath) to the fake
// programming server: a slow path is not a stopped one. The stall limit is cut to a second or
// two while the kernel's 2 MiB take far longer to drain: a stream still arrives whole, and so
// it does behind a far end that holds its window closed (it still answers); only a path that
// answers nothing ends the link, with its lines, and the link comes back once the path passes
// again. The marks in front of the link follow the rate it measures. What a lost link tells as
// undelivered counts the frames another thread wrote to its socket directly.
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTFlowGate.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "common/sys/FakeClock.h"
#include "common/sys/TcpKernelQueue.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LocalStream.h"
#include "testpeers/NarrowPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace qvporthub;
using namespace std::chrono_literals;
using qvrttest::CRunWndStub;

namespace {

constexpr std::size_t kKiB = 1024;

class RTSlowPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        server.SetAnswerPort(true);
        path = std::make_unique<qvpeers::CNarrowTcpPath>(server.TcpPort());
        ASSERT_TRUE(path->Start());
        guid = qvsys::TGuid::New();
    }
    void TearDown() override
    {
        CRTFlowGate::SetStallLimitMs(CRTFlowGate::kDefaultStallMs);
        wnd.Disconnect();
        path->Stop();
    }

    void LinkUp()
    {
        wnd.Connect(false, 0, "127.0.0.1", path->FrontPort(), "GW-0001", guid);
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.IsLinked(); }));
    }
    // Random data (it goes raw) as the port data of one stream, in reads of 64 KiB.
    void Send(const std::string& data)
    {
        for (std::size_t at = 0; at < data.size(); at += 64 * kKiB) {
            const auto n = static_cast<std::int32_t>(std::min(64 * kKiB, data.size() - at));
            ASSERT_GE(wnd.PortSender().Send({"GW-0001", guid, 3, data.data() + at, n, 7168}), 0);
        }
    }
    // What the gateway side read of the stream (the sub-command's), in order.
    std::string Arrived(std::int32_t sub = 3) const
    {
        std::string out;
        for (const auto& op : server.PortOps())
            if (op.subCommand == sub && op.dataOk)
                out.append(op.data.begin(), op.data.end());
        return out;
    }
    bool Logged(const std::string& part) const
    {
        const auto& lines = wnd.Log().Lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock useClock{clock};
    qvpeers::CFakeProgServer server;
    std::unique_ptr<qvpeers::CNarrowTcpPath> path;
    CRunWndStub owner;
    CRTClientWnd wnd{owner.TargetId()};
    qvsys::TGuid guid;
};

// 2.5 MiB at 16 KiB/s would take minutes: the kernel takes 2 MiB of it at once and drains
// them slowly, never saying it is writable; the queue behind it stands still for far longer
// than the 2 s limit. The link lives through five seconds of that (two and a half limits),
// then the path widens and the rest comes quickly: every byte arrives, in order, on the one
// connection.
TEST_F(RTSlowPath, AStreamThroughASlowPathIsNotCut)
{
    path->ToServer().SetRate(16 * kKiB);
    LinkUp();
    CRTFlowGate::SetStallLimitMs(2000);
    const std::string data = qvpeers::RandomBytes(2560 * kKiB);
    Send(data);
    const auto slowUntil = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < slowUntil && !Logged("发送阻塞"))
        qvtest::WaitFor([] { return false; }, 50ms);
    EXPECT_FALSE(Logged("发送阻塞")) << "a slow path was taken for a stopped one";
    EXPECT_GT(path->ToServer().Passed(), 48 * kKiB) << "the path passed too little to judge";
    path->ToServer().SetRate(2048 * kKiB);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Arrived().size() >= data.size() || Logged("链路关闭"); }, 60s))
        << Arrived().size() << " of " << data.size();
    EXPECT_TRUE(Arrived() == data) << "the stream arrived cut or out of order";
    EXPECT_EQ(server.TcpConnections(), 1u) << "the link was redialled";
    EXPECT_FALSE(Logged("未送达数据"));
}

// A far end that holds its window closed for three limits passes nothing, but its kernel
// answers our kernel's window probes: the link waits for it, and once it reads again every
// byte arrives on the one connection.
TEST_F(RTSlowPath, AFarEndThatHoldsItsWindowIsWaitedFor)
{
    path->ToServer().SetRate(64 * kKiB);
    LinkUp();
    CRTFlowGate::SetStallLimitMs(1000);
    // More than the path's line and buffers hold: the rest waits in our kernel.
    const std::string data = qvpeers::RandomBytes(512 * kKiB);
    path->ToServer().SetStopped(true);
    Send(data);
    const auto heldUntil = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < heldUntil && !Logged("发送阻塞"))
        qvtest::WaitFor([] { return false; }, 50ms);
    EXPECT_FALSE(Logged("发送阻塞")) << "a held window was taken for a dead path";
    EXPECT_TRUE(Arrived().empty()) << "the far end did not hold";

    path->ToServer().SetRate(2048 * kKiB);
    path->ToServer().SetStopped(false);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Arrived().size() >= data.size() || Logged("链路关闭"); }))
        << Arrived().size() << " of " << data.size();
    EXPECT_TRUE(Arrived() == data) << "the stream arrived cut or out of order";
    EXPECT_EQ(server.TcpConnections(), 1u) << "the link was redialled";
    EXPECT_FALSE(Logged("未送达数据"));
}

// A path that answers nothing ends the link after the limit, with the stall's line and one
// that says how much of the program's data was not delivered, the counters keep what was
// sent. Let go, the path carries the redialled link again.
TEST_F(RTSlowPath, ADeadPathEndsTheLinkAndItComesBackWhenThePathPasses)
{
    path->ToServer().SetRate(64 * kKiB);
    LinkUp();
    std::vector<std::string> lost;
    wnd.SetLostHandler([&](const std::string& reason) { lost.push_back(reason); });
    // Less than the kernel takes at once: our own queue stays empty.
    const std::string data = qvpeers::RandomBytes(512 * kKiB);
    Send(data);
    const std::uint32_t counted = wnd.Counters().bytesSent;
    path->SetDead(true);
    CRTFlowGate::SetStallLimitMs(1000);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Logged("发送阻塞"); }));
    EXPECT_EQ(lost.size(), 1u);
    const std::vector<std::uint64_t> told = qvrttest::UndeliveredCounts(wnd.Log().Lines());
    ASSERT_EQ(told.size(), 1u);
    // Acknowledged by the path's relay but not yet passed on before it died (at most its
    // queue and socket buffers) is neither counted as lost nor delivered.
    const std::size_t arrived = Arrived().size();
    EXPECT_LE(told[0], data.size() - arrived);
    EXPECT_GE(told[0] + 160 * kKiB, data.size() - arrived) << told[0] << " of " << data.size() - arrived;
    EXPECT_GE(wnd.Counters().bytesSent, counted) << "lost frames were taken off what was sent";

    path->SetDead(false);
    CRTFlowGate::SetStallLimitMs(CRTFlowGate::kDefaultStallMs);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        clock.Advance(100);
        wnd.OnTimer(CRTClientWnd::kTimerId);
        return wnd.IsLinked();
    }));
    EXPECT_EQ(server.TcpConnections(), 2u);
    const std::string more = qvpeers::RandomBytes(32 * kKiB, 11);
    const std::size_t before = server.PortOps().size();
    Send(more);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        std::string got;
        const auto ops = server.PortOps();
        for (std::size_t i = before; i < ops.size(); ++i)
            if (ops[i].subCommand == 3)
                got.append(ops[i].data.begin(), ops[i].data.end());
        return got == more;
    }));
}

// A frame another thread wrote straight to the socket is in the link's stream: lost unconfirmed
// with a path that died, it is told as undelivered (whole, when its rest waited in the link's
// queue), and it does not make the link's own frames before it count as lost; confirmed, it
// does not count as lost with the link's own frames behind it.
struct TDirectLossCase {
    const char* name;
    std::size_t before;  // bytes delivered first (direct ones when directFirst)
    std::size_t lost;    // bytes sent once the path died (the link's own when directFirst)
    bool directFirst;
};

void PrintTo(const TDirectLossCase& c, std::ostream* os)
{
    *os << c.name;
}

class RTSlowPathDirect : public RTSlowPath, public ::testing::WithParamInterface<TDirectLossCase> {
protected:
    static constexpr std::int32_t kDirect = 13;

    // Written from another thread, as the relay's listener does.
    bool SendDirect(const std::string& data)
    {
        bool taken = false;
        std::thread([&] { taken = Direct().SendPortData(data.data(), static_cast<std::int32_t>(data.size())); })
            .join();
        return taken;
    }
    // Everything on the socket was acknowledged, and the direct way is open.
    bool Settled()
    {
        return qvtest::WaitFor([&] {
            std::size_t unacked = 1;
            return wnd.Socket() && qvsys::ReadTcpUnacked(wnd.Socket()->Handle(), unacked) && unacked == 0 &&
                   Direct().IsOpen();
        });
    }
    CRTDirectSend& Direct() { return wnd.PortSender().Direct(); }
};

TEST_P(RTSlowPathDirect, ALostLinkTellsADirectFrameExactly)
{
    const TDirectLossCase& c = GetParam();
    path->ToServer().SetRate(1024 * kKiB);
    LinkUp();
    const CPortHubState& app = PortHubApp();
    Direct().Allow("GW-0001", guid, kDirect, app.m_nPackThreshold,
                   std::string(app.m_scrambleKey.begin(), app.m_scrambleKey.end()));
    wnd.OnTransportProgress();
    const std::string first = qvpeers::RandomBytes(c.before, 5);
    if (c.directFirst) {
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(SendDirect(first));
    } else {
        Send(first);
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return Arrived(c.directFirst ? kDirect : 3) == first; }));
    ASSERT_TRUE(Settled());

    path->SetDead(true);
    const std::string then = qvpeers::RandomBytes(c.lost, 6);
    if (c.directFirst)
        Send(then);
    else
        ASSERT_TRUE(SendDirect(then));
    CRTFlowGate::SetStallLimitMs(1000);
    ASSERT_TRUE(qvtest::WaitFor([&] { return Logged("发送阻塞"); }));
    EXPECT_EQ(qvrttest::UndeliveredCounts(wnd.Log().Lines()), std::vector<std::uint64_t>{c.lost});
}

INSTANTIATE_TEST_SUITE_P(Cases, RTSlowPathDirect,
                         ::testing::Values(TDirectLossCase{"DirectBehindDelivered", 1000, 300, false},
                                           TDirectLossCase{"DirectCutShortBehindDelivered", 1000, 1u << 20, false},
                                           TDirectLossCase{"OwnBehindDeliveredDirect", 300, 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The marks in front of a link: a few seconds of its rate, between the floor and the marks of
// a link that measures nothing.
TEST(RTFlowGateMarks, FollowTheMeasuredRate)
{
    const struct {
        double rate;
        std::size_t high;
    } cases[] = {
        {CRTFlowGate::kRateUnknown, 1u << 20},
        {0, kLinkSendFloor},
        {2 * 1024, kLinkSendFloor},
        {16 * 1024, kLinkSendFloor},
        {100 * 1024, 200 * 1024},
        {400 * 1024, 800 * 1024},
        {10e6, 1u << 20},
    };
    for (const auto& c : cases) {
        const TFlowMarks marks = CRTFlowGate::Marks(c.rate);
        EXPECT_EQ(marks.high, c.high) << c.rate;
        EXPECT_EQ(marks.low, c.high / 4) << c.rate;
    }
    // The gate holds past the mark of the rate it is given, and lets go at its low one.
    CRTFlowGate gate;
    std::vector<bool> heard;
    gate.SetHandler([&](bool hold) { heard.push_back(hold); });
    gate.Update(100 * 1024, true, 16 * 1024);
    gate.Update(32 * 1024, true, 16 * 1024);
    gate.Update(16 * 1024, true, 16 * 1024);
    gate.Update(900 * 1024, true, CRTFlowGate::kRateUnknown);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

} // namespace
