#pragma once
// The gateways a fake platform serves, and the reply bodies built from them: the device
// list (RM_CMD_BOX_LIST), the device status (RM_CMD_BOX_STATUS) and one description
// (RM_CMD_BOX_DESC_GET). Texts hold GBK bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace qvpeers {

struct FakeGateway {
    std::string sn;
    std::int32_t uid = 0;
    std::int32_t pver = 0;       // description version offered in the device list
    std::string name, desc, bcode, mount, coor, info1, info2;
    std::uint32_t state = 0;     // state word (bit 0: online)
    std::uint32_t address = 0;   // IPv4 address as the int32 of the status reply
    std::string cfgJson;         // settings JSON of the device list entry
    std::string descJson;        // description JSON answered to RM_CMD_BOX_DESC_GET
};

// Body of the device list reply: ver, count, then per gateway SN, uid, pver, 0, name,
// desc, bcode, mount, coor, info1, info2, "0;state;address", cfg.
std::vector<std::uint8_t> BuildBoxListBody(std::int32_t version,
                                           const std::vector<FakeGateway>& gateways);
// Body of the second generation's device list: 0, count, then per gateway SN, name, desc,
// 0, state, two empty texts.
std::vector<std::uint8_t> BuildBoxListV2Body(const std::vector<FakeGateway>& gateways);
// Body of the status reply: result 0, count, per gateway uid, 0, state, 0, 0, address.
std::vector<std::uint8_t> BuildBoxStatusBody(const std::vector<FakeGateway>& gateways);
// Body of a description reply: SN, result (0 when known), then version and JSON when known.
std::vector<std::uint8_t> BuildBoxDescBody(const std::string& sn, const FakeGateway* gateway);
// Body of a real-time registration reply: the command echo, SN, result 1 (known) or 0, and
// "OK" or "unknown".
std::vector<std::uint8_t> BuildRegisterBoxBody(std::int32_t flag, const std::string& sn, bool known);
// A packed platform body: uint32 unpacked length, then the compress() stream of the body.
std::vector<std::uint8_t> PackPlatformBody(const std::vector<std::uint8_t>& body);

// A few simulated gateways with Chinese names, some online, some not, each with points
// in its settings JSON: the default script of the fake and of the demo run.
std::vector<FakeGateway> DemoGateways();

} // namespace qvpeers
