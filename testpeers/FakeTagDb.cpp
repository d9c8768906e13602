/*
 * Serializes a gateway's tags in two forms, a tree of definitions and a flat list of current
 * values, and supplies demo data for both. The script picks the tags by SN, computes their values
 * for the present second and passes them to one of the two builders. Demo values depend only on
 * the SN and the time, with no state kept between calls, so the same moment gives the same answer.
 */
#include "testpeers/FakeTagDb.h"

#include "common/wire/BinArchive.h"

#include <cmath>
#include <ctime>

namespace qvpeers {

namespace {

constexpr std::int32_t kKindRoot = 1002;
constexpr std::int32_t kKindChannel = 1003;
constexpr std::int32_t kKindDevice = 1004;
constexpr std::int32_t kKmsgLibrary = 50060;
constexpr std::int32_t kKmsgValues = 50061;
// Both bodies carry this same version, so the values always match the library they belong to.
constexpr std::uint32_t kDemoVersion = 1;

void WriteGroupHead(qvwire::CBinArchive& ar, std::int32_t kind, const std::string& name,
                    const std::string& desc)
{
    ar.WriteInt32(kind);
    ar.WriteString(name);
    ar.WriteString(desc);
}

// Copies the bytes out, because the callers' archives are local and end with the call.
std::vector<std::uint8_t> TagDbBytes(const qvwire::CBinArchive& ar)
{
    return {ar.Buffer(), ar.Buffer() + ar.Length()};
}

} // namespace

std::vector<std::uint8_t> BuildTagLibraryBody(std::uint32_t version, const std::vector<FakeTag>& tags)
{
    qvwire::CBinArchive ar(1 << 20);
    ar.WriteUInt32(version);
    WriteGroupHead(ar, kKindRoot, "db", "数据库");
    // Each group writes its head, its tag count with the tags, then its sub-group count with the
    // sub-groups. A reader walks the tree by these counts alone, so none may be left out, even
    // when zero.
    ar.WriteInt32(0);  // no tags on the root
    ar.WriteInt32(1);  // one channel
    WriteGroupHead(ar, kKindChannel, "C1", "采集通道");
    ar.WriteInt32(0);
    ar.WriteInt32(1);  // one device
    WriteGroupHead(ar, kKindDevice, "D1", "现场设备");
    ar.WriteInt32(static_cast<std::int32_t>(tags.size()));
    for (const FakeTag& t : tags) {
        ar.WriteInt32(t.type);
        ar.WriteString(t.name);
        ar.WriteString(t.desc);
        ar.WriteInt32(t.number);
        // Kind in the low byte, access in the next: an integer with read and write access is 1 | 3
        // << 8 = 0x0301.
        ar.WriteInt32(t.valueKind | (t.access << 8));
    }
    ar.WriteInt32(0);  // the device has no sub-groups
    return TagDbBytes(ar);
}

std::vector<std::uint8_t> BuildTagValuesBody(std::uint32_t version, const std::vector<FakeTag>& tags,
                                             std::int32_t time)
{
    qvwire::CBinArchive ar(1 << 20);
    ar.WriteUInt32(version);
    ar.WriteInt32(static_cast<std::int32_t>(tags.size()));
    for (const FakeTag& t : tags) {
        ar.WriteInt32(t.number);
        ar.WriteUInt32(static_cast<std::uint32_t>(t.type & 0xFF));
        ar.WriteInt32(time);
        ar.WriteInt16(0);
        ar.WriteUInt16(static_cast<std::uint16_t>(t.valueKind));
        // Either branch writes a 64-bit value, so the kind changes its meaning but not the
        // record's size. The integer branch drops any fraction.
        if (t.valueKind == 2) {
            ar.WriteDouble(t.value);
        } else {
            ar.WriteInt64(static_cast<std::int64_t>(t.value));
        }
    }
    return TagDbBytes(ar);
}

std::vector<FakeTag> DemoTags(const std::string& sn)
{
    if (sn == "QV10010001")
        return {{1, "PT101", "进水压力", 101, 2, 1, 0.42}, {1, "FT101", "进水流量", 102, 2, 1, 126.5},
                {1, "TT101", "水温", 103, 2, 1, 18.6}, {2, "P1RUN", "一号泵运行", 104, 1, 3, 1},
                {2, "P2RUN", "二号泵运行", 105, 1, 3, 0}, {4, "EQ1", "累计电度", 106, 2, 1, 35812.0}};
    if (sn == "QV10010002")
        return {{1, "UA", "A相电压", 201, 2, 1, 229.8}, {1, "IA", "A相电流", 202, 2, 1, 41.2},
                {1, "PW", "有功功率", 203, 2, 1, 9.31}, {2, "QF1", "进线开关", 204, 1, 3, 1}};
    if (sn == "QV10010003")
        return {{1, "TEMP", "仓库温度", 301, 2, 1, 21.5}, {1, "HUMI", "仓库湿度", 302, 2, 1, 55.0}};
    return {};
}

std::vector<FakeTag> DemoTagsAt(const std::string& sn, std::int64_t t)
{
    auto tags = DemoTags(sn);
    for (FakeTag& tag : tags) {
        // One full turn per hour; adding the tag number below shifts the phase, so tags do not
        // swing together. The swing is at most 5 percent either way.
        const double hour = static_cast<double>(t % 3600) / 3600.0 * 2.0 * M_PI;
        // Tested first because EQ1 is a real value and would otherwise swing. It gains 12.5 an
        // hour and falls back at midnight UTC: at 12:00 UTC it is 35812 + 150 = 35962.
        if (tag.type == 4) // an energy count grows through the day
            tag.value += static_cast<double>(t % 86400) / 3600.0 * 12.5;
        else if (tag.valueKind == 1) // a switch changes now and then
            tag.value = ((t / 900 + tag.number) % 5 == 0) ? 1 - tag.value : tag.value;
        else
            tag.value = tag.value * (1.0 + 0.05 * std::sin(hour + tag.number));
        if (tag.valueKind == 2)
            tag.value = std::round(tag.value * 100.0) / 100.0;
    }
    return tags;
}

CFakePlatform::KMsgScript DemoTagScript()
{
    return [](ConnId, const qvwire::TKMsg& msg) -> std::optional<std::vector<qvwire::TKMsg>> {
        // Drops the top bit before comparing, so 0x8000C38C also counts as 50060; the reply
        // carries the kind without that bit.
        const std::int32_t kind = msg.m_nKind & 0x7FFFFFFF;
        if (kind != kKmsgLibrary && kind != kKmsgValues)
            return std::nullopt;
        // Read once, so the values and the time stamped on them belong to the same second.
        const std::int64_t now = std::time(nullptr);
        const auto tags = DemoTagsAt(msg.m_strSN, now);
        if (tags.empty())
            return std::nullopt;
        qvwire::TKMsg reply;
        reply.m_strSN = msg.m_strSN;
        reply.m_nKind = kind;
        reply.m_nParam = msg.m_nParam;
        const auto body = kind == kKmsgLibrary
                              ? BuildTagLibraryBody(kDemoVersion, tags)
                              : BuildTagValuesBody(kDemoVersion, tags, static_cast<std::int32_t>(now));
        reply.m_data.assign(body.begin(), body.end());
        return std::vector<qvwire::TKMsg>{reply};
    };
}

} // namespace qvpeers
