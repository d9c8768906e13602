/*
 * Checks a binary archive at byte level, then a stream that reads a payload in place. Most tests
 * fill a storing archive through Write calls and compare its payload with literal bytes, or open a
 * second archive in load mode over the first one's Buffer() and Length() and read back. The format
 * carries no type tags, so reads have to follow the order of the writes. Failures show up as state
 * rather than exceptions: HasOverflow() for writes and HasReadFailure() for reads, both sticky
 * until Reset() or Rewind(). The boundary tests therefore use a fresh archive per case and check
 * the cursor as well as the flag.
 */
#include "common/wire/BinArchive.h"
#include "common/wire/StreamReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using qvwire::CBinArchive;
using qvwire::TCountedStr;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes PayloadOf(const CBinArchive& ar)
{
    // Copied into a vector so that EXPECT_EQ can compare it with a Bytes literal.
    auto p = ar.Payload();
    return Bytes(p.begin(), p.end());
}

// A store archive with exactly `room` bytes left.
void FillTo(CBinArchive& ar, int room)
{
    // Counts from the full capacity, so the archive must still be empty and room no larger than
    // its capacity. With 1024 bytes and room 3 this writes 1021 filler bytes.
    std::vector<std::uint8_t> filler(static_cast<std::size_t>(ar.Capacity() - room), 0xAA);
    ar.WriteRaw(filler.data(), static_cast<int>(filler.size()));
    // Filling to the very last byte is no overflow, so this holds for room 0 too. A failed ASSERT
    // here leaves only this helper; the calling test goes on.
    ASSERT_FALSE(ar.HasOverflow());
}

} // namespace

TEST(BinArchive, OwningWriterIsAtLeast1024ZeroFilledBytes)
{
    // The 10 bytes asked for are raised to the minimum of 1024; the larger 0x10000 below is taken
    // as it is.
    CBinArchive ar(0, 10);
    EXPECT_TRUE(ar.IsStoring());
    EXPECT_FALSE(ar.IsExternal());
    ASSERT_EQ(ar.Capacity(), 1024);
    // ASSERT stops at the first byte that is not zero instead of reporting up to 1024 of them.
    for (int i = 0; i < ar.Capacity(); ++i)
        ASSERT_EQ(ar.Buffer()[i], 0) << i;
    EXPECT_EQ(ar.Length(), 0);
    EXPECT_EQ(CBinArchive(0x10000).Capacity(), 0x10000);
}

