#pragma once
// Reply data of the platform's device administration kinds, as the fake platform sends
// them: device information (6400), online statistics (6004), the blacklist (6101), client
// sessions (3003), test boxes (3004) and the event-distribution reload (5003). Each
// builder writes exactly the entries given; `count` overrides the written count, so a test
// can claim more entries than follow.
#include "common/wire/KMsg.h"
#include "testpeers/FakePlatform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvpeers {

// The platform's firmware version in the demo's logon reply and fleet replies; the demo
// gateways run an older one, so they are due for an upgrade.
inline constexpr const char* kDemoPlatformFw = "1.3.0.22";

struct FakeDeviceInfo {
    std::string sn;
    std::int32_t absent = 0;          // not 0: nothing follows the mark
    std::string firmware, imei, ccid, links;
    std::uint32_t packed = 0;         // bits 0-5 OSK, 6 online, 8-25 points, 26-31 CSQ
};
std::string DeviceInfoReplyData(const std::string& platformFw, const std::vector<FakeDeviceInfo>& entries,
                                std::optional<std::int32_t> count = std::nullopt);

struct FakeOnlineStat {
    std::string sn;
    std::uint8_t absent = 0;
    std::int32_t start = 0;
    std::uint16_t online = 0, offline = 0;
};
std::string OnlineStatsReplyData(const std::vector<FakeOnlineStat>& entries,
                                 std::optional<std::int32_t> count = std::nullopt);

struct FakeBlackBox {
    std::string sn, name, desc;
    std::int32_t time = 0;
};
std::string BlacklistReplyData(const std::vector<FakeBlackBox>& entries,
                               std::optional<std::int32_t> count = std::nullopt);

struct FakeSession {
    std::string address;
    std::int32_t port = 0;
    std::string group, account;
    std::int32_t created = 0, active = 0, removed = 0;
    std::uint32_t rx = 0, tx = 0;
};
std::string SessionListReplyData(const std::vector<FakeSession>& online,
                                 const std::vector<FakeSession>& removed);

struct FakeTestBox {
    std::string sn;
    std::int32_t time = 0;
    std::uint32_t counter = 0;
    std::int32_t status = 0;
    float temperature = 0;
};
// withTemperature: the reply's param is then non-zero and each box carries 4 more bytes.
std::string TestBoxListReplyData(const std::vector<FakeTestBox>& boxes, bool withTemperature);

std::string ReloadReplyData(std::uint16_t version, std::int32_t code, const std::string& info,
                            std::int64_t time);

// A gateway's resource list (50020): a word the console does not read, the target device
// type, the kernel version, then the modules (kind, name, version).
struct FakeModuleVer {
    std::int32_t kind = 0;
    std::string name, version;
};
std::string VerListReplyData(std::int32_t type, const std::string& version,
                             const std::vector<FakeModuleVer>& modules,
                             std::optional<std::int32_t> count = std::nullopt);

// The upgrade states of gateways (reply to 6302 and 6303): the platform's firmware version,
// then per gateway its SN, an error code and, for code 0, the state record with the packed
// word (bits 16-31 allow flag, 0-15 task state).
struct FakeAutoUpgradeState {
    std::string sn;
    std::int32_t error = 0;
    std::string firmware;
    std::uint32_t word = 0;
    std::string file;
    std::int32_t done = 0, total = 0;
    std::string info, errorText;
    std::int32_t push = 0, reply = 0;
};
std::string AutoUpgradeStateReplyData(const std::string& platformFw, const std::vector<FakeAutoUpgradeState>& entries,
                                      std::optional<std::int32_t> count = std::nullopt);

// The firmware versions of gateways (reply to 6305): per gateway SN, error code and, for
// code 0, the version.
struct FakeFirmwareVersion {
    std::string sn;
    std::int32_t error = 0;
    std::string firmware;
};
std::string AutoUpgradeListReplyData(const std::string& platformFw, const std::vector<FakeFirmwareVersion>& entries,
                                     std::optional<std::int32_t> count = std::nullopt);

// One gateway's upgrade state (reply to 6300 and 6301): the platform's firmware version,
// the state record of a 6302 entry (its word holding the plain task state; SN and error
// code are not sent), then two texts the console does not read.
std::string AutoUpgradeReplyData(const std::string& platformFw, const FakeAutoUpgradeState& state);

// The driver versions of gateways (reply to 6304): the driver kind, a text, then per
// gateway its SN, a state byte (0 found, 1 no such gateway, 2 no such driver) and, for
// state 0, the version.
struct FakeDriverVersion {
    std::string sn;
    std::uint8_t state = 0;
    std::string version;
};
std::string PatchRefreshReplyData(std::int32_t kind, const std::vector<FakeDriverVersion>& entries,
                                  std::optional<std::int32_t> count = std::nullopt);

// Bodies of the two answers to a download order: the platform's (command 300: SN, a word,
// the result, a word, a text) and the gateway's (command 301: SN, the gateway's JSON).
std::vector<std::uint8_t> PatchTaskReplyBody(const std::string& sn, std::int32_t result, const std::string& text);
std::vector<std::uint8_t> PatchGatewayReplyBody(const std::string& sn, const std::string& json);

// A KMsg script for the demo run: answers 3003, 3004, 5003, 6004, 6101, 6302, 6303, 6305
// and 6400 from the SNs of the request (the demo gateways for 3004); anything else goes on to `next` (when
// given), else the kind table. The audit trail (6001/6002) keeps what is written, each record
// stamped with the time it arrived.
CFakePlatform::KMsgScript FleetDemoScript(CFakePlatform::KMsgScript next);

} // namespace qvpeers
