// The device administration windows against the fake platform: the exact frames their
// commands send, what their replies show, the link checks and the CSV files.
#include "console/fleet/BoxBlackRSMgrWnd.h"
#include "console/fleet/BoxCfgAPatchWnd.h"
#include "console/fleet/BoxConfigSheet.h"
#include "console/model/BoxCfgParam.h"
#include <QCheckBox>
#include "console/fleet/BoxRSMgrWnd.h"
#include "console/fleet/BoxesExportAWnd.h"
#include "console/fleet/BoxesExportProjectWnd.h"
#include "console/fleet/BoxesRxCommST0Wnd.h"
#include "console/fleet/DlgMinitorRM.h"
#include "console/fleet/HPConfigWnd.h"
#include "console/fleet/TestBoxMonitorWnd.h"
#include "console/fleet/UxRecordsWnd.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMDispatcherLogon.h"
#include "console/platform/RMRequests.h"
#include "common/ui/ModalRunner.h"
#include "common/ui/PopupMenu.h"
#include "console/model/UDb.h"
#include "testpeers/FakeFleetReplies.h"
#include "common/text/qt/QtText.h"
#include "FleetFixture.h"
#include "tests/support/WidgetChecks.h"
#include "common/text/TimeText.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>
#include <iterator>

using namespace fleettest;
using namespace qvpeers;

namespace {

// Reads in binary so the "\r\n" line ends of an exported CSV reach the comparison untouched. A
// file that was not written reads as an empty text, so a missing export fails the comparison
// instead of stopping the test.
std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the frame's bytes by range, so zero bytes inside the body survive and two bodies compare
// byte for byte.
std::string Payload(const FakeFrameRecord& f)
{
    return std::string(f.payload.begin(), f.payload.end());
}

// Command 32 body with one entry.
std::string DescSetBody(const std::string& sn, std::int32_t code, const std::string& json)
{
    qvwire::CBinArchive ar(1024);
    ar.WriteInt32(1);
    ar.WriteString(sn);
    // The version word. The configuration sheet test reads the same position and finds the
    // gateway's m_nLver there; the batch commands send 0.
    ar.WriteInt32(0);
    ar.WriteInt32(code);
    ar.WriteString(json);
    return std::string(ar.Payload());
}

TEST_F(FleetTest, BatchParameterCommandsSendExactDescriptionFrames)
{
    Connect();
    SetGateways({{"SN-A", "a", "d"}, {"SN-B", "b", "d"}});
    // SetUp resets the rights but not these flags, so a test that depends on them has to set them
    // itself.
    AppCfgFlags(App()) = 4;
    CBoxCfgAPatchWnd wnd(nullptr);
    ASSERT_EQ(wnd.Model().Count(), 2);
    wnd.ChooseRow(1);
    // Taken before the command runs: Next only accepts frames logged after this number, so traffic
    // from the logon or an earlier step can't be mistaken for the answer.
    std::uint64_t seq = fake.LastSeq();
    wnd.OnCommand(40010);
    auto f = Next(RM_CMD_BOX_DESC_SET, seq);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.subCode, 0);
    // Only the chosen row is named: row 1 is SN-B, and SN-A does not appear in the body.
    EXPECT_EQ(Payload(*f), DescSetBody("SN-B", 1, "{\"rx\":{\"flg\":2},\"redesc\":\"\"}"));

    // All rows of an empty list, answered Yes: a count of 0 alone.
    SetGateways({});
    // SetGateways has replaced the whole box list, but the window keeps its old rows until it is
    // refreshed. Without this the command for all rows would not be working on an empty list.
    wnd.OnCommand(CBoxCfgAPatchWnd::ID_REFRESH);
    EXPECT_EQ(wnd.Model().Count(), 0);
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    seq = fake.LastSeq();
    wnd.OnCommand(40003);
    f = Next(RM_CMD_BOX_DESC_SET, seq);
    ASSERT_TRUE(f);
    // The body is the 32-bit count 0 and nothing after it: an empty list still sends a frame once
    // the question is answered Yes.
    EXPECT_EQ(Payload(*f), std::string(4, '\0'));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "您确认要进行该操作吗?");
}

