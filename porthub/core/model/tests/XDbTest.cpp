/*
 * Feeds hand-built server replies to the gateway list and checks what each merge adds, updates or
 * marks absent. ReplyV1 and ReplyV2 write the bytes of the two reply generations; Merge reads them
 * back through a loading archive, cut short on request, and picks the matching merge call. Several
 * replies go into one list in turn, so later checks rely on the positions that earlier ones left.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/wire/BinArchive.h"
#include "porthub/core/model/XDb.h"

using namespace qvporthub;

namespace {

// Has to differ from the false counts the tests pass, -5 among them, or those would be replaced by
// the real one.
constexpr int kSize = INT32_MIN;   // write the real count

struct V1 {
    std::string sn;
    int uid;
    std::string name;
    std::string mount;
};

// A given count changes only the number in the header, not the entries written, so the two can
// disagree.
std::vector<std::uint8_t> ReplyV1(int version, const std::vector<V1>& boxes, int count = kSize)
{
    qvwire::CBinArchive ar(65536);
    ar.WriteInt32(version);
    ar.WriteInt32(count == kSize ? static_cast<int>(boxes.size()) : count);
    for (const V1& b : boxes) {
        ar.WriteString(b.sn);
        ar.WriteInt32(b.uid);
        ar.WriteInt32(3);   // pver
        ar.WriteInt32(99);  // dropped
        ar.WriteString(b.name);
        ar.WriteString("desc");
        ar.WriteString("bcode");
        ar.WriteString(b.mount);
        ar.WriteString("coor");
        ar.WriteString("t1");
        ar.WriteString("t2");
        ar.WriteString("states");
        ar.WriteString("dropped");
    }
    return {ar.Buffer(), ar.Buffer() + ar.Length()};
}

struct V2 {
    std::string sn;
    std::string name;
    int state;
};

std::vector<std::uint8_t> ReplyV2(const std::vector<V2>& boxes, int count = kSize)
{
    qvwire::CBinArchive ar(65536);
    // The merge must not take this word as the list version: the test of this generation expects
    // m_nVersion to stay 0.
    ar.WriteInt32(7);
    ar.WriteInt32(count == kSize ? static_cast<int>(boxes.size()) : count);
    for (const V2& b : boxes) {
        ar.WriteString(b.sn);
        ar.WriteString(b.name);
        ar.WriteString("desc2");
        ar.WriteInt32(44);
        ar.WriteInt32(b.state);
        ar.WriteString("x");
        ar.WriteString("y");
    }
    return {ar.Buffer(), ar.Buffer() + ar.Length()};
}

// The smaller of cut and the body size wins, so the default passes the whole body.
int Merge(CXDb& db, const std::vector<std::uint8_t>& body, bool v2, std::size_t cut = SIZE_MAX)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(),
                           static_cast<int>(std::min(cut, body.size())));
    return v2 ? db.MergeBoxListV2(ar) : db.MergeBoxList(ar);
}

} // namespace

TEST(XDb, FirstGenerationMergeMarksMissingGatewaysAbsent)
{
    CXDb db;
    ASSERT_EQ(0, Merge(db, ReplyV1(5, {{"A", 1, "na", "m1"}, {"B", 2, "nb", "m2"}}), false));
    EXPECT_EQ(5, db.m_nVersion);
    EXPECT_EQ(1, db.m_bLoaded);
    EXPECT_EQ(1, db.m_nChangeCount);
    ASSERT_EQ(2u, db.Count());
    const CXBox* a = db.At(0);
    EXPECT_EQ("na", a->m_strName);
    EXPECT_EQ("desc", a->m_strDesc);
    EXPECT_EQ("m1", a->m_strMount);
    EXPECT_EQ("states", a->m_strStateList);
    EXPECT_EQ(3, a->m_nPver);
    EXPECT_EQ(0, a->m_nState);   // states come only from status replies in this generation

    // A second reply without A, and with B's SN in other letters.
    ASSERT_EQ(0, Merge(db, ReplyV1(6, {{"b", 2, "nb2", "m2"}, {"C", 3, "nc", ""}}), false));
    // The entry sent as b was matched to B and kept its place, so only C is new: two entries
    // become three.
    ASSERT_EQ(3u, db.Count());
    EXPECT_EQ(1, db.At(0)->m_bAbsent);
    EXPECT_EQ("na", db.At(0)->m_strName);   // old fields kept
    EXPECT_EQ(0, db.At(1)->m_bAbsent);
    EXPECT_EQ("nb2", db.At(1)->m_strName);
    EXPECT_EQ("B", db.At(1)->m_strSn);
    EXPECT_EQ(db.At(2), db.FindBoxByUid(3));
    // With the entry itself as second argument the search finds no other one of uid 3.
    EXPECT_EQ(nullptr, db.FindBoxByUid(3, db.At(2)));
    EXPECT_EQ(db.At(1), db.FindBox("B"));
    // Two merges of two entries each make two changes: the counter goes up by reply, not by entry.
    EXPECT_EQ(2, db.m_nChangeCount);
}

TEST(XDb, SecondGenerationSetsStates)
{
    CXDb db;
    ASSERT_EQ(0, Merge(db, ReplyV2({{"A", "na", 1}, {"B", "nb", 0}}), true));
    ASSERT_EQ(2u, db.Count());
    EXPECT_EQ(1, db.At(0)->m_nState);
    EXPECT_EQ(44, db.At(0)->m_nV2Value);
    EXPECT_EQ("desc2", db.At(0)->m_strDesc);
    EXPECT_EQ(0, db.m_nVersion);   // the first word is not a version here
}

TEST(XDb, CutRepliesStopAtTheFaultAndKeepTheList)
{
    CXDb db;
    ASSERT_EQ(0, Merge(db, ReplyV1(5, {{"A", 1, "na", ""}, {"B", 2, "nb", ""}}), false));

    // Cut inside the second entry: the first is merged, nobody is marked absent, the
    // version is not taken.
    const auto body = ReplyV1(9, {{"C", 3, "nc", ""}, {"A", 1, "na2", ""}});
    // The three missing bytes belong to the last string of the entry for A, yet none of its fields
    // is taken: the name stays na instead of na2.
    ASSERT_EQ(-1, Merge(db, body, false, body.size() - 3));
    EXPECT_EQ(5, db.m_nVersion);
    ASSERT_EQ(3u, db.Count());
    EXPECT_EQ("na", db.At(0)->m_strName);
    EXPECT_EQ(0, db.At(0)->m_bAbsent);
    EXPECT_EQ(0, db.At(1)->m_bAbsent);
    EXPECT_EQ("nc", db.At(2)->m_strName);

    // Counts larger than the bytes present, negative counts, and a cut header.
    EXPECT_EQ(-1, Merge(db, ReplyV1(9, {{"D", 4, "nd", ""}}, 1000000), false));
    EXPECT_EQ(-1, Merge(db, ReplyV1(9, {}, -5), false));
    EXPECT_EQ(-1, Merge(db, ReplyV2({{"E", "ne", 1}}, 0x7FFFFFFF), true));
    // A header is two 32-bit words, eight bytes, so six bytes leave the count incomplete.
    EXPECT_EQ(-1, Merge(db, ReplyV2({}), true, 6));
    const auto v2 = ReplyV2({{"F", "nf", 1}, {"G", "ng", 1}});
    EXPECT_EQ(-1, Merge(db, v2, true, v2.size() - 1));
    // D and E were complete entries, but their replies were refused for the count before anything
    // was merged. F came in because its reply failed only at the second entry.
    EXPECT_EQ(nullptr, db.FindBox("D"));
    EXPECT_EQ(nullptr, db.FindBox("E"));
    EXPECT_NE(nullptr, db.FindBox("F"));
    EXPECT_EQ(nullptr, db.FindBox("G"));
    EXPECT_EQ(0, db.At(0)->m_bAbsent);

    db.MarkAllAbsent(1);
    // Position 3 is F: A, B and C hold 0 to 2, and the refused replies added nothing.
    EXPECT_EQ(1, db.At(3)->m_bAbsent);
    db.Clear();
    EXPECT_EQ(0u, db.Count());
}
