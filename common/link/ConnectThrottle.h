#pragma once
// CConnectThrottle: at most one connection attempt per interval. Times are whole seconds.
// A last attempt later than now (the clock was set back) is taken as now, so a clock set
// back delays the next attempt by one interval, never by the size of the jump.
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
        return now - m_last >= m_interval;
    }
    void Mark(std::int64_t now) { m_last = now; }

    std::int64_t Last() const { return m_last; }
    void SetLast(std::int64_t t) { m_last = t; }
    // Brings the next attempt forward (after a failed one) by the given seconds.
    void MoveBack(std::int64_t seconds) { m_last -= seconds; }
    std::int64_t Interval() const { return m_interval; }

private:
    std::int64_t m_interval;
    std::int64_t m_last = 0;
};

} // namespace qvlink