TEST_F(FleetTest, BatchParameterMenuAndColumnsFollowPushFlagAndRights)
{
    SetGateways({{"S", "n", "d"}});
    // Both low bits are set, and both permission cells of the row below read "允许".
    App().m_pXDb->FindBox("S")->m_pCfgParam->m_dwRxFlags = 3;
    App().m_pXDb->FindBox("S")->m_pCfgParam->m_strAlias = "al";
    AppCfgFlags(App()) = 0;
    CBoxCfgAPatchWnd wnd(nullptr);
    // The alias is joined to the description in one cell: "d" and "al" give "d :al".
    EXPECT_EQ(wnd.Model().Rows()[0], (CFleetListModel::Row{"1", "S", "n", "d :al", "1", "允许", "允许"}));
    // Entries with id 0 are left out, so the lists compared below hold commands only. The menu is
    // asked for anew on each call and reflects the flags, rights and chosen row of that moment.
    auto ids = [&] {
        std::vector<int> out;
        for (const auto& e : wnd.MenuEntries())
            if (e.id)
                out.push_back(e.id);
        return out;
    };
    // No row is chosen yet and the flags are 0, which leaves three commands.
    EXPECT_EQ(ids(), (std::vector<int>{40004, 40001, 40003}));
    AppCfgFlags(App()) = 4;
    App().m_dwRights = 2;
    // The cells are computed when the list is filled, so the new flags and rights show in the rows
    // only after a refresh.
    wnd.OnCommand(CBoxCfgAPatchWnd::ID_REFRESH);
    EXPECT_EQ(wnd.Model().Cell(0, 5), "允许");
    EXPECT_EQ(wnd.Model().Cell(0, 6), "---");
    wnd.ChooseRow(0);
    EXPECT_EQ(ids(), (std::vector<int>{40004, 40000, 40002, 40001, 40003}));
    App().m_dwRights = 1;
    // Only the rights changed, from 2 to 1, and there was no refresh: the menu grows from 5
    // commands to 13, so it reads the rights when it is built.
    EXPECT_EQ(ids().size(), 13u);
}

// Right clicks as the list delivers them: on a row, or on the empty space below the rows,
// after another row was selected. The menus are recorded and none is chosen.
struct TRightClicks {
    std::vector<std::vector<std::string>> menus;
    // Stands in for showing the menu, which would otherwise wait for a user. Returning null means
    // nothing was chosen, so no command runs from these clicks. It is declared after menus, which
    // it fills, and so is destroyed first.
    qvui::CScopedPopupMenuRunner runner{[this](QMenu& menu, const QPoint&) -> QAction* {
        std::vector<std::string> texts;
        // Separators carry no text of interest; leaving them out makes front() the first real
        // entry.
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                texts.push_back(qvtext::QStringToGbk(a->text()));
        menus.push_back(std::move(texts));
        return nullptr;
    }};
    // Emits the view's signal directly. No mouse press takes place, so the view does not select a
    // row by itself and the tests do that beforehand.
    static void Click(QTableView* view, const QPoint& pos) { emit view->customContextMenuRequested(pos); }
    // Four pixels above the lower edge of the viewport. This is empty space only while the rows do
    // not fill the view, so the tests use very short lists.
    static QPoint BelowRows(QTableView* view) { return {10, view->viewport()->height() - 4}; }
    // The position comes from the laid out view, so the window must have been shown and its events
    // processed first.
    static QPoint OnRow(QTableView* view, int row) { return view->visualRect(view->model()->index(row, 1)).center(); }
};

TEST_F(FleetTest, RightClickBelowTheRowsOffersNothingForTheRowSelectedBefore)
{
    SetGateways({{"SN-A", "a", "d"}, {"SN-B", "b", "d"}});
    AppCfgFlags(App()) = 4;
    CBoxCfgAPatchWnd wnd(nullptr);
    wnd.show();
    QApplication::processEvents();
    TRightClicks clicks;
    // The entries that act on the chosen row are recognised by "选中设备" in their text.
    const auto hasRowEntry = [](const std::vector<std::string>& texts) {
        return std::any_of(texts.begin(), texts.end(),
                           [](const std::string& t) { return t.find("选中设备") != std::string::npos; });
    };
    wnd.View()->selectRow(1); // what the right press on the row does
    TRightClicks::Click(wnd.View(), TRightClicks::OnRow(wnd.View(), 1));
    EXPECT_EQ(wnd.ChosenRow(), 1);
    TRightClicks::Click(wnd.View(), TRightClicks::BelowRows(wnd.View()));
    // The click on empty space has dropped the earlier choice, so a command can't reach a row the
    // user did not click.
    EXPECT_EQ(wnd.ChosenRow(), -1);
    ASSERT_EQ(clicks.menus.size(), 2u);
    EXPECT_TRUE(hasRowEntry(clicks.menus[0]));
    EXPECT_FALSE(hasRowEntry(clicks.menus[1]));
    EXPECT_EQ(clicks.menus[1].front(), "刷新"); // the entries for no row stay
    // The view's own selection is cleared as well, so what is highlighted agrees with ChosenRow().
    EXPECT_TRUE(wnd.View()->selectionModel()->selectedRows().isEmpty());

    // The blacklist opens no menu below its rows; the restart entries of the device
    // information window go as the batch ones do.
    CBoxBlackRSMgrWnd black(nullptr);
    // A reply arrives in two steps: HoldReply hands over the record, then WM_BOX_DATA makes the
    // window read it. The message has to come second.
    black.HoldReply(std::make_unique<qvwire::TKMsg>(Reply(6101, BlacklistReplyData({{"B1", "n", "d", 0}}))));
    black.OnMessage(WM_BOX_DATA, 0, 0);
    black.show();
    QApplication::processEvents();
    black.ChooseRow(0);
    TRightClicks::Click(black.View(), TRightClicks::BelowRows(black.View()));
    // Still the two menus of the batch window: the blacklist opened none, yet its chosen row was
    // dropped all the same.
    EXPECT_EQ(clicks.menus.size(), 2u);
    EXPECT_EQ(black.ChosenRow(), -1);
    CBoxesExportAWnd info(nullptr);
    info.FillDeviceList();
    info.show();
    QApplication::processEvents();
    info.ChooseRow(0);
    TRightClicks::Click(info.View(), TRightClicks::BelowRows(info.View()));
    ASSERT_EQ(clicks.menus.size(), 3u);
    EXPECT_FALSE(hasRowEntry(clicks.menus[2]));
}

