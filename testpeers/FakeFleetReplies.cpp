/*
 * Builds the reply data for lists and records that span many gateways, and scripts a fake platform
 * that answers with them. The builders share one pattern: add up an upper size from the entries,
 * create an archive of that size, write the fields in wire order and copy the bytes out.
 * FleetDemoScript picks a builder by message kind, fills in demo entries for the SNs the request
 * lists, and hands unknown kinds to the next script. The operation log is the one piece of state
 * that lasts between requests; it is shared by copies of the script and guarded by a mutex.
 */
#include "testpeers/FakeFleetReplies.h"

#include "common/wire/BinArchive.h"
#include "common/wire/UxRecord.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>

namespace qvpeers {

namespace {

// The message kinds FleetDemoScript handles by number; it compares them after clearing the top bit
// of the request's kind.
constexpr std::int32_t kSessionList = 3003;
constexpr std::int32_t kTestBoxList = 3004;
constexpr std::int32_t kReload = 5003;
constexpr std::int32_t kOnlineStats = 6004;
constexpr std::int32_t kStateChange = 6100;
constexpr std::int32_t kBlacklist = 6101;
constexpr std::int32_t kDeviceInfo = 6400;
constexpr std::int32_t kAutoUpgRefresh = 6302;
constexpr std::int32_t kAutoUpgSetAll = 6303;
constexpr std::int32_t kAutoUpgList = 6305;

// A growing body: each builder sizes its archive from the entries.
std::string Done(const qvwire::CBinArchive& ar)
{
    return std::string(ar.Payload());
}

int Size(std::size_t n)
{
    return static_cast<int>(n);
}

// The SNs of a request's data after `skip` bytes: count and texts.
std::vector<std::string> RequestSns(const qvwire::TKMsg& msg, int skipWords, int skipTexts)
{
    // Words are skipped before texts, which is the order of the request's lead-in. Device
    // information and the upgrade list pass 4 and 2; requests that start directly with the count
    // pass 0 and 0.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    std::int32_t v = 0, count = 0;
    std::string s;
    for (int i = 0; i < skipWords; ++i)
        ar.ReadInt32(v);
    for (int i = 0; i < skipTexts; ++i)
        ar.ReadString(s);
    ar.ReadInt32(count);
    std::vector<std::string> sns;
    // The count comes from the request, so the loop also ends at the first failed read: a count of
    // 1000 over two names gives two names. A negative count gives none.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        ar.ReadString(s);
        // Checked again after the read, so a text that was cut off is not added as an SN.
        if (!ar.HasReadFailure())
            sns.push_back(s);
    }
    return sns;
}

// A gateway's upgrade state record, as 6300 to 6303 carry it.
void WriteUpgradeRecord(qvwire::CBinArchive& ar, const FakeAutoUpgradeState& e)
{
    // Shared by the list reply and the single reply so that both keep one layout. The SN is left
    // to the caller because the single reply has none. A field added here needs room in the size
    // sums of both callers.
    ar.WriteString(e.firmware);
    ar.WriteUInt32(e.word);
    ar.WriteString(e.file);
    ar.WriteInt32(e.done);
    ar.WriteInt32(e.total);
    ar.WriteString(e.info);
    ar.WriteString(e.errorText);
    ar.WriteInt32(e.push);
    ar.WriteInt32(e.reply);
}

} // namespace

