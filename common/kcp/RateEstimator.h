#pragma once
// CRateEstimator: what a link carries per second, measured from what its peer confirmed
// (a TCP socket's acknowledged bytes, a tunnel's acknowledged segments) over a sliding window.
// Only time during which something waited to go counts: a link that is idle says nothing about
// what it could carry, so the last figure stands until it is busy again. Until a whole window
// of busy time was seen, what was confirmed is spread over the whole window: a path's buffers
// take a first burst at once, and that burst must not pass for the path's rate. The owner
// samples it on its own clock (the timer's tick and its send-ready notices); one thread.
#include <cstdint>
#include <deque>

namespace qvwire {

class CRateEstimator {
public:
    // The window the rate is averaged over (of busy time).
    static constexpr std::uint64_t kWindowMs = 3000;
    // Less busy time than this gives no figure yet: a few milliseconds say little.
    static constexpr std::uint64_t kMinBusyMs = 200;

    // delivered: all bytes confirmed so far (never falls); backlog: something waits to go now.
    void Sample(std::uint64_t nowMs, std::uint64_t delivered, bool backlog);
    // Bytes per second; 0 until kMinBusyMs of busy time were seen (a new connection keeps the
    // last figure until then).
    double BytesPerSecond() const { return m_rate; }
    // A new connection: its counts start again, the figure measured so far stays as a first
    // guess (the path is likely the same).
    void Restart();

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
};

} // namespace qvwire