TEST_F(FleetTest, CommandsWithoutLinkShowTheLinkTextAndSendNothing)
{
    SetGateways({{"S", "n", "d"}});
    CBoxCfgAPatchWnd wnd(nullptr);
    wnd.ChooseRow(0);
    // Three boxes come up for two scripted answers: the link text for 40000, the question of
    // 40001, and the link text again after the Yes. Without a Yes to the question the second link
    // check would not be reached.
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES, qvsys::IDYES});
    wnd.OnCommand(40000);
    wnd.OnCommand(40001); // all rows: asked first, then the link is checked
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Asked()[0].text, "通讯异常!");
    EXPECT_EQ(boxes.Asked()[2].text, "通讯异常!");
    CRMClientWnd idle; // a link window that never connected
    // A link that exists but is not connected is a different case from the null link above, and it
    // must stop the query too.
    host.link = &idle;
    CBoxesRxCommST0Wnd stats(nullptr);
    stats.OnQuery();
    EXPECT_EQ(boxes.LastText(), "通讯中断!");
    EXPECT_EQ(boxes.Asked().back().caption, "提示");
    // idle is a local and ends with this test, before TearDown runs, so the host must not keep
    // pointing to it.
    host.link = nullptr;
}

TEST_F(FleetTest, DeviceInformationRequestReplyAndCsv)
{
    Connect();
    SetGateways({{"SN-1", "名一", "描述"}, {"SN-2", "n2", "d2"}});
    CBoxesExportAWnd wnd(nullptr);
    wnd.FillDeviceList();
    ASSERT_EQ(wnd.Model().Count(), 2);
    std::uint64_t seq = fake.LastSeq();
    wnd.OnCommand(CBoxesExportAWnd::ID_REFRESH);
    auto f = Next(qvwire::RM_CMD_KMSG, seq);
    ASSERT_TRUE(f);
    auto m = KMsgOf(*f);
    // KMsgOf gives null unless the frame holds exactly one message, so this also checks that the
    // request went out as a single record.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind(), 6400);
    EXPECT_EQ(m->m_nParam, 0);
    EXPECT_EQ(m->m_strSN, "");
    EXPECT_EQ(m->m_data, DeviceInfoRequest({"SN-1", "SN-2"}));

    // The reply lists what the platform names, in its order.
    wnd.OnDeviceInfoReply(Reply(6400, DeviceInfoReplyData("1.3.0.22",
        {{"SN-2", 0, "1.3.0.20", "IM2", "CC2", "a,b,5M", 0xFFFFFFFFu}, {"SN-1", 1, "", "", "", "", 0}})));
    // SN-1 is marked absent by the 1 after its SN and drops out, which leaves one of the two rows.
    ASSERT_EQ(wnd.Model().Count(), 1);
    // The packed word 0xFFFFFFFF fills every field: OSK takes 6 bits (63), the online bit gives 1,
    // the point count takes 18 bits (262143) and CSQ 6 bits (63). "a,b,5M" is split at its commas:
    // the third part goes to its own column and the first two are joined as "a;b".
    EXPECT_EQ(wnd.Model().Rows()[0],
              (CFleetListModel::Row{"1", "SN-2", "n2", "d2", "63", "1.3.0.20", "IM2", "CC2", "1", "262143", "63",
                                    "5M", "a;b"}));
    TScriptedChooser chooser;
    qvtest::TempDir dir;
    // Chosen without an extension, so the export has to add ".csv" itself.
    chooser.answers.push_back(dir.path() / "list");
    wnd.OnCommand(CBoxesExportAWnd::ID_EXPORT);
    // The file does not follow the columns of the window: IMEI and CCID move ahead of the name,
    // the day's data comes before CSQ, and the online and link cells are left out.
    EXPECT_EQ(ReadFile(dir.path() / "list.csv"),
              "序号,SN,IMEI,CCID,名称,描述,OSK,固件版本,上传点数,日收数据,CSQ\r\n"
              "1,SN-2,IM2,CC2,n2,d2,63,1.3.0.20,262143,5M,63\r\n");
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].filter, "网关设备清单(*.csv)|*.csv|");

    // Restart of every row: one command 1090 each, sub-code 1, operation 0.
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    seq = fake.LastSeq();
    // Every row means every row listed now. The reply above removed SN-1, so the first restart
    // frame is for SN-2.
    wnd.OnCommand(CBoxesExportAWnd::ID_DEVICE_RESTART_ALL);
    f = Next(RM_CMD_BOX_RESTART, seq);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.subCode, 1);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, f->payload.data(), static_cast<int>(f->payload.size()));
    std::string sn;
    // Starts at -1 so that a body too short to hold the operation can't pass for the expected 0.
    std::int32_t op = -1;
    ar.ReadString(sn);
    ar.ReadInt32(op);
    EXPECT_EQ(sn, "SN-2");
    EXPECT_EQ(op, 0);
}

