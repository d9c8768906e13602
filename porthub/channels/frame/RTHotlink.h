#pragma once
// The hot link (虚拟链路异常自动重建): a running channel asks its gateway to open the port
// again once its local side has been quiet for the channel's timeout, or the gateway silent
// for kGatewaySilence seconds. Local data and replies stamp the module's times.
#include <cstdint>

namespace qvporthub {

class CModule;

inline constexpr std::int64_t kGatewaySilence = 60;

// True when either time passed; each stamp that passed is renewed, so that reason comes
// again a whole period later.
bool HotlinkReopenDue(CModule& module, std::int64_t now);

} // namespace qvporthub
