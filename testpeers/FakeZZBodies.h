#pragma once
// Reply bodies of the administration requests, written by the fake's own little-endian
// writer (int32/int64 little-endian, text = uint32 byte count + GBK bytes), so the console's
// readers are checked against an encoder they do not share. Counts can be overridden to
// make a body that promises more records than it holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvpeers {

using FakeBody = std::vector<std::uint8_t>;

// A tiny writer of the body encoding.
class FakeBodyWriter {
public:
    FakeBodyWriter& I32(std::int32_t v);
    FakeBodyWriter& U16(std::uint16_t v);
    FakeBodyWriter& I64(std::int64_t v);
    FakeBodyWriter& Text(const std::string& s);
    FakeBody Take() { return std::move(m_bytes); }
    const FakeBody& Bytes() const { return m_bytes; }

private:
    FakeBody m_bytes;
};

struct FakeZZShare {
    std::string account;
    std::int64_t tShare = 0;
    std::int64_t tSecond = 0;
};

// 80 ZZ_REQ_OPLOG_QUERY
struct FakeZZOpLog {
    std::uint16_t time[8] = {}; // year, month, day of week, day, hour, minute, second, ms
    std::string source;
    std::int32_t sourceNo = 0;
    std::string target;
    std::int32_t itemCode = 0;
    std::string item, key, param;
    std::int32_t rtCode = 0;
    std::string result;
};
FakeBody FakeOpLogBody(const std::vector<FakeZZOpLog>& entries, std::optional<std::int32_t> count = {});

// 100 ZZ_REQ_APP_LIST
struct FakeZZApp {
    std::string name, description;
    std::int64_t tCreate = 0;
    std::int32_t state = 0, rights = 0;
    std::string bindingCodes;
    std::int32_t userCount = 0;
};
FakeBody FakeAppListBody(std::int32_t options, const std::vector<FakeZZApp>& apps,
                         std::optional<std::int32_t> count = {});

// 103 ZZ_REQ_APP_CFG_GET
FakeBody FakeAppCfgBody(const std::string& description, const std::string& codes, std::int32_t options);

// 200 ZZ_REQ_USER_LIST
struct FakeZZUser {
    std::string name, description;
    std::uint32_t counter = 0;
    std::int64_t tCreate = 0, tSecond = 0;
    std::int32_t state = 0, attributes = 0, rights = 0;
    std::string bindingCodes;
};
FakeBody FakeUserListBody(const std::vector<FakeZZUser>& users, std::optional<std::int32_t> count = {});

// 206 ZZ_REQ_USER_CFG_GET
FakeBody FakeUserCfgBody(const std::string& description, const std::string& codes, std::int32_t rights,
                         std::int32_t flags);

// 208 ZZ_REQ_USER_BOXES
struct FakeZZUserBox {
    std::string sn;
    std::int32_t uid = 0, state = 0;
    std::string name, description, bindingCode;
};
FakeBody FakeUserBoxesBody(const std::vector<FakeZZUserBox>& boxes, std::optional<std::int32_t> count = {});

// 209 ZZ_REQ_USER_T3_INFO
struct FakeZZT3 {
    std::string account, text, data;
};
FakeBody FakeT3InfoBody(const std::vector<FakeZZT3>& entries);

// 300 ZZ_REQ_ROOT_ASSIGNED_LIST (the reply's section value is 1 when pre-assignments follow)
struct FakeZZRootBox {
    std::string sn;
    std::int32_t uid = 0;
    std::string name, description;
    std::vector<FakeZZShare> shares;
};
struct FakeZZPreAssign {
    std::string app, sn;
    std::int64_t tAssigned = 0;
};
FakeBody FakeRootAssignedBody(const std::vector<FakeZZRootBox>& boxes, const std::vector<FakeZZPreAssign>* pre,
                              std::optional<std::int32_t> count = {});

// 350 ZZ_REQ_SHARE_LIST
struct FakeZZShareBox {
    std::string sn;
    std::int32_t attributes = 0, uid = 0;
    std::string name, description;
    std::vector<FakeZZShare> shares;
};
FakeBody FakeShareListBody(const std::vector<FakeZZShareBox>& boxes, const std::vector<std::string>& accounts);

} // namespace qvpeers

namespace qvpeers {
class CFakeZZ;
// Answers for the demo run: a few apps, accounts, devices with shares and log entries.
void ScriptDemoZZ(CFakeZZ& zz);
} // namespace qvpeers
