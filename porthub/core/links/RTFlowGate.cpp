#include "porthub/core/links/RTFlowGate.h"

#include <algorithm>
#include <chrono>

namespace qvporthub {

namespace {

std::atomic<std::uint64_t> g_stallLimitMs{CRTFlowGate::kDefaultStallMs};

// A queue's progress is timed on the real monotonic clock, not the injectable pacing clock:
// it measures the network, which a frozen test clock does not stop.
std::uint64_t StallClockMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

std::uint64_t CRTFlowGate::SetStallLimitMs(std::uint64_t ms)
{
    return g_stallLimitMs.exchange(ms);
}

std::uint64_t CRTFlowGate::StallLimitMs()
{
    return g_stallLimitMs.load();
}

TFlowMarks CRTFlowGate::Marks(double bytesPerSecond)
{
    if (bytesPerSecond < 0)
        return kLinkSendMarks;
    const double span = bytesPerSecond * static_cast<double>(kLinkQueueMs) / 1000.0;
    const std::size_t high = span >= static_cast<double>(kLinkSendMarks.high)
                                 ? kLinkSendMarks.high
                                 : std::max(kLinkSendFloor, static_cast<std::size_t>(span));
    return {high, high / 4};
}

bool CRTFlowGate::Update(std::size_t pending, bool linkUp, double bytesPerSecond)
{
    m_thread.Check("CRTFlowGate::Update");
    m_marks = Marks(bytesPerSecond);
    if (!m_bQueueHigh && pending > m_marks.high)
        m_bQueueHigh = true;
    else if (m_bQueueHigh && pending <= m_marks.low)
        m_bQueueHigh = false;
    const bool hold = m_bQueueHigh || !linkUp;
    if (hold != m_bHeld.load()) {
        m_bHeld = hold;
        if (m_handler)
            m_handler(hold);
    }
    return m_bQueueHigh;
}

void CRTFlowGate::RestartStallWatch()
{
    m_thread.Check("CRTFlowGate::RestartStallWatch");
    m_tmProgress = StallClockMs();
}

bool CRTFlowGate::Stalled(std::size_t pending, std::uint64_t progress, bool readerHolds)
{
    m_thread.Check("CRTFlowGate::Stalled");
    const std::uint64_t now = StallClockMs();
    // A reader that holds, ours (the server may well wait on us) or the far end's, is no
    // stall of the line.
    if (pending == 0 || progress != m_nLastProgress || readerHolds) {
        m_nLastProgress = progress;
        m_tmProgress = now;
        return false;
    }
    if (now - m_tmProgress < g_stallLimitMs.load())
        return false;
    m_tmProgress = now;
    return true;
}

} // namespace qvporthub
