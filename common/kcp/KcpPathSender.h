#pragma once
// CKcpPathSender: when a KCP sender's data segments go, so that it puts into a path no more
// than the path delivers. It learns three things and learns them again when they change:
// - the delivery rate (CRateEstimator, per delivery: the highest of a few round trips);
// - its own round trip: the lowest of the last few seconds. A delay that stands that long
//   is the path's own (a move to another cell), not a queue; a queue of our own drains in
//   the pacing cycle's low phase, which comes several times in that span;
// - losses at the queue's tail: a round trip that loses a tenth of what it carries bounds
//   what may be in flight to less than it had; scattered loss (a few per cent) does not.
// Segments go paced at the rate (a cycle slightly above, below, then at it, so a path that
// grows is found and a queue we made drains), never more in flight than the rate fills in
// twice the round trip plus a margin for jitter. A resent copy takes a send's place.
// A start triples the pace each round trip until the rate stops growing or the tail drops.
//
// The resend timer's share: a segment's wait allows for the data ahead of it at the measured
// rate (a narrow line's first segments take seconds), and while the peer answers nothing only
// the oldest segment is resent, at most a second apart, so the first answer after a stop
// comes within about a second of the path passing again.
//
// Plain arithmetic on KCP's millisecond clock; one thread, like the KCP object that owns it.
#include "common/kcp/RateEstimator.h"

#include <cstdint>
#include <deque>

namespace qvwire {

class CKcpPathSender {
public:
    // Segments in flight at least, and at first (before any rate is known).
    static constexpr std::uint32_t kMinSegments = 4;
    // The slowest line the tunnel serves: until a rate is measured, resend timers allow for it.
    static constexpr double kAssumedRate = 2048;
    // Room in flight beyond twice the round trip, for a mobile line's jitter.
    static constexpr std::uint32_t kJitterMs = 250;
    // The lowest round trip is kept this long at least.
    static constexpr std::uint32_t kRttWindowMs = 3000;
    // While nothing is answered, the oldest segment is resent at least this often.
    static constexpr std::uint32_t kSilentResendMs = 1000;

    void SetSegmentBytes(std::uint32_t bytes) { m_segmentBytes = bytes > 0 ? bytes : 1; }

    // A data segment of `bytes` goes out now; inFlight: data bytes already out (not counting
    // it); shortOfData: nothing waits behind it.
    CRateEstimator::TStamp OnSend(std::uint32_t now, std::uint32_t bytes, std::uint64_t inFlight, bool shortOfData);
    // The same segment resent (a copy): it takes a send's place in the pace, and counts as
    // lost in its round trip.
    CRateEstimator::TStamp OnResend(std::uint32_t now, std::uint32_t bytes);
    // A segment sent with `stamp` was acknowledged; rttMs < 0: no round trip read from it.
    // ofStamp: the answer is to the copy the stamp was taken for.
    void OnAcked(std::uint32_t now, std::uint32_t bytes, const CRateEstimator::TStamp& stamp, std::int64_t rttMs,
                 bool ofStamp);
    // After an input: what is still in flight.
    void OnInputDone(std::uint32_t now, std::uint64_t inFlight);

    // May another segment go now, with inFlight data bytes out?
    bool MaySend(std::uint32_t now, std::uint64_t inFlight);
    // May a copy go now (the pace only)?
    bool MayResend(std::uint32_t now);
    // Milliseconds until the pace lets the next segment go (0: now).
    std::uint32_t PaceWait(std::uint32_t now) const;
    // Milliseconds `bytes` take at the measured rate (or the slowest line's, before one is known).
    std::uint32_t TimeAtRate(std::uint64_t bytes) const;

    double DeliveryRate() const { return m_rate.MaxBytesPerSecond(); }
    // The path's own round trip (ms); 0 until one was seen.
    std::uint32_t MinRtt() const { return m_rtts.empty() ? 0 : m_rtts.front().rtt; }
    // Data bytes that may be in flight.
    std::uint64_t InFlightCap() const;
    double PacingRate() const;

private:
    enum class EPhase { Start, Drain, Cruise };

    void Refill(std::uint32_t now);
    void EndRound(std::uint32_t now, std::uint64_t inFlight);
    void NextCyclePhase(std::uint32_t now, std::uint64_t inFlight);
    std::uint64_t Bdp() const;

    CRateEstimator m_rate;
    std::uint32_t m_segmentBytes = 1326;

    struct TRtt {
        std::uint32_t at;
        std::uint32_t rtt;
    };
    std::deque<TRtt> m_rtts;  // rising round trips, rising times: the front is the lowest

    EPhase m_phase = EPhase::Start;
    double m_fullRate = 0;      // the rate the start last grew to
    int m_roundsFlat = 0;       // rounds the start has not grown by a quarter
    int m_cycle = 0;            // position in the cruise's pace cycle
    std::uint32_t m_cycleAt = 0;

    // Rounds: one ends when a segment sent after it began is acknowledged.
    std::uint64_t m_roundEnd = 0;  // delivered count that ends the round
    std::uint64_t m_roundLost = 0;
    std::uint64_t m_roundDelivered = 0;
    std::uint64_t m_roundMaxInFlight = 0;
    std::uint64_t m_inFlightHi = UINT64_MAX;  // bound learned from losses at the tail

    // Pace.
    bool m_paceStarted = false;
    std::uint32_t m_paceAt = 0;
    double m_budget = 0;  // bytes that may go now
};

} // namespace qvwire
