#pragma once
// CAcceptShortage: what a listener keeps of a spell in which its accepts fail for want of
// descriptors or memory (IsResourceShortage), so that the spell is logged once when it starts
// and once, with the number of failed accepts, when a connection is accepted again, however
// long it lasts. The pause between tries is the listener's (kShortagePauseMs).
#include "common/sys/SockError.h"

#include <cstdint>
#include <utility>

namespace qvsys {

class CAcceptShortage {
public:
    // An accept that failed for want of descriptors or memory: true when it starts a spell.
    bool Failed() { return m_nFailures++ == 0; }
    // An accept that went through: the failures of the spell it ends (0: there was none).
    std::uint64_t Accepted() { return std::exchange(m_nFailures, 0); }
    bool InSpell() const { return m_nFailures > 0; }

private:
    std::uint64_t m_nFailures = 0;
};

} // namespace qvsys
