/*
 * Builds reply data with a storing archive and feeds it to the reply readers, then compares the
 * records and the status that come back. Times can travel as 4 or 8 bytes, so the tests write the
 * wide form by hand and the narrow form through the records' own Serialize. Other cases cover
 * leading words that refuse a reply, counts larger than the data, and data cut in the middle of a
 * record. A refused reply must carry no records, while a short one keeps what was read before the
 * end.
 */
#include "common/wire/DeviceReplyRecords.h"

#include "common/wire/BinArchive.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qvwire;

namespace {

// Builds a data block with a storing archive.
std::string ArchiveBytes(const std::function<void(CBinArchive&)>& fill)
{
    // The bytes are copied into a string because the archive is local to this function. The
    // overflow check comes first, so a block that did not fit fails here and not later as a
    // puzzling read error.
    CBinArchive ar(0x10000);
    fill(ar);
    EXPECT_FALSE(ar.HasOverflow());
    return std::string(ar.Payload());
}

// Writes an 8-byte time as two 4-byte words, low half first.
void Wide(CBinArchive& ar, std::int32_t time)
{
    // High half set, so keeping the low 32 bits is visible.
    ar.WriteInt32(time);
    // A reader that took the wrong half would return 0x5A5A5A5A, and one that read 4 bytes would
    // take this word for the next field.
    ar.WriteInt32(0x5A5A5A5A);
}

// Gives the fields distinct values, some of them negative, so that two swapped fields or a lost
// sign would show in the comparison.
TSoeRecord Soe(const std::string& item, std::int32_t time)
{
    TSoeRecord r;
    r.m_strItem = item;
    r.m_strSubItem = "子项";
    r.m_nTime = time;
    r.m_nMillis = 999;
    r.m_nReserved = -2;
    r.m_nType = 3;
    r.m_nActionValue = -4;
    r.m_strActionText = "合闸";
    r.m_strExtra1 = "e1";
    r.m_strExtra2 = "e2";
    r.m_nReasonCode = 5;
    r.m_strReasonText = "reason";
    return r;
}

// Compares all twelve fields, the reserved one included, since a misread there would also shift
// what follows it.
bool SameSoe(const TSoeRecord& a, const TSoeRecord& b)
{
    return a.m_strItem == b.m_strItem && a.m_strSubItem == b.m_strSubItem &&
           a.m_nTime == b.m_nTime && a.m_nMillis == b.m_nMillis &&
           a.m_nReserved == b.m_nReserved && a.m_nType == b.m_nType &&
           a.m_nActionValue == b.m_nActionValue && a.m_strActionText == b.m_strActionText &&
           a.m_strExtra1 == b.m_strExtra1 && a.m_strExtra2 == b.m_strExtra2 &&
           a.m_nReasonCode == b.m_nReasonCode && a.m_strReasonText == b.m_strReasonText;
}

} // namespace

TEST(DeviceReplyRecords, LogObjectWideTimeLoadsEightStoresFour)
{
    // Written field by field rather than with Serialize, because storing would give the 4-byte
    // time and the wide load would go untested.
    const std::string wire = ArchiveBytes([](CBinArchive& ar) {
        Wide(ar, 0x11223344);
        ar.WriteInt16(250);
        ar.WriteInt16(-1);
        ar.WriteInt32(16);    // source
        ar.WriteInt32(8);     // level
        ar.WriteInt32(7);     // type
        ar.WriteString("obj");
        ar.WriteString("日志");
    });
    CBinArchive in(CBinArchive::kLoad, wire.data(), static_cast<int>(wire.size()));
    CLogObject log;
    log.Serialize(in, true);
    EXPECT_FALSE(in.HasReadFailure());
    // Nothing left over means the load consumed exactly the fields written, with no shift hidden
    // at the end.
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(log.m_nTime, 0x11223344);
    EXPECT_EQ(log.m_nMillis, 250);
    EXPECT_EQ(log.m_nReserved, -1);
    EXPECT_EQ(log.m_nSource, 16);
    EXPECT_EQ(log.m_nLevel, 8);
    EXPECT_EQ(log.m_nType, 7);
    EXPECT_EQ(log.m_strObject, "obj");
    EXPECT_EQ(log.m_strText, "日志");

    // Stored, the time takes 4 bytes whatever the flag: the narrow form of the same record.
    const std::string narrow = wire.substr(0, 4) + wire.substr(8);
    // The narrow form keeps bytes 0 to 3, the low half of the time, and skips bytes 4 to 7, the
    // filler word.
    EXPECT_EQ(ArchiveBytes([&](CBinArchive& ar) { log.Serialize(ar, true); }), narrow);
    EXPECT_EQ(ArchiveBytes([&](CBinArchive& ar) { log.Serialize(ar, false); }), narrow);
}

