// The delivery rate both links measure from what their peer confirmed.
#include "common/kcp/RateEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>

using qvwire::CRateEstimator;

namespace {

// The rate counts busy time only: an idle spell neither lowers it nor counts as time. A young
// figure is spread over the whole window: a first burst into the path's buffers is no rate.
TEST(RateEstimator, CountsOnlyTimeWithABacklog)
{
    CRateEstimator rate;
    std::uint64_t delivered = 0;
    std::uint64_t t = 1000;
    rate.Sample(t, delivered, true);
    delivered += 64 * 1024;  // the path's queue takes a burst at once
    rate.Sample(t + 100, delivered, true);
    EXPECT_EQ(rate.BytesPerSecond(), 0.0) << "a figure from 100 ms";
    t += 100;
    rate.Sample(t + 100, delivered += 2048, true);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), (64.0 * 1024 + 2048) / 3.0) << "the burst read as the rate";
    t += 100;
    for (int i = 0; i < 28; ++i) {  // then 2.8 s more at 20 KiB/s, and the queue is empty
        t += 100;
        delivered += 2048;
        rate.Sample(t, delivered, i < 27);
    }
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), (64.0 * 1024 + 29 * 2048) / 3.0);
    const double before = rate.BytesPerSecond();
    t += 60000;  // a minute idle: nothing waited, nothing counted
    rate.Sample(t, delivered, false);
    t += 100;
    rate.Sample(t, delivered, true);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), before);
    for (int i = 0; i < 40; ++i) {  // 4 s at 100 KiB/s push the old figure out of the window
        t += 100;
        delivered += 10240;
        rate.Sample(t, delivered, true);
    }
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 102400.0);
}

// A fast link has its figure as soon as it confirmed more than a narrow path's buffers take.
TEST(RateEstimator, AFastLinkHasItsFigureWithinMilliseconds)
{
    CRateEstimator rate;
    std::uint64_t delivered = 0;
    std::uint64_t t = 1000;
    rate.Sample(t, delivered, true);
    for (int i = 0; i < 4; ++i) {  // 256 KiB a millisecond
        delivered += 256 * 1024;
        rate.Sample(++t, delivered, true);
        EXPECT_EQ(rate.BytesPerSecond() > 0, i == 3) << i + 1 << " ms";
    }
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 256.0 * 1024 * 1000);
}

// Per delivery: segments of 1000 bytes every `gapMs`, each confirmed 100 ms after it went.
// Returns the time after the last confirmation.
std::uint64_t Deliver(CRateEstimator& rate, std::uint64_t t, int segments, std::uint64_t gapMs, bool shortOfData)
{
    constexpr std::uint64_t kWindowMs = 2000;
    std::deque<std::pair<std::uint64_t, CRateEstimator::TStamp>> flight;
    for (int i = 0; i < segments || !flight.empty(); t += 1) {
        while (!flight.empty() && flight.front().first <= t) {
            rate.OnDelivered(t, 1000, &flight.front().second, kWindowMs);
            flight.pop_front();
        }
        if (i < segments && t % gapMs == 0) {
            flight.emplace_back(t + 100, rate.Stamp(t, shortOfData));
            ++i;
        }
    }
    return t;
}

// The highest figure of the window: a sender short of data lowers it not, a line that
// stopped does not age it, a line that slowed for a whole window does.
TEST(RateEstimator, PerDeliveryKeepsTheHighestRecentFigure)
{
    CRateEstimator rate;
    std::uint64_t t = Deliver(rate, 1000, 300, 10, false);
    EXPECT_NEAR(rate.MaxBytesPerSecond(), 100000, 2000);
    t = Deliver(rate, t, 30, 100, true);
    EXPECT_NEAR(rate.MaxBytesPerSecond(), 100000, 2000) << "short of data";
    t = Deliver(rate, t + 10000, 5, 20, false);
    EXPECT_NEAR(rate.MaxBytesPerSecond(), 100000, 2000) << "after a stop";
    Deliver(rate, t, 150, 20, false);
    EXPECT_NEAR(rate.MaxBytesPerSecond(), 50000, 1000) << "a slower line";
}

// A peer that acknowledges once per its 10 ms flush, over a way back whose delay varies by a
// few milliseconds, behind a line that let its first 20 ms through at once: no figure reads
// far above the line, the first ones not twice it.
TEST(RateEstimator, PerDeliveryReadsTheLineThroughBatchedAcknowledgements)
{
    CRateEstimator rate;
    struct TSegment {
        std::uint64_t ackAt;
        CRateEstimator::TStamp stamp;
    };
    std::deque<TSegment> flight;
    std::uint64_t lineFree = 0;
    std::uint64_t lastAck = 0;
    double first = 0;    // the highest of all: the start's figures stand for the window, 2 s
    double highest = 0;  // after it
    int sent = 0;
    for (std::uint64_t t = 1000; t < 6000; ++t) {
        while (!flight.empty() && flight.front().ackAt <= t) {
            rate.OnDelivered(t, 1000, &flight.front().stamp, 2000);
            flight.pop_front();
            first = std::max(first, rate.MaxBytesPerSecond());
            if (t >= 3500)
                highest = std::max(highest, rate.MaxBytesPerSecond());
        }
        // Eight segments of 1000 bytes in flight; the line passes one each 10 ms (100 kB/s)
        // but the first two at once.
        while (flight.size() < 8) {
            const std::uint64_t passed = sent++ < 2 ? t : std::max(lineFree, t) + 10;
            lineFree = passed;
            const std::uint64_t flushed = (passed / 10 + 1) * 10;
            lastAck = std::max(lastAck, flushed + (flushed * 7919) % 7);
            flight.push_back({lastAck, rate.Stamp(t, false)});
        }
    }
    EXPECT_LE(first, 150000);
    EXPECT_LE(highest, 115000);
    EXPECT_GE(rate.MaxBytesPerSecond(), 85000);
}

} // namespace
