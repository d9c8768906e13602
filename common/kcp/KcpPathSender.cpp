#include "common/kcp/KcpPathSender.h"

#include "common/kcp/KcpSegment.h"

#include <algorithm>
#include <cmath>

namespace qvwire {
namespace {

// A start's pace: doubles what is delivered each round trip with room to spare.
constexpr double kStartGain = 2.89;
constexpr double kCruiseGains[] = {1.25, 0.75, 1, 1, 1, 1, 1, 1};
constexpr int kCruisePhases = static_cast<int>(sizeof(kCruiseGains) / sizeof(kCruiseGains[0]));
// The start ends after this many round trips without a quarter's growth.
constexpr int kFlatRounds = 3;
// A round trip is lossy past this share lost, and three times what the line loses usually
// (and at least two segments): a queue's tail.
constexpr double kLossyShare = 0.1;
// What may be in flight after a lossy round trip, of what it had.
constexpr double kLossBack = 0.7;
// The pace allows for at most this share lost on the line.
constexpr double kMostLineLoss = 0.25;
// The pace lets this much go at once (ms of the rate), at least two segments.
constexpr double kBurstMs = 4;
// A phase of the cruise lasts a round trip, at least this long.
constexpr std::uint32_t kMinPhaseMs = 20;
// The rate stands this long at least (the round trip's window and a second).
constexpr std::uint64_t kRateWindowMs = CKcpPathSender::kRttWindowMs + 1000;

} // namespace

std::uint64_t CKcpPathSender::Widen(std::uint32_t now)
{
    if (!m_wideStarted) {
        m_wideStarted = true;
        m_wideNow = now;
    } else if (const std::int32_t step = KcpDiff(now, m_wideLast); step > 0) {
        m_wideNow += static_cast<std::uint32_t>(step);
    } else {
        return m_wideNow;  // a reading from before the latest: time does not run back
    }
    m_wideLast = now;
    return m_wideNow;
}

std::uint64_t CKcpPathSender::Bdp() const
{
    return static_cast<std::uint64_t>(DeliveryRate() * MinRtt() / 1000.0);
}

std::uint64_t CKcpPathSender::InFlightCap() const
{
    const std::uint64_t floor = static_cast<std::uint64_t>(kMinSegments) * m_segmentBytes;
    const double rate = DeliveryRate();
    if (rate <= 0)
        return static_cast<std::uint64_t>(kFirstSegments) * m_segmentBytes;
    if (m_phase == EPhase::HoldBack) {
        // A quarter of what the path holds drains any queue; on a narrow line that is one
        // segment, whose round trip is then the line's own.
        return std::max<std::uint64_t>(m_segmentBytes, Bdp() / 4);
    }
    // The start too: its pace doubles what arrives each round trip within twice the round
    // trip, and more in flight than that only overruns a queue of about the path's size.
    const double ms = 2.0 * MinRtt() + kJitterMs;
    const auto cap = static_cast<std::uint64_t>(rate * ms / 1000.0);
    return std::max<std::uint64_t>(floor, std::min<std::uint64_t>(cap, m_inFlightHi));
}

double CKcpPathSender::PacingRate() const
{
    // The rate counts data that arrived; the pace spends on whole segments, those the line
    // loses and their copies too: at the bare rate a lossy line would stand idle that share.
    const double rate = DeliveryRate() / (1 - std::min(m_lineLoss, kMostLineLoss));
    switch (m_phase) {
    case EPhase::Start:
        return rate * kStartGain;
    case EPhase::Drain:
        return rate / kStartGain;
    case EPhase::HoldBack:
        return rate;
    case EPhase::Cruise:
        break;
    }
    return rate * kCruiseGains[m_cycle];
}

std::uint32_t CKcpPathSender::TimeAtRate(std::uint64_t bytes) const
{
    const double rate = DeliveryRate() > 0 ? DeliveryRate() : kAssumedRate;
    return static_cast<std::uint32_t>(std::min(static_cast<double>(bytes) * 1000.0 / rate, 600000.0));
}

std::uint32_t CKcpPathSender::AnswerWait(std::uint64_t ahead) const
{
    const std::uint32_t longest = m_maxRtts.empty() ? 0 : m_maxRtts.front().rtt * 9 / 8;
    // Before any answer the round trip is unknown: a mobile line's may be most of a second.
    const std::uint32_t expected = (RoundTripSeen() ? MinRtt() : kFirstAnswerMs) + TimeAtRate(ahead);
    return std::max(longest, expected + expected / 4);
}

void CKcpPathSender::Refill(std::uint32_t now)
{
    if (!m_paceStarted) {
        m_paceStarted = true;
        m_paceAt = now;
    }
    const double pace = PacingRate();
    const std::int32_t elapsed = KcpDiff(now, m_paceAt);
    m_paceAt = now;
    if (pace <= 0 || elapsed <= 0)
        return;
    const double burst = std::max(2.0 * (m_segmentBytes + KCP_OVERHEAD), pace * kBurstMs / 1000.0);
    m_budget = std::min(burst, m_budget + pace * elapsed / 1000.0);
}

bool CKcpPathSender::MaySend(std::uint32_t now, std::uint64_t inFlight)
{
    if (inFlight > 0 && inFlight + m_segmentBytes > InFlightCap())
        return false;
    // With next to nothing in flight, or before a rate is known, a segment goes at once,
    // whatever the pace: a sender short of data measures a low rate, and its requests must
    // not wait for it.
    if (inFlight + m_segmentBytes <= static_cast<std::uint64_t>(kMinSegments) * m_segmentBytes ||
        DeliveryRate() <= 0) {
        Refill(now);
        m_budget = std::max(m_budget, 0.0);
        return true;
    }
    return MayResend(now);
}

bool CKcpPathSender::MayResend(std::uint32_t now)
{
    Refill(now);
    return PacingRate() <= 0 || m_budget > 0;
}

std::uint32_t CKcpPathSender::PaceWait(std::uint32_t now) const
{
    const double pace = PacingRate();
    if (pace <= 0)
        return 0;
    const double budget = m_budget + pace * std::max(0, KcpDiff(now, m_paceAt)) / 1000.0;
    if (budget > 0)
        return 0;
    return static_cast<std::uint32_t>(std::ceil(-budget * 1000.0 / pace)) + 1;
}

CRateEstimator::TStamp CKcpPathSender::OnSend(std::uint32_t now, std::uint32_t bytes, std::uint64_t inFlight,
                                              bool shortOfData)
{
    m_budget -= bytes + KCP_OVERHEAD;
    m_roundMaxInFlight = std::max(m_roundMaxInFlight, inFlight + bytes);
    return m_rate.Stamp(Widen(now), shortOfData);
}

CRateEstimator::TStamp CKcpPathSender::OnResend(std::uint32_t now, std::uint32_t bytes)
{
    Refill(now);
    m_budget -= bytes + KCP_OVERHEAD;
    m_roundLost += bytes;
    return m_rate.Stamp(Widen(now), false);
}

void CKcpPathSender::OnAcked(std::uint32_t now, std::uint32_t bytes, const CRateEstimator::TStamp& stamp,
                             std::int64_t rttMs, bool ofStamp)
{
    m_rate.OnDelivered(Widen(now), bytes, ofStamp ? &stamp : nullptr, std::max<std::uint64_t>(kRateWindowMs, 10ull * MinRtt()));
    m_roundDelivered += bytes;
    // An answer to the copy before the latest: the resend was needless, nothing was lost.
    if (!ofStamp && rttMs >= 0)
        m_roundLost -= std::min<std::uint64_t>(m_roundLost, bytes);
    if (rttMs >= 0)
        OnRtt(now, static_cast<std::uint32_t>(rttMs));
    if (stamp.delivered >= m_roundEnd)
        EndRound(now);
}

void CKcpPathSender::OnRtt(std::uint32_t now, std::uint32_t rtt)
{
    if (m_phase == EPhase::HoldBack)
        m_holdLowest = std::min(m_holdLowest, rtt);
    m_roundMinRtt = std::min(m_roundMinRtt, rtt);
    ++m_rttCount;
    // A spell without any answer, longer than a second and twice the longest round trip, is a
    // stop (a paused peer, a line that passed nothing). What was sent before it ended comes
    // back seconds late all at once: that tells of the stop, not of a line that jitters, and
    // would hold every timer at those seconds until the fresh answers outvoted it.
    const std::uint32_t longestNow = m_maxRtts.empty() ? 0 : m_maxRtts.front().rtt;
    if (m_rttCount > 1 && KcpDiff(now, m_lastAnswerAt) >= static_cast<std::int32_t>(std::max(kSilentResendMs, 2 * longestNow))) {
        m_stopEnded = true;
        m_stopEndAt = now;
    }
    m_lastAnswerAt = now;
    const bool ofStop = m_stopEnded && KcpDiff(now - rtt, m_stopEndAt) < 0;
    // Counted in answers and in time: a line that jitters keeps showing its long ones, a
    // narrow line for many seconds, a wide one (thousands of answers a second) for a second.
    if (!ofStop) {
        while (!m_maxRtts.empty() && m_maxRtts.back().rtt <= rtt)
            m_maxRtts.pop_back();
        m_maxRtts.push_back({m_rttCount, now, rtt});
    }
    while (!m_maxRtts.empty() && m_rttCount - m_maxRtts.front().at >= kLongestOf &&
           KcpDiff(now, m_maxRtts.front().ms) >= static_cast<std::int32_t>(kLongestMs))
        m_maxRtts.pop_front();
    // How far round trips stray from their mean: a line's jitter.
    if (!ofStop && m_meanRtt == 0) {
        m_meanRtt = rtt;
    } else if (!ofStop) {
        const double off = std::abs(static_cast<double>(rtt) - m_meanRtt);
        m_rttSpread += (off - m_rttSpread) / 8;
        m_meanRtt += (rtt - m_meanRtt) / 8;
    }
    // Near the lowest: a few milliseconds, an eighth of it, or the jitter above.
    const auto near = m_minRtt + std::max({5u, m_minRtt / 8, static_cast<std::uint32_t>(m_rttSpread)});
    if (m_minRtt == 0 || rtt <= near) {
        m_minRtt = m_minRtt == 0 ? rtt : std::min(m_minRtt, rtt);
        m_minRttAt = now;
    }
}

void CKcpPathSender::EnterDrain(std::uint32_t now)
{
    m_phase = EPhase::Drain;
    m_cycleAt = now;
}

void CKcpPathSender::EndRound(std::uint32_t now)
{
    const double carried = static_cast<double>(m_roundLost + m_roundDelivered);
    const double share = carried > 0 ? static_cast<double>(m_roundLost) / carried : 0;
    // A queue's tail loses in bursts, far above what a line loses anyway, and while the
    // queue stands: no answer of the round came back near the path's own round trip.
    const bool queueStood = m_roundMinRtt != UINT32_MAX && m_roundMinRtt > MinRtt() + std::max(5u, MinRtt() / 8);
    const bool lossy = m_roundLost >= 2ull * m_segmentBytes && share > std::max(kLossyShare, 3 * m_usualLoss) &&
                       queueStood;
    m_roundMinRtt = UINT32_MAX;
    m_usualLoss += (share - m_usualLoss) / 8;
    // What the line loses anyway: only round trips without a standing queue and without a
    // burst of losses tell it.
    if (!queueStood && share <= kMostLineLoss)
        m_lineLoss += (share - m_lineLoss) / 8;
    const std::uint64_t floor = static_cast<std::uint64_t>(kMinSegments) * m_segmentBytes;
    if (lossy) {
        // Never below what the path itself holds: a line with its queue full still carries.
        const auto bound = static_cast<std::uint64_t>(kLossBack * static_cast<double>(m_roundMaxInFlight));
        const auto bdp = static_cast<std::uint64_t>(1.25 * static_cast<double>(Bdp()));
        m_inFlightHi = std::max({floor, bdp, std::min(bound, m_inFlightHi)});
        if (m_phase == EPhase::Start)
            EnterDrain(now);
    } else if (m_inFlightHi != UINT64_MAX) {
        // A round trip without a loss of the tail's kind: the bound may be stale (the queue
        // was someone else's, or the line grew); loosen it, a little at a time.
        m_inFlightHi += std::max<std::uint64_t>(m_segmentBytes, m_inFlightHi / 16);
        if (m_inFlightHi > 4 * InFlightCap())
            m_inFlightHi = UINT64_MAX;
    }
    if (m_phase == EPhase::Start) {
        const double rate = DeliveryRate();
        if (rate >= 1.25 * m_fullRate) {
            m_fullRate = rate;
            m_roundsFlat = 0;
        } else if (++m_roundsFlat >= kFlatRounds) {
            EnterDrain(now);
        }
    }
    m_roundEnd = m_rate.Delivered();
    m_roundLost = 0;
    m_roundDelivered = 0;
    m_roundMaxInFlight = 0;
}

void CKcpPathSender::OnInputDone(std::uint32_t now, std::uint64_t inFlight)
{
    m_roundMaxInFlight = std::max(m_roundMaxInFlight, inFlight);
    NextCyclePhase(now, inFlight);
}

void CKcpPathSender::NextCyclePhase(std::uint32_t now, std::uint64_t inFlight)
{
    const std::uint32_t window = std::max(kRttWindowMs, 5 * m_minRtt);
    if (m_phase == EPhase::HoldBack) {
        if (!m_holdEmpty && inFlight <= InFlightCap()) {
            m_holdEmpty = true;
            m_holdEmptyAt = now;
            m_holdLowest = UINT32_MAX;
        }
        // Long enough for a segment sent into the empty path to come back.
        if (m_holdEmpty && m_holdLowest != UINT32_MAX &&
            KcpDiff(now, m_holdEmptyAt) >= static_cast<std::int32_t>(std::max(kHoldBackMs, m_holdLowest))) {
            // What the empty path showed is its delay now, lower or higher than before.
            m_minRtt = m_holdLowest;
            m_minRttAt = now;
            m_phase = m_holdFrom;
            m_cycleAt = now;
        }
        return;
    }
    if (m_minRtt != 0 && m_phase != EPhase::Start && KcpDiff(now, m_minRttAt) > static_cast<std::int32_t>(window)) {
        m_holdFrom = m_phase == EPhase::Drain ? EPhase::Cruise : m_phase;
        m_phase = EPhase::HoldBack;
        m_holdEmpty = false;
        return;
    }
    const std::uint64_t full = std::max<std::uint64_t>(Bdp(), static_cast<std::uint64_t>(kMinSegments) * m_segmentBytes);
    const std::uint32_t phase = std::max(kMinPhaseMs, MinRtt());
    if (m_phase == EPhase::Drain) {
        // Lost segments waiting for their copies count in flight too: a lossy path would
        // never drain to its round trip's worth, so the drain lasts a few round trips at most.
        if (inFlight <= full || KcpDiff(now, m_cycleAt) >= static_cast<std::int32_t>(4 * phase)) {
            m_phase = EPhase::Cruise;
            m_cycle = 2;
            m_cycleAt = now;
        }
        return;
    }
    if (m_phase != EPhase::Cruise)
        return;
    const bool elapsed = KcpDiff(now, m_cycleAt) >= static_cast<std::int32_t>(phase);
    bool next = elapsed;
    // The low phase drains what the high one queued: it lasts until the queue is gone, but
    // not past a few round trips (a queue that stays is not ours).
    if (kCruiseGains[m_cycle] < 1)
        next = inFlight <= full || KcpDiff(now, m_cycleAt) >= static_cast<std::int32_t>(4 * phase);
    if (next) {
        m_cycle = (m_cycle + 1) % kCruisePhases;
        m_cycleAt = now;
    }
}

} // namespace qvwire