std::string DeviceInfoReplyData(const std::string& platformFw, const std::vector<FakeDeviceInfo>& entries,
                                std::optional<std::int32_t> count)
{
    // The sum has to cover everything written below. Of the 32 bytes per entry, 8 are for the two
    // numbers and 24 for the lengths of the five texts; a new field needs its bytes added here.
    std::size_t size = 16 + platformFw.size();
    for (const auto& e : entries)
        size += 32 + e.sn.size() + e.firmware.size() + e.imei.size() + e.ccid.size() + e.links.size();
    qvwire::CBinArchive ar(Size(size));
    ar.WriteInt32(0);
    ar.WriteString(platformFw);
    // A caller may announce a number that differs from the entries that follow, which makes a body
    // with a wrong count. Without one, the true number is written. The other builders with a count
    // parameter do the same.
    ar.WriteInt32(count.value_or(static_cast<std::int32_t>(entries.size())));
    for (const auto& e : entries) {
        ar.WriteString(e.sn);
        ar.WriteInt32(e.absent);
        // An entry with a nonzero code ends right after it. A reader has to stop at the same
        // place, or it would take the next SN for a firmware text.
        if (e.absent != 0)
            continue;
        ar.WriteString(e.firmware);
        ar.WriteUInt32(e.packed);
        ar.WriteString(e.imei);
        ar.WriteString(e.ccid);
        ar.WriteString(e.links);
    }
    return Done(ar);
}

// Same shape as the device information, but the absent code is a single byte here and not a 32-bit
// word.
std::string OnlineStatsReplyData(const std::vector<FakeOnlineStat>& entries, std::optional<std::int32_t> count)
{
    std::size_t size = 8;
    for (const auto& e : entries)
        size += 20 + e.sn.size();
    qvwire::CBinArchive ar(Size(size));
    ar.WriteInt32(0);
    ar.WriteInt32(count.value_or(static_cast<std::int32_t>(entries.size())));
    for (const auto& e : entries) {
        ar.WriteString(e.sn);
        ar.WriteByte(e.absent);
        if (e.absent != 0)
            continue;
        ar.WriteInt32(e.start);
        ar.WriteUInt16(e.online);
        ar.WriteUInt16(e.offline);
        // A closing 16-bit zero belongs to every present entry; leaving it out would shift all
        // later entries by two bytes.
        ar.WriteInt16(0);
    }
    return Done(ar);
}

std::string BlacklistReplyData(const std::vector<FakeBlackBox>& entries, std::optional<std::int32_t> count)
{
    std::size_t size = 4;
    // 48 bytes hold the two numbers (8) and leave 4 for the length of each of the ten texts: three
    // filled ones and seven empty ones.
    for (const auto& e : entries)
        size += 48 + e.sn.size() + e.name.size() + e.desc.size();
    qvwire::CBinArchive ar(Size(size));
    ar.WriteInt32(count.value_or(static_cast<std::int32_t>(entries.size())));
    for (const auto& e : entries) {
        ar.WriteString(e.sn);
        ar.WriteString(e.name);
        ar.WriteString(e.desc);
        ar.WriteInt32(e.time);
        ar.WriteInt32(0);
        // The texts are empty but still part of the layout, since each one writes its length.
        for (int i = 0; i < 7; ++i)
            ar.WriteString("");
    }
    return Done(ar);
}

// Two lists in a row, each with its own count, so an empty first list still writes a 0 before the
// second begins. Both are sized with the same 48 bytes per session, which includes the extra time
// of the removed ones.
std::string SessionListReplyData(const std::vector<FakeSession>& online, const std::vector<FakeSession>& removed)
{
    std::size_t size = 8;
    for (const auto* list : {&online, &removed})
        for (const auto& s : *list)
            size += 48 + s.address.size() + s.group.size() + s.account.size();
    qvwire::CBinArchive ar(Size(size));
    ar.WriteInt32(static_cast<std::int32_t>(online.size()));
    for (const auto& s : online) {
        ar.WriteString(s.address);
        ar.WriteInt32(s.port);
        ar.WriteString(s.group);
        ar.WriteString(s.account);
        ar.WriteInt32(s.created);
        ar.WriteInt32(s.active);
        ar.WriteUInt32(s.rx);
        ar.WriteUInt32(s.tx);
    }
    ar.WriteInt32(static_cast<std::int32_t>(removed.size()));
    for (const auto& s : removed) {
        ar.WriteString(s.address);
        ar.WriteInt32(s.port);
        ar.WriteString(s.group);
        ar.WriteString(s.account);
        // The removal time stands before the creation time and exists in this list alone, so the
        // two loops cannot be merged without a condition.
        ar.WriteInt32(s.removed);
        ar.WriteInt32(s.created);
        ar.WriteInt32(s.active);
        ar.WriteUInt32(s.rx);
        ar.WriteUInt32(s.tx);
    }
    return Done(ar);
}

