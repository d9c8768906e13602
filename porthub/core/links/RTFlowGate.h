#pragma once
// CRTFlowGate: back-pressure between one RT link's transport and its channel's local side.
// Above the high-water mark of queued bytes the channel is told to hold its local side, and
// to let it go again at the low one; the marks are a few seconds of what the link carries
// where its transport measures that (Marks), so what waits in front of a slow link is
// bounded by time, not by bytes alone; a link that cannot carry port data holds it too, so
// what a local program sends waits in its own socket instead of being read and lost. The
// stall watch says when a queue has not moved for the stall limit: the link is then lost
// rather than kept open with data going nowhere. Link's thread only (IsHeld from any).
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/FlowMarks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qvporthub {

class CRTFlowGate {
public:
    // The marks of a transport that measures nothing; the highest of any.
    static constexpr std::size_t kHighWater = kLinkSendMarks.high;
    static constexpr std::size_t kLowWater = kLinkSendMarks.low;
    static constexpr std::uint64_t kDefaultStallMs = kStallMs;
    // A transport's rate when it measures none.
    static constexpr double kRateUnknown = -1;

    // The marks for a link carrying bytesPerSecond (0: measured, nothing yet; kRateUnknown:
    // not measured).
    static TFlowMarks Marks(double bytesPerSecond);

    // hold(true) above the high-water mark or while the link cannot carry port data,
    // hold(false) below the low one with the link up.
    using FlowHandler = std::function<void(bool hold)>;
    void SetHandler(FlowHandler handler) { m_handler = std::move(handler); }

    // Takes the transport's queue and whether the link carries; the handler hears a change.
    // True while the queue stands above the low-water mark after passing the high one (a
    // transport draining on its own thread should say when it falls below).
    bool Update(std::size_t pending, bool linkUp, double bytesPerSecond = kRateUnknown);
    // The low mark of the last Update.
    std::size_t LowWater() const { return m_marks.low; }
    bool IsHeld() const { return m_bHeld.load(); }

    // Stall watch: true once the queue has stood still, neither empty nor waiting on a
    // reader, for the stall limit (the watch then starts again). pending: everything of ours
    // that has not reached the peer, the kernel's share included; progress: any count that
    // moves when the line moves (bytes the peer confirmed, bytes we wrote); readerHolds: our
    // own reading is held, or the far end answers while it holds its window.
    bool Stalled(std::size_t pending, std::uint64_t progress, bool readerHolds);
    void RestartStallWatch();
    // How long a queue may stand still before the link counts as lost (tests shorten it).
    static std::uint64_t SetStallLimitMs(std::uint64_t ms);
    static std::uint64_t StallLimitMs();

private:
    qvsys::CThreadOwner m_thread;  // the link's thread
    FlowHandler m_handler;
    std::atomic<bool> m_bHeld{false};
    bool m_bQueueHigh = false;
    TFlowMarks m_marks = kLinkSendMarks;
    std::uint64_t m_nLastProgress = 0;  // transport progress at the last stall check
    std::uint64_t m_tmProgress = 0;     // tick of the last progress (ms)
};

} // namespace qvporthub
