/*
 * Turns SN lists into request bodies, reply bodies into records or changes to the box list, and
 * list rows into CSV text. Each reader walks its archive strictly in wire order and loops while
 * both the count and the data last, so a field must be read even when its value is not used. The
 * archive's failure state drives the handling of short data: TShortReader replaces missing items
 * with empty or 0, while the other readers drop the cut entry. The CSV writers address cells by
 * index and so depend on the column order of the lists.
 */
#include "console/fleet/FleetReplies.h"

#include "common/text/StringFormat.h"
#include "common/text/StringSplit.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/VersionText.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/FleetGateways.h"
#include "console/model/XDb.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace qvconsole {

using qvwire::CBinArchive;

namespace {

CBinArchive Loader(const qvwire::TKMsg& msg)
{
    return CBinArchive(CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
}

// An archive sized to the body, so a long list never outgrows its buffer.
std::string WriteSnList(const std::vector<std::string>& sns, int headBytes,
                        const std::function<void(CBinArchive&)>& head)
{
    // The 4 is for the count word, and each text is reckoned as 4 bytes plus its length. Two SNs
    // of 10 characters with a 24-byte head give 24 + 4 + 14 + 14 = 56. A caller that writes more
    // in head must raise headBytes to match.
    std::size_t size = static_cast<std::size_t>(headBytes) + 4;
    for (const std::string& sn : sns)
        size += 4 + sn.size();
    CBinArchive ar(static_cast<int>(size));
    head(ar);
    ar.WriteInt32(static_cast<std::int32_t>(sns.size()));
    for (const std::string& sn : sns)
        ar.WriteString(sn);
    return std::string(ar.Payload());
}

// Reads on while the data lasts: once an item falls short it and every later one read as
// empty or 0, so no bytes of a cut item are taken for the next one.
struct TShortReader {
    CBinArchive& ar;
    void Text(std::string& text)
    {
        // Callers reuse the same strings from entry to entry, so a missing item must be cleared or
        // it would keep the previous entry's text.
        if (ar.HasReadFailure())
            text.clear();
        else
            ar.ReadString(text);
    }
    template <class T>
    void Word(T& value)
    {
        if (!ar.HasReadFailure())
            ar.Serialize(value);
        // Checked again after the read, since this very read may be the one that falls short.
        if (ar.HasReadFailure())
            value = 0;
    }
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void AppendInt(std::string& out, long long v)
{
    // The longest value, the lowest 64-bit number, takes 20 characters. to_chars writes no
    // terminator, hence the append up to r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

} // namespace

std::string DeviceInfoRequest(const std::vector<std::string>& sns)
{
    // The 24 bytes are four words of 4 and two empty texts of 4 each.
    return WriteSnList(sns, 24, [](CBinArchive& ar) {
        for (int i = 0; i < 4; ++i)
            ar.WriteInt32(0);
        ar.WriteString("");
        ar.WriteString("");
    });
}

std::vector<CXBox*> ApplyDeviceInfoReply(const qvwire::TKMsg& msg, CXDb& db)
{
    std::vector<CXBox*> listed;
    CBinArchive ar = Loader(msg);
    TShortReader in{ar};
    std::int32_t reserved = 0, count = 0;
    std::string fw;
    in.Word(reserved);
    in.Text(fw);
    db.SetPlatformFw(fw);
    in.Word(count);
    std::string sn, ver, imei, ccid, links;
    std::vector<std::string> parts;
    // A zero or negative count gives no entries, and a count that is too large stops at the first
    // failed read.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        std::int32_t absent = 0;
        std::uint32_t packed = 0;
        ar.ReadString(sn);
        if (ar.HasReadFailure())
            break; // nothing of this entry is left
        in.Word(absent);
        // An entry marked absent consists of its SN and the mark alone, so the next entry starts
        // right here.
        if (absent != 0)
            continue;
        // An entry the data ends in is applied with its missing items empty or 0.
        in.Text(ver);
        in.Word(packed);
        in.Text(imei);
        in.Text(ccid);
        in.Text(links);
        // Looked up after all items are read: skipping an unknown SN earlier would leave its items
        // to be taken for the next entry.
        CXBox* box = db.FindBox(sn);
        if (!box)
            continue;
        qvtext::SplitStdString(links, ',', parts);
        // Guarantees that parts[0] to parts[2] exist when the text has fewer commas; parts beyond
        // the third are ignored.
        parts.resize(std::max<std::size_t>(parts.size(), 3));
        box->m_strFwVer = ver;
        box->m_nFwVer = qvtext::VersionToInt(ver);
        // packed holds four values: bits 0-5, bit 6, bits 8-25 and bits 26-31; bit 7 is not used.
        // For example 0x50000A43 gives m_nOsk 3, the state bit set, m_nPointCount 10 and m_nCsq
        // 20.
        box->m_nOsk = static_cast<std::int32_t>(packed & 0x3F);
        // Replaces bit 0 alone, so the other state bits keep their values.
        box->m_dwState = (packed & 0x40) ? (box->m_dwState | 1u) : (box->m_dwState & ~1u);
        box->m_nPointCount = static_cast<std::int32_t>((packed >> 8) & 0x3FFFF);
        box->m_nCsq = static_cast<std::int32_t>(packed >> 26);
        box->m_strImei = imei;
        box->m_strCcid = ccid;
        box->m_strLink1 = parts[0];
        box->m_strLink2 = parts[1];
        box->m_strDayRx = parts[2];
        // An SN that occurs twice in the reply puts the same box in the list twice, holding the
        // later values.
        listed.push_back(box);
    }
    return listed;
}

std::vector<std::string> DeviceInfoCells(int n, const CXBox& box, bool withAlias)
{
    // DeviceListCsv picks these cells by position, so a cell that is added or moved here must be
    // followed there.
    return {qvtext::FormatStdString("%d", n),
            box.m_strSN,
            box.m_strName,
            withAlias ? FleetDescText(box) : box.m_strDesc,
            qvtext::FormatStdString("%d", box.m_nOsk),
            box.m_strFwVer,
            box.m_strImei,
            box.m_strCcid,
            (box.m_dwState & 1) ? "1" : "",
            qvtext::FormatStdString("%d", box.m_nPointCount),
            qvtext::FormatStdString("%d", box.m_nCsq),
            box.m_strDayRx,
            box.m_strLink1 + ";" + box.m_strLink2};
}

std::string DeviceListCsv(const std::vector<std::vector<std::string>>& rows)
{
    std::string out = "序号,SN,IMEI,CCID,名称,描述,OSK,固件版本,上传点数,日收数据,CSQ\r\n";
    std::size_t size = out.size();
    for (const auto& r : rows)
        for (const std::string& c : r)
            size += c.size() + 1;
    // An estimate that spares reallocations; the 16 extra bytes a row leave room for the running
    // number and line end, and the text may still grow past it.
    out.reserve(size + rows.size() * 16);
    static const std::string empty;
    auto cell = [&](const std::vector<std::string>& r, std::size_t c) -> std::string_view {
        // A row with too few cells gives empty fields, so the CSV columns stay aligned.
        return c < r.size() ? std::string_view(r[c]) : std::string_view(empty);
    };
    auto trimmed = [&](const std::vector<std::string>& r, std::size_t c) {
        std::string_view v = cell(r, c);
        while (!v.empty() && IsBlank(v.front()))
            v.remove_prefix(1);
        while (!v.empty() && IsBlank(v.back()))
            v.remove_suffix(1);
        return v;
    };
    int n = 0;
    for (const auto& r : rows) {
        // Numbered afresh in the order of rows; cell 0 is not used.
        AppendInt(out, ++n);
        // Each pair is a cell index and whether to trim it, in the order of the header line: SN,
        // IMEI, CCID and so on. Cells 8 (the state mark) and 12 (the links) are left out, and cell
        // 10 follows separately as a number.
        for (auto [c, trim] : {std::pair{1, false}, {6, true}, {7, true}, {2, true}, {3, true}, {4, false},
                               {5, false}, {9, true}, {11, true}}) {
            out += ',';
            out += trim ? trimmed(r, c) : cell(r, c);
        }
        out += ',';
        // atoi needs a terminated string, which a view does not promise, so the cell is copied. An
        // empty or non-numeric cell becomes 0.
        AppendInt(out, std::atoi(std::string(trimmed(r, 10)).c_str()));
        out += "\r\n";
    }
    return out;
}

std::string OnlineStatsRequest(const std::vector<std::string>& sns)
{
    return WriteSnList(sns, 0, [](CBinArchive&) {});
}

std::vector<TOnlineStat> ReadOnlineStatsReply(const qvwire::TKMsg& msg)
{
    std::vector<TOnlineStat> out;
    CBinArchive ar = Loader(msg);
    std::int32_t reserved = 0, count = 0;
    ar.ReadInt32(reserved);
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        TOnlineStat s;
        std::uint8_t absent = 0;
        ar.ReadString(s.sn);
        ar.ReadByte(absent);
        // An absent entry ends after its mark, so the loop goes on to the next one. After a failed
        // read the same continue ends the loop through its condition.
        if (ar.HasReadFailure() || absent != 0)
            continue;
        ar.ReadInt32(s.start);
        ar.ReadUInt16(s.online);
        ar.ReadUInt16(s.offline);
        // Two more bytes close each entry; they must be passed over to reach the next SN, and an
        // entry cut within them is dropped.
        ar.Skip(2);
        if (ar.HasReadFailure())
            break;
        out.push_back(std::move(s));
    }
    return out;
}

std::string OnlineStatisticsCsv(const std::vector<std::vector<std::string>>& rows)
{
    std::string out = "序号,SN,上线次数,离线次数,统计起点时间,名称,描述\r\n";
    int n = 0;
    for (const auto& r : rows) {
        out += qvtext::FormatStdString("%d", ++n);
        // Starts at 1 because the number is counted anew. The comma is written even for a missing
        // cell, which keeps every line at seven fields.
        for (std::size_t c = 1; c <= 6; ++c) {
            out += ',';
            if (c < r.size())
                out += r[c];
        }
        out += "\r\n";
    }
    return out;
}

std::vector<TBlackBox> ReadBlacklistReply(const qvwire::TKMsg& msg)
{
    std::vector<TBlackBox> out;
    CBinArchive ar = Loader(msg);
    std::int32_t count = 0;
    ar.ReadInt32(count);
    TShortReader in{ar};
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        TBlackBox b;
        ar.ReadString(b.sn);
        if (ar.HasReadFailure())
            break; // nothing of this entry is left
        // An entry the data ends in is kept with its missing fields empty or 0.
        in.Text(b.name);
        in.Text(b.desc);
        in.Word(b.time);
        in.Word(b.spare);
        // These texts sit between this entry and the next, so all seven have to be read.
        for (std::string& t : b.spareTexts)
            in.Text(t);
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<TClientSession> ReadSessionListReply(const qvwire::TKMsg& msg)
{
    std::vector<TClientSession> out;
    CBinArchive ar = Loader(msg);
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        TClientSession s;
        ar.ReadString(s.address);
        ar.ReadInt32(s.port);
        ar.ReadString(s.group);
        ar.ReadString(s.account);
        ar.ReadInt32(s.created);
        ar.ReadInt32(s.active);
        ar.ReadUInt32(s.rx);
        ar.ReadUInt32(s.tx);
        // The second list can't be located once the first is cut, so the sessions read so far are
        // the result.
        if (ar.HasReadFailure())
            return out;
        out.push_back(std::move(s));
    }
    // A reply that ends before the second count shows the logged-on clients alone.
    count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        TClientSession s;
        s.loggedOn = false;
        ar.ReadString(s.address);
        ar.ReadInt32(s.port);
        ar.ReadString(s.group);
        ar.ReadString(s.account);
        // Records of the second list carry this extra word ahead of the two times, which is why
        // the two loops can't share one body as they stand.
        ar.ReadInt32(s.removed);
        ar.ReadInt32(s.created);
        ar.ReadInt32(s.active);
        ar.ReadUInt32(s.rx);
        ar.ReadUInt32(s.tx);
        if (ar.HasReadFailure())
            break;
        out.push_back(std::move(s));
    }
    return out;
}