// The temperature adds four bytes to each entry, and nothing in the body says whether it is there.
// The receiver must learn that from elsewhere in the message.
std::string TestBoxListReplyData(const std::vector<FakeTestBox>& boxes, bool withTemperature)
{
    std::size_t size = 4;
    for (const auto& b : boxes)
        size += 24 + b.sn.size();
    qvwire::CBinArchive ar(Size(size));
    ar.WriteInt32(static_cast<std::int32_t>(boxes.size()));
    for (const auto& b : boxes) {
        ar.WriteString(b.sn);
        ar.WriteInt32(b.time);
        ar.WriteUInt32(b.counter);
        ar.WriteInt32(b.status);
        if (withTemperature)
            ar.WriteFloat(b.temperature);
        ar.WriteByte(0);
    }
    return Done(ar);
}

// A single record without a count. Its time is 64 bits wide, unlike the 32-bit times of the lists
// above, and an empty text closes it.
std::string ReloadReplyData(std::uint16_t version, std::int32_t code, const std::string& info, std::int64_t time)
{
    qvwire::CBinArchive ar(Size(32 + info.size()));
    ar.WriteUInt16(version);
    ar.WriteInt32(code);
    ar.WriteString(info);
    ar.WriteInt64(time);
    ar.WriteString("");
    return Done(ar);
}

// The body opens with a fixed 1 and the type, then the overall version and the modules. The 12
// bytes per module are 4 for its kind and 8 for the lengths of its two texts.
std::string VerListReplyData(std::int32_t type, const std::string& version,
                             const std::vector<FakeModuleVer>& modules, std::optional<std::int32_t> count)
{
    std::size_t bytes = 64 + version.size();
    for (const FakeModuleVer& m : modules)
        bytes += 12 + m.name.size() + m.version.size();
    qvwire::CBinArchive ar(Size(bytes));
    ar.WriteInt32(1);
    ar.WriteInt32(type);
    ar.WriteString(version);
    ar.WriteInt32(count.value_or(static_cast<std::int32_t>(modules.size())));
    for (const FakeModuleVer& m : modules) {
        ar.WriteInt32(m.kind);
        ar.WriteString(m.name);
        ar.WriteString(m.version);
    }
    return Done(ar);
}

// The platform's firmware version comes first, once for the whole list. An entry is its SN and an
// error code, and the upgrade record follows just when that code is 0.
std::string AutoUpgradeStateReplyData(const std::string& platformFw, const std::vector<FakeAutoUpgradeState>& entries,
                                      std::optional<std::int32_t> count)
{
    std::size_t bytes = 16 + platformFw.size();
    // 48 bytes per entry: 4 for the error code, 20 for the five numbers of the upgrade record, and
    // 24 for the lengths of the five texts.
    for (const auto& e : entries)
        bytes += 48 + e.sn.size() + e.firmware.size() + e.file.size() + e.info.size() + e.errorText.size();
    qvwire::CBinArchive ar(Size(bytes));
    ar.WriteString(platformFw);
    ar.WriteInt32(count.value_or(static_cast<std::int32_t>(entries.size())));
    for (const auto& e : entries) {
        ar.WriteString(e.sn);
        ar.WriteInt32(e.error);
        if (e.error != 0)
            continue;
        WriteUpgradeRecord(ar, e);
    }
    return Done(ar);
}

// The reply for one gateway: no count, no SN and no error code, so state.sn and state.error are
// not used. Two empty texts end the body.
std::string AutoUpgradeReplyData(const std::string& platformFw, const FakeAutoUpgradeState& state)
{
    qvwire::CBinArchive ar(Size(64 + platformFw.size() + state.firmware.size() + state.file.size() +
                                state.info.size() + state.errorText.size()));
    ar.WriteString(platformFw);
    WriteUpgradeRecord(ar, state);
    ar.WriteString({});
    ar.WriteString({});
    return Done(ar);
}

