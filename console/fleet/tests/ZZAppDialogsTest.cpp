// Application groups: the manager's list and commands, creating and configuring an app.
#include "common/ui/ModalRunner.h"
#include "console/fleet/DlgASXEntCfg.h"
#include "console/fleet/DlgASXEntCreate.h"
#include "console/fleet/DlgASXLog.h"
#include "console/fleet/DlgASXRootAssigned.h"
#include "console/fleet/DlgASXRootMgr.h"
#include "console/fleet/DlgASXUserMgr.h"
#include "console/fleet/DlgASXUserShareMgr.h"
#include "console/fleet/tests/ZZDlgFixture.h"
#include "console/platform/ZZDefs.h"
#include "tests/support/WidgetChecks.h"

#include <QTreeWidget>

using namespace qvconsole;
using namespace qvconsole::test;
using namespace qvpeers;

namespace {
FakeZZApp App_(const char* name, const char* description)
{
    FakeZZApp a;
    a.name = name;
    a.description = description;
    return a;
}
} // namespace

// "Root" comes first in any letter case, the rest in case-insensitive order, one row per key;
// Root cannot be configured or deleted; another app is deleted after the question.
TEST_F(ZZDlgTest, GroupManagerListsRootFirstAndGuardsIt)
{
    FakeZZApp beta = App_("beta", "B");
    beta.state = 0x1A;
    beta.rights = 0x3;
    beta.userCount = 4;
    fake.SetReply(ZZ_REQ_APP_LIST, WithBody(FakeAppListBody(1, {App_("alpha", "A"), App_("ROOT", "R"), beta,
                                                                 App_("Alpha", "dup")})));
    CDlgASXRootMgr dlg;
    Ready(dlg);
    dlg.OnTick();
    QTreeWidget* list = dlg.List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "ROOT");
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "alpha");
    EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "A");
    EXPECT_EQ(list->topLevelItem(2)->text(3).toStdString(), "001A");
    EXPECT_EQ(list->topLevelItem(2)->text(4).toStdString(), "0003");
    EXPECT_EQ(list->topLevelItem(2)->text(5).toStdString(), "4");
    EXPECT_TRUE(dlg.IsChecked(1092));

    dlg.SelectRow(0);
    auto menu = dlg.ContextMenu(1000);
    EXPECT_EQ(CZZDlg::MenuCommands(*menu),
              (std::vector<int>{40002, 0, 40004, 40005, 0, 40003, 0, 40001}));
    dlg.OnCommand(CDlgASXRootMgr::kCmdDelete);
    EXPECT_TRUE(Last(dlg).find("操作失败 Err=0 Root应用组为系统内置EID组组,不允许删除!") != std::string::npos);
    dlg.OnCommand(CDlgASXRootMgr::kCmdConfig);
    EXPECT_TRUE(Last(dlg).find("操作失败 Err=0 Root应用组不支持修改配置!") != std::string::npos);
    EXPECT_TRUE(CallsOf(ZZ_REQ_APP_DELETE).empty());

    dlg.SelectRow(2);
    dlg.ContextMenu(1000);
    boxAnswer = qvsys::IDNO;
    dlg.OnCommand(CDlgASXRootMgr::kCmdDelete);
    EXPECT_TRUE(CallsOf(ZZ_REQ_APP_DELETE).empty());
    boxAnswer = qvsys::IDYES;
    dlg.OnCommand(CDlgASXRootMgr::kCmdDelete);
    ASSERT_EQ(CallsOf(ZZ_REQ_APP_DELETE).size(), 1u);
    EXPECT_EQ(CallsOf(ZZ_REQ_APP_DELETE)[0].msg.textB, "beta");
    EXPECT_EQ(boxes.back(), "您确认要删除应用:beta B 吗?\r\n该操作执行后将无法撤销!!!");
    EXPECT_TRUE(dlg.LoadPending());

    // Nested dialogs borrow the manager's link and give it back.
    int nested = 0;
    qvui::CScopedModalRunner runner([&](QDialog& d) {
        auto* zz = dynamic_cast<CZZDlg*>(&d);
        EXPECT_TRUE(zz && zz->IsLent() && zz->Module() == dlg.Module());
        EXPECT_EQ(dlg.Module()->LogQueue().NotifyWnd(), zz ? zz->TargetId() : 0);
        ++nested;
        return int(QDialog::Rejected);
    });
    dlg.OnCommand(CDlgASXRootMgr::kCmdUsers);
    dlg.OnCommand(CDlgASXRootMgr::kCmdCreate);
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(dlg.Module()->LogQueue().NotifyWnd(), dlg.TargetId());
}