TEST_F(FleetTest, StatisticsQueryAllRepliesAndExportBeforeQuery)
{
    Connect();
    SetGateways({{"SN-1", "n1", "d1"}, {"sn-2", "n2", "d2"}});
    CBoxesRxCommST0Wnd wnd(nullptr);
    TScriptedChooser chooser;
    qvtest::TempDir dir;
    // The name already ends in the extension, in capitals, and is used as it stands; no second
    // ".csv" is added.
    chooser.answers.push_back(dir.path() / "S.CSV");
    // No query has run, so the three statistics columns are exported empty, while the SNs, names
    // and descriptions come from the box list.
    wnd.OnCommand(CBoxesRxCommST0Wnd::ID_EXPORT);
    EXPECT_EQ(ReadFile(dir.path() / "S.CSV"),
              "序号,SN,上线次数,离线次数,统计起点时间,名称,描述\r\n1,SN-1,,,,n1,d1\r\n2,sn-2,,,,n2,d2\r\n");

    EXPECT_EQ(wnd.TimeWindow()->currentIndex(), 5);
    // Index 0 makes the request below carry parameter 0.
    wnd.TimeWindow()->setCurrentIndex(0); // "全部"
    const std::uint64_t seq = fake.LastSeq();
    wnd.OnQuery();
    auto f = Next(qvwire::RM_CMD_KMSG, seq);
    ASSERT_TRUE(f);
    auto m = KMsgOf(*f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind(), 6004);
    EXPECT_EQ(m->m_nParam, 0);
    EXPECT_EQ(m->m_data, OnlineStatsRequest({"SN-1", "sn-2"}));

    // SN-1 has a non-zero mark, so its row stays blank. "SN-2" finds the row "sn-2" although the
    // case differs, and its count 65535 must show as unsigned, not as -1.
    wnd.OnStatisticsReply(Reply(6004, OnlineStatsReplyData({{"SN-1", 7}, {"SN-2", 0, 0, 65535, 2}})));
    EXPECT_EQ(wnd.Model().Cell(0, 2), "");
    EXPECT_EQ(wnd.Model().Cell(1, 2), "65535");
    EXPECT_EQ(wnd.Model().Cell(1, 3), "2");
    // The start time in the reply is 0, and the cell still shows a time text rather than staying
    // empty.
    EXPECT_FALSE(wnd.Model().Cell(1, 4).empty());
    // Filtering fills the rows again from the box list, and the counts shown before are lost.
    wnd.OnCommand(CBoxesRxCommST0Wnd::ID_FILTER);
    EXPECT_EQ(wnd.Model().Cell(1, 2), "");
}

