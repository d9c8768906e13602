/*
 * Tests the log ring on plain memory, without shared memory or a second process, and then the
 * packer that copies entries into a caller's buffer. Entry builds the input, RingFixture holds the
 * counters and ring bytes, and TakeAll drains the ring into copies that can be compared. Several
 * tests overwrite counters or length fields directly, to imitate damage or a writer that died
 * halfway, and check what the ring still delivers and that it can be used afterwards.
 */
#include "patcher/patcherlink/LinkRing.h"

#include "patcher/patcherlink/LogRecordPacker.h"
#include "patcher/patcherlink/PatcherLinkSpace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvpatcher::CLinkRing;
using qvpatcher::LinkEntry;

namespace {

// A ring with its two counters in front, as in the shared block.
struct RingFixture {
    explicit RingFixture(std::size_t size) : bytes(8 + size, 0), ring(bytes.data(), bytes.data() + 8, size) {}
    unsigned char* Ring() { return bytes.data() + 8; }
    // Must stay declared before ring, which is built from pointers into it, and must not be
    // resized afterwards. Bytes 0 to 3 hold the write offset, bytes 4 to 7 the count.
    std::vector<unsigned char> bytes;
    CLinkRing ring;
};

// Owned copies, so the results stay valid when the ring's bytes are overwritten later.
struct Taken {
    std::int32_t a;
    std::string category, text, data;
};

// Accepts each entry it is handed, so the ring is empty afterwards; on damage the result holds the
// whole entries that came before it.
std::vector<Taken> TakeAll(CLinkRing& ring, CLinkRing::ReadStatus* status = nullptr)
{
    std::vector<Taken> out;
    const auto s = ring.Take([&](const LinkEntry& e) {
        out.push_back({e.a, std::string(e.category), std::string(e.text),
                       e.dataLength > 0 ? std::string(reinterpret_cast<const char*>(e.data), e.dataLength) : ""});
        return true;
    });
    if (status)
        *status = s;
    return out;
}

// The entry's data pointer refers to the caller's bytes, so an entry made from temporaries is good
// only within the expression that passes it to Append. b is -a, so swapped fields would show.
LinkEntry Entry(std::int32_t a, std::string_view category = {}, std::string_view text = {},
                std::string_view data = {})
{
    LinkEntry e;
    e.a = a;
    e.b = -a;
    e.time = {2024, 5, 3, 17, 8, 9, 10, 11};
    e.category = category;
    e.text = text;
    e.dataLength = static_cast<std::int32_t>(data.size());
    e.data = reinterpret_cast<const unsigned char*>(data.data());
    return e;
}

} // namespace

TEST(LinkRing, EntryLayoutOnTheWire)
{
    RingFixture f(0x10000);
    ASSERT_TRUE(f.ring.Append(Entry(7)));
    EXPECT_EQ(f.ring.WriteOffset(), 40); // no category, text or data
    ASSERT_TRUE(f.ring.Append(Entry(8, "通讯链路", "ab", "xyz")));
    const std::string cat = "通讯链路"; // GBK: 8 bytes
    // An empty string costs only its length field, while a non-empty one adds its bytes and a
    // terminator: 8 + 1 for the category, 2 + 1 for the text. Data has no terminator, hence 3.
    EXPECT_EQ(f.ring.WriteOffset(), static_cast<int>(40 + 40 + cat.size() + 1 + 3 + 3));
    EXPECT_EQ(f.ring.Count(), 2);
    const unsigned char* p = f.Ring() + 40;
    EXPECT_EQ(qvpatcher::LoadI32(p + 4), 8);
    EXPECT_EQ(qvpatcher::LoadI32(p + 8), -8);
    // The year is stored low byte first: 2024 is 0x07e8, so 0xe8 and then 0x07.
    EXPECT_EQ(p[12], 2024 & 0xff);
    EXPECT_EQ(p[13], 2024 >> 8);
    EXPECT_EQ(qvpatcher::LoadI32(p + 28), static_cast<int>(cat.size()));
    // Built from a bare pointer, so this also checks the terminator after the category.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 32)), cat);

    const auto taken = TakeAll(f.ring);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].category, cat);
    EXPECT_EQ(taken[1].text, "ab");
    EXPECT_EQ(taken[1].data, "xyz");
    EXPECT_EQ(f.ring.Count(), 0);
    EXPECT_TRUE(TakeAll(f.ring).empty());
}