// A reload that lands while the delete question is open replaces every record: the request
// still names the app the operator confirmed.
TEST_F(ZZDlgTest, GroupDeleteNamesTheConfirmedAppAfterAReloadDuringTheQuestion)
{
    fake.SetReply(ZZ_REQ_APP_LIST, WithBody(FakeAppListBody(0, {App_("beta", "B"), App_("gamma", "G")})));
    CDlgASXRootMgr dlg;
    Ready(dlg);
    dlg.OnTick();
    dlg.SelectRow(0);
    dlg.ContextMenu(1000);
    fake.SetReply(ZZ_REQ_APP_LIST, WithBody(FakeAppListBody(0, {App_("delta", "D"), App_("epsilon", "E")})));
    qvsys::SetMessageBoxHandler([&](const qvsys::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        dlg.SetLoadPending();
        dlg.OnTick();
        return qvsys::IDYES;
    });
    dlg.OnCommand(CDlgASXRootMgr::kCmdDelete);
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0).toStdString(), "delta"); // the reload happened
    ASSERT_EQ(CallsOf(ZZ_REQ_APP_DELETE).size(), 1u);
    EXPECT_EQ(CallsOf(ZZ_REQ_APP_DELETE)[0].msg.textB, "beta");
}

// 101 carries mode 1 on an own link and 0 on a lent one; the body holds the trimmed texts.
// Bad names are refused before any request.
TEST_F(ZZDlgTest, CreateAppSendsModeByLinkAndRefusesBadNames)
{
    CDlgASXEntCreate own("127.0.0.1", platform.Port(), nullptr);
    Ready(own);
    own.SetControlText(1042, " New-App ");
    own.SetControlText(1034, " desc ");
    own.SetControlText(1080, "C1;C2");
    own.SetControlText(1024, " pw1 ");
    own.SetControlText(1025, "pw1");
    own.SetChecked(1089, true);
    own.OnCreate();
    auto lender = Lender();
    CDlgASXEntCreate lent("ignored", 1, lender.get());
    lent.SetWaitCap(2);
    lent.SetControlText(1042, "Other");
    lent.SetControlText(1024, "x");
    lent.SetControlText(1025, "x");
    lent.OnCreate();
    const auto calls = CallsOf(ZZ_REQ_APP_CREATE);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].msg.textB, "New-App");
    EXPECT_EQ(calls[0].msg.valueC, 1);
    BodyReader body{calls[0].msg.blob};
    EXPECT_EQ(body.Text(), "desc");
    EXPECT_EQ(body.Text(), "C1;C2");
    EXPECT_EQ(body.Text(), "pw1");
    EXPECT_EQ(body.I32(), 1);
    EXPECT_TRUE(body.AtEnd());
    EXPECT_EQ(calls[1].msg.valueC, 0);

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "应用名称不能为空!"},
        {"a.b", "应用名称含有无效字符!"},
        {"a b", "应用名称含有无效字符!"},
        {"应用", "应用名称含有无效字符!"},
    };
    for (const auto& [name, text] : refused) {
        own.SetControlText(1042, name);
        own.OnCreate();
        own.OnCheckName();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[boxes.size() - 2], text) << name;
        EXPECT_EQ(boxes.back(), text) << name;
    }
    own.SetControlText(1042, "rOOt");
    own.OnCheckName();
    EXPECT_EQ(boxes.back(), "Roor为内置的系统应用!");
    own.SetControlText(1042, "ok");
    own.SetControlText(1025, "pw2");
    own.OnCreate();
    EXPECT_EQ(boxes.back(), "两次输入的管理员密码不一致!");
    own.SetControlText(1024, "   ");
    own.OnCreate();
    EXPECT_EQ(boxes.back(), "初始管理员密码不能为空!");
    EXPECT_EQ(CallsOf(ZZ_REQ_APP_CREATE).size(), 2u);
    EXPECT_TRUE(CallsOf(ZZ_REQ_CHECK_APP_NAME).empty());
}

