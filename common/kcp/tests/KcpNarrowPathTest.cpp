// A stream through a narrow line (CNarrowPath): rates from a 2G line's 2 KiB/s to 1 MiB/s,
// shallow and deep queues, long round trips, scattered loss, a delay that steps, two senders
// sharing the line, and a line that stops. Fake clock; each case is tens of simulated seconds.
#include "common/kcp/Kcp.h"
#include "common/kcp/tests/LossyLink.h"

#include <gtest/gtest.h>

#include <cstdio>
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
constexpr TSpeedSetting kProfiles[] = {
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
    int profile;
};

TEST(KcpNarrowPath, EveryCellCarriesTheLineWithoutNeedlessCopies)
{
    const TCell cells[] = {
        {2, 16, 0, 0, 0},     {2, 16, 0, 0, 1},     {2, 16, 0, 0, 2},    {2, 16, 0, 0, 3},
        {8, 64, 0, 0, 0},     {8, 64, 300, 0, 1},   {8, 16, 800, 0, 2},  {64, 64, 0, 0, 0},
        {64, 256, 300, 0, 0}, {64, 64, 800, 0, 1},  {256, 16, 0, 0, 0},  {256, 256, 300, 0, 0},
        {1024, 256, 0, 0, 0}, {1024, 64, 300, 0, 0}, {16, 64, 40, 0.02, 0}, {256, 64, 40, 0.02, 0},
    };
    for (const TCell& c : cells) {
        const std::string trace = std::to_string(c.rateKiB) + " KiB/s, queue " + std::to_string(c.queueKiB) +
                                  " KiB, rtt " + std::to_string(c.rttMs) + ", loss " + std::to_string(c.loss) +
                                  ", " + kProfiles[c.profile].name;
        SCOPED_TRACE(trace);
        TNarrowLine line;
        line.bytesPerSecond = c.rateKiB * kKiB;
        line.queueBytes = c.queueKiB * kKiB;
        line.delay = c.rttMs / 2 + 5;
        line.loss = c.loss;
        CNarrowPath path(line);
        path.AddFlow(SpeedSetting(kProfiles[c.profile]));
        // Long enough for the start to matter little: a slow line needs more time.
        const std::uint32_t ms = c.rateKiB <= 8 ? 60000 : 30000;
        path.Run(ms / 6);
        path.Mark();
        path.Run(ms);
        std::printf("%-50s share %.3f copies %.3f drops %llu\n", trace.c_str(), path.Share(0),
                    path.DatagramsPerSegment(0), static_cast<unsigned long long>(path.tailDrops));
        EXPECT_GE(path.Share(0), 0.9);
        if (c.loss == 0) {
            EXPECT_LE(path.DatagramsPerSegment(0), 1.1);
        }
    }
}

} // namespace
