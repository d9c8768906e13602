#include "common/kcp/KcpPathWindow.h"

#include <algorithm>

namespace qvwire {

std::uint32_t CKcpPathWindow::Window() const
{
    return static_cast<std::uint32_t>(std::min(m_ceiling, std::max(m_window, RateFloor())));
}

double CKcpPathWindow::RateFloor() const
{
    const double seconds = static_cast<double>(BaseRtt() + kTargetMs) / 1000.0;
    return static_cast<double>(m_rate) * seconds / m_segmentBytes;
}

std::uint32_t CKcpPathWindow::BaseRtt() const
{
    return std::min(m_baseNow, m_basePrev);
}

void CKcpPathWindow::OnRtt(std::uint32_t now, std::uint32_t rttMs)
{
    if (!m_baseSeen) {
        m_baseSeen = true;
        m_baseNow = m_basePrev = rttMs;
        m_basePeriodStart = now;
        return;
    }
    // Two periods: the path's delay may grow (a slower line), and a stale low figure would
    // read a queue that is not there; one period alone would forget it the moment it turns.
    if (now - m_basePeriodStart >= kBasePeriodMs) {
        m_basePrev = m_baseNow;
        m_baseNow = rttMs;
        m_basePeriodStart = now;
    } else {
        m_baseNow = std::min(m_baseNow, rttMs);
    }
}

void CKcpPathWindow::OnAcked(std::uint32_t now, std::uint32_t segments, std::uint32_t bytes, std::int64_t rttMs,
                             bool busy)
{
    MeasureRate(now, bytes, busy);
    if (segments == 0)
        return;
    if (rttMs >= 0 && m_baseSeen) {
        const auto rtt = static_cast<std::uint32_t>(rttMs);
        m_queueDelay = rtt > BaseRtt() ? rtt - BaseRtt() : 0;
        if (m_queueDelay > kTargetMs) {
            Shrink(now, m_queueDelay, rtt);
            return;
        }
    }
    Grow(segments, m_queueDelay);
}

void CKcpPathWindow::Grow(std::uint32_t segments, std::uint32_t queueDelay)
{
    if (queueDelay > kTargetMs / 4)
        m_bSlowStart = false;
    if (m_bSlowStart) {
        // No queue yet: the path takes more. Tripling finds a fast path's window in a few
        // round trips; on a narrow line the second segment already shows the queue.
        m_window += 2.0 * segments;
    } else {
        const double room = static_cast<double>(kTargetMs - std::min(queueDelay, kTargetMs)) / kTargetMs;
        m_window += room * segments / m_window;
    }
    m_window = std::min(m_window, m_ceiling);
}

void CKcpPathWindow::Shrink(std::uint32_t now, std::uint32_t queueDelay, std::uint32_t rtt)
{
    // The acks of one round trip all tell of the same queue: one cut per round trip.
    if (m_shrunk && now - m_shrunkAt < rtt)
        return;
    const double factor = std::max(0.5, static_cast<double>(kTargetMs) / queueDelay);
    m_window = std::max({kMinSegments, RateFloor(), m_window * factor});
    m_bSlowStart = false;
    m_shrunk = true;
    m_shrunkAt = now;
}

void CKcpPathWindow::MeasureRate(std::uint32_t now, std::uint32_t bytes, bool busy)
{
    if (!m_periodOpen) {
        m_periodOpen = true;
        m_periodStart = now;
        m_periodBytes = 0;
        m_periodBusy = busy;
        return;
    }
    m_periodBytes += bytes;
    m_periodBusy = m_periodBusy && busy;
    const std::uint32_t elapsed = now - m_periodStart;
    // A fast path gives a sound figure long before the period ends: its rate floor then holds
    // its window at once, not after half a second of slow start.
    const bool enough = m_periodBytes >= kRateSampleSegments * m_segmentBytes && elapsed >= kRateSampleMinMs;
    if (elapsed < kRatePeriodMs && !enough)
        return;
    const std::uint64_t sample = m_periodBytes * 1000 / elapsed;
    // A period in which the sender ran out of data says what it had, not what the path takes,
    // unless the path took more than thought.
    if (m_periodBusy || sample > m_rate) {
        const std::uint64_t smoothed = m_rate == 0 ? sample : (3 * static_cast<std::uint64_t>(m_rate) + sample) / 4;
        m_rate = static_cast<std::uint32_t>(std::min<std::uint64_t>(smoothed, UINT32_MAX));
    }
    m_periodStart = now;
    m_periodBytes = 0;
    m_periodBusy = busy;
}

} // namespace qvwire