TEST(BinArchive, EncodingIsLittleEndianWithoutPadding)
{
    CBinArchive ar(0x10000);
    ar.WriteByte(0x01);
    // The values are picked so that the low byte comes first and the stored bytes count up from 01
    // to 07; a swapped byte order would show at once.
    ar.WriteInt16(0x0302);
    ar.WriteInt32(0x07060504);
    ar.WriteUInt32(0xFFFFFFFEu);
    // A long takes four bytes here whatever the platform's own long is: -1 adds exactly four FF
    // after the FE FF FF FF of the value before it.
    ar.WriteLong(-1);
    ar.WriteFloat(1.0f);
    ar.WriteDouble(1.0);
    ar.WriteInt64(0x0102030405060708LL);
    ar.WriteBool(true);
    // 36 bytes in all: 1 + 2 + 4 + 4 + 4 for the integers, 4 for the float (3F800000 low byte
    // first), 8 for the double, 8 for the int64 and 1 for the bool. Padding anywhere would shift
    // what follows.
    const Bytes expected = {
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(PayloadOf(ar), expected);
    EXPECT_FALSE(ar.HasOverflow());

    CBinArchive in(CBinArchive::kLoad, ar.Buffer(), ar.Length());
    std::uint8_t b = 0; std::int16_t s = 0; std::int32_t i = 0; std::uint32_t u = 0; std::int32_t l = 0;
    float f = 0; double d = 0; std::int64_t q = 0; bool flag = false;
    in.ReadByte(b); in.ReadInt16(s); in.ReadInt32(i); in.ReadUInt32(u); in.ReadLong(l);
    in.ReadFloat(f);
    // ReadDouble returns the number of bytes it read; the short-read test below expects 0 from it.
    EXPECT_EQ(in.ReadDouble(d), 8);
    in.ReadInt64(q); in.ReadBool(flag);
    EXPECT_EQ(b, 1); EXPECT_EQ(s, 0x0302); EXPECT_EQ(i, 0x07060504); EXPECT_EQ(u, 0xFFFFFFFEu);
    EXPECT_EQ(l, -1); EXPECT_EQ(f, 1.0f); EXPECT_EQ(d, 1.0); EXPECT_EQ(q, 0x0102030405060708LL);
    EXPECT_TRUE(flag);
    EXPECT_FALSE(in.HasReadFailure());
    EXPECT_EQ(in.Remaining(), 0);
}

TEST(BinArchive, StringsAreCountedWithoutTerminator)
{
    CBinArchive ar(0x10000);
    ar.WriteStdString("abc");
    EXPECT_EQ(PayloadOf(ar), (Bytes{0x03, 0, 0, 0, 0x61, 0x62, 0x63}));

    CBinArchive in(CBinArchive::kLoad, ar.Buffer(), ar.Length());
    // Starts with old text to show that the read replaces the target rather than appending to it.
    std::string text = "old";
    in.ReadStdString(text);
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(in.HasReadFailure());
    EXPECT_FALSE(ar.HasOverflow());

    // An empty string is the count alone, and reads back empty without failure.
    CBinArchive empty(0x10000);
    empty.WriteCString("");
    EXPECT_EQ(PayloadOf(empty), (Bytes{0, 0, 0, 0}));
    CBinArchive emptyIn(CBinArchive::kLoad, empty.Buffer(), empty.Length());
    text = "old";
    emptyIn.ReadCString(text);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(emptyIn.HasReadFailure());
}

TEST(BinArchive, GbkTextKeepsItsBytes)
{
    const std::string gbk = "\xC9\xE8\xB1\xB8"; // 设备 in GBK
    CBinArchive ar(0x10000);
    // All four bytes are above 0x7F, so a character set conversion in either direction would
    // change them.
    ar.WriteString(gbk);
    CBinArchive in(CBinArchive::kLoad, ar.Buffer(), ar.Length());
    std::string back;
    in.ReadString(back);
    EXPECT_EQ(back, gbk);
}

TEST(BinArchive, StringWithZeroByteIsWrittenWholeButReadToTheZero)
{
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and hold just "ab".
    const std::string text("ab\0cd", 5);
    CBinArchive ar(0x10000);
    ar.WriteStdString(text);
    ar.WriteStdString(text);
    // Two strings of a 4-byte count and 5 bytes each: 2 * (4 + 5) = 18.
    EXPECT_EQ(ar.Length(), 18);
    CBinArchive in(CBinArchive::kLoad, ar.Buffer(), ar.Length());
    std::string back;
    in.ReadStdString(back);
    EXPECT_EQ(back, "ab");
    EXPECT_EQ(in.Position(), 9); // the whole count was consumed
    // Reads the second copy, which starts at offset 9. Unlike the std::string read, the counted
    // string keeps the zero byte and what follows it.
    TCountedStr counted;
    in.ReadCountedStr(counted);
    EXPECT_EQ(counted.Length(), 5);
    EXPECT_EQ(counted.Bytes(), text);
    EXPECT_FALSE(in.HasReadFailure());
}

TEST(BinArchive, WritesThatDoNotFitSetOverflow)
{
    // int32 with 3 bytes left: nothing written; double: the 3 bytes that fit.
    CBinArchive ar(0, 1024);
    FillTo(ar, 3);
    const int before = ar.Length();
    ar.WriteInt32(0x11223344);
    EXPECT_TRUE(ar.HasOverflow());
    EXPECT_EQ(ar.Length(), before);
    EXPECT_EQ(ar.Remaining(), 3);

    CBinArchive d(0, 1024);
    FillTo(d, 3);
    // A double is not all-or-nothing as the int32 is: it uses up the 3 bytes left and still sets
    // the flag.
    d.WriteDouble(1.0);
    EXPECT_TRUE(d.HasOverflow());
    EXPECT_EQ(d.Remaining(), 0);
    EXPECT_EQ(d.Length(), 1024);

    // Raw bytes after an int32 overflow: the first 3 of 5 stored, the flag stays set.
    CBinArchive r(0, 1024);
    FillTo(r, 3);
    // The failed int32 leaves the cursor at 1021, so the raw bytes 1, 2, 3 land at offsets 1021 to
    // 1023 and the last two are dropped.
    r.WriteInt32(1);
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    r.WriteRaw(five, 5);
    EXPECT_TRUE(r.HasOverflow());
    EXPECT_EQ(r.Length(), 1024);
    EXPECT_EQ(0, std::memcmp(r.Buffer() + 1021, five, 3));

    // A string whose bytes are cut: the count is stored, then what fits.
    CBinArchive s(0, 1024);
    FillTo(s, 6);
    // Of the 6 bytes left the count takes 4, so only two characters still fit.
    s.WriteString("abcdef");
    EXPECT_TRUE(s.HasOverflow());
    EXPECT_EQ(s.Length(), 1024);
}

TEST(BinArchive, SmallFixedWritesAreAllOrNothing)
{
    struct Case { const char* name; int room; void (*write)(CBinArchive&); };
    // Each room is one byte less than the value needs, the tightest case that must fail.
    const Case cases[] = {
        {"byte", 0, [](CBinArchive& a) { a.WriteByte(1); }},
        {"int16", 1, [](CBinArchive& a) { a.WriteInt16(1); }},
        {"uint32", 3, [](CBinArchive& a) { a.WriteUInt32(1); }},
        {"float", 3, [](CBinArchive& a) { a.WriteFloat(1); }},
    };
    for (const auto& c : cases) {
        CBinArchive ar(0, 1024);
        FillTo(ar, c.room);
        c.write(ar);
        EXPECT_TRUE(ar.HasOverflow()) << c.name;
        // The room is unchanged, so no part of the value was stored.
        EXPECT_EQ(ar.Remaining(), c.room) << c.name;
    }
}

TEST(BinArchive, ResetMakesAnOverflowedWriterUsableAgain)
{
    CBinArchive ar(0, 1024);
    FillTo(ar, 0);
    ar.WriteByte(1);
    ASSERT_TRUE(ar.HasOverflow());
    // Reset clears the flag and moves the cursor back to the start; the int32 written next is then
    // the whole payload.
    ar.Reset();
    EXPECT_FALSE(ar.HasOverflow());
    EXPECT_EQ(ar.Length(), 0);
    ar.WriteInt32(5);
    EXPECT_FALSE(ar.HasOverflow());
    EXPECT_EQ(PayloadOf(ar), (Bytes{5, 0, 0, 0}));
}

TEST(BinArchive, ShortReadsFailAndLeaveTargetsAlone)
{
    // Three bytes are one too few for an int32 or for a 4-byte count, so the string and block
    // cases fail before any content is looked at.
    const std::uint8_t three[] = {1, 2, 3};
    struct Case { const char* name; void (*read)(CBinArchive&); };
    // On failure numbers keep their old value, while strings, counted strings and blocks come back
    // empty.
    const Case cases[] = {
        {"int32", [](CBinArchive& a) { std::int32_t v = 77; a.ReadInt32(v); EXPECT_EQ(v, 77); }},
        {"uint32", [](CBinArchive& a) { std::uint32_t v = 77; a.ReadUInt32(v); EXPECT_EQ(v, 77u); }},
        {"float", [](CBinArchive& a) { float v = 7; a.ReadFloat(v); EXPECT_EQ(v, 7.0f); }},
        {"double", [](CBinArchive& a) { double v = 7; EXPECT_EQ(a.ReadDouble(v), 0); EXPECT_EQ(v, 7.0); }},
        {"int64", [](CBinArchive& a) { std::int64_t v = 7; a.ReadInt64(v); EXPECT_EQ(v, 7); }},
        {"raw64", [](CBinArchive& a) { std::uint64_t v = 7; a.ReadRaw64(v); EXPECT_EQ(v, 7u); }},
        {"raw", [](CBinArchive& a) { std::uint8_t v[4] = {}; EXPECT_EQ(a.ReadRaw(v, 4), 0); }},
        {"skip", [](CBinArchive& a) { a.Skip(4); }},
        {"string", [](CBinArchive& a) { std::string v = "x"; a.ReadString(v); EXPECT_EQ(v, ""); }},
        {"counted", [](CBinArchive& a) { TCountedStr v("x"); a.ReadCountedStr(v); EXPECT_FALSE(v.HasText()); }},
        {"block", [](CBinArchive& a) { Bytes v{1}; a.ReadBlock(v); EXPECT_TRUE(v.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new archive per case, since a failure flag left by one read would hide a missing one
        // in the next.
        CBinArchive ar(CBinArchive::kLoad, three, 3);
        c.read(ar);
        EXPECT_TRUE(ar.HasReadFailure());
        EXPECT_EQ(ar.Position(), 0);
    }
    // The flag sticks: a later read that fits still runs, and the flag stays.
    CBinArchive ar(CBinArchive::kLoad, three, 3);
    std::int32_t v = 0;
    ar.ReadInt32(v);
    std::int16_t s = 0;
    ar.ReadInt16(s);
    // The failed int32 consumed nothing, so the int16 gets bytes 1 and 2: 0x0201.
    EXPECT_EQ(s, 0x0201);
    EXPECT_TRUE(ar.HasReadFailure());
}

TEST(BinArchive, StringCountPastTheEndFailsWithCursorAfterTheCount)
{
    struct Case { const char* name; Bytes data; };
    const Case cases[] = {
        {"count 5, 2 bytes", {0x05, 0, 0, 0, 0x41, 0x42}},
        {"count 10, 5 bytes", {0x0A, 0, 0, 0, 1, 2, 3, 4, 5}},
        // A hostile count: nothing is allocated for it.
        {"count FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBinArchive a(CBinArchive::kLoad, c.data.data(), static_cast<int>(c.data.size()));
        std::string text = "before";
        a.ReadStdString(text);
        EXPECT_EQ(text, "");
        EXPECT_TRUE(a.HasReadFailure());
        // The count itself was readable and stays consumed; the bytes behind it are not. This
        // differs from a count that is cut short, which leaves the cursor at 0.
        EXPECT_EQ(a.Position(), 4);

        CBinArchive b(CBinArchive::kLoad, c.data.data(), static_cast<int>(c.data.size()));
        TCountedStr counted("before");
        b.ReadCountedStr(counted);
        EXPECT_FALSE(counted.HasText());
        EXPECT_EQ(counted.Length(), 0);
        EXPECT_TRUE(b.HasReadFailure());
        EXPECT_EQ(b.Position(), 4);
    }
}

TEST(BinArchive, BlocksAreInt32CountedAndNonPositiveCountsAreEmpty)
{
    CBinArchive ar(0x10000);
    ar.WriteBlock({9, 8});
    ar.WriteBlock({});
    // Stands in the stream where a block's count is expected, to be read as a block below.
    ar.WriteInt32(-5);
    EXPECT_EQ(PayloadOf(ar), (Bytes{2, 0, 0, 0, 9, 8, 0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}));
    CBinArchive in(CBinArchive::kLoad, ar.Buffer(), ar.Length());
    // The third target starts with a byte in it to show that a negative count empties it.
    Bytes a, b, c{1};
    in.ReadBlock(a);
    in.ReadBlock(b);
    in.ReadBlock(c);
    EXPECT_EQ(a, (Bytes{9, 8}));
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(c.empty());
    EXPECT_FALSE(in.HasReadFailure());
}

TEST(BinArchive, EmptyArchiveIsRepointedBySetBufferAndRewind)
{
    CBinArchive ar(CBinArchive::EmptyTag{}, CBinArchive::kLoad);
    EXPECT_TRUE(ar.IsExternal());
    EXPECT_EQ(ar.Capacity(), 0);
    std::int32_t v = 0;
    // With a capacity of 0 even the first read fails, which sets the flag that SetBuffer and
    // Rewind are checked against.
    ar.ReadInt32(v);
    EXPECT_TRUE(ar.HasReadFailure());

    std::uint8_t body[20] = {0x2A};
    ar.SetBuffer(body, 20);
    EXPECT_EQ(ar.Length(), 20);
    EXPECT_TRUE(ar.HasReadFailure()); // SetBuffer leaves the flags
    // Clears the failure and keeps the buffer and its length, so reading starts at its first byte.
    ar.Rewind();
    EXPECT_FALSE(ar.HasReadFailure());
    EXPECT_EQ(ar.Length(), 20);
    ar.ReadInt32(v);
    EXPECT_EQ(v, 0x2A);
    // 4 bytes read and 16 skipped end exactly at 20, which is allowed; a skip of 0 at the end is
    // too.
    ar.Skip(16);
    EXPECT_EQ(ar.Remaining(), 0);
    EXPECT_FALSE(ar.HasReadFailure());
    ar.Skip(0);
    EXPECT_FALSE(ar.HasReadFailure());
}

TEST(BinArchive, AttachedAndEmptyArchivesNeverFreeTheirMemory)
{
    // Under ASan a free of stack or caller-owned memory would abort the run.
    std::uint8_t stackBytes[8] = {};
    { CBinArchive a(CBinArchive::kLoad, stackBytes, 8); }
    { CBinArchive a(CBinArchive::EmptyTag{}, CBinArchive::kLoad); a.SetBuffer(stackBytes, 8); }
    {
        CBinArchive a(0x10000);
        a.Attach(stackBytes, 8, CBinArchive::kLoad); // the owned buffer is freed here
        EXPECT_TRUE(a.IsExternal());
        EXPECT_EQ(a.Capacity(), 8);
    }
    {
        CBinArchive a(CBinArchive::kStore, 4096);
        a.SetBuffer(stackBytes, 8); // would leak the owned buffer and free ours
        EXPECT_TRUE(a.IsExternal());
    }
    auto* heap = new std::uint8_t[4]{1, 2, 3, 4};
    { CBinArchive a(CBinArchive::kLoad, heap, 4); (void)a; }
    // Reads the block after the archive is gone, then frees it here: had the archive freed it,
    // ASan would report one or the other.
    EXPECT_EQ(heap[3], 4);
    delete[] heap;
}

TEST(BinArchive, AttachInStoreModeWritesIntoCallerMemory)
{
    std::uint8_t out[6] = {};
    CBinArchive w(CBinArchive::kStore, out, 6);
    w.WriteInt32(0x04030201);
    // 2 of the 6 bytes are left, so nothing of this value is written and the length stays 4.
    w.WriteInt32(5);
    EXPECT_TRUE(w.HasOverflow());
    EXPECT_EQ(w.Length(), 4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
}

TEST(BinArchive, PatchesRewriteOnlyBytesAlreadyWritten)
{
    CBinArchive ar(0x10000);
    ar.WriteInt32(0);
    ar.WriteInt16(0);
    ar.PatchInt32(0, 0x44332211);
    ar.PatchInt16(4, 0x6655);
    // Overwrites the high byte of the 0x6655 just patched in: 55 66 becomes 55 77.
    ar.PatchByte(5, 0x77);
    // Offsets 3 to 6 would be touched, but only 0 to 5 are written. The whole patch is dropped,
    // not just the byte that is over.
    ar.PatchInt32(3, 1);  // runs past the cursor: ignored
    ar.PatchInt16(-1, 1); // before the start: ignored
    ar.PatchByte(6, 1);   // at the cursor: ignored
    EXPECT_EQ(PayloadOf(ar), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x77}));
    EXPECT_EQ(ar.Length(), 6);
    EXPECT_EQ(ar.Position(), 6);
    // The buffer starts zero-filled, so a patch that slipped past the cursor would show here.
    EXPECT_EQ(ar.Buffer()[6], 0);
}

TEST(BinArchive, SerializeRoundTripsInBothModes)
{
    std::int32_t i = -3; double d = 2.5; std::string s = "hi"; TCountedStr c("cs");
    Bytes blk{1, 2, 3}; std::uint16_t u = 65535;
    CBinArchive out(0x10000);
    // The same call writes or reads depending on the archive's mode, so the loading side below has
    // to list the values in the same order.
    out.Serialize(i); out.Serialize(d); out.Serialize(s); out.Serialize(c); out.Serialize(blk);
    out.Serialize(u);

    std::int32_t i2 = 0; double d2 = 0; std::string s2; TCountedStr c2; Bytes blk2; std::uint16_t u2 = 0;
    CBinArchive in(CBinArchive::kLoad, out.Buffer(), out.Length());
    in.Serialize(i2); in.Serialize(d2); in.Serialize(s2); in.Serialize(c2); in.Serialize(blk2);
    in.Serialize(u2);
    EXPECT_EQ(i2, i); EXPECT_EQ(d2, d); EXPECT_EQ(s2, s); EXPECT_EQ(c2, c); EXPECT_EQ(blk2, blk);
    EXPECT_EQ(u2, u);
    EXPECT_FALSE(in.HasReadFailure());
    EXPECT_EQ(in.Remaining(), 0);
}

TEST(StreamReader, ReadsThePayloadInPlaceAndKeepsWrites)
{
    const char payload[] = "12 abc";
    // Length 6 leaves out the literal's terminating zero.
    qvwire::CStreamReader in(payload, 6);
    int n = 0;
    std::string word;
    in >> n >> word;
    EXPECT_EQ(n, 12);
    EXPECT_EQ(word, "abc");
    EXPECT_TRUE(in.eof());
    // Reading the word ran to the end and set eofbit; the state is cleared before reading again.
    // Offset 3 is just behind "12 ".
    in.clear();
    in.seekg(3);
    EXPECT_EQ(in.get(), 'a');

    // Output through the same buffer is collected in Written(), apart from the const payload being
    // read.
    std::ostream out(&in.Buffer());
    out << "xy";
    EXPECT_EQ(in.Buffer().Written(), (Bytes{'x', 'y'}));
}
