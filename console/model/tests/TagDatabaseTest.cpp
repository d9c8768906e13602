/*
 * Checks the tag database by writing its binary formats by hand and reading them back. Library()
 * gives the common tree, and Load, ReadStates and ReadValues wrap bytes in a loading archive for
 * Serialize, ReadGroupStates and ReadTagValues. A library has to be loaded first, because states
 * are matched against the tree and its version, and values find their tags through the number map.
 * The error tests also pin down how much of a partly read input stays applied.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "console/model/UDb.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "tests/support/TestSupport.h"

using qvwire::CBinArchive;

namespace qvconsole::test {
namespace {

// One tag as the library stores it. The second byte of mode is the access: 0x0301 gives 3 and
// reads "RW", 0x0202 gives 2 and reads "W", and 0x0703 gives 7, which counts as no access.
struct Tag {
    int type;
    const char* name;
    int number;
    int mode;
};

void WriteTag(CBinArchive& ar, const Tag& t)
{
    ar.WriteInt32(t.type);
    ar.WriteString(t.name);
    ar.WriteString("d");
    ar.WriteInt32(t.number);
    ar.WriteInt32(t.mode);
}

// Writes a group up to and including its tags. The caller must write the number of child groups
// next, even when it is 0, and then the children; otherwise the reader takes the following bytes
// for that count.
void WriteGroupHead(CBinArchive& ar, int kind, const char* name, const std::vector<Tag>& tags)
{
    ar.WriteInt32(kind);
    ar.WriteString(name);
    ar.WriteString("");
    ar.WriteInt32(static_cast<int>(tags.size()));
    for (const auto& t : tags)
        WriteTag(ar, t);
}

// root(T0, Dup) -> chnopc(1003) -> Dev1(1004: A, B, X10, Y11, Dup) ; Chan2(1003) -> Dev2(1004)
std::string Library()
{
    CBinArchive ar(8192);
    // The version comes before the root group. State replies must carry the same 42 or they are
    // refused.
    ar.WriteUInt32(42);
    // The extra bit 0x10000 proves that the loader masks the kind word: the root must still come
    // out as 1002.
    WriteGroupHead(ar, 0x10000 | 1002, "root", {{1, "T0", 1, 0x0101}, {3, "Dup", 7, 0x0002}});
    ar.WriteInt32(2);
    WriteGroupHead(ar, 1003, "chnopc", {});
    ar.WriteInt32(1);
    WriteGroupHead(ar, 1004, "Dev1",
                   {{1, "A", 10, 0x0301}, {2, "B", 11, 0x0202}, {10, "X10", 12, 0x0303},
                    {11, "Y11", 13, 0x0103}, {3, "Dup", 7, 0x0703}});
    // This 0 closes Dev1 and with it chnopc, whose only child it is, so the next group becomes the
    // second child of the root.
    ar.WriteInt32(0);
    WriteGroupHead(ar, 1003, "Chan2", {});
    ar.WriteInt32(1);
    WriteGroupHead(ar, 1004, "Dev2", {});
    ar.WriteInt32(0);
    return std::string(ar.Payload());
}

int Load(CUDb& db, const std::string& bytes)
{
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    return db.Serialize(ar);
}

// Every tag reachable from the group, in reading order.
void AllTags(const CUDbGroup& g, std::vector<const CUDbTag*>& out)
{
    // Own tags come before child groups, as in the archive. The tags of a cut library are
    // therefore a prefix of the full list and can be compared by index.
    for (const auto& t : g.m_arrGroupTags)
        out.push_back(t.get());
    for (const auto& c : g.m_arrGroups)
        AllTags(*c, out);
}

TEST(TagDatabase, EmptyRootLoadsAsEmptyDatabaseOfItsVersion)
{
    CUDb db;
    // The database is filled first so that the second load has something to clear: groups, tags,
    // map and counts must all be replaced.
    ASSERT_EQ(Load(db, Library()), UDB_OK);
    CBinArchive ar(256);
    ar.WriteUInt32(9);
    WriteGroupHead(ar, 1002, "root", {});
    ar.WriteInt32(0);
    ASSERT_EQ(Load(db, std::string(ar.Payload())), UDB_OK);
    EXPECT_EQ(db.m_dwVersion, 9u);
    EXPECT_TRUE(db.m_arrGroups.empty());
    EXPECT_TRUE(db.m_arrGroupTags.empty());
    EXPECT_TRUE(db.m_mapNumbers.empty());
    EXPECT_EQ(db.m_anCount[0], 0);
}

TEST(TagDatabase, LibraryBuildsTreeCountsAndNumberMap)
{
    CUDb db;
    ASSERT_EQ(Load(db, Library()), UDB_OK);
    EXPECT_EQ(db.m_dwVersion, 42u);
    EXPECT_EQ(db.m_nKind, 1002);   // low 16 bits of the kind word
    ASSERT_EQ(db.m_arrGroups.size(), 2u);
    const CUDbGroup& chn = *db.m_arrGroups[0];
    // Both channels have kind 1003 and no tags; it is the name "chnopc" that gives the first one
    // channel kind 2, while "Chan2" gets 0.
    EXPECT_EQ(chn.m_nChnKind, 2);
    EXPECT_EQ(db.m_arrGroups[1]->m_nChnKind, 0);
    const CUDbGroup& dev = *chn.m_arrGroups[0];
    EXPECT_EQ(dev.m_nKind, 1004);
    EXPECT_EQ(dev.m_nChnKind, 0);

    ASSERT_EQ(dev.m_arrGroupTags.size(), 5u);
    const auto& a = *dev.m_arrGroupTags[0];
    const auto& x10 = *dev.m_arrGroupTags[2];
    const auto& y11 = *dev.m_arrGroupTags[3];
    EXPECT_EQ(a.m_strAccess, "RW");
    EXPECT_EQ(a.m_nAccess, 3);
    EXPECT_EQ(a.m_nValueType, 1);
    EXPECT_EQ(dev.m_arrGroupTags[1]->m_strAccess, "W");
    EXPECT_EQ(dev.m_arrGroupTags[4]->m_strAccess, "");   // access 7 is no access
    // A takes 0 and B takes 1; X10 and Y11 are skipped, so Dup gets 2 although it is the fifth
    // tag.
    EXPECT_EQ(dev.m_arrGroupTags[4]->m_nSeq, 2);
    // Types 10 and 11: no sequence number, no access, but counted and listed by type.
    EXPECT_EQ(x10.m_nSeq, -1);
    EXPECT_EQ(x10.m_strAccess, "");
    EXPECT_EQ(x10.m_nAccess, 0);
    EXPECT_EQ(y11.m_nSeq, -1);
    // Entry 0 is the total over all types, the other entries are indexed by tag type.
    EXPECT_EQ(dev.m_anCount[0], 5);
    EXPECT_EQ(dev.m_anCount[10], 1);
    EXPECT_EQ(dev.m_anCount[11], 1);
    EXPECT_EQ(dev.m_anCount[3], 1);
    ASSERT_EQ(dev.m_arrTypeTags[11].size(), 1u);
    // Compared by address: the list by type refers to the same object that the group holds, not to
    // a copy.
    EXPECT_EQ(dev.m_arrTypeTags[11][0], &y11);

    // Same number twice: the map points to the later tag, both stay in their groups.
    EXPECT_EQ(db.FindTagByNumber(7), dev.m_arrGroupTags[4].get());
    EXPECT_EQ(db.m_arrGroupTags[1]->m_strName, "Dup");
    // Seven tags but six numbers, 1, 7, 10, 11, 12 and 13, since 7 is used twice.
    EXPECT_EQ(db.m_mapNumbers.size(), 6u);

    // The path starts with "db" and not with the stored root name "root".
    EXPECT_EQ(x10.GetPath(true), "db.chnopc.Dev1.X10");
    EXPECT_EQ(x10.GetPath(false), "X10");
    EXPECT_EQ(db.GetPath(true), "db");

    std::vector<CUDbGroup*> devices;
    // Only the groups of kind 1004 are collected, in tree order; the channels above them are left
    // out.
    db.CollectDevices(devices);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]->m_strName, "Dev2");
}

TEST(TagDatabase, FindTagByPath)
{
    CUDb db;
    ASSERT_EQ(Load(db, Library()), UDB_OK);
    const CUDbGroup& dev = *db.m_arrGroups[0]->m_arrGroups[0];
    struct Case {
        const char* path;
        const CUDbTag* tag;
    };
    // The first part of a path may be any word, but it must be there, so "T0" alone finds nothing.
    // Names match without case. A two-part path looks only at the tags of the root, which is why
    // "db.A" fails although Dev1 has an A.
    const Case cases[] = {
        {"db.T0", db.m_arrGroupTags[0].get()},
        {"xx.t0", db.m_arrGroupTags[0].get()},
        {"anything.CHNOPC.dev1.b", dev.m_arrGroupTags[1].get()},
        {"db.chnopc.Dev1.Nope", nullptr},
        {"db.Chan9.Dev1.A", nullptr},
        {"db.", nullptr},
        {"T0", nullptr},
        {"db.A", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.FindTagByPath(c.path), c.tag) << c.path;

    // A three-part path: the tag named by the third part in the group named by the second.
    CBinArchive ar(512);
    ar.WriteUInt32(1);
    WriteGroupHead(ar, 1002, "root", {});
    ar.WriteInt32(1);
    // The group sits directly under the root, without a channel, so the path has one part fewer
    // than that of a device tag.
    WriteGroupHead(ar, 1005, "G", {{1, "T", 5, 0}});
    ar.WriteInt32(0);
    ASSERT_EQ(Load(db, std::string(ar.Payload())), UDB_OK);
    EXPECT_EQ(db.FindTagByPath("zz.G.T"), db.m_arrGroups[0]->m_arrGroupTags[0].get());
}

TEST(TagDatabase, CutLibraryKeepsOnlyWholeRecordsAndAConsistentMap)
{
    const std::string full = Library();
    CUDb whole;
    ASSERT_EQ(Load(whole, full), UDB_OK);
    std::vector<const CUDbTag*> wholeTags;
    AllTags(whole, wholeTags);
    // Tries each length from 0 to one byte short of the whole. The database is loaded in full
    // beforehand, so map entries left over from the old tree would show up too.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        CUDb db;
        ASSERT_EQ(Load(db, Library()), UDB_OK);
        EXPECT_EQ(Load(db, full.substr(0, cut)), UDB_ERR_SHORT) << cut;
        std::vector<const CUDbTag*> tags;
        AllTags(db, tags);
        // At most as many tags as the whole library has. It must be an ASSERT, because the loop
        // below uses the same index in wholeTags.
        ASSERT_LT(tags.size(), wholeTags.size() + 1) << cut;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            EXPECT_EQ(tags[i]->m_strName, wholeTags[i]->m_strName) << cut;
            EXPECT_EQ(tags[i]->m_nNumber, wholeTags[i]->m_nNumber) << cut;
            EXPECT_EQ(tags[i]->m_nValueType, wholeTags[i]->m_nValueType) << cut;
        }
        // Every entry of the map names a tag of the tree.
        for (const auto& [number, tag] : db.m_mapNumbers) {
            // Searched by address, so an entry for a tag that was dropped with its unfinished
            // record would be found out.
            EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << cut;
            EXPECT_EQ(tag->m_nNumber, number);
        }
    }
}

TEST(TagDatabase, HugeCountsOverAShortBodyAllocateNothing)
{
    CBinArchive ar(256);
    ar.WriteUInt32(1);
    WriteGroupHead(ar, 1002, "root", {});
    // Starts the archive again, because the head written above ends with a tag count of 0 and this
    // test needs its own count.
    ar.Reset();
    ar.WriteUInt32(1);
    ar.WriteInt32(1002);
    ar.WriteString("root");
    ar.WriteString("");
    // The body ends right after a count of 2147483647. A loader that sized its array from the
    // count would ask for a huge block before noticing that no tag follows.
    ar.WriteInt32(0x7FFFFFFF);   // tags
    CUDb db;
    EXPECT_EQ(Load(db, std::string(ar.Payload())), UDB_ERR_SHORT);
    EXPECT_TRUE(db.m_arrGroupTags.empty());
}

TEST(TagDatabase, NestingPastTheBoundIsRefused)
{
    // The root is depth 1, so kMaxDepth - 1 nested groups reach exactly kMaxDepth and still load;
    // one more is refused. The 100000 levels show that the reader stops at the bound instead of
    // recursing to the end of the input.
    for (const int levels : {CUDbGroup::kMaxDepth - 1, CUDbGroup::kMaxDepth, 100000}) {
        // Three 32-bit numbers take 12 of the 24 bytes for a level; the rest is room for the two
        // strings.
        CBinArchive ar(levels * 24 + 64);
        ar.WriteUInt32(1);
        WriteGroupHead(ar, 1002, "root", {});
        for (int i = 0; i < levels; ++i) {
            ar.WriteInt32(1);
            WriteGroupHead(ar, 1005, "g", {});
        }
        ar.WriteInt32(0);
        CUDb db;
        const int rc = Load(db, std::string(ar.Payload()));
        int depth = 1;
        // Following the first child is enough, since no group here has more than one. The depth is
        // checked after a refusal too: what was built must stay within the bound.
        for (const CUDbGroup* g = &db; !g->m_arrGroups.empty(); g = g->m_arrGroups[0].get())
            ++depth;
        EXPECT_LE(depth, CUDbGroup::kMaxDepth) << levels;
        if (levels < CUDbGroup::kMaxDepth) {
            EXPECT_EQ(rc, UDB_OK);
            EXPECT_EQ(depth, levels + 1);
        } else {
            EXPECT_EQ(rc, UDB_ERR_TOO_DEEP) << levels;
        }
    }
}

// ---- states ----

class PageTarget : public qvsys::CMsgTarget {
public:
    // Only records the message, so a test can check the order and number of notices as well as
    // their content.
    void OnMessage(std::uint32_t code, qvsys::WPARAM w, qvsys::LPARAM l) override
    {
        msgs.push_back({code, w, l});
    }
    struct Msg {
        std::uint32_t code;
        qvsys::WPARAM w;
        qvsys::LPARAM l;
    };
    std::vector<Msg> msgs;
};

struct StateRec {
    int kind;
    const char* name;
    std::uint32_t state;
};

// root(depth 1) -> chnopc, Chan2 (depth 2) -> their devices (depth 3, no count).
std::string States(std::uint32_t version, const StateRec& root, const StateRec& chn, const StateRec& dev,
                   int rootChildren = 2)
{
    CBinArchive ar(1024);
    ar.WriteUInt32(version);
    ar.WriteInt32(root.kind);
    ar.WriteString(root.name);
    ar.WriteUInt32(root.state);
    ar.WriteInt32(rootChildren);
    // Only the first channel and its device take the given names. The others get the names from
    // Library() but the same kind and state, so a wrong kind or name is met at the first channel.
    for (int i = 0; i < rootChildren; ++i) {
        ar.WriteInt32(chn.kind);
        ar.WriteString(i == 0 ? chn.name : "Chan2");
        ar.WriteUInt32(chn.state);
        ar.WriteInt32(1);
        ar.WriteInt32(dev.kind);
        ar.WriteString(i == 0 ? dev.name : "Dev2");
        ar.WriteUInt32(dev.state);
    }
    return std::string(ar.Payload());
}

int ReadStates(CUDb& db, const std::string& bytes)
{
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    return db.ReadGroupStates(ar);
}

TEST(TagDatabase, GroupStatesAreReadAndNoticed)
{
    CUDb db;
    ASSERT_EQ(Load(db, Library()), UDB_OK);
    PageTarget page;
    db.m_hPage = page.TargetId();
    CUDbGroup& chn = *db.m_arrGroups[0];
    CUDbGroup& dev = *chn.m_arrGroups[0];
    chn.m_hItem = 0x1234;   // only groups with a tree item are noticed

    // The state word holds m_bState in byte 0, m_bState2 in byte 1 and m_nRunEnable in byte 2:
    // 0x00010002 reads as 2, 0 and 1. The names differ in case from the library and must still
    // match.
    const std::string reply = States(42, {1002, "ROOT", 0x000002FF}, {1003, "ChnOpc", 0x00010001},
                                     {1004, "dev1", 0x00010002});
    ASSERT_EQ(ReadStates(db, reply), UDB_OK);
    EXPECT_EQ(chn.m_bState, 1);
    EXPECT_EQ(chn.m_bState2, 0);
    EXPECT_EQ(chn.m_nRunEnable, 1);
    EXPECT_EQ(dev.m_bState, 2);
    EXPECT_EQ(db.m_bState2, 2);
    EXPECT_EQ(db.m_nRunEnable, 0);
    // The notice is not assumed to be there when ReadGroupStates returns, so the test waits for
    // it.
    ASSERT_TRUE(qvtest::WaitFor([&] { return !page.msgs.empty(); }));
    EXPECT_EQ(page.msgs[0].code, WM_BOX_GROUP_STATE);
    EXPECT_EQ(page.msgs[0].w, 0x1234u);
    // The last argument is the state image: a channel with state 1, second state 0 and run enable
    // 1 has image 4.
    EXPECT_EQ(page.msgs[0].l, 4);

    // Unchanged states post nothing more: a second, changed group is the marker.
    dev.m_hItem = 0x99;
    // Only the device word changes: its run enable drops from 1 to 0, which gives image 10. The
    // channel is read before the device, so an unwanted notice for it would arrive first and take
    // the place of msgs[1].
    const std::string again = States(42, {1002, "root", 0x000002FF}, {1003, "chnopc", 0x00010001},
                                     {1004, "Dev1", 0x00000002});
    ASSERT_EQ(ReadStates(db, again), UDB_OK);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.msgs.size() >= 2; }));
    EXPECT_EQ(page.msgs[1].w, 0x99u);
    EXPECT_EQ(page.msgs[1].l, 10);
    EXPECT_EQ(page.msgs.size(), 2u);
}

TEST(TagDatabase, GroupStateErrorsStopTheRead)
{
    CUDb db;
    ASSERT_EQ(Load(db, Library()), UDB_OK);
    const StateRec root{1002, "root", 0x10001};
    const StateRec chn{1003, "chnopc", 0x10001};
    const StateRec dev{1004, "Dev1", 0x10001};
    EXPECT_EQ(ReadStates(db, States(41, root, chn, dev)), UDB_ERR_VERSION);
    // The value from before the read; the root word sent here would have made it 1.
    EXPECT_EQ(db.m_bState, 2);   // refused whole
    EXPECT_EQ(ReadStates(db, States(42, root, {1004, "chnopc", 0x10001}, dev)), UDB_ERR_KIND);
    EXPECT_EQ(db.m_bState, 1);   // read before the mismatch: stays changed
    EXPECT_EQ(ReadStates(db, States(42, root, {1003, "other", 5}, dev)), UDB_ERR_NAME);
    // The reply announces three channels where the tree has two.
    EXPECT_EQ(ReadStates(db, States(42, root, chn, dev, 3)), UDB_ERR_CHILDREN);
    const std::string ok = States(42, root, chn, dev);
    // The missing byte belongs to the state of Dev2, the last field of the reply, so everything
    // before it reads normally.
    EXPECT_EQ(ReadStates(db, ok.substr(0, ok.size() - 1)), UDB_ERR_SHORT);
}

TEST(TagDatabase, StateImages)
{
    struct Case {
        int kind, s, f, e, image;
    };
    // Columns are kind, m_bState, m_bState2, m_nRunEnable and expected image. An enabled channel
    // counts from 3 and an enabled device from 6: state 0 adds nothing, state 1 with a zero second
    // state adds 1, other cases add 2. So {1004, 1, 1, 1} gives 8. When run enable is not 1, the
    // channel shows 9 and the device 10.
    const Case cases[] = {
        {1002, 0, 0, 0, 1}, {1002, 3, 1, 1, 1},
        {1003, 0, 0, 0, 9}, {1003, 1, 5, 1, 5}, {1003, 0, 5, 1, 3},
        {1003, 0, 0, 1, 3}, {1003, 1, 0, 1, 4}, {1003, 2, 0, 1, 5},
        {1004, 1, 1, 2, 10}, {1004, 1, 1, 1, 8}, {1004, 0, 1, 1, 6},
        {1004, 0, 0, 1, 6}, {1004, 1, 0, 1, 7}, {1004, 9, 0, 1, 8},
        {1005, 1, 0, 1, 2}, {1005, 0, 0, 0, 2},
    };
    for (const auto& c : cases) {
        CUDbGroup g(nullptr, nullptr);
        g.m_nKind = c.kind;
        g.m_bState = c.s;
        g.m_bState2 = c.f;
        g.m_nRunEnable = c.e;
        EXPECT_EQ(g.GetStateImage(), c.image) << c.kind << " " << c.s << " " << c.f << " " << c.e;
    }
}

// ---- values ----

void WriteValue(CBinArchive& ar, int number, std::uint32_t state, int kind, std::int64_t raw, const char* text)
{
    // An entry is number, state word, 32-bit time, 16-bit quality, 16-bit kind, then the value.
    // The low byte of the kind decides its form: 2 is a double, 1 and 6 are 64-bit integers, the
    // rest are strings.
    ar.WriteInt32(number);
    ar.WriteUInt32(state);
    ar.WriteInt32(1700000000);
    ar.WriteInt16(192);
    ar.WriteUInt16(static_cast<std::uint16_t>(kind));
    if ((kind & 0xFF) == 2) {
        double d = 0;
        // For a real value, raw carries the bit pattern of the double, so copying the bytes
        // restores it where a cast would convert the number.
        std::memcpy(&d, &raw, sizeof d);
        ar.WriteDouble(d);
    } else if ((kind & 0xFF) == 1 || (kind & 0xFF) == 6) {
        ar.WriteInt64(raw);
    } else {
        ar.WriteString(text);
    }
}

int ReadValues(CUDb& db, const std::string& bytes, bool wide = false)
{
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    return db.ReadTagValues(ar, wide);
}

TEST(TagDatabase, TagValuesAreReadByNumber)
{
    CUDb db;
    CBinArchive ar(1024);
    // Announces one entry and sends none. The answer is still UDB_ERR_NO_TAG and not
    // UDB_ERR_SHORT, so the empty map is noticed before the entry is read.
    ar.WriteInt32(1);
    EXPECT_EQ(ReadValues(db, std::string(ar.Payload())), UDB_ERR_NO_TAG);   // empty map

    ASSERT_EQ(Load(db, Library()), UDB_OK);
    CUDbTag& a = *db.FindTagByNumber(10);   // type 1, integer
    CUDbTag& b = *db.FindTagByNumber(11);   // type 2, real
    CUDbTag& dup = *db.FindTagByNumber(7);  // type 3, text
    double real = 12.5;
    std::int64_t realBits = 0;
    std::memcpy(&realBits, &real, sizeof real);
    ar.Reset();
    ar.WriteInt32(3);
    // Byte 0 of the state word is the type and must fit the tag; the rest is kept as 0x00034500.
    // The high byte of the kind, 3, becomes m_nFlags. Of the 64-bit value only the low half counts
    // for IntValue, which gives 5.
    WriteValue(ar, 10, 0x00034501, 0x0301, 0x1111111100000005LL, nullptr);
    WriteValue(ar, 11, 0x00000002, 0x0002, realBits, nullptr);
    WriteValue(ar, 7, 0x00000003, 0x0003, 0, "文本");
    ASSERT_EQ(ReadValues(db, std::string(ar.Payload())), UDB_OK);
    EXPECT_EQ(a.IntValue(), 5);
    EXPECT_EQ(a.FormatValue(), "5");
    EXPECT_EQ(a.m_nFlags, 3);
    EXPECT_EQ(a.m_wQuality, 192);
    EXPECT_EQ(a.m_tmValue, 1700000000);
    EXPECT_EQ(a.m_dwTagState, 0x00034500u);
    EXPECT_EQ(a.m_nUpdates, 1);
    EXPECT_EQ(b.FormatValue(), "12.5000");
    EXPECT_EQ(dup.FormatValue(), "文本");

    // Unknown number and wrong type byte stop the read; earlier entries stay applied.
    ar.Reset();
    ar.WriteInt32(3);
    WriteValue(ar, 10, 0x01, 0x01, 6, nullptr);
    WriteValue(ar, 999, 0x01, 0x01, 7, nullptr);
    EXPECT_EQ(ReadValues(db, std::string(ar.Payload())), UDB_ERR_NO_TAG);
    EXPECT_EQ(a.IntValue(), 6);
    ar.Reset();
    ar.WriteInt32(1);
    // Tag 10 has type 1 but the state word says 2, so the value 8 must not arrive.
    WriteValue(ar, 10, 0x02, 0x01, 8, nullptr);
    EXPECT_EQ(ReadValues(db, std::string(ar.Payload())), UDB_ERR_TYPE);
    EXPECT_EQ(a.IntValue(), 6);

    // A cut entry changes nothing of its tag.
    ar.Reset();
    ar.WriteInt32(1);
    WriteValue(ar, 10, 0x0000FF01, 0x01, 9, nullptr);
    // One byte of the value is missing while state, time and quality are complete. They may be
    // stored only once the value has been read, or the tag would be half updated.
    const std::string cut(ar.Payload().substr(0, ar.Length() - 1));
    EXPECT_EQ(ReadValues(db, cut), UDB_ERR_SHORT);
    EXPECT_EQ(a.IntValue(), 6);
    // Two entries were applied, with the values 5 and 6; the refused and the cut one do not count.
    EXPECT_EQ(a.m_nUpdates, 2);
    EXPECT_EQ(a.m_dwTagState & 0xFF00u, 0u);   // the entry before set byte 1 to 0

    // Wide time: the low 4 of 8 bytes.
    ar.Reset();
    ar.WriteInt32(1);
    ar.WriteInt32(10);
    ar.WriteUInt32(1);
    // The low half is 0x64, which is 100; the 0x0A in the high half is dropped. The entry is
    // written by hand because WriteValue writes a 32-bit time.
    ar.WriteInt64(0x0000000A00000064LL);
    ar.WriteInt16(0);
    ar.WriteUInt16(1);
    ar.WriteInt64(77);
    EXPECT_EQ(ReadValues(db, std::string(ar.Payload()), true), UDB_OK);
    EXPECT_EQ(a.m_tmValue, 100);
    EXPECT_EQ(a.IntValue(), 77);
}

TEST(TagDatabase, FormatValueByValueType)
{
    CUDbTag t(nullptr);
    t.m_qwValue = 0xFFFFFFFFu;
    t.m_strValue = "txt";
    // The value 0xFFFFFFFF is read as a signed 32-bit number, hence "-1". Type 4 gives an empty
    // text even though m_strValue is set.
    const std::pair<int, std::string> cases[] = {{0, "NULL"}, {1, "-1"}, {3, "txt"}, {4, ""}};
    for (const auto& [type, text] : cases) {
        t.m_nValueType = type;
        EXPECT_EQ(t.FormatValue(), text) << type;
    }
}

TEST(TagDatabase, GatewayOwnsItsDatabaseChannelsAndStatistics)
{
    CXDb xdb;
    // Declared after xdb and so destroyed before it, which keeps the pointer passed here valid for
    // the whole life of the box.
    CXBox box(&xdb);
    ASSERT_NE(box.m_pUDb, nullptr);
    EXPECT_EQ(box.m_pUDb->m_pBox, &box);
    EXPECT_EQ(box.m_pUDb->m_nKind, UDB_KIND_ROOT);
    ASSERT_NE(box.m_pRxStatus, nullptr);
    ASSERT_NE(box.m_pIoChannels, nullptr);
    ASSERT_EQ(Load(*box.m_pUDb, Library()), UDB_OK);
    // The back pointer must also reach groups made later by a load, here a device two levels below
    // the root.
    EXPECT_EQ(box.m_pUDb->m_arrGroups[0]->m_arrGroups[0]->m_pBox, &box);
}

} // namespace
} // namespace qvconsole::test
