#pragma once
// The demo answers of a device window's tool pages: edge applications and their console,
// channel monitor, field forwarding, parameter sets, the console page and the access
// statistics, with values that move with the clock.
#include "common/wire/KMsg.h"
#include "testpeers/FakeToolReplies.h"

#include <cstdint>
#include <optional>

namespace qvpeers {

// The demo's reply to one tool-page request at time t (seconds since 1970); nullopt for
// any other kind.
std::optional<qvwire::TKMsg> DemoToolPageReply(const qvwire::TKMsg& request, std::int64_t t);

} // namespace qvpeers
