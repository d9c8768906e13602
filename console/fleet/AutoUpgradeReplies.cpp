#include "console/fleet/AutoUpgradeReplies.h"

#include "common/text/VersionText.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/FleetReplies.h"
#include "console/model/XBox.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace qvconsole {

using qvwire::CBinArchive;

namespace {

// The smallest gateway entry of either reply: the SN's length word and the error code.
constexpr int kAutoUpgradeEntryMinBytes = 8;

// Bytes of a count and the SNs.
std::size_t AutoUpgradeSnBytes(const std::vector<std::string>& sns)
{
    std::size_t bytes = 4;
    for (const std::string& sn : sns)
        bytes += 4 + sn.size();
    return bytes;
}

// Both replies: the platform's version, the count, then per gateway its SN, an error code
// and, for code 0, what readRecord takes. visit gets each whole entry in order (one object,
// reused, its record fields blank after a non-zero code) and how many the count still
// announces. A cut entry is not given: its missing fields would overwrite a gateway's
// state. False when not even the platform's version is there.
template <class Entry, class ReadRecord, class Visit>
bool ReadAutoUpgradeEntries(const qvwire::TKMsg& msg, std::string& serverFw, ReadRecord readRecord, Visit visit)
{
    CBinArchive ar(CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    std::int32_t count = 0;
    ar.ReadString(serverFw);
    if (ar.HasReadFailure())
        return false;
    ar.ReadInt32(count);
    Entry e;
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure() && ar.Remaining() >= kAutoUpgradeEntryMinBytes; ++i) {
        ar.ReadString(e.sn);
        ar.ReadInt32(e.error);
        if (e.error == 0) {
            readRecord(ar, e);
        } else {
            Entry blank;
            blank.sn = std::move(e.sn);
            blank.error = e.error;
            e = std::move(blank);
        }
        if (ar.HasReadFailure())
            break;
        visit(e, count - i);
    }
    return true;
}

// The entries a reply names, as a list.
template <class Reply, class ReadRecord>
Reply ReadAllAutoUpgradeEntries(const qvwire::TKMsg& msg, ReadRecord readRecord)
{
    using Entry = typename decltype(Reply::entries)::value_type;
    Reply out;
    out.hasServerFw = ReadAutoUpgradeEntries<Entry>(msg, out.serverFw, readRecord, [&out, &msg](const Entry& e, std::int32_t left) {
        // Room for the count once its first entry is there: a whole entry backs that much.
        if (out.entries.empty())
            out.entries.reserve(static_cast<std::size_t>(std::min(left, msg.DataLength() / kAutoUpgradeEntryMinBytes)));
        out.entries.push_back(e);
    });
    return out;
}

void ReadAutoUpgradeStateRecord(CBinArchive& ar, TAutoUpgradeEntry& e)
{
    std::int32_t word = 0, push = 0, reply = 0;
    ar.ReadString(e.fw);
    ar.ReadInt32(word);
    ar.ReadString(e.file);
    ar.ReadInt32(e.done);
    ar.ReadInt32(e.total);
    ar.ReadString(e.info);
    ar.ReadString(e.errorText);
    ar.ReadInt32(push);
    ar.ReadInt32(reply);
    e.word = UnpackAutoUpgradeWord(word);
    e.push = push;
    e.reply = reply;
}

const std::string& FirmwareCsvCell(const std::vector<std::string>& row, std::size_t c)
{
    static const std::string empty;
    return c < row.size() ? row[c] : empty;
}

} // namespace

std::string AutoUpgradeListRequest(const std::vector<std::string>& sns, std::size_t limit)
{
    // The same head as the device information request: four zero words, two empty texts.
    return 24 + AutoUpgradeSnBytes(sns) > limit ? std::string() : DeviceInfoRequest(sns);
}

std::string AutoUpgradeSnList(const std::vector<std::string>& sns, std::size_t limit)
{
    return AutoUpgradeSnBytes(sns) > limit ? std::string() : OnlineStatsRequest(sns);
}

