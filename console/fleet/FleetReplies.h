#pragma once
// The request bodies and reply records of the device administration windows, without
// widgets. A count larger than the data yields no entry that starts after its end. The
// device information and blacklist readers keep the entry the data ends in, once its SN
// was read, with its missing fields empty or 0; the others keep only whole entries.
#include <cstdint>
#include <string>
#include <vector>

#include "common/wire/KMsg.h"

namespace qvconsole {

class CXBox;
class CXDb;

// --- device information (6400) -----------------------------------------------------------
// Request data: four zero words, two empty texts, the count and the SNs.
std::string DeviceInfoRequest(const std::vector<std::string>& sns);
// Applies a reply to the gateways the console knows and returns them in reply order.
// Sets the box list's platform firmware version.
std::vector<CXBox*> ApplyDeviceInfoReply(const qvwire::TKMsg& msg, CXDb& db);
// The 13 cells of the information list for a gateway (running number n); withAlias: the
// description column as the model fill shows it.
std::vector<std::string> DeviceInfoCells(int n, const CXBox& box, bool withAlias);
// DeviceListCsv of the list rows (cells as DeviceInfoCells gives them).
std::string DeviceListCsv(const std::vector<std::vector<std::string>>& rows);

// --- online statistics (6004) ---------------------------------------------------------------
struct TOnlineStat {
    std::string sn;
    std::int32_t start = 0;
    std::uint16_t online = 0;
    std::uint16_t offline = 0;
};
// Request data: the count and the SNs.
std::string OnlineStatsRequest(const std::vector<std::string>& sns);
// The entries without an absent mark, in reply order.
std::vector<TOnlineStat> ReadOnlineStatsReply(const qvwire::TKMsg& msg);
// OnlineStatisticsCsv of the list rows (columns 0..6 as shown).
std::string OnlineStatisticsCsv(const std::vector<std::vector<std::string>>& rows);

// --- blacklist (6101) -----------------------------------------------------------------------
struct TBlackBox {
    std::string sn, name, desc;
    std::int32_t time = 0;
    std::int32_t spare = 0;
    std::string spareTexts[7];
};
std::vector<TBlackBox> ReadBlacklistReply(const qvwire::TKMsg& msg);

// --- client sessions (3003) -----------------------------------------------------------------
struct TClientSession {
    bool loggedOn = true;
    std::string address;
    std::int32_t port = 0;
    std::string group, account;
    std::int32_t created = 0;   // logged on: creation; removed: logout
    std::int32_t active = 0;
    std::int32_t removed = 0;
    std::uint32_t rx = 0, tx = 0;
};
std::vector<TClientSession> ReadSessionListReply(const qvwire::TKMsg& msg);
// Request data of the disconnect notice (3006).
std::string SessionKickRequest(const std::string& group, const std::string& account);

// --- test boxes (3004) -----------------------------------------------------------------------
// Replaces the test boxes of db with the reply's; false (nothing changed) without data.
// decoded: how many boxes were read.
bool ApplyTestBoxListReply(const qvwire::TKMsg& msg, CXDb& db, int& decoded);

// --- event-distribution reload (5003) ----------------------------------------------------------
// "%s Code:%d Inf:%s"; empty when the reply has no data or a version other than 0.
std::string ReloadReplyText(const qvwire::TKMsg& msg);
// Local calendar year of a 64-bit time; 0 when it cannot be converted.
int GetTime64Year(std::int64_t t);

} // namespace qvconsole
