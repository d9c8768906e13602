#pragma once
// CKcpPathSender: when a KCP sender's data segments go, so that it puts into a path no more
// than the path delivers. It learns three things and learns them again when they change:
// - the delivery rate (CRateEstimator, per delivery: the highest of the last few seconds);
// - its own round trip: the lowest seen, as long as round trips near it keep coming (the
//   pacing cycle's low phase drains what we queued). When none came for a few seconds, it
//   holds back to a few segments for a moment to see the path empty: a queue that was ours
//   or another sender's drains then (both hold back when their lowest ages alike), and what
//   it sees while holding back is the path's own delay, higher than before when the line's
//   delay stepped up (a move to another cell);
// - losses at the queue's tail: a round trip that loses a tenth of what it carries, far more
//   than the line loses anyway, while a queue stands (none of its answers came near the
//   path's own round trip), bounds what may be in flight to less than it had; scattered
//   loss (a few per cent, or a lost datagram of acks) does not.
// Segments go paced at the rate, raised by the share the line loses anyway (a cycle slightly
// above, below, then at it, so a path that grows is found and a queue we made drains), never
// more in flight than the rate fills in twice the round trip plus a margin for jitter. A
// resent copy takes a send's place.
// A start paces at nearly three times the rate, which doubles what arrives each round trip,
// until the rate stops growing or the tail drops; what it keeps in flight is bounded alike.
//
// The resend timer's share: a segment's wait allows for the data ahead of it at the measured
// rate (a narrow line's first segments take seconds), and while the peer answers nothing only
// the oldest segment is resent, at most a second apart, so the first answer after a stop
// comes within about a second of the path passing again.
//
// KCP's millisecond clock wraps every 49.7 days: its readings are compared only by their
// signed difference, and the rate estimator, which keeps times for good, gets the clock widened
// to 64 bits from those differences. One thread, like the KCP object that owns it.
#include "common/kcp/RateEstimator.h"

#include <cstdint>
#include <deque>

namespace qvwire {

class CKcpPathSender {
public:
    // Segments in flight at least: on a line of 2 KiB/s one segment takes 0.66 s, so two keep
    // it busy and nothing waits behind more than about a second of it.
    static constexpr std::uint32_t kMinSegments = 2;
    // In flight before a rate is known (the handshake goes first of all, ahead of them).
    static constexpr std::uint32_t kFirstSegments = 4;
    // The slowest line the tunnel serves: until a rate is measured, resend timers allow for it.
    static constexpr double kAssumedRate = 2048;
    // Room in flight beyond twice the round trip, for a mobile line's jitter.
    static constexpr std::uint32_t kJitterMs = 250;
    // The lowest round trip stands this long without a round trip near it.
    static constexpr std::uint32_t kRttWindowMs = 4000;
    // Holding back to see it lasts this long once the path is empty (and a round trip).
    static constexpr std::uint32_t kHoldBackMs = 200;
    // Resend timers wait at least the longest round trip of this many answers, and of those
    // of the last kLongestMs (a wide path answers 64 times in a few milliseconds).
    static constexpr std::uint32_t kLongestOf = 64;
    static constexpr std::uint32_t kLongestMs = 1000;
    // Until a first round trip is seen, resend timers take it for this long.
    static constexpr std::uint32_t kFirstAnswerMs = 1000;
    // Until then, a segment unanswered this long has the peer asked for its window (and una).
    static constexpr std::uint32_t kFirstAskMs = 300;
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
    // The least a resend timer waits for a segment with `ahead` data bytes in flight before
    // and with it: the path's round trip and the time those bytes take at the rate, a quarter
    // more; and the longest of the last kLongestOf round trips (and of the last kLongestMs) and
    // an eighth more (a line whose delay jitters answers late, not never); before any round
    // trip, kFirstAnswerMs for it.
    std::uint32_t AnswerWait(std::uint64_t ahead) const;

    double DeliveryRate() const { return m_rate.MaxBytesPerSecond(); }
    // The path's own round trip (ms); 0 until one was seen (or on loopback).
    std::uint32_t MinRtt() const { return m_minRtt; }
    bool RoundTripSeen() const { return m_rttCount > 0; }
    // Data bytes that may be in flight.
    std::uint64_t InFlightCap() const;
    double PacingRate() const;

private:
    enum class EPhase { Start, Drain, Cruise, HoldBack };

    void Refill(std::uint32_t now);
    void EnterDrain(std::uint32_t now);
    void EndRound(std::uint32_t now);
    void OnRtt(std::uint32_t now, std::uint32_t rtt);
    void NextCyclePhase(std::uint32_t now, std::uint64_t inFlight);
    std::uint64_t Bdp() const;
    // The clock as the rate estimator keeps it: 64 bits, counted on across the wrap.
    std::uint64_t Widen(std::uint32_t now);

    CRateEstimator m_rate;
    bool m_wideStarted = false;
    std::uint32_t m_wideLast = 0;
    std::uint64_t m_wideNow = 0;
    std::uint32_t m_segmentBytes = 1326;

    struct TRtt {
        std::uint32_t at;  // the answer's number
        std::uint32_t ms;  // when it came
        std::uint32_t rtt;
    };
    std::deque<TRtt> m_maxRtts;       // falling round trips, rising numbers: the front is the longest
    std::uint32_t m_rttCount = 0;
    double m_meanRtt = 0;
    double m_rttSpread = 0;           // mean distance from m_meanRtt
    std::uint32_t m_minRtt = 0;       // 0: none seen yet
    std::uint32_t m_minRttAt = 0;     // when a round trip near it last came
    std::uint32_t m_lastAnswerAt = 0; // when the last round trip was read
    bool m_stopEnded = false;         // answers resumed after a stop ...
    std::uint32_t m_stopEndAt = 0;    // ... at this time
    std::uint32_t m_holdLowest = 0;   // lowest seen while holding back
    bool m_holdEmpty = false;         // the path emptied while holding back ...
    std::uint32_t m_holdEmptyAt = 0;  // ... at this time
    EPhase m_holdFrom = EPhase::Cruise;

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
    double m_usualLoss = 0;  // share of a round trip lost, averaged over round trips
    double m_lineLoss = 0;   // the same over round trips without a standing queue
    std::uint32_t m_roundMinRtt = UINT32_MAX;
    std::uint64_t m_inFlightHi = UINT64_MAX;  // bound learned from losses at the tail

    // Pace.
    bool m_paceStarted = false;
    std::uint32_t m_paceAt = 0;
    double m_budget = 0;  // bytes that may go now
};

} // namespace qvwire
