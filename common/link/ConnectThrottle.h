#pragma once
// CConnectThrottle: at most one connection attempt per interval. Times are whole seconds.
// A last attempt later than now (the clock was set back) is taken as now, so a clock set
// back delays the next attempt by one interval, never by the size of the jump.
//
// A link may also set a floor: however far the last attempt is moved back (after a refusal,
// a connection the server closed, a link found lost), no two attempts start within it.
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
        return now - m_last >= m_interval && (m_floor <= 0 || now - m_started >= m_floor);
    }
    void Mark(std::int64_t now) { m_last = m_started = now; }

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
    std::int64_t m_interval;
    std::int64_t m_last = 0;
    std::int64_t m_floor = 0;
    std::int64_t m_started = 0;  // when the last attempt really started
};

} // namespace qvlink
