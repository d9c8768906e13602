// The field data page against the fake platform: the library fetch and what follows it,
// the tree's menus and pause requests, the state refresh, and the replies it passes on.
#include "UDbPageFixture.h"

#include "console/devicewnd/BoxFormUDbTagReport.h"
#include "console/devicewnd/ReportUDbTagRecord.h"
#include "console/devicewnd/UDbTagFODWnd.h"
#include "common/text/TimeText.h"

#include <QTabWidget>
#include <QTreeWidget>

namespace udbtest {
namespace {

using Menu = std::vector<std::pair<int, std::string>>;

std::string ItemText(const QTreeWidgetItem* item)
{
    return item ? qvtext::QStringToGbk(item->text(0)) : std::string("<none>");
}

CUDbGroup& Child(CUDbGroup& g, const char* name)
{
    CUDbGroup* c = g.FindChild(name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
}

qvwire::TKMsg Reply(std::int32_t kind, std::string data)
{
    qvwire::TKMsg m;
    m.m_nKind = kind;
    m.m_data = std::move(data);
    return m;
}

// A state reply for the sample library: every group's state word as given.
std::string StateBody(std::uint32_t version, std::uint32_t channelState)
{
    qvwire::CBinArchive ar(4096);
    ar.WriteUInt32(version);
    ar.WriteInt32(UDB_KIND_ROOT);
    ar.WriteString("db");
    ar.WriteUInt32(2 | (255u << 8) | (1u << 16));
    ar.WriteInt32(2);
    ar.WriteInt32(UDB_KIND_CHANNEL);
    ar.WriteString("C1");
    ar.WriteUInt32(channelState);
    ar.WriteInt32(0);
    ar.WriteInt32(UDB_KIND_CHANNEL);
    ar.WriteString("ChnOPC");
    ar.WriteUInt32(2 | (255u << 8) | (1u << 16));
    ar.WriteInt32(0);
    return std::string(ar.Payload());
}

TEST_F(UDbPageTest, FetchedLibraryFillsTreeAndReportThenStatesFollow)
{
    fake.SetKMsgReply(KMSG_FETCH_BOX_LIBRARY, {Reply(0, LibraryBody(kLibVersion, SampleLibrary()))});
    fake.SetKMsgReply(KMSG_FETCH_BOX_CFG, {Reply(0, StateBody(kLibVersion, 1 | (0u << 8) | (1u << 16)))});
    CBoxFormUDb& p = Page();
    // Nothing loaded yet: an empty root.
    EXPECT_EQ(ItemText(p.RootItem()), "设备库 Ver:0 IoU:0");
    EXPECT_EQ(p.RootItem()->childCount(), 0);

    p.OnCommand(CBoxFormUDb::kCmdFetchLibrary);
    auto fetch = WaitRequest(KMSG_FETCH_BOX_LIBRARY);
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->m_nParam, 0);
    EXPECT_EQ(fetch->m_strSN, kSN);

    // The loaded library rebuilds the tree and asks for the states with its version.
    auto states = WaitRequest(KMSG_FETCH_BOX_CFG);
    ASSERT_TRUE(states);
    EXPECT_EQ(states->m_nParam, static_cast<std::int32_t>(kLibVersion));
    ASSERT_NE(p.RootItem(), nullptr);
    ASSERT_EQ(p.RootItem()->childCount(), 2);
    EXPECT_EQ(ItemText(p.RootItem()->child(0)), "C1 [通道一]");
    EXPECT_EQ(ItemText(p.RootItem()->child(0)->child(0)), "D1 [设备一]");
    EXPECT_EQ(p.Tree()->currentItem(), p.RootItem());
    CBoxFormUDbTagReport* report = p.CurrentReport();
    EXPECT_EQ(report->Group(), box->m_pUDb.get());
    EXPECT_EQ(report->Record().rowCount(), 1);
    EXPECT_EQ(report->Record().CellText(0, CReportUDbTagRecord::kColName), "S0");

    // The state reply raises the refresh count on the root and repaints the changed group.
    CUDbGroup& c1 = Child(*box->m_pUDb, "C1");
    ASSERT_TRUE(qvtest::WaitFor([&] { return ItemText(p.RootItem()) == "设备库 Ver:5 IoU:1"; }))
        << ItemText(p.RootItem());
    QTreeWidgetItem* item = p.ItemOf(c1);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(qvtest::WaitFor([&] { return item->data(0, CBoxFormUDb::kRoleImage).toInt() == c1.GetStateImage(); }));
    EXPECT_EQ(item->data(0, CBoxFormUDb::kRoleSelImage).toInt(), c1.GetStateImage());
}

TEST_F(UDbPageTest, NewLibraryResetsReportAndShowsNewGroups)
{
    LoadLibrary(*box->m_pUDb);
    CBoxFormUDb& p = Page();
    p.Tree()->setCurrentItem(p.ItemOf(Child(Child(*box->m_pUDb, "C1"), "D1")));
    p.Tabs()->setCurrentIndex(2);
    p.Tabs()->setCurrentIndex(1);
    ASSERT_EQ(p.CurrentReport()->Record().rowCount(), 1);
    ASSERT_EQ(p.Report(2)->Record().rowCount(), 1);

    GroupDef lib = SampleLibrary();
    lib.children[0].name = "C9";
    fake.SetKMsgReply(KMSG_FETCH_BOX_LIBRARY, {Reply(0, LibraryBody(6, lib))});
    p.OnCommand(CBoxFormUDb::kCmdFetchLibrary);
    ASSERT_TRUE(qvtest::WaitFor([&] { return ItemText(p.RootItem()) == "设备库 Ver:6 IoU:0"; }));
    EXPECT_EQ(ItemText(p.RootItem()->child(0)), "C9 [通道一]");
    // The current tab now shows the root: no type-1 tags there.
    EXPECT_EQ(p.CurrentReport()->Group(), box->m_pUDb.get());
    EXPECT_EQ(p.CurrentReport()->TabIndex(), 1);
    EXPECT_EQ(p.CurrentReport()->Record().rowCount(), 0);
    // The other tabs no longer point into the old library.
    EXPECT_EQ(p.Report(2)->Group(), nullptr);
    EXPECT_EQ(p.Report(2)->Record().rowCount(), 0);
    ASSERT_TRUE(WaitRequest(KMSG_FETCH_BOX_CFG));
    EXPECT_EQ(Requests(KMSG_FETCH_BOX_CFG).back().m_nParam, 6);
}

TEST_F(UDbPageTest, TreeMenusFollowKindAndChannel)
{
    CBoxFormUDb& p = Page();
    // Nothing loaded: the root offers only the fetch.
    LoadLibrary(*box->m_pUDb, 0);
    p.BuildTree();
    EXPECT_EQ(p.TreeMenu(), (Menu{{CBoxFormUDb::kCmdFetchLibrary, "获取 对象库"}}));

    box->m_pUDb->m_dwVersion = kLibVersion;
    EXPECT_EQ(p.TreeMenu(), (Menu{{52001, "获取 对象库"}, {0, ""}, {52003, "刷新 对象状态"}}));
    CUDbGroup& c1 = Child(*box->m_pUDb, "C1");
    p.Tree()->setCurrentItem(p.ItemOf(c1));
    EXPECT_EQ(p.TreeMenu(), (Menu{{53015, "暂停运行 10分钟"}, {53014, "暂停运行 30分钟"},
                                  {53013, "暂停运行 60分钟"}, {0, ""}, {53012, "恢复运行"}}));
    p.Tree()->setCurrentItem(p.ItemOf(Child(c1, "D1")));
    EXPECT_EQ(p.TreeMenu(), (Menu{{53005, "暂停运行 10分钟"}, {53004, "暂停运行 30分钟"},
                                  {53003, "暂停运行 60分钟"}, {0, ""}, {53002, "恢复运行"}}));
    // A device under a special channel, and the special channel itself: no menu.
    CUDbGroup& opc = Child(*box->m_pUDb, "ChnOPC");
    p.Tree()->setCurrentItem(p.ItemOf(Child(opc, "D3")));
    EXPECT_TRUE(p.TreeMenu().empty());
    p.Tree()->setCurrentItem(p.ItemOf(opc));
    EXPECT_TRUE(p.TreeMenu().empty());
    p.Tree()->setCurrentItem(nullptr);
    EXPECT_TRUE(p.TreeMenu().empty());
}

TEST_F(UDbPageTest, PauseAndResumeSendTheirRecords)
{
    LoadLibrary(*box->m_pUDb);
    CBoxFormUDb& p = Page();
    CUDbGroup& c1 = Child(*box->m_pUDb, "C1");
    CUDbGroup& d1 = Child(c1, "D1");
    struct Case {
        CUDbGroup* select;
        int command;
        PauseBody body;
    };
    const Case cases[] = {
        {&d1, 53004, {1, 1800, "C1", "D1"}}, {&d1, 53005, {1, 600, "C1", "D1"}},
        {&d1, 53003, {1, 3600, "C1", "D1"}}, {&d1, 53002, {1, 0, "C1", "D1"}},
        {&c1, 53012, {0, 0, "C1", ""}},      {&c1, 53015, {0, 600, "C1", ""}},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        p.Tree()->setCurrentItem(p.ItemOf(*c.select));
        p.OnCommand(c.command);
        auto req = WaitRequest(KMSG_BOX_PAUSE, ++n);
        ASSERT_TRUE(req);
        EXPECT_EQ(req->m_nParam, static_cast<std::int32_t>(kLibVersion));
        EXPECT_EQ(ReadPause(req->m_data), c.body);
    }
    // A channel command on a device (and the other way round) sends nothing.
    p.Tree()->setCurrentItem(p.ItemOf(d1));
    p.OnCommand(53012);
    p.Tree()->setCurrentItem(p.ItemOf(c1));
    p.OnCommand(53002);
    KindsUntilFence();
    EXPECT_EQ(Requests(KMSG_BOX_PAUSE).size(), n);
}

TEST_F(UDbPageTest, StateTimerAndBoxDataCodes)
{
    CBoxFormUDb& p = Page();
    EXPECT_TRUE(p.HasTimer(CBoxFormUDb::kStateTimer));
    KindsUntilFence();
    // No library: the timer sends nothing.
    p.OnTimer(CBoxFormUDb::kStateTimer);
    EXPECT_TRUE(KindsUntilFence().empty());

    LoadLibrary(*box->m_pUDb);
    p.OnTimer(CBoxFormUDb::kStateTimer);
    EXPECT_EQ(KindsUntilFence(), std::vector<std::int32_t>{KMSG_FETCH_BOX_CFG});

    // 4: pause answered -> states; 9: mismatch -> library; 7 and 8: nothing.
    p.OnBoxData(1, 7);
    p.OnBoxData(1, 8);
    p.OnBoxData(1, 4);
    p.OnBoxData(1, 9);
    EXPECT_EQ(KindsUntilFence(), (std::vector<std::int32_t>{KMSG_FETCH_BOX_CFG, KMSG_FETCH_BOX_LIBRARY}));
    // 3: states refreshed -> the root's text again.
    EXPECT_EQ(ItemText(p.RootItem()), "设备库 Ver:0 IoU:0");
    box->m_pUDb->m_wRefreshCount = 0x10002;
    p.OnBoxData(1, 3);
    EXPECT_EQ(ItemText(p.RootItem()), "设备库 Ver:5 IoU:2");

    // Without a connected link nothing is sent, and nothing is said.
    qvsys::CScriptedMessageBoxes boxes;
    linkPresent = false;
    p.OnTimer(CBoxFormUDb::kStateTimer);
    p.OnCommand(CBoxFormUDb::kCmdFetchLibrary);
    linkPresent = true;
    EXPECT_TRUE(KindsUntilFence().empty());
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(UDbPageTest, GroupStateNoticeSetsOnlyItsItem)
{
    LoadLibrary(*box->m_pUDb);
    CBoxFormUDb& p = Page();
    EXPECT_EQ(box->m_pUDb->m_hPage, p.TargetId());
    CUDbGroup& c1 = Child(*box->m_pUDb, "C1");
    ASSERT_NE(c1.m_hItem, 0u);
    p.Post(WM_BOX_GROUP_STATE, c1.m_hItem, 7);
    p.Post(WM_BOX_GROUP_STATE, 0xFFFFFF, 8); // no such item
    Settle();
    EXPECT_EQ(p.ItemOf(c1)->data(0, CBoxFormUDb::kRoleImage).toInt(), 7);
    EXPECT_EQ(p.ItemOf(c1)->data(0, CBoxFormUDb::kRoleSelImage).toInt(), 7);
    // A page that goes lets go of the database's notices and the groups' items.
    page.reset();
    EXPECT_EQ(box->m_pUDb->m_hPage, 0u);
    EXPECT_EQ(c1.m_hItem, 0u);
}

TEST_F(UDbPageTest, WriteReplyReachesTheWindowOfThatTag)
{
    LoadLibrary(*box->m_pUDb);
    CBoxFormUDb& p = Page();
    p.FODWnd()->ShowForTag("db.C1.D1.T1", "温度", box);
    p.OnTagWriteReply("db.c1.d1.t1", -3, "拒绝");
    p.Post(WM_BOX_DATA, 1, 5);
    Settle();
    const std::string status = p.FODWnd()->ControlText(CUDbTagWnd::kIdStatus);
    EXPECT_EQ(status, qvtext::TimeToText(1700000000) + " 网关响应:拒绝 Err:-3");
    // Another tag's reply is not shown.
    p.OnTagWriteReply("db.C1.D1.T2", 0, "OK");
    p.Post(WM_BOX_DATA, 1, 5);
    Settle();
    EXPECT_EQ(p.FODWnd()->ControlText(CUDbTagWnd::kIdStatus), status);
}

} // namespace
} // namespace udbtest