std::string PatchRefreshReplyData(std::int32_t kind, const std::vector<FakeDriverVersion>& entries,
                                  std::optional<std::int32_t> count)
{
    std::size_t bytes = 16;
    for (const auto& e : entries)
        bytes += 12 + e.sn.size() + e.version.size();
    qvwire::CBinArchive ar(Size(bytes));
    ar.WriteInt32(kind);
    // This one-character text sits between kind and count and must be written for the count to be
    // at the right offset; the 16 bytes reserved above include it.
    ar.WriteString("x");
    ar.WriteInt32(count.value_or(static_cast<std::int32_t>(entries.size())));
    for (const auto& e : entries) {
        ar.WriteString(e.sn);
        ar.WriteByte(e.state);
        // State 0 means that a version follows; any other state ends the entry after its single
        // byte.
        if (e.state == 0)
            ar.WriteString(e.version);
    }
    return Done(ar);
}

namespace {

// Like Done, but as a byte vector, the form the two patch replies below return.
std::vector<std::uint8_t> Bytes(const qvwire::CBinArchive& ar)
{
    const std::string_view b = ar.Payload();
    return {b.begin(), b.end()};
}

} // namespace

// The result stands between two zero words, so it is the second number after the SN, not the
// first.
std::vector<std::uint8_t> PatchTaskReplyBody(const std::string& sn, std::int32_t result, const std::string& text)
{
    qvwire::CBinArchive ar(Size(32 + sn.size() + text.size()));
    ar.WriteString(sn);
    ar.WriteInt32(0);
    ar.WriteInt32(result);
    ar.WriteInt32(0);
    ar.WriteString(text);
    return Bytes(ar);
}

// The JSON is written as one text, without a check of its content.
std::vector<std::uint8_t> PatchGatewayReplyBody(const std::string& sn, const std::string& json)
{
    qvwire::CBinArchive ar(Size(16 + sn.size() + json.size()));
    ar.WriteString(sn);
    ar.WriteString(json);
    return Bytes(ar);
}

std::string AutoUpgradeListReplyData(const std::string& platformFw, const std::vector<FakeFirmwareVersion>& entries,
                                     std::optional<std::int32_t> count)
{
    std::size_t bytes = 16 + platformFw.size();
    for (const auto& e : entries)
        bytes += 12 + e.sn.size() + e.firmware.size();
    qvwire::CBinArchive ar(Size(bytes));
    ar.WriteString(platformFw);
    ar.WriteInt32(count.value_or(static_cast<std::int32_t>(entries.size())));
    for (const auto& e : entries) {
        ar.WriteString(e.sn);
        ar.WriteInt32(e.error);
        // The firmware version is left out when the error code is not 0, so entries differ in
        // length and must be read in order.
        if (e.error == 0)
            ar.WriteString(e.firmware);
    }
    return Done(ar);
}

namespace {

// The demo's audit trail: two records of the last hours, then what the programs write, stamped
// when they arrive.
struct DemoOplog {
    // Guards records. Query and Add both take it, because requests of different connections use
    // the same log.
    std::mutex lock;
    std::vector<qvwire::TUxRecord> records;

    // Times are counted back from the moment the log is created: two hours and one hour. The
    // second record starts as a copy of the first, so account and source carry over and just the
    // differing fields are set.
    DemoOplog()
    {
        const auto now = static_cast<std::int32_t>(std::time(nullptr));
        qvwire::TUxRecord logon;
        logon.m_nTime = now - 7200;
        logon.m_strAccount = "admin";
        logon.m_strSource = "127.0.0.1";
        logon.m_strTitle = "系统";
        logon.m_strContent = "登录企业管理器.";
        qvwire::TUxRecord write = logon;
        write.m_nTime = now - 3600;
        write.m_strSN = "QV10010001";
        write.m_strName = "一号泵站网关";
        write.m_strDesc = "泵站进水与出水监测";
        write.m_strTitle = "数据";
        write.m_strContent = "写入数据点 出水压力 = 0.42";
        // Oldest first. Add appends with the current time, which keeps the order as long as the
        // clock does not go back; Query relies on it when it reverses the list.
        records = {logon, write};
    }

