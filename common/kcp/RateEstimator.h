#pragma once
// CRateEstimator: what a link carries per second, measured from what its peer confirmed.
// Two forms of the same figure, as the link can see it:
// - Sampled (a TCP socket's acknowledged bytes, read on the owner's tick): bytes confirmed
//   over a sliding window of busy time. Only time during which something waited to go
//   counts: a link that is idle says nothing about what it could carry, so the last figure
//   stands until it is busy again. A young figure (less than a window of busy time) is
//   spread over the whole window: a narrow path's buffers take a first burst at once, and
//   that burst is no rate. Once more was confirmed than such buffers take (kEarlyBytes), it
//   is what its busy time showed, so a fast link's start is not held back.
// - Per delivery (the tunnel, which sees each segment's send and its acknowledgement): each
//   acknowledgement gives the rate between the segment's send and its arrival, and the figure
//   is the highest of those over a window. A segment sent while the sender had nothing more
//   to send (short of data) gives a figure only when it beats the current one. A peer
//   acknowledges in batches (once per its own flush), and a line lets a short burst through
//   at once: a figure over a few milliseconds can read twice the path. So no figure is above
//   what was acknowledged over the last kAckSpanMs at least, from one batch to another (a
//   first figure, before acknowledgements span that long, is spread over it).
// The owner calls it on its own clock; one thread.
#include <cstdint>
#include <deque>

namespace qvwire {

class CRateEstimator {
public:
    // The window the rate is averaged over (of busy time).
    static constexpr std::uint64_t kWindowMs = 3000;
    // Less busy time than this gives no figure yet: a few milliseconds say little, unless
    // they confirmed more than kEarlyBytes.
    static constexpr std::uint64_t kMinBusyMs = 200;
    static constexpr std::uint64_t kEarlyBytes = 1u << 20;
    // Per delivery: a spell this long without a delivery does not age the figure.
    static constexpr std::uint64_t kStillMs = 1000;
    // Per delivery: no figure is above what was acknowledged over at least this long.
    static constexpr std::uint64_t kAckSpanMs = 50;

    // delivered: all bytes confirmed so far (never falls); backlog: something waits to go now.
    void Sample(std::uint64_t nowMs, std::uint64_t delivered, bool backlog);
    // Bytes per second; 0 until kMinBusyMs of busy time were seen or kEarlyBytes confirmed in
    // it (a new connection keeps the last figure until then).
    double BytesPerSecond() const { return m_rate; }
    // A new connection: its counts start again, the figure measured so far stays as a first
    // guess (the path is likely the same).
    void Restart();

    // What a sender notes with each segment it puts out.
    struct TStamp {
        std::uint64_t delivered = 0;   // bytes confirmed when it went
        std::uint64_t deliveredMs = 0; // when the last of those was confirmed
        std::uint64_t firstSentMs = 0; // when the newest confirmed segment then had gone
        std::uint64_t sentMs = 0;
        bool shortOfData = false;
    };
    TStamp Stamp(std::uint64_t nowMs, bool shortOfData);
    // A segment of `bytes` sent with `stamp` was confirmed (stamp null: its send is not known,
    // it is only counted). windowMs: how long a high figure stands (a few round trips).
    void OnDelivered(std::uint64_t nowMs, std::uint64_t bytes, const TStamp* stamp, std::uint64_t windowMs);
    // The per-delivery figure, bytes per second; 0 before the first delivery.
    double MaxBytesPerSecond() const { return m_peaks.empty() ? 0 : m_peaks.front().rate; }
    std::uint64_t Delivered() const { return m_delivered; }

private:
    struct TSpan {
        std::uint64_t ms;
        std::uint64_t bytes;
    };
    std::deque<TSpan> m_spans;  // busy intervals, oldest first, together at most kWindowMs
    std::uint64_t m_busyMs = 0;
    std::uint64_t m_bytes = 0;
    double m_rate = 0;
    bool m_bStarted = false;
    bool m_bBacklog = false;  // something waited at the last sample
    std::uint64_t m_lastMs = 0;
    std::uint64_t m_lastDelivered = 0;

    // Per delivery.
    struct TPeak {
        std::uint64_t ms;
        double rate;
    };
    std::deque<TPeak> m_peaks;  // falling rates, rising times: the front is the window's highest
    struct TAckPoint {
        std::uint64_t ms;
        std::uint64_t delivered;  // confirmed by then
    };
    // The front is the newest at least kAckSpanMs old (or the first of all, when none is).
    std::deque<TAckPoint> m_ackPoints;
    bool m_bDelivering = false;
    std::uint64_t m_delivered = 0;
    std::uint64_t m_deliveredMs = 0;
    std::uint64_t m_firstSentMs = 0;
};

} // namespace qvwire