std::string SessionKickRequest(const std::string& group, const std::string& account)
{
    // 4 bytes for the zero word and 4 for each of the three texts make 16, plus the characters of
    // the two that are not empty.
    CBinArchive ar(static_cast<int>(16 + group.size() + account.size()));
    ar.WriteInt32(0);
    ar.WriteString(group);
    ar.WriteString(account);
    ar.WriteString("");
    return std::string(ar.Payload());
}

bool ApplyTestBoxListReply(const qvwire::TKMsg& msg, CXDb& db, int& decoded)
{
    decoded = 0;
    if (msg.m_data.empty())
        return false;
    // Comes after the empty check so that a reply without data keeps the old boxes. Any other
    // reply clears them, even one too short to hold an entry.
    db.ClearTestBoxes();
    CBinArchive ar = Loader(msg);
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        auto box = std::make_unique<CTestBox>();
        ar.ReadString(box->m_strSN);
        ar.ReadInt32(box->m_tmReport);
        ar.ReadUInt32(box->m_nCounter);
        ar.ReadInt32(box->m_nStatus);
        // The message parameter tells whether entries carry a temperature. Reading it wrongly
        // would shift every field that follows.
        if (msg.m_nParam != 0)
            ar.ReadFloat(box->m_fTemperature);
        ar.Skip(1);
        if (ar.HasReadFailure())
            break;
        // Counts entries read, not boxes stored, so a repeated SN is included.
        ++decoded;
        const std::string sn = box->m_strSN;
        db.m_mapTestBoxes.emplace(sn, std::move(box)); // a later box of the same SN is dropped
    }
    return true;
}

