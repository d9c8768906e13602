// The RT link's pacing clock when the system clock is set back: a stored time later than now
// counts as now, so each send comes again after its own interval instead of after the jump.
// The rhythm on a clock that only goes forward is pinned end to end by the RT link tests.
#include "porthub/core/links/RTLinkPacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using namespace qvporthub;

namespace {

const TRTPaceRule kRule{12, 61, 60, 11, 31, 6, 1, 3000};

struct TPacerSetBackCase {
    const char* name;
    std::function<bool(CRTLinkPacer&, std::int64_t now)> due;
    std::int64_t againAfter;  // seconds from the set-back to the next send, stepping each second
};

// The first second in [from, from + limit) at which due fires; -1 if none.
std::int64_t FirstDue(const TPacerSetBackCase& c, CRTLinkPacer& pacer, std::int64_t from, std::int64_t limit)
{
    for (std::int64_t now = from; now < from + limit; ++now) {
        if (c.due(pacer, now))
            return now;
    }
    return -1;
}

} // namespace

TEST(RTLinkPacer, ClockSetBackDelaysEachSendByItsOwnIntervalOnly)
{
    const TPacerSetBackCase cases[] = {
        {"login", [](CRTLinkPacer& p, std::int64_t now) { return p.LoginDue(now); }, 12},
        // The idle time starts again at the set-back, then the heartbeat's own minimum.
        {"heartbeat", [](CRTLinkPacer& p, std::int64_t now) { return p.HeartbeatDue(now, false); }, 122},
        // The connect time clamps too: the handshake delay, then one interval.
        {"handshake", [](CRTLinkPacer& p, std::int64_t now) { return p.HandshakeDue(now); }, 7},
        {"keep-alive", [](CRTLinkPacer& p, std::int64_t now) { return p.KeepAliveDue(now); }, 11},
        {"link check", [](CRTLinkPacer& p, std::int64_t now) { return p.LinkDown(now, false, false); }, 31},
    };
    const std::int64_t start = 1700000000;
    for (const TPacerSetBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRTLinkPacer pacer(kRule);
        pacer.Restart(start);
        pacer.Received(start);
        const std::int64_t fired = FirstDue(c, pacer, start, 200);
        ASSERT_NE(fired, -1);
        const std::int64_t back = fired - 1000;
        EXPECT_EQ(FirstDue(c, pacer, back, 300) - back, c.againAfter);
    }
}
