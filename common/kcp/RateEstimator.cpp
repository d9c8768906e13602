#include "common/kcp/RateEstimator.h"

#include <algorithm>

namespace qvwire {

void CRateEstimator::Restart()
{
    m_spans.clear();
    m_busyMs = m_bytes = 0;
    m_bStarted = false;
    m_bBacklog = false;
}

void CRateEstimator::Sample(std::uint64_t nowMs, std::uint64_t delivered, bool backlog)
{
    if (!m_bStarted || nowMs < m_lastMs || delivered < m_lastDelivered) {
        m_bStarted = true;
        m_lastMs = nowMs;
        m_lastDelivered = delivered;
        m_bBacklog = backlog;
        return;
    }
    const std::uint64_t ms = nowMs - m_lastMs;
    if (ms == 0) {
        m_bBacklog = m_bBacklog || backlog;
        return;
    }
    // An interval counts when bytes waited at its start: what was confirmed during it is
    // then what the path could carry, not what we happened to offer.
    if (m_bBacklog) {
        const std::uint64_t bytes = delivered - m_lastDelivered;
        m_spans.push_back({ms, bytes});
        m_busyMs += ms;
        m_bytes += bytes;
        while (m_spans.size() > 1 && m_busyMs - m_spans.front().ms >= kWindowMs) {
            m_busyMs -= m_spans.front().ms;
            m_bytes -= m_spans.front().bytes;
            m_spans.pop_front();
        }
        if (m_busyMs >= kMinBusyMs)
            m_rate = static_cast<double>(m_bytes) * 1000.0 / static_cast<double>(std::max(m_busyMs, kWindowMs));
    }
    m_lastMs = nowMs;
    m_lastDelivered = delivered;
    m_bBacklog = backlog;
}

} // namespace qvwire