TEST_F(FleetTest, BlacklistListRestoreAndStateChange)
{
    Connect();
    SetGateways({{"SN-X", "x", "d"}, {"SN-Y", "y", "d"}});
    CBoxBlackRSMgrWnd black(nullptr);
    auto hold = [&](CBoxBlackRSMgrWnd& w, qvwire::TKMsg msg, int wParam) {
        w.HoldReply(std::make_unique<qvwire::TKMsg>(std::move(msg)));
        w.OnMessage(WM_BOX_DATA, wParam, 0);
    };
    // The reply claims 3 entries but holds 2; only those that are really there become rows.
    hold(black, Reply(6101, BlacklistReplyData({{"B1", "n", "d", 0}, {"B2", "n", "d", 0}}, 3)), 0);
    EXPECT_EQ(black.Model().Count(), 2);
    // An empty blacklist is a valid answer: it clears the old rows and still reports success.
    hold(black, Reply(6101, BlacklistReplyData({})), 0);
    EXPECT_EQ(black.Model().Count(), 0);
    EXPECT_NE(black.StatusText().find(" 列表信息获取成功!"), std::string::npos);
    EXPECT_TRUE(black.MenuEntries().empty()); // no row: no menu
    hold(black, Reply(6101, BlacklistReplyData({{"B1", "n", "d", 0}})), 0);
    black.ChooseRow(0);
    // The blacklist's restore and the state window's submit below both send kind 6100; the
    // parameter tells them apart, 2 here and 1 there.
    std::uint64_t seq = fake.LastSeq();
    black.OnCommand(CBoxBlackRSMgrWnd::ID_RESTORE);
    auto f = Next(qvwire::RM_CMD_KMSG, seq);
    ASSERT_TRUE(f);
    auto m = KMsgOf(*f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->m_strSN, "B1");
    EXPECT_EQ(m->Kind(), 6100);
    EXPECT_EQ(m->m_nParam, 2);

    CBoxRSMgrWnd state(nullptr);
    state.ShowForDevice("SN-X", "x", "d");
    state.Command()->setCurrentIndex(1);
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    seq = fake.LastSeq();
    state.OnSubmit();
    f = Next(qvwire::RM_CMD_KMSG, seq);
    ASSERT_TRUE(f);
    m = KMsgOf(*f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->m_strSN, "SN-X");
    EXPECT_EQ(m->m_nParam, 1);
    // Once the request is out the button is disabled, so the same change can't be submitted twice
    // while the answer is pending.
    EXPECT_FALSE(state.SubmitButton()->isEnabled());

    // A refusal shows its text and keeps the gateway.
    auto refused = Reply(6100, "", 1);
    // The platform may spell the SN in another case than the console; the gateway has to be found
    // regardless.
    refused.m_strSN = "sn-x";
    refused.m_strText = "refused";
    refused.m_nResult = -5;
    state.HoldReply(std::make_unique<qvwire::TKMsg>(refused));
    state.OnMessage(WM_BOX_DATA, 0, 0);
    EXPECT_EQ(state.ReplyText(), "refused");
    EXPECT_NE(App().m_pXDb->FindBox("SN-X"), nullptr);
    // Accepted, SN in another case: the gateway leaves the console.
    refused.m_nResult = 0;
    refused.m_strText = "ok";
    // Each HoldReply gets its own copy of the record, so refused can be altered and used again for
    // the accepted answer.
    state.HoldReply(std::make_unique<qvwire::TKMsg>(refused));
    state.OnMessage(WM_BOX_DATA, 0, 0);
    EXPECT_EQ(state.ReplyText(), "ok");
    EXPECT_EQ(App().m_pXDb->FindBox("SN-X"), nullptr);
    // The host is told with the gateway's stored spelling, "SN-X", not the reply's "sn-x". The
    // host takes a reference to the box, so it has to be called while the box still exists.
    EXPECT_EQ(host.deleted, (std::vector<std::string>{"SN-X"}));
    EXPECT_NE(App().m_pXDb->FindBox("SN-Y"), nullptr);
}

TEST_F(FleetTest, StateChangeRefusesWhileTheDeviceWindowIsOpen)
{
    Connect();
    SetGateways({{"SN-X", "x", "d"}});
    // Marks the gateway's own window as open, which is what the submit has to respect.
    App().m_pXDb->FindBox("SN-X")->m_bWndOpen = 1;
    CBoxRSMgrWnd state(nullptr);
    state.ShowForDevice("SN-X", "x", "d");
    // Two answers: Yes to the confirmation, then OK for the box that refuses.
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES, qvsys::IDOK});
    const std::uint64_t seq = fake.LastSeq();
    state.OnSubmit();
    EXPECT_EQ(boxes.LastText(), "请先关闭该设备页面");
    // A short wait, because here the expected result is that nothing arrives; the default of ten
    // seconds would be spent in full.
    EXPECT_FALSE(Next(qvwire::RM_CMD_KMSG, seq, std::chrono::milliseconds(200)));
    // Nothing was sent, so the user can close the device window and submit again.
    EXPECT_TRUE(state.SubmitButton()->isEnabled());
}