TAutoUpgradeWord UnpackAutoUpgradeWord(std::int32_t word)
{
    const auto bits = static_cast<std::uint32_t>(word);
    return {static_cast<std::int32_t>(bits >> 16), static_cast<std::int16_t>(bits & 0xFFFFu)};
}

bool ReadAutoUpgradeStateReply(const qvwire::TKMsg& msg, std::string& serverFw,
                               const std::function<void(const TAutoUpgradeEntry&)>& visit)
{
    return ReadAutoUpgradeEntries<TAutoUpgradeEntry>(msg, serverFw, ReadAutoUpgradeStateRecord,
                                          [&visit](const TAutoUpgradeEntry& e, std::int32_t) { visit(e); });
}

TAutoUpgradeStateReply ReadAutoUpgradeStateReply(const qvwire::TKMsg& msg)
{
    return ReadAllAutoUpgradeEntries<TAutoUpgradeStateReply>(msg, ReadAutoUpgradeStateRecord);
}

TAutoUpgradeListReply ReadAutoUpgradeListReply(const qvwire::TKMsg& msg)
{
    return ReadAllAutoUpgradeEntries<TAutoUpgradeListReply>(msg, [](CBinArchive& ar, TAutoUpgradeListEntry& e) {
        ar.ReadString(e.fw);
    });
}

void StoreAutoUpgradeEntry(const TAutoUpgradeEntry& e, CXBox& box)
{
    // The number always follows the text: it is computed again only when the text changes.
    if (box.m_strFwVer != e.fw) {
        box.m_strFwVer = e.fw;
        box.m_nFwVer = qvtext::VersionToInt(e.fw);
    }
    box.m_nAutoUpgAllow = e.word.allow;
    box.m_nAutoUpgState = e.word.state;
    box.m_strAutoUpgFile = e.file;
    box.m_nAutoUpgDone = e.done;
    box.m_nAutoUpgTotal = e.total;
    box.m_strAutoUpgInfo = e.info;
    box.m_strAutoUpgError = e.errorText;
    box.m_tAutoUpgPush = e.push;
    box.m_tAutoUpgReply = e.reply;
}

double AutoUpgradeProgress(const CXBox& box)
{
    if (box.m_nAutoUpgTotal == 0)
        return 0.0;
    return static_cast<double>(box.m_nAutoUpgDone) / box.m_nAutoUpgTotal * 100.0;
}

void AutoUpgradeStateText(const CXBox& box, std::string& out)
{
    out.clear();
    if (box.m_nAutoUpgState != 1) {
        out = box.m_nAutoUpgState > 1 ? "更新完成" : box.m_nAutoUpgState == 0 ? "任务停止" : "任务出错";
        return;
    }
    // "文件:%s 进度:%.2f%%": to_chars rounds as printf does, at a fraction of its cost (the
    // text is made for every gateway of a state reply).
    char pct[64];
    const auto end = std::to_chars(pct, pct + sizeof pct, AutoUpgradeProgress(box), std::chars_format::fixed, 2).ptr;
    out += "文件:";
    out += std::string_view(box.m_strAutoUpgFile.c_str()); // up to a zero byte, as %s
    out += " 进度:";
    out.append(pct, end);
    out += '%';
}

std::string AutoUpgradeStateText(const CXBox& box)
{
    std::string out;
    AutoUpgradeStateText(box, out);
    return out;
}

std::string FirmwareVersionCsv(const std::vector<std::vector<std::string>>& rows)
{
    std::string out = "序号,SN,固件版本,名称,描述\r\n";
    std::size_t size = out.size();
    for (const auto& r : rows)
        for (std::size_t c : {1u, 5u, 2u, 3u})
            size += 4 + FirmwareCsvCell(r, c).size();
    out.reserve(size);
    int n = 0;
    for (const auto& r : rows) {
        char num[16];
        out.append(num, std::to_chars(num, num + sizeof num, ++n).ptr);
        for (std::size_t c : {1u, 5u, 2u, 3u}) {
            out += ',';
            out += FirmwareCsvCell(r, c);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace qvconsole