TEST(DeviceReplyRecords, SoeReplyNarrowAndWide)
{
    const TSoeRecord a = Soe("甲", 1000);
    // A time of -1 has all low 32 bits set, and the filler in the high half must not change it.
    const TSoeRecord b = Soe("乙", -1);
    for (bool wide : {false, true}) {
        const std::string data = ArchiveBytes([&](CBinArchive& ar) {
            // The reply opens with a version word of 0 and then the record count.
            ar.WriteInt32(0);
            ar.WriteInt32(2);
            for (TSoeRecord r : {a, b}) {
                if (!wide) {
                    // Serialize can produce the narrow form directly; the wide one has to be
                    // spelled out below, since storing does not widen the time.
                    r.Serialize(ar, false);
                    continue;
                }
                // The twelve fields with an 8-byte time.
                ar.WriteString(r.m_strItem);
                ar.WriteString(r.m_strSubItem);
                Wide(ar, r.m_nTime);
                ar.WriteInt16(r.m_nMillis);
                ar.WriteInt16(r.m_nReserved);
                ar.WriteInt32(r.m_nType);
                ar.WriteInt32(r.m_nActionValue);
                ar.WriteString(r.m_strActionText);
                ar.WriteString(r.m_strExtra1);
                ar.WriteString(r.m_strExtra2);
                ar.WriteInt32(r.m_nReasonCode);
                ar.WriteString(r.m_strReasonText);
            }
        });
        auto list = ReadSoeReply(data.data(), data.size(), wide);
        EXPECT_EQ(list.status, ReplyStatus::Ok);
        ASSERT_EQ(list.records.size(), 2u);
        EXPECT_TRUE(SameSoe(list.records[0], a));
        EXPECT_TRUE(SameSoe(list.records[1], b));

        // A version word other than 0 refuses the reply.
        std::string other = data;
        // Byte 0 belongs to the version word, so this makes it nonzero and leaves the count and
        // the records intact.
        other[0] = 1;
        list = ReadSoeReply(other.data(), other.size(), wide);
        EXPECT_EQ(list.status, ReplyStatus::Refused);
        EXPECT_TRUE(list.records.empty());
    }
}

TEST(DeviceReplyRecords, ECatchVersionsAndDataBlocks)
{
    CCorvletECatch rec;
    rec.m_nType = 4;
    rec.m_strInfo = "info";
    rec.m_strExtra = "extra";
    rec.m_data = {1, 2, 3};
    const std::string body = ArchiveBytes([&](CBinArchive& ar) { rec.Serialize(ar); });
    // Type 4, then "info" as 4 + 4 and "extra" as 4 + 5 with their length words, then the data
    // length 4 and 3 data bytes: 28 in all. The time is not part of the body.
    EXPECT_EQ(body.size(), 4u + 8 + 9 + 4 + 3);

    // 0xFFFFFFFF would be -1 if read as signed and could slip under a check for versions above 1.
    for (std::uint32_t version : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        const std::string data = ArchiveBytes([&](CBinArchive& ar) {
            ar.WriteUInt32(version);
            ar.WriteInt32(2);
            for (int i = 0; i < 2; ++i) {
                // Version 1 puts a 4-byte time in front of each body. Version 0 has none, so its
                // records must keep a time of 0.
                if (version == 1)
                    ar.WriteInt32(500 + i);
                ar.WriteRaw(body.data(), static_cast<int>(body.size()));
            }
        });
        const auto list = ReadECatchReply(data.data(), data.size());
        if (version > 1) {
            EXPECT_EQ(list.status, ReplyStatus::Refused) << version;
            EXPECT_TRUE(list.records.empty());
            continue;
        }
        EXPECT_EQ(list.status, ReplyStatus::Ok);
        ASSERT_EQ(list.records.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(list.records[i].m_nTime, version == 1 ? 500 + i : 0);
            EXPECT_EQ(list.records[i].m_strExtra, "extra");
            EXPECT_EQ(list.records[i].m_data, rec.m_data);
        }
    }

    // No data: the length and no bytes.
    CCorvletECatch empty;
    // Four zero words: the type, the two empty text lengths and the data length.
    EXPECT_EQ(ArchiveBytes([&](CBinArchive& ar) { empty.Serialize(ar); }), std::string(16, '\0'));
    // A length past the end reads nothing and leaves the block empty.
    std::string cut = body.substr(0, body.size() - 1);
    // The data length still says 3 but 2 bytes remain. The fields before it have been read by then
    // and keep their values.
    CBinArchive in(CBinArchive::kLoad, cut.data(), static_cast<int>(cut.size()));
    CCorvletECatch back;
    back.Serialize(in);
    EXPECT_TRUE(in.HasReadFailure());
    EXPECT_TRUE(back.m_data.empty());
    EXPECT_EQ(back.m_strInfo, "info");

    // Copies are deep.
    CCorvletECatch copy;
    copy = rec;
    // Changing the copy's first byte would reach rec as well if the two shared one block.
    copy.m_data[0] = 9;
    EXPECT_EQ(rec.m_data[0], 1);
}