TEST_F(FleetTest, OperationRecordsQueryAdminInAnyCaseAndRefill)
{
    Connect();
    App().m_strUser = "aDMIN";
    App().m_strEnt = "ent";
    CUxRecordsWnd wnd(nullptr);
    // Runs in place of the dialog's modal loop and drives it as a user would. The cast holds
    // because the query command below opens this dialog.
    auto previous = qvui::SetModalRunner([](QDialog& d) {
        auto& q = static_cast<CUxRecordQueryDlg&>(d);
        q.OnQuick(CCVEventQueryDlg::kIdToday);
        EXPECT_EQ(q.End() - q.Start(), 86400);
        q.OnQuick(CCVEventQueryDlg::kIdYesterday);
        EXPECT_EQ(q.End() - q.Start(), 86400);
        q.OnQuick(CCVEventQueryDlg::kIdLastThreeDays);
        // Three whole days: 3 * 86400 = 259200 seconds.
        EXPECT_EQ(q.End() - q.Start(), 259200);
        // An empty range, with start equal to end, is refused with a message and the dialog stays
        // usable; the second OnOK with 1000 to 5000 then goes through.
        q.SetPickers(1000, 1000);
        // Installed before OnOK so that its message is caught here and does not block the test.
        qvsys::CScriptedMessageBoxes boxes;
        q.OnOK();
        EXPECT_EQ(boxes.LastText(), "时间选择有误");
        q.SetPickers(1000, 5000);
        q.OnOK();
        return q.result();
    });
    const std::uint64_t seq = fake.LastSeq();
    wnd.OnCommand(CUxRecordsWnd::ID_QUERY);
    // Put back before the first ASSERT that follows, since a failing ASSERT leaves the test at
    // once and would leave this runner behind for later tests.
    qvui::SetModalRunner(std::move(previous));
    auto f = Next(qvwire::RM_CMD_KMSG, seq);
    ASSERT_TRUE(f);
    auto m = KMsgOf(*f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind(), qvwire::KMSG_OPLOG_QUERY);
    EXPECT_EQ(m->m_strSN, "ent");
    EXPECT_EQ(m->m_nParam, 1000);
    EXPECT_EQ(m->m_nParam2, 5000);
    // The user is "aDMIN": an administrator in any case queries with an empty account text.
    EXPECT_EQ(m->m_strText, "");
    // The start of the range is also kept in App(), beyond the life of the dialog.
    EXPECT_EQ(App().m_tmOpLogQueryFrom, 1000);

    qvwire::TUxRecord r;
    r.m_strAccount = "acc";
    r.m_nModule = 1;
    wnd.SetRecords({r, r});
    wnd.OnMessage(WM_BOX_DATA, 0, 0);
    EXPECT_EQ(wnd.Model().Count(), 2);
    EXPECT_EQ(wnd.Model().Cell(0, 1), "acc");
    // An empty result replaces the old rows; they must not stay as if they were the answer.
    wnd.SetRecords({});
    wnd.OnMessage(WM_BOX_DATA, 0, 0);
    EXPECT_EQ(wnd.Model().Count(), 0);
    // App() is shared by all tests and TearDown clears only its box list, so the user and
    // enterprise set here are cleared by hand.
    App().m_strUser.clear();
    App().m_strEnt.clear();
}

TEST_F(FleetTest, SessionMonitorTestBoxesAndReload)
{
    Connect();
    SetGateways({});
    CDlgMinitorRM monitor(nullptr);
    // The first list holds the logged-on clients, the second the removed ones; both end up in one
    // table, logged-on first. The received count 4000000000 does not fit a signed 32-bit number
    // and must not turn negative.
    monitor.OnSessionListReply(Reply(3003, SessionListReplyData(
        {{"10.0.0.1", 80, "g", "acc", 0, 0, 0, 4000000000u, 1}}, {{"10.0.0.2", 81, "g2", "old", 0, 0, 0, 1, 1}})));
    ASSERT_EQ(monitor.Model().Count(), 2);
    EXPECT_EQ(monitor.Model().Cell(0, 3), "10.0.0.1.80");
    EXPECT_EQ(monitor.Model().Cell(0, 5), "RX:4000000000 TX:1");
    EXPECT_EQ(monitor.Model().Cell(1, 4), "*");
    monitor.ChooseRow(1);
    // The removed client offers a single entry. The logged-on one below has three, among them the
    // disconnect command with its group and account.
    EXPECT_EQ(monitor.MenuEntries().size(), 1u);
    monitor.ChooseRow(0);
    ASSERT_EQ(monitor.MenuEntries().size(), 3u);
    EXPECT_EQ(monitor.MenuEntries()[2].text, "通知账号:g.acc 断开");
    std::uint64_t seq = fake.LastSeq();
    monitor.OnCommand(CDlgMinitorRM::ID_KICK);
    auto f = Next(qvwire::RM_CMD_KMSG, seq);
    ASSERT_TRUE(f);
    auto m = KMsgOf(*f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind(), 3006);
    EXPECT_EQ(m->m_data, SessionKickRequest("g", "acc"));

    CTestBoxMonitorWnd boxes(nullptr);
    // "QVA" and "qva" differ in case and count as two boxes, so there are three rows, and they are
    // listed by SN rather than in the order of the reply. No temperatures were sent, so that cell
    // shows 0.00.
    boxes.OnTestBoxListReply(Reply(3004, TestBoxListReplyData({{"QVB"}, {"QVA", 0, 1, 2}, {"qva"}}, false)));
    ASSERT_EQ(boxes.Model().Count(), 3);
    EXPECT_EQ(boxes.Model().Cell(0, 1), "QVA");
    EXPECT_EQ(boxes.Model().Cell(0, 5), "0.00");
    EXPECT_NE(boxes.StatusText().find("服务器响应"), std::string::npos);
    // The blanks are trimmed and the case matters: of QVA, QVB and qva only the last contains
    // "qv". It was the third row and is numbered 1 after filtering.
    boxes.FilterEdit()->setText(QStringLiteral(" qv "));
    boxes.OnCommand(CTestBoxMonitorWnd::ID_FILTER);
    ASSERT_EQ(boxes.Model().Count(), 1);
    EXPECT_EQ(boxes.Model().Cell(0, 0), "1");
    // Neither SN matches the text still in the filter field, yet both are shown: a new reply lists
    // everything until the filter command runs again.
    boxes.OnTestBoxListReply(Reply(3004, TestBoxListReplyData({{"QVA"}, {"QVB"}}, false)));
    EXPECT_EQ(boxes.Model().Count(), 2);

    CHPConfigWnd hp(nullptr);
    qvsys::CScriptedMessageBoxes answers({qvsys::IDYES});
    seq = fake.LastSeq();
    hp.OnReload();
    f = Next(qvwire::RM_CMD_KMSG, seq);
    ASSERT_TRUE(f);
    EXPECT_EQ(KMsgOf(*f)->Kind(), 5003);
    hp.OnReloadReply(Reply(5003, ReloadReplyData(0, -2, "inf", 0)));
    EXPECT_NE(hp.AnswerText().find("Code:-2 Inf:inf"), std::string::npos);
    // A reply starting with 1 instead of 0 gives no text, so the answer shown before stays in
    // place.
    hp.OnReloadReply(Reply(5003, ReloadReplyData(1, 0, "other", 0)));
    EXPECT_NE(hp.AnswerText().find("Code:-2"), std::string::npos);
}

