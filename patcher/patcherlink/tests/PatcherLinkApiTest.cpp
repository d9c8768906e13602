// The exports as a program uses them: loaded by path, bound by name, two handles in one
// process standing for the two sides.
#include "MailboxFixture.h"

#include "common/sys/ElfVersion.h"
#include "common/sys/WinFileNames.h"
#include "tests/support/BuiltFile.h"

#include <cstring>
#include <string>

TEST_F(MailboxTest, LibraryFileCarriesItsNameAndVersion)
{
    const std::filesystem::path so = QV_PATCHERLINK_SO;
    // LoadQVPatcherLink builds its path with the same name conversion, so a library built under
    // another name would not be found at run time.
    EXPECT_EQ(so.filename().string(), qvsys::NativeFileName("QVPatcherLink.dll"));
    const auto version = qvsys::ReadElfVersion(so);
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(qvsys::IsVersionText(*version)) << *version;
}

TEST_F(MailboxTest, NullHandlesAndBadIndexesAreRefused)
{
    TQVPatcherLinkHandle* none = nullptr;
    int value = 0;
    std::uint32_t wnd = 0;
    TQVPatcherLinkLog* records = nullptr;
    int count = 0;
    char buf[256];
    EXPECT_EQ(api.Initialize(nullptr, 0, 1), -1);
    EXPECT_EQ(api.Shutdown(&none), -1);
    EXPECT_EQ(api.Shutdown(nullptr), -1);
    EXPECT_EQ(api.GetPeerHWnd(none, &wnd), -1);
    EXPECT_EQ(api.WriteLog(none, nullptr, 1, 2, "c", "t", nullptr, 0), -1);
    EXPECT_EQ(api.ReadLog(none, buf, sizeof buf, &records, &count), -1);
    // The null handle is checked before the index, so 32 and 1000 give -1 here; with an open
    // handle index 32 gives -2.
    for (unsigned index : {0u, 31u, 32u, 1000u}) {
        EXPECT_EQ(api.SetData(none, index, 1), -1) << index;
        EXPECT_EQ(api.GetData(none, index, &value), -1) << index;
    }

    // A reference to the fixture's own pointer, so that Shutdown clears it there and TearDown does
    // not close the handle a second time.
    auto*& h = Open(0);
    ASSERT_EQ(api.SetData(h, 5, 77), 0);
    EXPECT_EQ(api.SetData(h, 32, 1), -2);
    EXPECT_EQ(api.GetData(h, 32, &value), -2);
    EXPECT_EQ(api.GetPeerHWnd(h, nullptr), -1);
    EXPECT_EQ(api.ReadLog(h, buf, sizeof buf, nullptr, &count), -1);
    // A positive length needs data behind it. A negative length with null data is accepted and
    // passed on, as the entry with -4 in the next test shows.
    EXPECT_EQ(api.WriteLog(h, nullptr, 0, 0, nullptr, nullptr, nullptr, 5), -3); // data missing
    EXPECT_EQ(api.WriteLog(h, nullptr, 0, 0, nullptr, std::string(0x200000, 'x').c_str(), nullptr, 0), -3);
    // Slot 32 would have been the first byte of ring A.
    EXPECT_EQ(qvpatcher::LoadI32(Raw() + 160), 0);

    auto*& other = Open(1);
    ASSERT_EQ(api.GetData(other, 5, &value), 0);
    EXPECT_EQ(value, 77);
    // The two refused writes must have left nothing in side 0's ring, which is the one this handle
    // reads.
    EXPECT_EQ(ReadAll(other).records.size(), 0u);

    ASSERT_EQ(api.Shutdown(&h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(MailboxTest, EntriesCrossFromOneSideToTheOtherOnce)
{
    auto*& updater = Open(0);
    auto*& console = Open(7); // any side but 0 is the console's
    const TQVSystemTime t{2023, 12, 0, 31, 23, 59, 58, 999};
    const unsigned char data[3] = {0, 0xff, 7};
    // An explicit time must arrive unchanged, and a null category must be read back as an empty
    // string, not as a null pointer.
    ASSERT_EQ(api.WriteLog(updater, &t, 1, -1, nullptr, "", nullptr, 0), 0);
    ASSERT_EQ(api.WriteLog(updater, nullptr, 2, 20, "升级服务", "应用库列表获取成功!", data, 3), 0);
    // The first entry has no strings or data and takes 40 bytes. The second adds 8 + 1 for the
    // category, 19 + 1 for the text and 3 for the data, so the offset is 112.
    EXPECT_EQ(qvpatcher::LoadI32(Raw() + 4), 40 + 40 + 9 + 20 + 3); // ring A offset
    EXPECT_EQ(qvpatcher::LoadI32(Raw() + 8), 2);

    EXPECT_EQ(ReadAll(updater).records.size(), 0u); // its own ring is not its to read
    auto r = ReadAll(console);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(std::memcmp(&r.records[0].time, &t, sizeof t), 0);
    EXPECT_STREQ(r.records[0].category, "");
    EXPECT_STREQ(r.records[0].text, "");
    EXPECT_EQ(r.records[0].dataLength, 0);
    EXPECT_EQ(r.records[0].data, nullptr);
    EXPECT_EQ(r.records[1].a, 2);
    EXPECT_EQ(r.records[1].b, 20);
    EXPECT_STREQ(r.records[1].category, "升级服务");
    EXPECT_STREQ(r.records[1].text, "应用库列表获取成功!");
    ASSERT_EQ(r.records[1].dataLength, 3);
    EXPECT_EQ(std::memcmp(r.records[1].data, data, 3), 0);
    // This entry was written with a null time, so the library filled in the time itself; only a
    // lower bound on the year can be checked.
    EXPECT_GE(r.records[1].time.wYear, 2024); // local time of the write
    // Reading takes the entries out of the ring, so a second read finds none.
    EXPECT_EQ(ReadAll(console).records.size(), 0u);

    // And the other way.
    ASSERT_EQ(api.WriteLog(console, nullptr, 3, 0, "c", "t", nullptr, -4), 0);
    r = ReadAll(updater);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].dataLength, -4);
    EXPECT_EQ(r.records[0].data, nullptr);
}

TEST_F(MailboxTest, SmallBufferTakesEntriesInRounds)
{
    auto*& updater = Open(0);
    auto*& console = Open(1);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(api.WriteLog(updater, nullptr, i, 0, "cat", ("text " + std::to_string(i)).c_str(), nullptr, 0), 0);
    std::vector<int> seen;
    // Thirty rounds for thirty entries: the loop still ends if a round brings nothing, and the
    // count below then fails.
    for (int round = 0; round < 30; ++round) {
        auto r = ReadAll(console, 300);
        // Both 0 (all read) and 1 (more waiting) are fine here; a negative result would mean an
        // error.
        ASSERT_GE(r.rc, 0);
        for (const auto& rec : r.records) {
            EXPECT_EQ(std::string(rec.text), "text " + std::to_string(rec.a));
            seen.push_back(rec.a);
        }
        if (r.rc == 0)
            break;
    }
    ASSERT_EQ(seen.size(), 30u);
    // Checks that an entry refused for lack of room comes first in the next round, with none lost,
    // repeated or out of order.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST_F(MailboxTest, DamagedBlockIsReportedThenUsableAgain)
{
    auto*& updater = Open(0);
    auto*& console = Open(1);
    // Null strings and no data make each entry exactly 40 bytes, so the second one starts at 160 +
    // 40 in the block.
    ASSERT_EQ(api.WriteLog(updater, nullptr, 1, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(api.WriteLog(updater, nullptr, 2, 0, nullptr, nullptr, nullptr, 0), 0);
    // The second entry's category length points far beyond the ring.
    qvpatcher::StoreI32(Raw() + 160 + 40 + 28, 0x7ffffff0);
    auto r = ReadAll(console);
    // The error does not hide the intact entry before the damage: callers get -3 and a filled
    // record list together.
    EXPECT_EQ(r.rc, -3);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].a, 1);

    // A write offset beyond the ring: the writer starts over rather than follow it.
    qvpatcher::StoreI32(Raw() + 4, 0x7ffffff0);
    // Starting over resets the count as well, so the read below finds this entry alone.
    ASSERT_EQ(api.WriteLog(updater, nullptr, 3, 0, nullptr, "x", nullptr, 0), 0);
    r = ReadAll(console);
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].a, 3);
}

TEST_F(MailboxTest, WindowSlotsFollowOpenAndClose)
{
    // Made-up ids will do, because the test neither asks for the peer window nor writes entries;
    // it only looks at the stored numbers. Side 0 keeps its id at byte 0 of the block, side 1 at
    // byte 16.
    auto*& first = Open(0, 0x1234);
    EXPECT_EQ(static_cast<std::uint32_t>(qvpatcher::LoadI32(Raw())), 0x1234u);
    auto*& second = Open(0, 0x5678); // a second updater takes the slot over
    EXPECT_EQ(static_cast<std::uint32_t>(qvpatcher::LoadI32(Raw())), 0x5678u);
    auto*& console = Open(1, 0x9abc);
    EXPECT_EQ(static_cast<std::uint32_t>(qvpatcher::LoadI32(Raw() + 16)), 0x9abcu);
    ASSERT_EQ(api.Shutdown(&first), 0);
    // Closing clears the side's slot without comparing ids, so closing the first handle also
    // removes 0x5678, which the second one had published.
    EXPECT_EQ(qvpatcher::LoadI32(Raw()), 0);
    ASSERT_EQ(api.Shutdown(&second), 0);
    ASSERT_EQ(api.Shutdown(&console), 0);
}
