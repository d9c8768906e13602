#pragma once
// CLoopProbe: how long this thread's event loop takes to handle a posted message, the
// measure of a window that stays responsive while its links are busy.
#include "common/sys/MsgTarget.h"

#include <chrono>

namespace qvpeers {

class CLoopProbe final : public qvsys::CMsgTarget {
public:
    // Milliseconds from the post to its handling, measured in the handler; -1 when it was not
    // handled within two seconds (stretched by the test time factor). What counts is the time
    // the program took: when the thread never waited on anything in between (no voluntary
    // context switch), only the processor time it used counts, not the time a loaded machine
    // kept it ready but off every core. A thread that slept, blocked or waited on a lock is
    // charged the whole time.
    long Measure();
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

private:
    struct TThreadTimes {
        std::chrono::steady_clock::time_point wall;
        std::chrono::nanoseconds cpu{0};
        long voluntarySwitches = 0;
    };
    static TThreadTimes Now();

    bool m_bHandled = false;
    TThreadTimes m_at;
    long m_lastWallMs = 0;
};

} // namespace qvpeers