// The configuration dialog loads the app's settings and submits them with the operator's
// right bit as mode.
TEST_F(ZZDlgTest, AppConfigLoadsAndSubmits)
{
    App().m_dwRights = 1;
    fake.SetReply(ZZ_REQ_APP_CFG_GET, WithBody(FakeAppCfgBody("plant", "K1;K2", 2)));
    CDlgASXEntCfg dlg(nullptr, nullptr);
    Ready(dlg);
    EXPECT_FALSE(dlg.IsEnabled(1013));
    dlg.OnTick();
    EXPECT_TRUE(dlg.IsEnabled(1013));
    ASSERT_EQ(CallsOf(ZZ_REQ_APP_CFG_GET).size(), 1u);
    EXPECT_EQ(CallsOf(ZZ_REQ_APP_CFG_GET)[0].msg.textB, "Demo");
    EXPECT_EQ(dlg.ControlText(1034), "plant");
    EXPECT_EQ(dlg.ControlText(1080), "K1;K2");
    EXPECT_FALSE(dlg.IsChecked(1089));
    EXPECT_TRUE(dlg.IsChecked(1090));
    dlg.SetChecked(1089, true);
    dlg.OnSubmit();
    const auto sets = CallsOf(ZZ_REQ_APP_CFG_SET);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].msg.valueC, 1);
    BodyReader body{sets[0].msg.blob};
    EXPECT_EQ(body.Text(), "plant");
    EXPECT_EQ(body.Text(), "K1;K2");
    EXPECT_EQ(body.I32(), 3);
}

// The demo run's answers reach the dialogs as the real service's would.
TEST_F(ZZDlgTest, DemoScriptFillsTheGroupManager)
{
    ScriptDemoZZ(fake);
    CDlgASXRootMgr dlg;
    Ready(dlg);
    dlg.OnTick();
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0).toStdString(), "Root");
    EXPECT_FALSE(dlg.LoadPending());
}

// A server that does not answer: every button of the create dialog ends in "远程操作失败!".
TEST_F(ZZDlgTest, CreateDialogTellsFailedCallsInABox)
{
    FakeZZReplyScript silent;
    silent.noReply = true;
    fake.SetDefaultReply(silent);
    CDlgASXEntCreate dlg("127.0.0.1", platform.Port(), nullptr);
    Ready(dlg);
    dlg.SetWaitCap(1);
    dlg.SetControlText(1042, "Plant");
    dlg.SetControlText(1024, "pw");
    dlg.SetControlText(1025, "pw");
    dlg.OnCheckName();
    dlg.OnFetchCode();
    dlg.OnCreate();
    EXPECT_EQ(boxes, (std::vector<std::string>(3, "远程操作失败!")));
    EXPECT_EQ(dlg.ControlText(1026), "");
}

// The time columns of the group manager, the account manager, the operation log and the share
// lists show a whole stamp in a font larger than the one their widths were measured in, and
// keep their widths where the stamp fits.
TEST_F(ZZDlgTest, TimeColumnsShowWholeStampsInAnyFont)
{
    const QString stamp = qvtext::GbkToQString(ZzTimeText(1700000000));
    const QString stampMs = qvtext::GbkToQString(ZzStampText(qvsys::ToLocalTime(1700000000)));
    for (int points : {0, 18}) {
        std::unique_ptr<qvtest::CScopedAppFont> font;
        if (points)
            font = std::make_unique<qvtest::CScopedAppFont>(points);
        CDlgASXRootMgr groups(nullptr);
        CDlgASXUserMgr accounts("Plant", nullptr);
        CDlgASXLog log(nullptr);
        CDlgASXRootAssigned assigned(nullptr);
        CDlgASXUserShareMgr shares(nullptr);
        EXPECT_TRUE(qvtest::ColumnShowsWhole(*assigned.Devices(), 3, stamp)) << points; // pre-assignment time
        EXPECT_TRUE(qvtest::ColumnShowsWhole(*assigned.Shares(), 1, stamp)) << points;
        EXPECT_TRUE(qvtest::ColumnShowsWhole(*shares.Shares(), 1, stamp)) << points;
        EXPECT_TRUE(qvtest::ColumnShowsWhole(*groups.List(), 2, stamp)) << points;
        EXPECT_TRUE(qvtest::ColumnShowsWhole(*accounts.List(), 2, stamp)) << points;
        EXPECT_TRUE(qvtest::ColumnShowsWhole(*log.List(), 0, stampMs)) << points;
        EXPECT_GE(qvtest::ColumnWidth(*groups.List(), 2), 120);
        EXPECT_GE(qvtest::ColumnWidth(*accounts.List(), 2), 120);
        EXPECT_GE(qvtest::ColumnWidth(*log.List(), 0), 140);
        EXPECT_EQ(qvtest::ColumnWidth(*groups.List(), 1), 160); // other columns as given
    }
}
