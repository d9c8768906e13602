#pragma once
// Routing of port replies to the run window of the channel they name, shared by the
// platform session and the RT link:
//   block sub-commands (0-3 ... 70-73)  kind of the block + GUID -> OnPortReply
//   100 (PnP link)                      kinds 5 and 6 + GUID     -> OnPortReply (both)
//   101 (port state, platform only)     SN + GUID, kinds 0-4, 7  -> OnGatewayText
//   102 (link echo, RT only)            8 data bytes: count, kind (0, 1, 7) -> OnLatencyEcho
// Anything else, an unknown channel or one without a run window: dropped.
#include "porthub/core/links/PortOpReply.h"

#include <cstdint>
#include <string>

namespace qvporthub {

class CModuleMgr;

class PortOpRouter {
public:
    enum class Link { Platform, RT };

    // Returns how many run windows were called.
    static int Route(const CModuleMgr* mgr, Link link, const std::string& sn,
                     const qvsys::TGuid& guid, std::int32_t subCommand, std::int32_t code,
                     const std::string& text, std::int32_t length, const std::uint8_t* data);
    static int Route(const CModuleMgr* mgr, Link link, const TPortReply& reply);
};

} // namespace qvporthub
