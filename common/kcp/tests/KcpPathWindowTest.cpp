// The window that keeps in flight what a path delivers, and the delivery rate; then what KCP
// does with it: control messages queued ahead at a message boundary, and the backlog it holds.
#include "common/kcp/Kcp.h"
#include "common/kcp/KcpPathWindow.h"
#include "common/kcp/tests/LossyLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvwire::CKcp;
using qvwire::CKcpPathWindow;

namespace {

// One round trip of acks: `segments` acked at `now` with this round trip. They carry a byte
// each: the window's own arithmetic, with a delivery rate too low to hold it up.
void AckRound(CKcpPathWindow& w, std::uint32_t now, std::uint32_t segments, std::uint32_t rtt)
{
    w.OnRtt(now, rtt);
    w.OnAcked(now, segments, segments, rtt, true);
}

struct TWindowCase {
    const char* what;
    std::vector<std::uint32_t> queue;  // the queue's delay in each round trip (ms)
    double expected;                   // window after them, from 16
};

TEST(KcpPathWindow, GrowsWhileTheQueueIsShortAndShrinksOncePerRoundTripPastTheTarget)
{
    const std::uint32_t base = 10;
    const std::uint32_t target = CKcpPathWindow::kTargetMs;
    const TWindowCase cases[] = {
        // No queue yet: triples each round trip, up to the ceiling.
        {"no queue", {0}, 48},
        {"no queue, ceiling", std::vector<std::uint32_t>(10, 0), 100},
        // Within the target: at most a segment more per round trip, and once a queue showed,
        // no doubling again when it empties.
        {"half the target", {target / 2}, 16.5},
        {"a queue, then none", {target / 2, 0, 0, 0, 0}, 20.4},
        // Past it: halved at most, once per round trip, never below the floor.
        {"past the target", {4 * target}, 8},
        {"past the target, long", std::vector<std::uint32_t>(10, 4 * target), CKcpPathWindow::kMinSegments},
        {"just past the target", {target * 5 / 4}, 16 * 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKcpPathWindow w(16);
        w.SetCeiling(100);
        w.OnRtt(0, base);
        std::uint32_t now = 1000;
        for (const std::uint32_t queue : c.queue) {
            const std::uint32_t rtt = base + queue;
            // A round trip's acks come in two inputs; only the first may cut.
            const std::uint32_t inFlight = w.Window();
            AckRound(w, now, inFlight / 2, rtt);
            AckRound(w, now + 1, inFlight - inFlight / 2, rtt);
            now += rtt + 10;
        }
        EXPECT_NEAR(w.Window(), static_cast<std::uint32_t>(c.expected), 1u);
    }
}

TEST(KcpPathWindow, DeliveryRateCountsPeriodsWhereDataWaited)
{
    CKcpPathWindow w;
    EXPECT_EQ(w.DeliveryRate(), 0u);
    std::uint32_t now = 0;
    // 2000 bytes every 100 ms, data always waiting: 20000 bytes a second.
    for (int i = 0; i <= 30; ++i, now += 100)
        w.OnAcked(now, 2, 2000, -1, true);
    EXPECT_NEAR(w.DeliveryRate(), 20000u, 500u);
    // The sender runs dry: a trickle says nothing of the path.
    for (int i = 0; i < 30; ++i, now += 100)
        w.OnAcked(now, 1, 100, -1, false);
    EXPECT_NEAR(w.DeliveryRate(), 20000u, 500u);
    // The path itself slows, data waiting: the rate follows.
    for (int i = 0; i < 80; ++i, now += 100)
        w.OnAcked(now, 1, 500, -1, true);
    EXPECT_NEAR(w.DeliveryRate(), 5000u, 600u);
}

// What a fast path delivers in its round trip and the target is never cut: a busy machine's
// swollen round trips do not shrink a loopback's window, while a slow path's are cut to the floor.
TEST(KcpPathWindow, TheDeliveryRateHoldsTheWindowOfAFastPath)
{
    for (const std::uint32_t bytesPerTick : {500000u, 200u}) {  // per 10 ms: 50 MB/s, 20 KB/s
        SCOPED_TRACE(bytesPerTick);
        CKcpPathWindow w;
        w.SetCeiling(1024);
        w.SetSegmentBytes(1000);
        std::uint32_t now = 0;
        for (int i = 0; i < 200; ++i, now += 10) {
            w.OnRtt(now, 5);
            w.OnAcked(now, bytesPerTick / 1000 + 1, bytesPerTick, 5, true);
        }
        // The round trips swell to a second; what arrives per tick stays.
        for (int i = 0; i < 800; ++i, now += 10) {
            w.OnRtt(now, 1000);
            w.OnAcked(now, bytesPerTick / 1000 + 1, bytesPerTick, 1000, true);
        }
        if (bytesPerTick > 1000)
            EXPECT_EQ(w.Window(), 1024u);
        else
            EXPECT_EQ(w.Window(), static_cast<std::uint32_t>(CKcpPathWindow::kMinSegments));
    }
}

// Messages as they reach the peer, in order.
std::vector<std::string> Delivered(CKcp& b, qvkcptest::CLossyLink& link, std::size_t count)
{
    std::vector<std::string> out;
    std::vector<char> buf(65536);
    link.RunUntil([&] {
        for (int n; (n = b.Recv(buf.data(), static_cast<int>(buf.size()))) > 0;)
            out.emplace_back(buf.data(), static_cast<std::size_t>(n));
        return out.size() >= count;
    }, 10000);
    return out;
}

// A message queued ahead goes before every message that has not started, never into the middle
// of one that has, and behind those queued ahead before it.
TEST(KcpPathWindow, SendFirstGoesAheadAtAMessageBoundary)
{
    CKcp a(1, nullptr), b(1, nullptr);
    for (CKcp* k : {&a, &b}) {
        k->SetMtu(100);
        k->SetNoDelay(1, 10, 2, 1);
        k->SetWndSize(2, 128);
    }
    qvkcptest::CLossyLink link(a, b, {0, 0, 20, 0});
    const std::string started(300, 's');  // four segments: two go at once, the window is two
    const std::string waiting(10, 'w');
    ASSERT_EQ(a.Send(started.data(), static_cast<int>(started.size())), 0);
    link.Tick();
    ASSERT_EQ(a.Send(waiting.data(), static_cast<int>(waiting.size())), 0);
    ASSERT_EQ(a.SendFirst("k1", 2), 0);
    ASSERT_EQ(a.SendFirst("k2", 2), 0);
    const qvwire::TKcpBacklog backlog = a.Unacknowledged();
    EXPECT_EQ(backlog.messages, 4u);
    EXPECT_EQ(backlog.bytes, started.size() + waiting.size() + 4);
    EXPECT_EQ(Delivered(b, link, 4), (std::vector<std::string>{started, "k1", "k2", waiting}));
    link.RunUntil([&] { return a.WaitSnd() == 0; }, 10000);
    EXPECT_EQ(a.Unacknowledged().messages, 0u);
}

} // namespace