TEST(LinkRing, FullRingStartsOverAndEntriesStayWhole)
{
    // Texts far longer than the margin: the offset test alone would run past the end.
    RingFixture f(0x10000);
    // Entry i takes 40 + 3001 + 9001 + i bytes. After entries 0 to 4 the offset is 60220; for
    // entry 5 the offset test sees 60220 + 5 + 4096 = 64321, still below 65536, yet the entry
    // would end at 72267. The ring must therefore check the whole size too.
    const std::string text(9000, 'T');
    int sinceReset = 0;
    int lastA = -1;
    for (int i = 0; i < 40; ++i) {
        const int before = f.ring.WriteOffset();
        ASSERT_TRUE(f.ring.Append(Entry(i, std::string(3000, 'C'), text, std::string(i, 'd'))));
        // An offset that went down means the ring was emptied first, so the new entry is the only
        // one in it.
        sinceReset = f.ring.WriteOffset() < before ? 1 : sinceReset + 1;
        ASSERT_LE(f.ring.WriteOffset(), 0x10000);
        lastA = i;
    }
    const auto taken = TakeAll(f.ring);
    ASSERT_EQ(static_cast<int>(taken.size()), sinceReset);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        // Only the entries since the last restart survive. Five fit at a time, so after 40 appends
        // these are 35 to 39, and the first is 39 - 5 + 1 = 35.
        const int a = lastA - sinceReset + 1 + static_cast<int>(i);
        EXPECT_EQ(taken[i].a, a);
        EXPECT_EQ(taken[i].text, text);
        EXPECT_EQ(taken[i].category.size(), 3000u);
        EXPECT_EQ(taken[i].data, std::string(a, 'd'));
    }
}

TEST(LinkRing, DataNearTheEndEmptiesTheRingFirst)
{
    RingFixture f(0x10000);
    ASSERT_TRUE(f.ring.Append(Entry(1)));
    ASSERT_TRUE(f.ring.Append(Entry(2)));
    // offset 80 + data + 4096 reaches the ring size: the two earlier entries go.
    ASSERT_TRUE(f.ring.Append(Entry(3, {}, {}, std::string(0x10000 - 4096 - 80, 'x'))));
    const auto taken = TakeAll(f.ring);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].a, 3);
}

TEST(LinkRing, EntryLargerThanTheRingIsRefusedAndLosesNothing)
{
    RingFixture f(0x10000);
    ASSERT_TRUE(f.ring.Append(Entry(1)));
    // The size has to be checked before the ring is emptied to make room, or entry 1 would be lost
    // for an entry that can never fit.
    EXPECT_FALSE(f.ring.Append(Entry(2, {}, std::string(0x10000, 'x'))));
    const auto taken = TakeAll(f.ring);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].a, 1);
}

TEST(LinkRing, RefusedEntryStaysWithTheOnesAfterIt)
{
    RingFixture f(0x10000);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(f.ring.Append(Entry(i, "c", "t" + std::to_string(i))));
    int seen = 0;
    // Entries 0 and 1 are accepted; the callback refuses entry 2, which must stay in the ring
    // together with 3 and 4.
    EXPECT_EQ(f.ring.Take([&](const LinkEntry&) { return ++seen <= 2; }), CLinkRing::ReadStatus::Stopped);
    EXPECT_EQ(f.ring.Count(), 3);
    ASSERT_TRUE(f.ring.Append(Entry(5)));
    const auto taken = TakeAll(f.ring);
    ASSERT_EQ(taken.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(taken[i].a, i + 2);
    EXPECT_EQ(taken[0].text, "t2");
}

TEST(LinkRing, DamagedLengthsAreReportedNotFollowed)
{
    struct Case {
        const char* what;
        std::size_t field; // offset in the ring of the int32 to spoil, or the counters when huge
        std::int32_t value;
        std::size_t wholeBefore; // entries taken before the damage
    };
    // Markers far above the ring size of 8256 bytes, so they cannot clash with a real field
    // offset.
    constexpr std::size_t kOffsetWord = 1000000, kCountWord = 1000001;
    const Case cases[] = {
        {"write offset beyond the ring", kOffsetWord, 0x7fffffff, 0},
        {"negative write offset", kOffsetWord, -40, 0},
        {"negative count", kCountWord, -1, 0},
        {"more entries than written", kCountWord, 5, 3},
        {"category length beyond the ring", 40 + 28, 0x7fffffff, 1},
        {"negative category length", 40 + 28, -2, 1},
        {"text length past the write offset", 40 + 32, 100, 1},
        {"data length past the write offset", 40 + 36, 0x10000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RingFixture f(0x1000 + 4096 + 64);
        ASSERT_TRUE(f.ring.Append(Entry(1, {}, {}, "ok")));
        // Entries 2 and 3 have no strings or data, so their length fields sit at fixed places: 28
        // for the category, 32 for the text and 36 for the data.
        ASSERT_TRUE(f.ring.Append(Entry(2)));
        ASSERT_TRUE(f.ring.Append(Entry(3)));
        // The three entries take 42 + 40 + 40 = 122 bytes. A text length of 100 in the second one
        // starts at byte 78 and would end at 178, inside the ring but past what was written, so
        // checking against the ring size alone would miss it.
        if (c.field == kOffsetWord)
            qvpatcher::StoreI32(f.bytes.data(), c.value);
        else if (c.field == kCountWord)
            qvpatcher::StoreI32(f.bytes.data() + 4, c.value);
        else
            qvpatcher::StoreI32(f.Ring() + 2 + c.field, c.value); // the first entry is 42 bytes
        CLinkRing::ReadStatus status;
        const auto taken = TakeAll(f.ring, &status);
        EXPECT_EQ(status, CLinkRing::ReadStatus::Damaged);
        EXPECT_EQ(taken.size(), c.wholeBefore);
        // Damage empties the ring, so the next read does not meet the same bad entry again.
        EXPECT_EQ(f.ring.Count(), 0);
        // Usable again at once.
        ASSERT_TRUE(f.ring.Append(Entry(9)));
        const auto after = TakeAll(f.ring, &status);
        EXPECT_EQ(status, CLinkRing::ReadStatus::Done);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].a, 9);
    }
}

