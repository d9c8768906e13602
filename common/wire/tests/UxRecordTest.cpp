/*
 * Pins the byte layout of a stored TUxRecord and how loading copes with odd input. The helpers
 * form a loop: Filled makes a record, Stored turns it into bytes through a storing archive, and
 * Loaded reads bytes back through a loading one, so a test can cut or alter the bytes in between.
 * The later tests do the same with lists, which put a four-byte count before the records.
 */
#include "common/wire/UxRecord.h"

#include "common/wire/BinArchive.h"

#include <gtest/gtest.h>

using qvwire::CBinArchive;
using qvwire::TUxRecord;

namespace {

std::string Stored(const TUxRecord& rec)
{
    CBinArchive ar(0x10000);
    rec.Store(ar);
    // Must stay an EXPECT: gtest's ASSERT macros return without a value and don't compile in a
    // function that returns a string.
    EXPECT_FALSE(ar.HasOverflow());
    return std::string(ar.Payload());
}

TUxRecord Loaded(const std::string& bytes, bool* failed = nullptr)
{
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    TUxRecord rec;
    rec.Serialize(ar);
    if (failed)
        *failed = ar.HasReadFailure();
    return rec;
}

// The numbers all differ, so a swapped pair shows. The cut tests count bytes from these texts: a
// longer account, source or spare text moves their cut points.
TUxRecord Filled()
{
    TUxRecord rec;
    rec.m_nTime = -5;   // before 1970: signed
    rec.m_strAccount = "Admin";
    rec.m_strSource = "st";
    rec.m_nModule = 1;
    rec.m_nType = 2;
    rec.m_nLevel = 3;
    rec.m_strSN = "SN01";
    rec.m_strName = "网关";
    rec.m_strDesc = "d";
    rec.m_strTitle = "下置操作";
    rec.m_strContent = "content";
    rec.m_strInfo = "i";
    rec.m_strSpare = "s";
    return rec;
}

} // namespace

TEST(UxRecord, EmptyRecordIs56ZeroBytesAndWriteListIs60)
{
    // 56 is the version and time (8), nine empty texts of a four-byte count each (36) and three
    // numbers (12).
    const std::string bytes = Stored(TUxRecord());
    EXPECT_EQ(bytes, std::string(56, '\0'));
    EXPECT_EQ(TUxRecord().StoredSize(), 56u);

    const std::string list = qvwire::BuildOplogWriteData(TUxRecord());
    ASSERT_EQ(list.size(), 60u);
    EXPECT_EQ(list, std::string("\x01\0\0\0", 4) + std::string(56, '\0'));
}

TEST(UxRecord, FieldOrderOnTheWire)
{
    TUxRecord rec;
    rec.m_nTime = 0x01020304;
    rec.m_strAccount = "ab";
    rec.m_nModule = 1;
    rec.m_nLevel = 7;
    rec.m_strTitle = "系统";   // GBK: 4 bytes
    rec.m_strSpare = "z";
    // The explicit length is needed because the literal is full of zero bytes. It sums version,
    // time, account (4 + 2), empty source, three numbers and three empty texts, 42 bytes.
    std::string expected("\0\0\0\0" "\x04\x03\x02\x01" "\x02\0\0\0" "ab" "\0\0\0\0"
                         "\x01\0\0\0" "\0\0\0\0" "\x07\0\0\0"
                         "\0\0\0\0" "\0\0\0\0" "\0\0\0\0",
                         4 + 4 + 6 + 4 + 12 + 12);
    expected += std::string("\x04\0\0\0", 4) + "系统";
    expected += std::string(8, '\0') + std::string("\x01\0\0\0", 4) + "z";
    EXPECT_EQ(Stored(rec), expected);
    EXPECT_EQ(rec.StoredSize(), expected.size());
}

TEST(UxRecord, RoundTripKeepsGbkBytesAndAnyVersionLoads)
{
    const TUxRecord rec = Filled();
    std::string bytes = Stored(rec);
    // Starts as true so that the check below also proves that Loaded wrote it.
    bool failed = true;
    EXPECT_EQ(Loaded(bytes, &failed), rec);
    EXPECT_FALSE(failed);

    bytes[0] = '\x7F';   // version 0xFFFFFF7F: not examined
    bytes[3] = '\xFF';
    EXPECT_EQ(Loaded(bytes, &failed), rec);
    EXPECT_FALSE(failed);
}

TEST(UxRecord, TextWithZeroByteComesBackCut)
{
    TUxRecord rec;
    // Without the length 5 the string would end at "ab" before it was ever stored.
    rec.m_strContent = std::string("ab\0cd", 5);
    const TUxRecord back = Loaded(Stored(rec));
    EXPECT_EQ(back.m_strContent, "ab");
}

TEST(UxRecord, ShortDataKeepsNewRecordValues)
{
    const std::string full = Stored(Filled());
    // Cut after the level: the seven texts are missing.
    bool failed = false;
    // 35 bytes: version, time, "Admin" with its count (9), "st" with its count (6) and three
    // numbers.
    const TUxRecord back = Loaded(full.substr(0, 4 + 4 + 9 + 6 + 12), &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(back.m_strAccount, "Admin");
    EXPECT_EQ(back.m_nLevel, 3);
    EXPECT_TRUE(back.m_strSN.empty());
    EXPECT_TRUE(back.m_strSpare.empty());

    // A text whose count runs past the end stays empty; numbers before it are kept.
    std::string cut = full.substr(0, 10);
    // Ten bytes hold the version, the time and half of the account's count.
    const TUxRecord partial = Loaded(cut, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(partial.m_nTime, -5);
    EXPECT_TRUE(partial.m_strAccount.empty());
    EXPECT_EQ(partial.m_nModule, 0);
}

TEST(UxRecord, RecordLists)
{
    CBinArchive ar(0x10000);
    qvwire::WriteUxRecordList(ar, {Filled(), TUxRecord(), Filled()});
    const std::string bytes(ar.Payload());

    std::vector<TUxRecord> out;
    EXPECT_TRUE(qvwire::ReadUxRecordList(bytes.data(), bytes.size(), out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], Filled());
    EXPECT_EQ(out[1], TUxRecord());
    EXPECT_EQ(out[2], Filled());

    // Ends inside the third record: two whole ones and a started one, then stop.
    EXPECT_FALSE(qvwire::ReadUxRecordList(bytes.data(), bytes.size() - 3, out));
    // The spare text takes five bytes, so losing three leaves half its count. The size is still 3
    // because each read replaces what the vector held.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].m_strAccount, "Admin");
    EXPECT_TRUE(out[2].m_strSpare.empty());

    // Counts of 0 or less give no records; a huge count stops at the end of the data.
    for (const char* head : {"\0\0\0\0", "\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\x7F"}) {
        std::string data(head, 4);
        qvwire::ReadUxRecordList(data.data(), data.size(), out);
        EXPECT_LE(out.size(), 1u);
    }
    EXPECT_TRUE(qvwire::ReadUxRecordList("\0\0\0\0", 4, out));
    EXPECT_TRUE(out.empty());
}

TEST(UxRecord, WriteDataIsNeverCut)
{
    TUxRecord rec;
    rec.m_strContent.assign(100000, 'x');   // more than a 64 KiB archive holds
    const std::string data = qvwire::BuildOplogWriteData(rec);
    std::vector<TUxRecord> out;
    ASSERT_TRUE(qvwire::ReadUxRecordList(data.data(), data.size(), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], rec);
}
