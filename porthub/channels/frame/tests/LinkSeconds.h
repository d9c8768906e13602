#pragma once
// Seconds on a fake clock for a run window's RT link. Each second the link's timer runs at it
// by hand (its own 100 ms timer may come only every other second of a quick loop, and later on
// a busy machine, so the link would see the seconds in jumps), then what the second set off on
// other threads has a moment to come. Header-only.
#include "common/sys/FakeClock.h"
#include "porthub/core/links/RTClientWnd.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <functional>

namespace qvporthub {

// Up to `seconds` seconds until done; done's value at the end.
inline bool LinkSecondsUntil(qvsys::CFakeClock& clock, CRTClientWnd& link, const std::function<bool()>& done,
                             int seconds)
{
    for (int s = 0; s < seconds && !done(); ++s) {
        clock.AdvanceSeconds(1);
        link.OnTimer(CRTClientWnd::kTimerId);
        qvtest::WaitFor(done, std::chrono::milliseconds(50));
    }
    return done();
}

} // namespace qvporthub
