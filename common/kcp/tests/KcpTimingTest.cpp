// Clock-driven behaviour of one endpoint: retransmission back-off, RTT estimation and settings.
#include "common/kcp/Kcp.h"

#include <gtest/gtest.h>

#include <vector>

using qvwire::CKcp;

namespace {

constexpr std::uint32_t kTimingConv = 0x51900001;

std::vector<std::uint8_t> AckFor(std::uint32_t sn, std::uint32_t ts)
{
    qvwire::TKcpSegment seg;
    seg.conv = kTimingConv;
    seg.cmd = qvwire::KCP_CMD_ACK;
    seg.wnd = 128;
    seg.ts = ts;
    seg.sn = sn;
    seg.una = 0;
    std::vector<std::uint8_t> out(24);
    qvwire::EncodeKcpHeader(out.data(), seg, 0);
    return out;
}

TEST(KcpTiming, UnansweredSegmentBacksOff)
{
    struct Case {
        int nodelay;
        std::vector<std::uint32_t> sendTimes;
    } cases[] = {
        // Initial RTO 200 ms (+1/8 without no-delay), then x2 per timeout.
        {0, {0, 230, 630, 1430}},
        // No-delay: x1.5 per timeout.
        {1, {0, 200, 500, 950, 1630, 2650}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodelay);
        CKcp a(kTimingConv, nullptr);
        a.SetNoDelay(c.nodelay, 10, 0, 0);
        std::vector<std::uint32_t> times;
        std::uint32_t now = 0;
        a.SetOutput([&](const char*, int, CKcp&, void*) {
            times.push_back(now);
            return 0;
        });
        ASSERT_EQ(a.Send("x", 1), 0);
        for (now = 0; now <= 3000; ++now)
            a.Update(now);
        EXPECT_EQ(times, c.sendTimes);
        EXPECT_EQ(a.Stats().retransmitsTimeout, c.sendTimes.size() - 1);
    }
}

TEST(KcpTiming, SegmentSentTooOftenMarksTheLinkDead)
{
    CKcp a(kTimingConv, nullptr);
    a.SetNoDelay(1, 10, 0, 0);
    a.SetMinRto(30);
    a.SetDeadLink(3);
    a.SetOutput([](const char*, int, CKcp&, void*) { return 0; });
    ASSERT_EQ(a.Send("x", 1), 0);
    std::uint32_t now = 0;
    for (; now < 20000 && a.State() == 0; ++now)
        a.Update(now);
    EXPECT_EQ(a.State(), -1);
    EXPECT_EQ(a.Stats().retransmitsTimeout, 2u);
}

TEST(KcpTiming, AckUpdatesTheRetransmissionTimeout)
{
    struct Case {
        int nodelay, interval, minRto;  // minRto 0: as the no-delay setting chose
        std::uint32_t rtt;
        int rto;
    } cases[] = {
        {0, 100, 0, 50, 150},  // srtt 50 + max(interval 100, 4 * rttval 25)
        {1, 10, 0, 50, 150},
        {1, 10, 0, 10, 30},   // 10 + max(10, 20), at the no-delay minimum 30
        {1, 10, 20, 4, 20},   // 4 + max(10, 8) = 14, raised to the set minimum 20
        {0, 10, 0, 2, 100},   // 2 + max(10, 4), at the normal minimum 100
        {0, 100, 0, 90000, 60000},  // capped at 60 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodelay << "/" << c.rtt);
        CKcp a(kTimingConv, nullptr);
        a.SetNoDelay(c.nodelay, c.interval, 0, 0);
        if (c.minRto)
            a.SetMinRto(c.minRto);
        ASSERT_EQ(a.Send("x", 1), 0);
        a.Update(1000);  // sends sn 0 stamped 1000
        a.Update(1000 + c.rtt);
        const auto ack = AckFor(0, 1000);
        ASSERT_EQ(a.Input(reinterpret_cast<const char*>(ack.data()), 24), 0);
        EXPECT_EQ(a.Rto(), c.rto);
        EXPECT_EQ(a.WaitSnd(), 0);
    }

    // An ack stamped in the future says nothing about the round trip.
    CKcp a(kTimingConv, nullptr);
    ASSERT_EQ(a.Send("x", 1), 0);
    a.Update(1000);
    const auto ack = AckFor(0, 5000);
    ASSERT_EQ(a.Input(reinterpret_cast<const char*>(ack.data()), 24), 0);
    EXPECT_EQ(a.Rto(), 200);
    EXPECT_EQ(a.WaitSnd(), 0);
}

TEST(KcpTiming, AckSendsWaitingDataWithoutWaitingForTheInterval)
{
    CKcp a(kTimingConv, nullptr);
    a.SetNoDelay(0, 100, 0, 0);
    std::vector<std::uint32_t> pushed;  // sn of each data segment sent
    a.SetOutput([&](const char* buf, int len, CKcp&, void*) {
        for (int off = 0; off + 24 <= len;) {
            qvwire::TKcpSegment seg;
            off += 24 + static_cast<int>(qvwire::DecodeKcpHeader(reinterpret_cast<const std::uint8_t*>(buf) + off, seg));
            if (seg.cmd == qvwire::KCP_CMD_PUSH)
                pushed.push_back(seg.sn);
        }
        return 0;
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(a.Send("x", 1), 0);
    a.Update(1000);  // the window holds one segment at first
    ASSERT_EQ(pushed, (std::vector<std::uint32_t>{0}));

    // A datagram that acknowledges nothing leaves the rest for the next interval.
    qvwire::TKcpSegment tell;
    tell.conv = kTimingConv;
    tell.cmd = qvwire::KCP_CMD_WINS;
    tell.wnd = 128;
    std::vector<std::uint8_t> wins(24);
    qvwire::EncodeKcpHeader(wins.data(), tell, 0);
    ASSERT_EQ(a.Input(reinterpret_cast<const char*>(wins.data()), 24), 0);
    EXPECT_EQ(pushed, (std::vector<std::uint32_t>{0}));

    // The ack opens the window: both waiting segments leave inside Input, clock unchanged.
    const auto ack = AckFor(0, 1000);
    ASSERT_EQ(a.Input(reinterpret_cast<const char*>(ack.data()), 24), 0);
    EXPECT_EQ(pushed, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(a.Stats().retransmitsTimeout, 0u);
}

// A request answered at once: the answer carries the ack of the request, and an ack that frees
// the window with nothing waiting sends nothing by itself: one datagram each way, the owner
// flushing what it owes afterwards.
TEST(KcpTiming, AnswerCarriesTheAckAndAckedSenderOwesItsAckToTheNextFlush)
{
    CKcp a(kTimingConv, nullptr);
    CKcp b(kTimingConv, nullptr);
    std::vector<std::vector<char>> toA;
    std::vector<std::vector<char>> toB;
    a.SetOutput([&](const char* buf, int len, CKcp&, void*) { toB.emplace_back(buf, buf + len); return 0; });
    b.SetOutput([&](const char* buf, int len, CKcp&, void*) { toA.emplace_back(buf, buf + len); return 0; });
    for (CKcp* k : {&a, &b}) {
        k->SetNoDelay(1, 10, 2, 1);
        k->Update(1000);
    }
    ASSERT_EQ(a.Send("request", 7), 0);
    a.Flush();
    ASSERT_EQ(toB.size(), 1u);

    ASSERT_EQ(b.Input(toB[0].data(), static_cast<long>(toB[0].size())), 0);
    EXPECT_TRUE(toA.empty());
    EXPECT_EQ(b.AcksOwed(), 1u);
    char buf[16];
    ASSERT_EQ(b.Recv(buf, sizeof buf), 7);
    ASSERT_EQ(b.Send("answer", 6), 0);
    b.Flush();
    ASSERT_EQ(toA.size(), 1u);  // ack and answer together
    EXPECT_EQ(b.AcksOwed(), 0u);

    ASSERT_EQ(a.Input(toA[0].data(), static_cast<long>(toA[0].size())), 0);
    EXPECT_EQ(a.WaitSnd(), 0);
    EXPECT_EQ(toB.size(), 1u);  // nothing waited for the window: no datagram yet
    ASSERT_EQ(a.Recv(buf, sizeof buf), 6);
    ASSERT_EQ(a.AcksOwed(), 1u);
    a.Flush();
    ASSERT_EQ(toB.size(), 2u);
    ASSERT_EQ(b.Input(toB[1].data(), static_cast<long>(toB[1].size())), 0);
    EXPECT_EQ(b.WaitSnd(), 0);
}

TEST(KcpTiming, SettingsKeepTheirLimits)
{
    CKcp k(kTimingConv, nullptr);
    EXPECT_EQ(k.Mtu(), 1400);
    EXPECT_EQ(k.Mss(), 1376);
    EXPECT_EQ(k.SetMtu(49), -1);
    EXPECT_EQ(k.Mtu(), 1400);
    EXPECT_EQ(k.SetMtu(1350), 0);
    EXPECT_EQ(k.Mss(), 1326);

    k.SetNoDelay(1, 5, 2, 1);
    EXPECT_EQ(k.Interval(), 10);
    EXPECT_EQ(k.MinRto(), 30);
    k.SetMinRto(20);
    EXPECT_EQ(k.MinRto(), 20);
    k.SetNoDelay(0, 9000, 0, 0);
    EXPECT_EQ(k.Interval(), 5000);
    EXPECT_EQ(k.MinRto(), 100);
    k.SetNoDelay(-1, -1, -1, -1);  // keeps everything
    EXPECT_EQ(k.Interval(), 5000);
    EXPECT_EQ(k.NoDelay(), 0);

    k.SetWndSize(1024, 1024);
    k.SetWndSize(0, -1);
    EXPECT_EQ(k.SndWnd(), 1024);
    EXPECT_EQ(k.RcvWnd(), 1024);
}

TEST(KcpTiming, CheckSaysWhenUpdateIsNext)
{
    CKcp a(kTimingConv, nullptr);
    a.SetOutput([](const char*, int, CKcp&, void*) { return 0; });
    EXPECT_EQ(a.Check(500), 500u);  // never updated: now
    a.SetNoDelay(1, 40, 0, 0);
    a.Update(1000);
    EXPECT_EQ(a.Check(1000), 1040u);  // next interval
    ASSERT_EQ(a.Send("x", 1), 0);
    a.Update(1040);  // sent; resend due at 1240
    EXPECT_EQ(a.Check(1041), 1080u);
    EXPECT_EQ(a.Check(1239), 1239u);  // flush overdue since 1080
    a.Update(1200);
    EXPECT_EQ(a.Check(1201), 1240u);
    EXPECT_EQ(a.Check(1240), 1240u);
}

} // namespace
