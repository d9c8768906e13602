// The readers of the administration reply bodies, against bodies the fake writes.
#include "console/fleet/ASXRecords.h"
#include "testpeers/FakeZZBodies.h"

#include <gtest/gtest.h>

using namespace qvconsole;
using namespace qvpeers;

namespace {
FakeZZUser NamedUser(const char* name)
{
    FakeZZUser u;
    u.name = name;
    return u;
}
} // namespace

TEST(ASXRecords, RootListMergesBothSectionsByCaseInsensitiveSN)
{
    std::vector<FakeZZPreAssign> pre = {{"AppX", "sn-b", 1700000100}, {"AppY", "SN-Z", 1700000200}};
    const FakeBody body = FakeRootAssignedBody(
        {{"SN-B", 7, "gate", "desc", {{"Bob", 1700000000, 5}, {"bob", 1, 1}, {"amy", 2, 2}}}, {"sn-a", 8, "", "", {}}},
        &pre);
    TASXMap<CASXBox> boxes;
    DecodeRootAssigned(body, 1, boxes);
    ASSERT_EQ(boxes.size(), 3u);
    const CASXBox& b = *boxes.at("sn-b"); // the first entry stays
    EXPECT_EQ(b.sn, "SN-B");
    EXPECT_EQ(b.uid, 7);
    EXPECT_EQ(b.assignedApp, "");
    EXPECT_EQ(b.shareCount, 3); // as listed
    ASSERT_EQ(b.shares.size(), 2u);
    EXPECT_EQ(b.shares.at("bob")->account, "Bob");
    EXPECT_EQ(b.shares.at("bob")->tShare, 1700000000);
    EXPECT_EQ(boxes.at("sn-z")->assignedApp, "AppY");
    EXPECT_EQ(boxes.at("sn-z")->tAssigned, 1700000200);

    // Without the section flag the pre-assignments are not read.
    TASXMap<CASXBox> first;
    DecodeRootAssigned(body, 0, first);
    EXPECT_EQ(first.size(), 2u);

    CASXBox& box = *boxes.at("sn-b");
    EXPECT_NE(box.TakeShare("AMY"), nullptr);
    EXPECT_EQ(box.TakeShare("amy"), nullptr);
    EXPECT_EQ(box.shares.size(), 1u);
}

// Counts that promise more than the body holds give only the records present; a cut record
// keeps its missing fields 0 or empty, and a huge or negative count allocates nothing.
TEST(ASXRecords, CountsAreBoundByTheBytesLeft)
{
    {
        FakeBody body = FakeAppListBody(1, {{"Root", "r", 5, 1, 2, "c", 3}, {"Demo", "d", 6, 0, 0, "", 1}}, 0x7FFFFFFF);
        body.resize(body.size() - 4); // the last user count is cut
        std::int32_t options = 0;
        TASXMap<CASXEnt> apps;
        DecodeAppList(body, options, apps);
        EXPECT_EQ(options, 1);
        ASSERT_EQ(apps.size(), 2u);
        EXPECT_EQ(apps.at("root")->userCount, 3);
        EXPECT_EQ(apps.at("demo")->description, "d");
        EXPECT_EQ(apps.at("demo")->userCount, 0);
    }
    {
        TASXMap<CASXUser> users;
        DecodeUserList(FakeUserListBody({NamedUser("Admin")}, -5), users);
        EXPECT_TRUE(users.empty());
        DecodeUserList(FakeUserListBody({NamedUser("Admin"), NamedUser("admin"), NamedUser("zed")}, 1000000), users);
        EXPECT_EQ(users.size(), 2u);
    }
    {
        std::list<TASXOpLog> log;
        FakeZZOpLog e;
        e.item = "x";
        DecodeOpLog(FakeOpLogBody({e, e}, 50000), log);
        EXPECT_EQ(log.size(), 2u);
        log.clear();
        FakeBody cut = FakeOpLogBody({e}, 1);
        cut.resize(4 + 10); // the time itself is short: no record
        DecodeOpLog(cut, log);
        EXPECT_TRUE(log.empty());
    }
    {
        TASXMap<CASXUserBox> boxes;
        std::vector<std::string> accounts;
        FakeBody body = FakeShareListBody({{"A1", 0x12, 9, "n", "d", {{"u1", 1, 0}}}}, {"u1", "u2"});
        DecodeShareList(body, boxes, accounts);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.at("a1")->state, 0x12); // attributes before the uid
        EXPECT_EQ(boxes.at("a1")->uid, 9);
        EXPECT_EQ(accounts, (std::vector<std::string>{"u1", "u2"}));
        accounts.clear();
        body.resize(body.size() - 8); // into the last name
        DecodeShareList(body, boxes, accounts);
        EXPECT_EQ(accounts, std::vector<std::string>{"u1"});
    }
    {
        std::vector<TASXT3Entry> t3;
        DecodeT3Info({}, t3);
        EXPECT_TRUE(t3.empty());
    }
}
