#pragma once
// CPPRunClock: the counts the remote-programming run window keeps on its second timers: the
// time a run may still last when a number of minutes was set for it, and the attempts of an
// unattended start waiting for the gateway's information and a server. UI thread.
#include "common/sys/ThreadOwner.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvporthub {

class CPPRunClock {
public:
    static constexpr int kAutostartAttempts = 10;

    // A run's start with the minutes entered (no number, 0 or less: no limit); true when
    // the run is limited.
    bool Begin(const std::string& minutes);
    // One second of a limited run: what remains as "mm:ss" ("00:00" once over); nothing
    // when the run has no limit.
    std::optional<std::string> Tick();
    bool IsOver() const { return m_nLimit > 0 && m_nRemain <= 0; }
    std::int32_t Remaining() const { return m_nRemain; }
    // One attempt of the unattended start: true when the timer ends, because the start can
    // go (ready) or the attempts ran out (they count again from 0 then).
    bool AutostartEnds(bool ready);

private:
    std::int32_t m_nLimit = 0;
    std::int32_t m_nRemain = 0;
    int m_nAutostartAttempts = 0;
    qvsys::CThreadOwner m_uiThread;
};

} // namespace qvporthub