int GetTime64Year(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm {};
    if (!localtime_r(&tt, &tm))
        return 0;
    // tm_year counts from 1900, so 124 stands for 2024.
    return tm.tm_year + 1900;
}

std::string ReloadReplyText(const qvwire::TKMsg& msg)
{
    if (msg.m_data.empty())
        return {};
    CBinArchive ar = Loader(msg);
    std::uint16_t version = 0xFFFF;
    ar.ReadUInt16(version);
    // Only the version decides whether there is a text; a body that ends later still yields one.
    if (ar.HasReadFailure() || version != 0)
        return {};
    std::int32_t code = 0;
    std::string info, further;
    std::int64_t when = 0;
    ar.ReadInt32(code);
    ar.ReadString(info);
    ar.ReadInt64(when);
    ar.ReadString(further);
    const std::time_t tt = static_cast<std::time_t>(when);
    std::tm tm {};
    // These values show when the time can't be converted: the text then begins "0000-00-00
    // -1:-1:-1".
    int y = 0, mo = 0, d = 0, h = -1, mi = -1, s = -1;
    if (localtime_r(&tt, &tm)) {
        y = GetTime64Year(when);
        mo = tm.tm_mon + 1;
        d = tm.tm_mday;
        h = tm.tm_hour;
        mi = tm.tm_min;
        s = tm.tm_sec;
    }
    const std::string time =
        qvtext::FormatStdString("%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return qvtext::FormatStdString("%s Code:%d Inf:%s", time.c_str(), code, info.c_str());
}

} // namespace qvconsole
