#pragma once
// The records the administration dialogs keep of what the platform lists (apps, devices with
// their shares, accounts, operation log) and the readers of the reply bodies that fill them.
// Lists are maps from the lower-cased key to the record: case-insensitive key order, and a
// key already present keeps its first record.
//
// The readers bound every count by the bytes left in the body and stop at the first read
// failure, so a body that promises more than it holds yields only the records present (the
// last one possibly cut short, its missing fields 0 or empty).
#include "common/sys/Clock.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvconsole {

struct TASXShare {
    std::string account;
    std::int64_t tShare = 0;
    std::int64_t tSecond = 0; // kept, not shown
};

using TASXShareMap = std::map<std::string, std::unique_ptr<TASXShare>>;

// Takes the share of this account (any letter case) out of the map; null when there is none.
std::unique_ptr<TASXShare> TakeShare(TASXShareMap& shares, const std::string& account);

// One app (EID group).
struct CASXEnt {
    std::string name;
    std::string description;
    std::int32_t state = 0;
    std::int64_t tCreate = 0;
    std::int32_t rights = 0;
    std::string bindingCodes;
    std::int32_t userCount = 0;
};

// One device of the Root pre-assignment list.
struct CASXBox {
    std::string sn;
    std::int32_t uid = 0;
    std::string name;
    std::string description;
    std::string assignedApp;     // only entries of the pre-assignment section
    std::int64_t tAssigned = 0;
    std::int32_t shareCount = 0; // as listed, not changed by a cancelled share
    TASXShareMap shares;

    std::unique_ptr<TASXShare> TakeShare(const std::string& account) { return qvconsole::TakeShare(shares, account); }
    void ClearShares()
    {
        shares.clear();
        shareCount = 0;
    }
};

// One account of an app.
struct CASXUser {
    std::string name;
    std::string description;
    std::string extInfo;
    std::int64_t tCreate = 0;
    std::int64_t tSecond = 0;
    std::int32_t state = 0;
    std::int32_t attributes = 0;
    std::int32_t rights = 0;
    std::string bindingCodes;
    std::uint32_t counter = 0;
};

// One device of an account (state holds the attributes in the share list's reply).
struct CASXUserBox {
    std::string sn;
    std::int32_t uid = 0;
    std::int32_t state = 0;
    std::string name;
    std::string description;
    std::string bindingCode;
    TASXShareMap shares;

    std::unique_ptr<TASXShare> TakeShare(const std::string& account) { return qvconsole::TakeShare(shares, account); }
    void ClearShares() { shares.clear(); }
};

// One entry of the platform operation log.
struct TASXOpLog {
    qvsys::SYSTEMTIME time;
    std::string source;
    std::int32_t sourceNo = 0;
    std::string target;
    std::int32_t itemCode = 0;
    std::string item;
    std::string key;
    std::string param;
    std::int32_t rtCode = 0;
    std::string result;
};

struct TASXT3Entry {
    std::string account;
    std::string text;
    std::string data; // a JSON object
};

template <class T>
using TASXMap = std::map<std::string, std::unique_ptr<T>>;

// The lower-cased key.
std::string ASXKey(const std::string& key);

// Puts the record under its lower-cased key unless that key is present; false when dropped.
template <class T>
bool InsertASX(TASXMap<T>& map, const std::string& key, std::unique_ptr<T> record)
{
    return map.try_emplace(ASXKey(key), std::move(record)).second;
}

using Body = std::vector<std::uint8_t>;

// ZZ_REQ_APP_LIST: options, then the apps.
void DecodeAppList(const Body& body, std::int32_t& options, TASXMap<CASXEnt>& apps);
// ZZ_REQ_ROOT_ASSIGNED_LIST: devices with shares, then (section > 0) the pre-assignments.
void DecodeRootAssigned(const Body& body, std::int32_t section, TASXMap<CASXBox>& boxes);
// ZZ_REQ_OPLOG_QUERY, appended in reply order.
void DecodeOpLog(const Body& body, std::list<TASXOpLog>& log);
// ZZ_REQ_USER_LIST.
void DecodeUserList(const Body& body, TASXMap<CASXUser>& users);
// ZZ_REQ_USER_BOXES.
void DecodeUserBoxes(const Body& body, TASXMap<CASXUserBox>& boxes);
// ZZ_REQ_SHARE_LIST: devices with shares, then the account names.
void DecodeShareList(const Body& body, TASXMap<CASXUserBox>& boxes, std::vector<std::string>& accounts);
// ZZ_REQ_USER_T3_INFO, in reply order.
void DecodeT3Info(const Body& body, std::vector<TASXT3Entry>& entries);

// ZZ_REQ_APP_CFG_GET.
struct TASXAppCfg {
    std::string description;
    std::string bindingCodes;
    std::int32_t options = 0;
};
void DecodeAppCfg(const Body& body, TASXAppCfg& cfg);

// ZZ_REQ_USER_CFG_GET.
struct TASXUserCfg {
    std::string description;
    std::string bindingCodes;
    std::int32_t rights = 0;
    std::int32_t flags = 0;
};
void DecodeUserCfg(const Body& body, TASXUserCfg& cfg);

} // namespace qvconsole