TEST(DeviceReplyRecords, DxDiagCountWordCarriesItsOwnWideFlag)
{
    const std::string data = ArchiveBytes([](CBinArchive& ar) {
        ar.WriteInt32(123);                      // not examined
        // The top bit marks 8-byte times and the remaining bits hold the count, so 0x80000002
        // means two records with wide times. That is why ReadDxDiagReply takes no flag from its
        // caller.
        ar.WriteUInt32(0x80000000u | 2);
        for (int i = 0; i < 2; ++i) {
            ar.WriteString("对象");
            ar.WriteInt32(i);
            ar.WriteString("text");
            Wide(ar, 1000 + i);
            ar.WriteInt32(1);
            ar.WriteInt32(-7);
            ar.WriteString("tips");
            ar.WriteString("");
            ar.WriteInt32(1);                    // one item
            ar.WriteInt32(42);
            // The same flag widens the times of the nested items. Reading 4 bytes here would turn
            // the filler into the item's next number.
            Wide(ar, 2000 + i);
            ar.WriteInt32(3);
            ar.WriteString("item");
        }
    });
    const auto list = ReadDxDiagReply(data.data(), data.size());
    EXPECT_EQ(list.status, ReplyStatus::Ok);
    ASSERT_EQ(list.records.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const TDxDiagRecord& r = list.records[i];
        EXPECT_EQ(r.m_strObject, "对象");
        EXPECT_EQ(r.m_nNumber, i);
        EXPECT_EQ(r.m_nTime, 1000 + i);
        EXPECT_EQ(r.m_nError, -7);
        EXPECT_EQ(r.m_strTips, "tips");
        ASSERT_EQ(r.m_items.size(), 1u);
        EXPECT_EQ(r.m_items[0].m_nNumber, 42);
        EXPECT_EQ(r.m_items[0].m_nTime, 2000 + i);
        EXPECT_EQ(r.m_items[0].m_strText, "item");
    }
}

