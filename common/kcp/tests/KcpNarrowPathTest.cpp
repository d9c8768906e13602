// A stream through a narrow line (CNarrowPath): rates from a 2G line's 2 KiB/s to 1 MiB/s,
// shallow and deep queues, long round trips, scattered loss, a delay that steps, two senders
// sharing the line, and a line that stops. Fake clock; each case is tens of simulated seconds.
#include "common/kcp/Kcp.h"
#include "common/kcp/tests/LossyLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using qvkcptest::CNarrowPath;
using qvkcptest::TNarrowLine;
using qvwire::CKcp;

namespace {

constexpr std::uint32_t kKiB = 1024;

struct TSpeedSetting {
    const char* name;
    int nodelay, interval, resend, nc, minRto;
};
// The tunnel's four speed settings.
constexpr TSpeedSetting kSettings[] = {
    {"fastest", 1, 10, 2, 1, 20},
    {"fast", 1, 20, 2, 1, 60},
    {"normal", 1, 40, 2, 1, 0},
    {"narrow", 0, 200, 0, 0, 0},
};

std::function<void(CKcp&)> SpeedSetting(const TSpeedSetting& p)
{
    return [p](CKcp& k) {
        k.SetWndSize(1024, 1024);
        k.SetMtu(1350);
        k.SetPathSender(true);
        k.SetNoDelay(p.nodelay, p.interval, p.resend, p.nc);
        if (p.minRto > 0)
            k.SetMinRto(p.minRto);
    };
}

struct TCell {
    std::uint32_t rateKiB;
    std::uint32_t queueKiB;
    std::uint32_t rttMs;
    double loss;
    std::uint32_t jitterMs;
    int setting;
    std::uint32_t wrapAfterMs = 0;  // the ends' 32-bit clock wraps this long into the run (0: never)
};

TNarrowLine Line(std::uint32_t rateKiB, std::uint32_t queueKiB, std::uint32_t rttMs)
{
    TNarrowLine line;
    line.bytesPerSecond = rateKiB * kKiB;
    line.queueBytes = queueKiB * kKiB;
    line.delay = rttMs / 2 + 5;
    return line;
}

// Each cell carries at least 0.9 of the line once started; where the line drops nothing, a
// segment goes once, and a segment that was only queued is never resent by its timer. A run
// whose clock wraps on the way is the same run, datagram for datagram, as one whose does not.
TEST(KcpNarrowPath, EveryCellCarriesTheLineWithoutNeedlessCopies)
{
    const TCell cells[] = {
        // A 2G line with each speed setting: one segment takes 0.66 s.
        {2, 16, 0, 0, 0, 0},      {2, 16, 0, 0, 0, 1},      {2, 16, 0, 0, 0, 2},     {2, 16, 0, 0, 0, 3},
        {8, 64, 0, 0, 0, 0},      {8, 64, 300, 0, 0, 1},    {8, 16, 800, 0, 0, 2},   {64, 64, 0, 0, 0, 0},
        {64, 256, 300, 0, 0, 0},  {64, 64, 800, 0, 0, 1},   {256, 16, 0, 0, 0, 0},   {256, 256, 300, 0, 0, 0},
        {1024, 256, 0, 0, 0, 0},  {1024, 64, 300, 0, 0, 0}, {16, 64, 40, 0.02, 0, 0}, {256, 64, 40, 0.02, 0, 1},
        // The narrow-line setting on a wide line.
        {256, 64, 0, 0, 0, 3},    {1024, 256, 0, 0, 0, 3},
        // A mobile line's jitter from the start.
        {1024, 256, 20, 0, 100, 0}, {64, 64, 20, 0, 200, 1}, {256, 64, 100, 0, 50, 2},
        // The clock wraps while the stream runs, and while it starts.
        {256, 64, 50, 0, 0, 0, 10000}, {1024, 256, 0, 0, 0, 0, 1000}, {16, 64, 40, 0.02, 0, 2, 20000},
    };
    struct TRun {
        double share;
        double perSegment;
        std::uint64_t received, tailDrops, timeouts, fast;
    };
    const auto run = [](const TCell& c, std::uint32_t clockBase) {
        TNarrowLine line = Line(c.rateKiB, c.queueKiB, c.rttMs);
        line.loss = c.loss;
        line.jitter = c.jitterMs;
        line.clockBase = clockBase;
        CNarrowPath path(line);
        path.AddFlow(SpeedSetting(kSettings[c.setting]));
        // A slow line needs longer for its start to count little.
        const std::uint32_t ms = c.rateKiB <= 8 ? 60000 : 30000;
        path.Run(ms / 6);
        path.Mark();
        path.Run(ms);
        const auto& stats = path.Flow(0).sender->Stats();
        return TRun{path.Share(0),   path.DatagramsPerSegment(0),  path.Flow(0).received,
                    path.tailDrops, stats.retransmitsTimeout, stats.retransmitsFast};
    };
    for (const TCell& c : cells) {
        const std::string trace = std::to_string(c.rateKiB) + " KiB/s, queue " + std::to_string(c.queueKiB) +
                                  " KiB, rtt " + std::to_string(c.rttMs) + ", loss " + std::to_string(c.loss) +
                                  ", jitter " + std::to_string(c.jitterMs) + ", " + kSettings[c.setting].name +
                                  ", wrap after " + std::to_string(c.wrapAfterMs);
        SCOPED_TRACE(trace);
        const TRun r = run(c, c.wrapAfterMs == 0 ? 0 : 0u - c.wrapAfterMs);
        EXPECT_GE(r.share, 0.9);
        if (c.loss == 0) {
            EXPECT_LE(r.perSegment, 1.1);
        }
        if (c.loss == 0 && c.jitterMs == 0 && r.tailDrops == 0) {
            EXPECT_EQ(r.timeouts, 0u);
        }
        if (c.wrapAfterMs != 0) {
            const TRun plain = run(c, 0);
            EXPECT_EQ(r.received, plain.received);
            EXPECT_EQ(r.tailDrops, plain.tailDrops);
            EXPECT_EQ(r.timeouts, plain.timeouts);
            EXPECT_EQ(r.fast, plain.fast);
        }
    }
}

// A mobile line's delay steps from 20 to 400 ms (another cell): the sender takes the new
// delay for the path's own within seconds, not for a queue to shrink from.
TEST(KcpNarrowPath, ADelayThatStepsUpIsTheLinesOwnWithinSeconds)
{
    TNarrowLine line = Line(64, 256, 20);
    line.stepAt = 15000;
    line.stepDelay = 200;
    CNarrowPath path(line);
    path.AddFlow(SpeedSetting(kSettings[0]));
    path.Run(line.stepAt + 8000);
    path.Mark();
    path.Run(2000);
    EXPECT_GE(path.Share(0), 0.7) << "the two seconds up to 10 s after the step";
}

// A second sender starts while the first one's stream fills the line: the second does not
// take the first one's queue for the path's delay, and after 30 s they share the line.
TEST(KcpNarrowPath, TwoSendersOnOneLineShareIt)
{
    CNarrowPath path(Line(64, 64, 40));
    path.AddFlow(SpeedSetting(kSettings[0]));
    path.AddFlow(SpeedSetting(kSettings[0]), 10000);
    path.Run(40000);
    path.Mark();
    path.Run(20000);
    const double a = path.Share(0), b = path.Share(1);
    EXPECT_GE(a + b, 0.9);
    EXPECT_LE(std::max(a, b) / std::min(a, b), 1.5) << a << " : " << b;
}

// The line passes nothing for 15 or 20 s mid-stream. A keep-alive queued during the stop
// (ahead of the stream, behind what is in flight) arrives within 2 s of the line passing
// again: the resend timer did not back off to seconds, and only the oldest segment was
// resent while nothing came back.
TEST(KcpNarrowPath, AfterAStopTheKeepAliveArrivesWithinTwoSeconds)
{
    for (const std::uint32_t stopMs : {15000u, 20000u}) {
        for (const int setting : {0, 2}) {
            SCOPED_TRACE(std::to_string(stopMs) + " ms, " + kSettings[setting].name);
            TNarrowLine line = Line(16, 64, 100);
            line.stopFrom = 10000;
            line.stopUntil = line.stopFrom + stopMs;
            CNarrowPath path(line);
            CNarrowPath::TFlow& flow = path.AddFlow(SpeedSetting(kSettings[setting]));
            path.Run(line.stopUntil - 1000);
            const std::uint64_t copiesBefore = flow.dataDatagrams;
            flow.sender->SendFirst("keep-alive", 10);
            path.Run(1000);
            EXPECT_LE(flow.dataDatagrams - copiesBefore, 2u) << "resent during the stop's last second";
            path.Run(3000);
            ASSERT_FALSE(flow.shortArrivals.empty());
            EXPECT_LE(flow.shortArrivals.front(), line.stopUntil + 2000 - line.delay);
            path.Mark();
            path.Run(10000);
            EXPECT_GE(path.Share(0), 0.9) << "carrying again";
        }
    }
}

// A wide line that loses 5 % at random, between machines so busy that every 300 ms the ends
// take nothing in for 25-40 ms: answers then come that late in bursts, thousands of answers
// apart. The line's losses are resent, and little else: the timers remember a busy spell.
TEST(KcpNarrowPath, AWideLossyLineOnBusyMachinesResendsWhatItLost)
{
    const struct {
        std::uint32_t rateKiB, busyMs;
    } cells[] = {{2048, 40}, {4096, 25}, {8192, 25}};
    for (const auto& c : cells) {
        SCOPED_TRACE(std::to_string(c.rateKiB) + " KiB/s, busy " + std::to_string(c.busyMs) + " ms");
        TNarrowLine line = Line(c.rateKiB, 1024, 2);
        line.loss = 0.05;
        line.busyEvery = 300;
        line.busyMs = c.busyMs;
        CNarrowPath path(line);
        path.AddFlow(SpeedSetting(kSettings[0]));
        path.Run(3000);
        path.Mark();
        path.Run(10000);
        EXPECT_GE(path.Share(0), 0.88);
        // A lost segment's copy is lost in 5 % too: 1.053 datagrams per segment at best.
        EXPECT_LE(path.DatagramsPerSegment(0), 1.07);
    }
}

} // namespace
