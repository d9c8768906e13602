#pragma once
// CKcpPathWindow: how many segments a sender keeps in flight so that it puts into a path no
// more than the path delivers. It reads the round trips the acknowledgements show: the lowest
// seen lately is the path's own delay, anything above it is a queue in front of a narrow line.
// Until a queue first shows, the window triples each round trip (up to the KCP windows, so a
// path that carries the whole window sees no difference); after that, below the target it
// grows by at most a segment a round trip (doubling again would overrun a narrow line's queue
// within a few round trips, and the keep-alive with it); past the target it shrinks, at
// most once a round trip, in proportion to how far past, never below kMinSegments nor below
// what the measured delivery rate fills in the path's round trip and the target: a fast path
// whose round trips swell for a moment (a busy machine) keeps its window. Loss does not
// shrink it: a path that drops at random keeps its rate, and a narrow path's own queue stays
// short, so it seldom overflows.
//
// It also measures the delivery rate: bytes acknowledged per period (half a second, or as
// soon as it holds enough segments), smoothed, counted only
// for periods in which data waited behind the window (or that beat the estimate), so an idle
// sender does not read as a slow path. What waits in front of the sender can then be bounded
// by time at that rate.
//
// Plain arithmetic on KCP's millisecond clock; one thread, like the KCP object that owns it.
#include <cstdint>

namespace qvwire {

class CKcpPathWindow {
public:
    // The queue's delay the window aims at: enough for a mobile line's jitter, far below
    // anything a keep-alive must wait for.
    static constexpr std::uint32_t kTargetMs = 200;
    // A line of 2 KiB/s takes 0.66 s per segment: a few in flight keep it busy.
    static constexpr double kMinSegments = 4;
    static constexpr double kFirstSegments = 4;
    // The lowest round trip is kept over two periods of this length.
    static constexpr std::uint32_t kBasePeriodMs = 60000;
    static constexpr std::uint32_t kRatePeriodMs = 500;
    // A period ends early once it holds this many segments over at least this long.
    static constexpr std::uint32_t kRateSampleSegments = 16;
    static constexpr std::uint32_t kRateSampleMinMs = 10;

    explicit CKcpPathWindow(double firstSegments = kFirstSegments) : m_window(firstSegments) {}

    // One round-trip sample (ms).
    void OnRtt(std::uint32_t now, std::uint32_t rttMs);
    // An input acknowledged `segments` segments of `bytes` data bytes; its lowest round trip
    // was rttMs (a negative value: none measured). busy: data still waits behind the window.
    void OnAcked(std::uint32_t now, std::uint32_t segments, std::uint32_t bytes, std::int64_t rttMs, bool busy);

    // Segments the sender may have in flight.
    std::uint32_t Window() const;
    // Never more than this (the KCP windows): growth beyond them would only have to be undone.
    void SetCeiling(std::uint32_t segments) { m_ceiling = segments < kMinSegments ? kMinSegments : segments; }
    // Data bytes of a full segment (the rate floor counts in them).
    void SetSegmentBytes(std::uint32_t bytes) { m_segmentBytes = bytes > 0 ? bytes : 1; }
    // Data bytes per second the path delivered (smoothed); 0 until a period was measured.
    std::uint32_t DeliveryRate() const { return m_rate; }
    // The path's own round trip as last seen (ms), and the queue's delay above it.
    std::uint32_t BaseRtt() const;
    std::uint32_t QueueDelay() const { return m_queueDelay; }

private:
    void Grow(std::uint32_t segments, std::uint32_t queueDelay);
    void Shrink(std::uint32_t now, std::uint32_t queueDelay, std::uint32_t rtt);
    void MeasureRate(std::uint32_t now, std::uint32_t bytes, bool busy);
    // What the delivery rate fills in the path's round trip plus the target (segments).
    double RateFloor() const;

    double m_window;
    bool m_bSlowStart = true;  // no queue seen yet
    double m_ceiling = 1024;
    std::uint32_t m_segmentBytes = 1326;
    // Lowest round trip in the current and the previous period.
    bool m_baseSeen = false;
    std::uint32_t m_baseNow = 0;
    std::uint32_t m_basePrev = 0;
    std::uint32_t m_basePeriodStart = 0;
    std::uint32_t m_queueDelay = 0;
    bool m_shrunk = false;
    std::uint32_t m_shrunkAt = 0;
    // Delivery rate.
    bool m_periodOpen = false;
    std::uint32_t m_periodStart = 0;
    std::uint64_t m_periodBytes = 0;
    bool m_periodBusy = true;
    std::uint32_t m_rate = 0;
};

} // namespace qvwire
