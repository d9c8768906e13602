/*
 * Decides from two separate silence clocks whether a channel's port must be asked for again,
 * restarting each clock that ran out.
 */
#include "porthub/channels/frame/RTHotlink.h"

#include "common/sys/Clock.h"
#include "porthub/core/model/Module.h"

namespace qvporthub {

bool HotlinkReopenDue(CModule& module, std::int64_t now)
{
    bool reopen = false;
    if (qvsys::SecondsSince(module.m_tmLastRenew, now) >= module.m_nTimeout) {
        reopen = true;
        module.m_tmLastRenew = now;
    }
    // Tested even when the first clock ran out, so one call can restart both and cause a single
    // reopen.
    if (qvsys::SecondsSince(module.m_tmLastReply, now) >= kGatewaySilence) {
        reopen = true;
        module.m_tmLastReply = now;
    }
    return reopen;
}

} // namespace qvporthub
