// The delivery rate both links measure from what their peer confirmed.
#include "common/kcp/RateEstimator.h"

#include <gtest/gtest.h>

#include <cstdint>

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
    for (int i = 0; i < 29; ++i) {  // then 2.9 s at 20 KiB/s, and the queue is empty
        t += 100;
        delivered += 2048;
        rate.Sample(t, delivered, i < 28);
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

} // namespace
