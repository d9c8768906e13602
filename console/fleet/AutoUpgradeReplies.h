#pragma once
// The request bodies and reply records of the firmware auto-upgrade windows, without
// widgets. Counts come from the platform: the readers take the entries wholly present and
// stop at the first read failure.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/wire/KMsg.h"

namespace qvconsole {

class CXBox;

// Largest bodies the batch window sends: the version list request and the state refresh
// (6305, 6302) and the allow/forbid order for all rows (6303).
inline constexpr std::size_t kAutoUpgradeBigBody = 2097152;
inline constexpr std::size_t kAutoUpgradeSetAllBody = 1048576;

// Data of 6305: four zero words, two empty texts, the count and the SNs. Empty when it
// would pass `limit` bytes (a body is never sent cut).
std::string AutoUpgradeListRequest(const std::vector<std::string>& sns, std::size_t limit = kAutoUpgradeBigBody);
// Data of 6302 and 6303: the count and the SNs; empty past `limit` as above.
std::string AutoUpgradeSnList(const std::vector<std::string>& sns, std::size_t limit);

// The packed word of a state record: bits 16-31 the allow flag, bits 0-15 the task state
// as a signed 16-bit value.
struct TAutoUpgradeWord {
    std::int32_t allow = 0;
    std::int32_t state = 0;
};
TAutoUpgradeWord UnpackAutoUpgradeWord(std::int32_t word);

// One gateway of a 6302/6303 reply; the record fields are set only when error is 0.
struct TAutoUpgradeEntry {
    std::string sn;
    std::int32_t error = 0;
    std::string fw;
    TAutoUpgradeWord word;
    std::string file;
    std::int32_t done = 0;
    std::int32_t total = 0;
    std::string info;
    std::string errorText;
    std::int64_t push = 0;
    std::int64_t reply = 0;
};

struct TAutoUpgradeStateReply {
    bool hasServerFw = false; // the platform's version could be read
    std::string serverFw;
    std::vector<TAutoUpgradeEntry> entries;
};
TAutoUpgradeStateReply ReadAutoUpgradeStateReply(const qvwire::TKMsg& msg);
// The same reply entry by entry, without a list: visit gets each whole entry in order (one
// object, reused). False, and no entry, when not even the platform's version is there.
bool ReadAutoUpgradeStateReply(const qvwire::TKMsg& msg, std::string& serverFw,
                               const std::function<void(const TAutoUpgradeEntry&)>& visit);

// One gateway of a 6305 reply; fw only when error is 0.
struct TAutoUpgradeListEntry {
    std::string sn;
    std::int32_t error = 0;
    std::string fw;
};
struct TAutoUpgradeListReply {
    bool hasServerFw = false;
    std::string serverFw;
    std::vector<TAutoUpgradeListEntry> entries;
};
TAutoUpgradeListReply ReadAutoUpgradeListReply(const qvwire::TKMsg& msg);

// Stores a state record into the gateway (versions, allow flag, task state and times).
void StoreAutoUpgradeEntry(const TAutoUpgradeEntry& e, CXBox& box);

// Progress of a running task in percent (0 when the total is 0).
double AutoUpgradeProgress(const CXBox& box);
// The batch list's state column; the second form writes it over `out`, keeping its buffer.
std::string AutoUpgradeStateText(const CXBox& box);
void AutoUpgradeStateText(const CXBox& box, std::string& out);

// FirmwareVersionCsv of the batch list's rows (columns 1, 5, 2 and 3 as shown).
std::string FirmwareVersionCsv(const std::vector<std::vector<std::string>>& rows);

} // namespace qvconsole
