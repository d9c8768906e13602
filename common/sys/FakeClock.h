#pragma once
// A clock that moves only when told: tests install it (CScopedClock) and advance it by
// hand, so pacing rules of tens of seconds are checked without waiting. Safe to read
// from any thread while the test thread moves it.
#include "common/sys/Clock.h"

#include <atomic>

namespace qvsys {

class CFakeClock : public IClock {
public:
    // Starts at the given wall time (seconds since 1970 UTC) with a tick count of 0.
    explicit CFakeClock(std::int64_t startSeconds = 1700000000);

    std::int64_t WallMs() const override { return m_wallMs.load(); }
    std::uint64_t TickMs() const override { return m_tickMs.load(); }

    // Time passes: wall clock and tick count move together.
    void Advance(std::uint64_t ms);
    void AdvanceSeconds(std::uint64_t seconds) { Advance(seconds * 1000); }
    // The wall clock is set (forward or back); the tick count does not move.
    void SetWallMs(std::int64_t ms) { m_wallMs.store(ms); }
    void SetTime64(std::int64_t seconds) { m_wallMs.store(seconds * 1000); }
    void SetTickMs(std::uint64_t ms) { m_tickMs.store(ms); }

private:
    std::atomic<std::int64_t> m_wallMs;
    std::atomic<std::uint64_t> m_tickMs{0};
};

} // namespace qvsys