TEST_F(FleetTest, ProjectExportSkipsNamesThatAreNotOnePlainComponent)
{
    SetGateways({{"SN-1", "ok", "d"}, {"SN-2", "../up", "d"}, {"SN-3", "noLib", "d"}});
    // SN-3 is left without a library on purpose, to see that the export passes over it.
    for (const char* sn : {"SN-1", "SN-2"}) {
        CXBox* box = App().m_pXDb->FindBox(sn);
        box->m_pUDb = std::make_unique<CUDb>();
        box->m_pUDb->m_dwVersion = 7;
    }
    CBoxesExportProjectWnd wnd(nullptr);
    wnd.FillDeviceList();
    EXPECT_EQ(wnd.Model().Cell(0, 4), "7");
    // The row is found in any case of the SN. This fills only the version cell; the gateway still
    // has no library to export.
    wnd.SetLibraryVersion("sn-3", 9);
    EXPECT_EQ(wnd.Model().Cell(2, 4), "9");
    TScriptedChooser chooser;
    qvtest::TempDir dir;
    chooser.answers.push_back(dir.path());
    wnd.OnCommand(CBoxesExportProjectWnd::ID_EXPORT_ALL);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "ok-SN-1.csv"));
    // Exactly one file for three gateways: "../up" is refused as a name and SN-3 has no library.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // Where "../up-SN-2.csv" would have landed, one level above the chosen folder.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "up-SN-2.csv"));
}

// With a row chosen the project window's menu draws two separators between "刷新" and the
// chosen-row entries, as it lists them; without one, a single separator.
TEST_F(FleetTest, ProjectMenuDrawsBothSeparatorsBeforeTheChosenRowEntries)
{
    SetGateways({{"SN-1", "a", "d"}, {"SN-2", "b", "d"}});
    CBoxesExportProjectWnd wnd(nullptr);
    wnd.FillDeviceList();
    wnd.show();
    QApplication::processEvents();
    std::vector<std::vector<int>> drawn;
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        // Records what is really drawn in the menu, with 0 for each separator, because two
        // separators in a row could otherwise be merged into one when shown.
        drawn.push_back(qvtest::ShownMenuEntries(menu));
        return nullptr;
    });
    QTableView* view = wnd.View();
    view->selectRow(1); // what the right press on the row does
    emit view->customContextMenuRequested(view->visualRect(view->model()->index(1, 1)).center());
    emit view->customContextMenuRequested(QPoint(10, view->viewport()->height() - 4));
    using W = CBoxesExportProjectWnd;
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], (std::vector<int>{W::ID_REFRESH, 0, 0, W::ID_EXPORT, W::ID_FETCH, 0, W::ID_EXPORT_ALL,
                                          W::ID_FETCH_ALL}));
    EXPECT_EQ(drawn[1], (std::vector<int>{W::ID_REFRESH, 0, W::ID_EXPORT_ALL, W::ID_FETCH_ALL}));
}

