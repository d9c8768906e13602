/*
 * Keeps hand-moved wall and tick counters in milliseconds, advancing both by the same amount.
 */
#include "common/sys/FakeClock.h"

namespace qvsys {

CFakeClock::CFakeClock(std::int64_t startSeconds) : m_wallMs(startSeconds * 1000) {}

void CFakeClock::Advance(std::uint64_t ms)
{
    m_wallMs.fetch_add(static_cast<std::int64_t>(ms));
    m_tickMs.fetch_add(ms);
}

} // namespace qvsys
