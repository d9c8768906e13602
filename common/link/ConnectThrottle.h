#pragma once
// CConnectThrottle: at most one connection attempt per interval. Times are whole seconds.
// A last attempt later than now (the clock was set back) is taken as now, so a clock set
// back delays the next attempt by one interval, never by the size of the jump.
//
// A link may also set a floor: however far the last attempt is moved back (after a refusal,
// a connection the server closed, a link found lost), no two attempts start within it. The
// floor is measured on the tick count: in whole seconds of the wall clock, two attempts on
// either side of a second's turn would count as a second apart and be a tenth apart.
#include "common/sys/Clock.h"

#include <cstdint>

namespace qvlink {

class CConnectThrottle {
public:
    explicit CConnectThrottle(std::int64_t intervalSeconds) : m_interval(intervalSeconds) {}

    // Whether an attempt may start at now; Mark records one that does.
    bool Due(std::int64_t now)
    {
        if (m_last > now)
            m_last = now;
        if (m_started > now)
            m_started = now;
        return now - m_last >= m_interval && FloorPassed();
    }
    void Mark(std::int64_t now)
    {
        m_last = m_started = now;
        m_startedTick = qvsys::GetTickCount64();
        m_bMarked = true;
    }

    std::int64_t Last() const { return m_last; }
    // When the last attempt really started (Mark), whatever moved Last since.
    std::int64_t Started() const { return m_started; }
    void SetLast(std::int64_t t) { m_last = t; }
    // Brings the next attempt forward (after a failed one) by the given seconds.
    void MoveBack(std::int64_t seconds) { m_last -= seconds; }
    std::int64_t Interval() const { return m_interval; }
    // Seconds that must pass between two attempts whatever moved the last one (0: none).
    void SetFloor(std::int64_t seconds) { m_floor = seconds; }

private:
    bool FloorPassed() const
    {
        return m_floor <= 0 || !m_bMarked ||
               qvsys::GetTickCount64() - m_startedTick >= static_cast<std::uint64_t>(m_floor) * 1000;
    }

    std::int64_t m_interval;
    std::int64_t m_last = 0;
    std::int64_t m_floor = 0;
    std::int64_t m_started = 0;  // when the last attempt really started
    std::uint64_t m_startedTick = 0;  // the same on the tick count, for the floor
    bool m_bMarked = false;
};

} // namespace qvlink
