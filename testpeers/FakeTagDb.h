#pragma once
// A gateway's field tags as the fake platform serves them: the tag database (KMsg 50060),
// the tag values (KMsg 50061), and a KMsg script that answers both for the demo gateways.
#include "testpeers/FakePlatform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvpeers {

struct FakeTag {
    std::int32_t type = 1;        // tag type (1 analog, 2 digital, 4 accumulator...)
    std::string name, desc;       // GBK
    std::int32_t number = 0;      // unique within the gateway
    std::int32_t valueKind = 2;   // 1 integer, 2 real
    std::int32_t access = 1;      // 1 read, 3 read and write
    double value = 0;
};

// One channel "C1" with one device "D1" holding the tags, below the root "db".
std::vector<std::uint8_t> BuildTagLibraryBody(std::uint32_t version, const std::vector<FakeTag>& tags);
// The values of every tag, stamped with `time` (seconds since 1970), quality 0.
std::vector<std::uint8_t> BuildTagValuesBody(std::uint32_t version, const std::vector<FakeTag>& tags,
                                             std::int32_t time);

// The tags of a demo gateway (DemoGateways()), empty for another SN.
std::vector<FakeTag> DemoTags(const std::string& sn);
// The same tags with their values at time t (seconds since 1970): measured values swing
// through the hour, the energy count grows through the day, switches change now and then.
std::vector<FakeTag> DemoTagsAt(const std::string& sn, std::int64_t t);
// Answers 50060 and 50061 for the demo gateways; other messages fall back to the kind table.
CFakePlatform::KMsgScript DemoTagScript();

} // namespace qvpeers
