/*
 * Lays out each reply body as a sequence of archive writes and returns the bytes as a string. The
 * builders hand a lambda to one helper that owns the archive, so they differ only in the fields
 * they write. Fields carry no names or tags: order and width are the whole format, and a change to
 * either shifts everything after it for the reader.
 */
#include "testpeers/FakeToolReplies.h"

#include "common/wire/BinArchive.h"
#include "common/wire/DeviceReplyRecords.h"

#include <ctime>

namespace qvpeers {

namespace {

// Runs the writer at once on a fresh archive and copies the payload out before the archive is
// destroyed, so writers may capture the caller's locals by reference.
template <class F>
std::string ToolReplyBytes(F&& write)
{
    qvwire::CBinArchive ar(1 << 16);
    write(ar);
    return std::string(ar.Payload());
}

} // namespace

std::string RxStatusReplyData(std::uint32_t upBytes, std::uint32_t downBytes, std::int32_t result,
                              const std::vector<std::int32_t>& counters, const std::vector<RxStatusSample>& samples)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteInt32(1);
        // std::tm counts years from 1900 and months from 0, hence the two corrections. The date is
        // local time, so around midnight at a month's end it can differ from the UTC month.
        ar.WriteInt32(local.tm_year + 1900);
        ar.WriteInt32(local.tm_mon + 1);
        ar.WriteInt32(0);
        ar.WriteUInt32(upBytes);
        ar.WriteUInt32(downBytes);
        // Exactly 16 words whatever the caller passes: three counters are followed by 13 zeros,
        // and a seventeenth is dropped.
        for (std::size_t i = 0; i < 16; ++i)
            ar.WriteInt32(i < counters.size() ? counters[i] : 0);
        for (int i = 0; i < 3; ++i)
            ar.WriteString("");
        ar.WriteInt32(result);
        ar.WriteInt32(static_cast<std::int32_t>(samples.size()));
        for (const auto& s : samples) {
            ar.WriteInt32(s.time);
            ar.WriteInt16(s.value1);
            ar.WriteInt16(s.value2);
            ar.WriteInt32(s.value);
        }
    });
}

std::string TwoTextsData(const std::string& first, const std::string& second)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteString(first);
        ar.WriteString(second);
    });
}

std::string OneTextData(const std::string& text)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) { ar.WriteString(text); });
}

// Taken by value so that Serialize, called on non-const records, works on this function's own
// copies.
std::string DxInfoReplyData(std::vector<qvwire::TDxInfoRecord> records)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(static_cast<std::int32_t>(records.size()));
        for (auto& r : records)
            r.Serialize(ar);
    });
}

std::string DxDiagReplyData(std::vector<qvwire::TDxDiagRecord> records)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteUInt32(static_cast<std::uint32_t>(records.size()));
        for (auto& r : records)
            r.Serialize(ar, false);
    });
}

std::string ChannelListReplyData(const std::vector<ChannelName>& acquisition, const std::vector<ChannelName>& forwarding)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(1);
        // Each list has its own count, and an empty one still writes its zero; without it the
        // reader would take the next list's count for this one.
        for (const auto* list : {&acquisition, &forwarding}) {
            ar.WriteInt32(static_cast<std::int32_t>(list->size()));
            for (const auto& c : *list) {
                ar.WriteString(c.name);
                ar.WriteString(c.desc);
                ar.WriteInt32(0);
                ar.WriteString("");
            }
        }
    });
}

std::string ChannelPacketsReplyData(const std::vector<ChannelPacket>& packets)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(0);
        ar.WriteInt32(static_cast<std::int32_t>(packets.size()));
        for (const auto& p : packets)
            WriteChannelPacket(ar, p, false);
    });
}

// Nothing in the bytes tells which time width was used, so writer and reader must agree on it
// beforehand. The wide form moves every field after the time by four bytes.
void WriteChannelPacket(qvwire::CBinArchive& ar, const ChannelPacket& p, bool wideTime)
{
    ar.WriteInt32(p.q);
    ar.WriteInt32(p.a);
    if (wideTime)
        ar.WriteInt64(p.time);
    else
        ar.WriteInt32(p.time);
    ar.WriteInt16(p.ms);
    ar.WriteInt16(0);
    ar.WriteInt32(0);
    ar.WriteInt32(p.dir);
    ar.WriteInt32(0);
    ar.WriteString(p.text);
    // The byte count comes first because the data is raw and has no terminator; an empty packet
    // ends with this zero.
    ar.WriteInt32(static_cast<std::int32_t>(p.data.size()));
    ar.WriteRaw(p.data.data(), static_cast<int>(p.data.size()));
}

std::string EzAppListReplyData(const std::vector<EzAppItem>& apps)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        // A single byte, unlike the 4-byte lead words of the other lists, so the count starts at
        // offset 1.
        ar.WriteByte(0);
        ar.WriteInt32(static_cast<std::int32_t>(apps.size()));
        for (const auto& a : apps) {
            qvwire::TEzAppListItem item;
            item.m_strName = a.name;
            item.m_nFlags = a.flags;
            item.m_strDesc = a.desc;
            item.m_strAid = a.aid;
            item.Serialize(ar);
        }
    });
}

std::string EzAppReplyData(const std::string& guid, const std::string& name, const std::string& aid,
                           const std::vector<std::string>& texts)
{
    return ToolReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteString(guid);
        ar.WriteString(name);
        ar.WriteString(aid);
        // No count precedes these texts, so the reader has to know from the request how many to
        // expect.
        for (const auto& text : texts)
            ar.WriteString(text);
    });
}

} // namespace qvpeers