TEST(LinkRing, WriterStartsOverOnDamagedCounters)
{
    RingFixture f(0x10000);
    // So close to the int32 maximum that adding even a 40-byte entry would overflow; the offset
    // has to be checked before it is used in a sum.
    qvpatcher::StoreI32(f.bytes.data(), 0x7ffffff0);
    qvpatcher::StoreI32(f.bytes.data() + 4, 3);
    ASSERT_TRUE(f.ring.Append(Entry(4)));
    EXPECT_EQ(f.ring.WriteOffset(), 40);
    EXPECT_EQ(f.ring.Count(), 1);
}

TEST(LinkRing, RepairKeepsTheWholeEntriesBelowTheOffset)
{
    RingFixture f(0x10000);
    ASSERT_TRUE(f.ring.Append(Entry(1)));
    ASSERT_TRUE(f.ring.Append(Entry(2, "c")));
    const int good = f.ring.WriteOffset();
    ASSERT_TRUE(f.ring.Append(Entry(3)));
    // A writer that died after the offset but before the count.
    qvpatcher::StoreI32(f.bytes.data() + 4, 2);
    f.ring.Repair();
    // Repair trusts the offset here and recounts the entries below it, which finds the third one.
    EXPECT_EQ(f.ring.Count(), 3);
    // A writer that died inside an entry whose offset it had already moved.
    qvpatcher::StoreI32(f.bytes.data(), good + 20);
    f.ring.Repair();
    // The offset is now 82 + 20 = 102, but the third entry needs bytes 82 to 122, so it is dropped
    // and the offset goes back to the end of the second.
    EXPECT_EQ(f.ring.Count(), 2);
    EXPECT_EQ(f.ring.WriteOffset(), good);
    const auto taken = TakeAll(f.ring);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].category, "c");
}

TEST(LogRecordPacker, RecordsPointIntoTheBufferAndStopWhenFull)
{
    std::vector<unsigned char> buffer(sizeof(TQVPatcherLinkLog) * 2 + 40);
    qvpatcher::CLogRecordPacker packer(buffer.data() + 1, buffer.size() - 1); // misaligned on purpose
    EXPECT_TRUE(packer.Add(Entry(1, {}, {}, "dd")));
    // After the first record at most one record size plus 39 bytes are left, too little for a
    // second record with a 100-byte category.
    EXPECT_FALSE(packer.Add(Entry(2, std::string(100, 'c'))));
    ASSERT_EQ(packer.Count(), 1);
    const TQVPatcherLinkLog& r = packer.Records()[0];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&r) % alignof(TQVPatcherLinkLog), 0u);
    EXPECT_STREQ(r.category, "");
    EXPECT_STREQ(r.text, "");
    ASSERT_EQ(r.dataLength, 2);
    EXPECT_EQ(std::string(static_cast<const char*>(r.data), 2), "dd");
    EXPECT_EQ(r.time.wYear, 2024);
    EXPECT_EQ(r.b, -1);

    qvpatcher::CLogRecordPacker none(nullptr, 0);
    // With no buffer the packer refuses the entry instead of writing through null.
    EXPECT_FALSE(none.Add(Entry(1)));
    EXPECT_EQ(none.Records(), nullptr);
}