    // A range in seconds, or all records (from 0) with to 1 for the newest first.
    std::string Query(std::int32_t from, std::int32_t to)
    {
        std::lock_guard hold(lock);
        // With from 0, a to of 0 or 1 is a marker and not a time. Any other pair is a range that
        // includes both ends: now - 4000 to now, asked right after the start, finds the write
        // record but not the logon of two hours ago.
        const bool all = from == 0 && (to == 0 || to == 1);
        std::vector<qvwire::TUxRecord> inRange;
        for (const auto& r : records)
            if (all || (r.m_nTime >= from && r.m_nTime <= to))
                inRange.push_back(r);
        if (all && to == 1)
            std::reverse(inRange.begin(), inRange.end());
        std::size_t bytes = 4;
        // The records give their own stored size; the 4 bytes before them are for the list's
        // count.
        for (const auto& r : inRange)
            bytes += r.StoredSize();
        qvwire::CBinArchive ar(Size(bytes));
        qvwire::WriteUxRecordList(ar, inRange);
        return Done(ar);
    }

    // The programs send their records with time 0: the platform's time is the receive time.
    void Add(const qvwire::TKMsg& write, std::int32_t received)
    {
        // The message is unpacked before the lock is taken, so other requests wait just for the
        // append.
        std::vector<qvwire::TUxRecord> got;
        qvwire::ReadUxRecordList(write.DataBytes(), static_cast<std::size_t>(write.DataLength()), got);
        for (auto& r : got)
            r.m_nTime = received;
        std::lock_guard hold(lock);
        records.insert(records.end(), got.begin(), got.end());
    }
};

} // namespace

