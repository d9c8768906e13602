#pragma once
// What the core needs of a channel's run window. The run windows themselves live with the
// channels; the model and the reply routers reach them only through this interface, so the
// core builds and tests without them.
#include <cstdint>
#include <string>

#include "common/sys/Guid.h"

namespace qvporthub {

class IChannelRunWnd {
public:
    virtual ~IChannelRunWnd() = default;

    // Stops the channel as the window's Stop button does.
    virtual void StopMapping() = 0;
    // Shows the window in its current size and place.
    virtual void ShowRunWnd() {}

    // A port reply for this channel. seq is the leading sequence number of the kinds that
    // take one (5 and 6); the core's routers pass 0. data may be null when length is 0.
    virtual void OnPortReply(std::uint16_t seq, const std::string& sn, const qvsys::TGuid& guid,
                             std::uint32_t subCmd, std::int32_t code, const std::string& text,
                             std::int32_t length, const std::uint8_t* data) = 0;
    // The platform's answer to a port-state report (kinds 0-4 and 7).
    virtual void OnGatewayText(std::int32_t /*code*/, const std::string& /*text*/) {}
    // A link-speed echo (kinds 0, 1 and 7).
    virtual void OnLatencyEcho(const std::string& /*sn*/, const qvsys::TGuid& /*guid*/,
                               std::uint32_t /*subCmd*/, std::uint32_t /*count*/) {}
};

} // namespace qvporthub