TEST(DeviceReplyRecords, RoundTripsOfTheOtherLists)
{
    TDxInfoRecord info;
    info.m_strObject = "obj";
    info.m_nEnable = 1;
    info.m_nPortType = 2;
    info.m_items = {{"k1", "v1", "d1"}, {"k2", "v2", "描述"}};
    TMaintRecord maint;
    maint.m_nTime = 77;
    // The highest 16-bit value must come back as 65535 and not as -1.
    maint.m_nType = 0xFFFF;
    maint.m_nModule = 3;
    maint.m_strTitle = "维护";
    maint.m_strText4 = "4";
    TEzAppListItem app;
    app.m_strName = "app";
    app.m_nFlags = 1;
    app.m_strAid = "aid";

    std::string data = ArchiveBytes([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(1);
        info.Serialize(ar);
    });
    auto infos = ReadDxInfoReply(data.data(), data.size());
    ASSERT_EQ(infos.records.size(), 1u);
    EXPECT_EQ(infos.records[0].m_items.size(), 2u);
    EXPECT_EQ(infos.records[0].m_items[1].m_strDesc, "描述");
    EXPECT_EQ(infos.records[0].m_nPortType, 2);

    // The maintenance reply has four words before its record: the result is the second and the
    // count the fourth.
    data = ArchiveBytes([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(0);   // result
        ar.WriteInt32(0);
        ar.WriteInt32(1);
        maint.Serialize(ar, false);
    });
    auto maints = ReadMaintReply(data.data(), data.size(), false);
    ASSERT_EQ(maints.records.size(), 1u);
    EXPECT_EQ(maints.records[0].m_nType, 0xFFFF);
    EXPECT_EQ(maints.records[0].m_strTitle, "维护");
    EXPECT_EQ(maints.records[0].m_strText4, "4");
    // Offset 4 is the first byte of the second word, the result. The record behind it is still
    // complete, yet it must not be returned.
    data[4] = 1;   // a result other than 0
    maints = ReadMaintReply(data.data(), data.size(), false);
    EXPECT_EQ(maints.status, ReplyStatus::Refused);
    EXPECT_TRUE(maints.records.empty());

    data = ArchiveBytes([&](CBinArchive& ar) {
        // The app list opens with a single byte instead of a 4-byte word, so its count starts at
        // offset 1.
        ar.WriteByte(1);
        ar.WriteInt32(1);
        app.Serialize(ar);
    });
    auto apps = ReadEzAppListReply(data.data(), data.size());
    EXPECT_EQ(apps.status, ReplyStatus::Ok);
    ASSERT_EQ(apps.records.size(), 1u);
    EXPECT_EQ(apps.records[0].m_strAid, "aid");

    data = ArchiveBytes([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(2);
        for (std::uint32_t state : {0x7FFFu, 1u}) {
            TSwrSample s{100, state};
            s.Serialize(ar);
        }
    });
    // Two 4-byte words in front, then two samples of 8 bytes each.
    EXPECT_EQ(data.size(), 8u + 16);
    auto swr = ReadSwrReply(data.data(), data.size());
    ASSERT_EQ(swr.records.size(), 2u);
    EXPECT_EQ(swr.records[0].m_nState, 0x7FFFu);

    data = ArchiveBytes([&](CBinArchive& ar) {
        // A first word of 5 does not stop the jitter reader: the record after it is still
        // returned.
        ar.WriteInt32(5);
        ar.WriteInt32(1);
        Wide(ar, 9);
        ar.WriteInt32(-300);
    });
    auto jitter = ReadJitterReply(data.data(), data.size(), true);
    ASSERT_EQ(jitter.records.size(), 1u);
    EXPECT_EQ(jitter.records[0].m_nTime, 9);
    EXPECT_EQ(jitter.records[0].m_nAmplitude, -300);
}

TEST(DeviceReplyRecords, ShortOrHostileDataStopsAtTheEnd)
{
    // Log reply: count says 1000, data holds one record and half of another.
    CLogObject log;
    log.m_strText = "line";
    std::string data = ArchiveBytes([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(1000);
        log.Serialize(ar, false);
        log.Serialize(ar, false);
    });
    // The text is the last field, so the cut leaves its length word of 4 with a single byte behind
    // it. The reader must give an empty text and not a partial one.
    data.resize(data.size() - 3);
    auto logs = ReadLogReply(data.data(), data.size(), false);
    EXPECT_EQ(logs.status, ReplyStatus::Short);
    // Reading stops at the record that ran out of data, far before the claimed 1000.
    ASSERT_EQ(logs.records.size(), 2u);
    EXPECT_EQ(logs.records[0].m_strText, "line");
    EXPECT_TRUE(logs.records[1].m_strText.empty());   // partial last record, zero-filled

    // Item counts from outside allocate nothing ahead.
    data = ArchiveBytes([](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(1);
        for (int i = 0; i < 6; ++i)
            ar.WriteInt32(0);   // two texts, two numbers, two texts: all empty or 0
        // The block ends with this item count, so a reader that reserved room for it would ask for
        // over two billion items.
        ar.WriteInt32(INT32_MAX);
    });
    auto infos = ReadDxInfoReply(data.data(), data.size());
    EXPECT_EQ(infos.status, ReplyStatus::Short);
    ASSERT_EQ(infos.records.size(), 1u);
    // Allows either no item or one zero-filled item from the failed read.
    EXPECT_LE(infos.records[0].m_items.size(), 1u);

    // Empty data: a clear shortage, no records.
    EXPECT_EQ(ReadSoeReply(nullptr, 0, false).status, ReplyStatus::Short);
    EXPECT_TRUE(ReadECatchReply("", 0).records.empty());
}
