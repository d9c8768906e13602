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
        const bool early = m_bytes >= kEarlyBytes;
        if (m_busyMs >= kMinBusyMs || early)
            m_rate = static_cast<double>(m_bytes) * 1000.0 /
                     static_cast<double>(early ? m_busyMs : std::max(m_busyMs, kWindowMs));
    }
    m_lastMs = nowMs;
    m_lastDelivered = delivered;
    m_bBacklog = backlog;
}

CRateEstimator::TStamp CRateEstimator::Stamp(std::uint64_t nowMs, bool shortOfData)
{
    if (!m_bDelivering) {  // nothing confirmed yet: the first send starts the count
        m_bDelivering = true;
        m_deliveredMs = nowMs;
        m_firstSentMs = nowMs;
        m_ackPoints.push_back({nowMs, m_delivered});
    }
    return TStamp{m_delivered, m_deliveredMs, m_firstSentMs, nowMs, shortOfData};
}

void CRateEstimator::OnDelivered(std::uint64_t nowMs, std::uint64_t bytes, const TStamp* sent,
                                 std::uint64_t windowMs)
{
    // Time in which nothing was delivered (a path that stopped), or only what a sender short
    // of data had, says nothing of the path's rate: the figures before it stand as long after
    // it as they had left.
    const std::uint64_t gap = nowMs - std::min(nowMs, m_deliveredMs);
    if (gap > kStillMs || (sent != nullptr && sent->shortOfData)) {
        for (TPeak& peak : m_peaks)
            peak.ms += gap;
    }
    m_delivered += bytes;
    m_deliveredMs = nowMs;
    if (!m_ackPoints.empty() && m_ackPoints.back().ms == nowMs)
        m_ackPoints.back().delivered = m_delivered;
    else
        m_ackPoints.push_back({nowMs, m_delivered});
    while (m_ackPoints.size() > 1 && m_ackPoints[1].ms + kAckSpanMs <= nowMs)
        m_ackPoints.pop_front();
    if (sent == nullptr)
        return;
    const TStamp& stamp = *sent;
    m_firstSentMs = stamp.sentMs;
    // Over the longer of the send and the acknowledgement spans: acknowledgements that arrive
    // bunched would read far above what the path carries, and so would sends that went bunched.
    const std::uint64_t sendSpan = stamp.sentMs - std::min(stamp.sentMs, stamp.firstSentMs);
    const std::uint64_t ackSpan = nowMs - std::min(nowMs, stamp.deliveredMs);
    const std::uint64_t span = std::max<std::uint64_t>({sendSpan, ackSpan, 1});
    const TAckPoint& from = m_ackPoints.front();
    const std::uint64_t batchSpan = std::max(kAckSpanMs, nowMs - std::min(nowMs, from.ms));
    const double rate = std::min(static_cast<double>(m_delivered - stamp.delivered) / static_cast<double>(span),
                                 static_cast<double>(m_delivered - from.delivered) / static_cast<double>(batchSpan)) *
                        1000.0;
    while (!m_peaks.empty() && nowMs - m_peaks.front().ms > windowMs)
        m_peaks.pop_front();
    if (stamp.shortOfData && rate <= MaxBytesPerSecond())
        return;
    while (!m_peaks.empty() && m_peaks.back().rate <= rate)
        m_peaks.pop_back();
    m_peaks.push_back({nowMs, rate});
}

} // namespace qvwire