TEST_F(FleetTest, ConfigurationSheetKeepsOnlyTheClockFlagAndSendsOnOk)
{
    Connect();
    SetGateways({{"SN-C", "n", "d"}});
    CXBox* box = App().m_pXDb->FindBox("SN-C");
    // 11 is 8 + 2 + 1. Of these only the 1 is left in the frame checked at the end; the sheet does
    // not carry the other bits over.
    box->m_strCfgJson = "{\"rx\":{\"flg\":11},\"redesc\":\"old\"}";
    box->m_nLver = 4;
    std::string caption;
    auto previous = qvui::SetModalRunner([&](QDialog& d) {
        auto& sheet = static_cast<CBoxConfigSheet&>(d);
        caption = qvtext::QStringToGbk(sheet.windowTitle());
        EXPECT_TRUE(sheet.Page()->NoClockSet()->isChecked());
        // Edited but then rejected: the change must not lead to a frame.
        sheet.Page()->Alias()->setText(QStringLiteral("   "));
        return static_cast<int>(QDialog::Rejected);
    });
    std::uint64_t seq = fake.LastSeq();
    RunBoxConfigSheet(*box, nullptr);
    EXPECT_EQ(caption, "功能配置 n d");
    EXPECT_FALSE(Next(RM_CMD_BOX_DESC_SET, seq, std::chrono::milliseconds(200)));
    // The return value is dropped here on purpose: previous already holds the original runner, and
    // storing this one would put the first test runner back at the end.
    qvui::SetModalRunner([&](QDialog& d) {
        auto& sheet = static_cast<CBoxConfigSheet&>(d);
        sheet.Page()->Alias()->setText(QStringLiteral("  "));
        // Takes the place of the OK button: the page is applied first, then the sheet is accepted.
        sheet.Page()->OnApply();
        sheet.accept();
        return static_cast<int>(QDialog::Accepted);
    });
    seq = fake.LastSeq();
    RunBoxConfigSheet(*box, nullptr);
    qvui::SetModalRunner(std::move(previous));
    auto f = Next(RM_CMD_BOX_DESC_SET, seq);
    ASSERT_TRUE(f);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, f->payload.data(), static_cast<int>(f->payload.size()));
    std::int32_t count = 0, version = 0, code = 0;
    std::string sn, json;
    ar.ReadInt32(count);
    ar.ReadString(sn);
    ar.ReadInt32(version);
    ar.ReadInt32(code);
    ar.ReadString(json);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sn, "SN-C");
    EXPECT_EQ(version, 4);
    EXPECT_EQ(code, 6);
    // An alias of blanks alone is sent as an empty text, which also replaces "old".
    EXPECT_EQ(json, "{\"rx\":{\"flg\":1},\"redesc\":\"\"}");
}

// The time columns of the fleet lists show a whole stamp in a font larger than the one
// their widths were measured in, and never get narrower than given.
TEST_F(FleetTest, TimeColumnsShowWholeStampsInAnyFont)
{
    const QString stamp = qvtext::GbkToQString(qvtext::TimeToText(1700000000));
    struct TCase {
        const char* name;
        // A factory rather than a finished window, because each window has to be built while the
        // font under test is in force.
        std::function<std::unique_ptr<CFleetListWnd>()> make;
        std::vector<int> columns;
        int given;
    };
    const TCase cases[] = {
        {"client monitor", [] { return std::make_unique<CDlgMinitorRM>(nullptr); }, {6, 7, 8}, 120},
        {"blacklist", [] { return std::make_unique<CBoxBlackRSMgrWnd>(nullptr); }, {3}, 140},
        {"operation records", [] { return std::make_unique<CUxRecordsWnd>(nullptr); }, {0}, 160},
        {"test boxes", [] { return std::make_unique<CTestBoxMonitorWnd>(nullptr); }, {2}, 220},
        {"disconnections", [] { return std::make_unique<CBoxesRxCommST0Wnd>(nullptr); }, {4}, 180},
    };
    // 0 keeps the application's own font; 18 is the enlarged one. The font object lives for the
    // whole pass, longer than the windows built in it.
    for (int points : {0, 18}) {
        std::unique_ptr<qvtest::CScopedAppFont> font;
        if (points)
            font = std::make_unique<qvtest::CScopedAppFont>(points);
        for (const TCase& c : cases) {
            std::unique_ptr<CFleetListWnd> wnd = c.make();
            for (int column : c.columns) {
                EXPECT_TRUE(qvtest::ColumnShowsWhole(*wnd->View(), column, stamp)) << c.name << " " << points;
                EXPECT_GE(qvtest::ColumnWidth(*wnd->View(), column), c.given) << c.name;
            }
        }
        CDlgMinitorRM monitor(nullptr);
        // Column 3 is not a time column and keeps its 140 in both fonts, so only the time columns
        // grow.
        EXPECT_EQ(qvtest::ColumnWidth(*monitor.View(), 3), 140); // other columns as given
    }
}

} // namespace