CFakePlatform::KMsgScript FleetDemoScript(CFakePlatform::KMsgScript next)
{
    // The script is a copyable function object, so the log lives behind a shared pointer: its
    // copies see the same records, and the log lasts as long as one of them does. Another call of
    // FleetDemoScript starts a separate log.
    const auto oplog = std::make_shared<DemoOplog>();
    return [next, oplog](ConnId conn, const qvwire::TKMsg& msg) -> std::optional<std::vector<qvwire::TKMsg>> {
        // Clears the top bit, so a request of kind 0x80001900 is handled as 0x1900, which is 6400.
        // The reply carries the cleared value too.
        const std::int32_t kind = msg.m_nKind & 0x7FFFFFFF;
        const auto now = static_cast<std::int32_t>(std::time(nullptr));
        qvwire::TKMsg reply;
        reply.m_strSN = msg.m_strSN;
        reply.m_nKind = kind;
        reply.m_nParam = msg.m_nParam;
        switch (kind) {
        case qvwire::KMSG_OPLOG_WRITE:
            // The record is stored and the message still goes on, because the log gives no reply
            // of its own. Without a next script the result is nullopt.
            oplog->Add(msg, now);
            return next ? next(conn, msg) : std::nullopt;
        case qvwire::KMSG_OPLOG_QUERY:
            // The request's two parameters are the from and to of Query, including its markers 0
            // and 1.
            reply.m_data = oplog->Query(msg.m_nParam, msg.m_nParam2);
            break;
        case kStateChange:
            // Blacklisting, deleting and restoring are taken as done.
            reply.m_strText = "OK";
            break;
        case kDeviceInfo: {
            std::vector<FakeDeviceInfo> entries;
            std::uint32_t n = 0;
            for (const std::string& sn : RequestSns(msg, 4, 2)) {
                FakeDeviceInfo e;
                e.sn = sn;
                e.firmware = "1.3.0.20";
                // n numbers the gateways of this request, so they get different identities.
                // Starting at 10000000 keeps the tail at eight digits and the whole at 15: the
                // first is 863540010000000.
                e.imei = "8635400" + std::to_string(10000000 + n);
                e.ccid = "8986011" + std::to_string(20000000 + n);
                e.links = "4G,ETH,12.5MB";
                // Four numbers in one word: 3 from bit 0, 1 from bit 6, 100 + n from bit 8 and 24
                // from bit 26. The first gateway gets 0x60006443. 100 + n must stay below 262144,
                // or it would run into the bits of the last number.
                e.packed = (3u) | (1u << 6) | ((100u + n) << 8) | (24u << 26);
                entries.push_back(e);
                ++n;
            }
            reply.m_data = DeviceInfoReplyData(kDemoPlatformFw, entries);
            break;
        }
        case kOnlineStats: {
            std::vector<FakeOnlineStat> entries;
            std::uint16_t n = 0;
            // The start is the request's parameter in seconds before now. Braced lists are
            // evaluated from left to right, so 1 + n still uses the old n: the first gateway gets
            // 1 and 0, the second 2 and 1.
            for (const std::string& sn : RequestSns(msg, 0, 0))
                entries.push_back({sn, 0, now - msg.m_nParam, static_cast<std::uint16_t>(1 + n), n++});
            reply.m_data = OnlineStatsReplyData(entries);
            break;
        }
        case kBlacklist:
            // The same single entry on every request: a kStateChange answered with OK neither adds
            // to this list nor removes from it.
            reply.m_data = BlacklistReplyData({{"QV10019999", "旧网关", "已停用", now - 86400}});
            break;
        case kSessionList:
            reply.m_data = SessionListReplyData({{"127.0.0.1", 40112, "demo", "admin", now - 600, now, 0, 4096, 2048}},
                                                {{"127.0.0.1", 40100, "demo", "guest", now - 3600, now - 1800, now - 60, 100, 50}});
            break;
        case kTestBoxList: {
            std::vector<FakeTestBox> boxes;
            for (const char* sn : {"QV10010001", "QV10010002", "QV10010003"})
                boxes.push_back({sn, now, 12, 1, 36.5f});
            // Replaces the echoed parameter with 1, next to a body written with temperatures. Keep
            // it in step with the flag on the next line, as the body does not show which layout it
            // has.
            reply.m_nParam = 1;
            reply.m_data = TestBoxListReplyData(boxes, true);
            break;
        }
        case kReload:
            reply.m_data = ReloadReplyData(0, 0, "OK", now);
            break;
        case kAutoUpgList: {
            std::vector<FakeFirmwareVersion> entries;
            // The SNs come after the same lead-in as for device information, four words and two
            // texts.
            for (const std::string& sn : RequestSns(msg, 4, 2))
                entries.push_back({sn, 0, "1.3.0.20"});
            reply.m_data = AutoUpgradeListReplyData(kDemoPlatformFw, entries);
            break;
        }
        case kAutoUpgRefresh:
        case kAutoUpgSetAll: {
            // Every gateway halfway through a download; allowed unless the order forbids it.
            const std::uint32_t allow = kind == kAutoUpgSetAll && msg.m_nParam != 1 ? 0u : 1u;
            std::vector<FakeAutoUpgradeState> entries;
            for (const std::string& sn : RequestSns(msg, 0, 0)) {
                FakeAutoUpgradeState e;
                e.sn = sn;
                e.firmware = "1.3.0.20";
                // The permission goes into the upper 16 bits, above a fixed 1: allowed gives
                // 0x10001, forbidden gives 1. It is 0 just for a set-all order whose parameter is
                // not 1. The order is not remembered, so a later refresh shows the gateways as
                // allowed again.
                e.word = (allow << 16) | 1u;
                e.file = "QVFW_1.3.0.22.bin";
                e.done = 40;
                e.total = 100;
                e.info = "下载中";
                e.push = now - 120;
                e.reply = now - 60;
                entries.push_back(e);
            }
            reply.m_data = AutoUpgradeStateReplyData(kDemoPlatformFw, entries);
            break;
        }
        default:
            // The next script gets the message as it came, with the top bit of its kind still in
            // place.
            return next ? next(conn, msg) : std::nullopt;
        }
        // Every branch that breaks out of the switch ends here with one reply, even when the
        // request listed no gateways; the list in it is then empty.
        return std::vector<qvwire::TKMsg>{reply};
    };
}

} // namespace qvpeers
