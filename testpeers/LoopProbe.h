#pragma once
// CLoopProbe: how long this thread's event loop takes to handle a posted message, the
// measure of a window that stays responsive while its links are busy.
#include "common/sys/MsgTarget.h"

#include <chrono>

namespace qvpeers {

class CLoopProbe final : public qvsys::CMsgTarget {
public:
    // Milliseconds from the post to its handling, measured in the handler; -1 when it was not
    // handled within two seconds (stretched by the test time factor).
    long Measure();
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

private:
    bool m_bHandled = false;
    std::chrono::steady_clock::time_point m_at;
};

// Resident memory of this process in KiB (0 when unknown).
long ResidentKiB();

} // namespace qvpeers
