// Accounts: the account manager, creating an account, its configuration and the sharing dialog.
#include "console/fleet/DlgASXUserBoxes.h"
#include "console/fleet/DlgASXUserCfg.h"
#include "console/fleet/DlgASXUserCreate.h"
#include "console/fleet/DlgASXUserMgr.h"
#include "console/fleet/DlgASXUserShareMgr.h"
#include "console/fleet/tests/ZZDlgFixture.h"
#include "console/platform/ZZDefs.h"
#include "common/ui/PopupMenu.h"

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

using namespace qvconsole;
using namespace qvconsole::test;
using namespace qvpeers;

namespace {
FakeZZUser User(const char* name, const char* description = "")
{
    FakeZZUser u;
    u.name = name;
    u.description = description;
    return u;
}

bool Has(const std::string& line, const std::string& part)
{
    return line.find(part) != std::string::npos;
}
} // namespace

// A right click on the empty space below the accounts, with one still selected, offers only
// what acts on no account; on an account its commands come back.
TEST_F(ZZDlgTest, AccountManagerRightClickBelowTheRowsOffersNoAccountCommands)
{
    fake.SetReply(ZZ_REQ_USER_LIST, WithBody(FakeUserListBody({User("bob"), User("zed")})));
    CDlgASXUserMgr dlg("Plant", nullptr);
    Ready(dlg);
    dlg.OnTick();
    QTreeWidget* list = dlg.List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Row rectangles and the viewport height used below are only meaningful once the dialog is
    // laid out, so it is shown and its events are processed first.
    dlg.show();
    QApplication::processEvents();
    std::vector<std::vector<int>> menus;
    // The runner takes the place of the real popup: it notes the commands and returns no action,
    // so nothing is carried out. Being scoped, it is removed when the test ends.
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        menus.push_back(CZZDlg::MenuCommands(menu));
        return nullptr;
    });
    const auto has = [](const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    dlg.SelectRow(1);
    // Two clicks without a new selection between them: the middle of the zed row, then 4 pixels
    // above the bottom edge, below both rows.
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(1)).center());
    emit list->customContextMenuRequested({10, list->viewport()->height() - 4});
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_TRUE(has(menus[0], CDlgASXUserMgr::kCmdDelete));
    EXPECT_FALSE(has(menus[1], CDlgASXUserMgr::kCmdDelete));
    EXPECT_FALSE(has(menus[1], CDlgASXUserMgr::kCmdResetPsw));
    EXPECT_TRUE(has(menus[1], CDlgASXUserMgr::kCmdCreate));
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

// "Admin" is the first row in any letter case and can be neither deleted nor configured;
// T3 information fills the last column; a reset names the operator in its body.
TEST_F(ZZDlgTest, AccountManagerListsAdminFirstAndGuardsIt)
{
    FakeZZUser zed = User("zed", "Z");
    // Above 2147483647, the largest signed 32-bit value, so the column must print it as unsigned.
    zed.counter = 4000000000u;
    zed.rights = 0x2F;
    // Four records make three rows: BOB equals bob apart from case and the first one stays, while
    // aDMIN, sent third, moves to the top.
    fake.SetReply(ZZ_REQ_USER_LIST,
                  WithBody(FakeUserListBody({User("bob"), zed, User("aDMIN", "boss"), User("BOB", "dup")})));
    CDlgASXUserMgr dlg("Plant", nullptr);
    Ready(dlg);
    dlg.OnTick();
    ASSERT_EQ(CallsOf(ZZ_REQ_USER_LIST).size(), 1u);
    EXPECT_EQ(CallsOf(ZZ_REQ_USER_LIST)[0].msg.textB, "Plant");
    QTreeWidget* list = dlg.List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "aDMIN");
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "bob");
    EXPECT_EQ(list->topLevelItem(2)->text(3).toStdString(), "4000000000");
    EXPECT_EQ(list->topLevelItem(2)->text(6).toStdString(), "002F");

    dlg.SelectRow(0);
    dlg.ContextMenu(1091);
    // This refusal and the one for configuring are made in the dialog, before any request, and are
    // logged with Err=0. The reset further down is not barred and goes out for the same row.
    dlg.OnCommand(CDlgASXUserMgr::kCmdDelete);
    EXPECT_TRUE(Has(Last(dlg), "操作失败 Err=0 Admin为系统内置账号,不允许删除!"));
    dlg.OnCommand(CDlgASXUserMgr::kCmdConfig);
    EXPECT_TRUE(Has(Last(dlg), "操作失败 Err=0 Admin为系统内置账号,不允许修改参数!"));
    EXPECT_TRUE(CallsOf(ZZ_REQ_USER_DELETE).empty());
    dlg.OnCommand(CDlgASXUserMgr::kCmdResetPsw);
    ASSERT_EQ(CallsOf(ZZ_REQ_USER_RESET_PSW).size(), 1u);
    // The message names the account to reset, group in textB and account in textC; the operator,
    // Demo and boss, comes in the body.
    const auto reset = CallsOf(ZZ_REQ_USER_RESET_PSW)[0].msg;
    EXPECT_EQ(reset.textB, "Plant");
    EXPECT_EQ(reset.textC, "aDMIN");
    BodyReader body{reset.blob};
    EXPECT_EQ(body.Text(), "Demo");
    EXPECT_EQ(body.Text(), "boss");
    EXPECT_TRUE(dlg.LoadPending());

    // Two entries differ only in case, and the bob row shows the second. The nickname arrives as
    // UTF-8 inside the JSON and is compared as GBK. The text [1] is valid JSON but no object, so
    // zed gets tz, a blank and no nickname.
    fake.SetReply(ZZ_REQ_USER_T3_INFO,
                  WithBody(FakeT3InfoBody({{"BOB", "t-old", "{\"nickName\":\"x\"}"},
                                           {"bob", "t3", "{\"nickName\":\"\xE5\xB0\x8F\xE6\x98\x8E\"}"},
                                           {"zed", "tz", "[1]"}})));
    dlg.OnCommand(CDlgASXUserMgr::kCmdT3);
    EXPECT_EQ(qvtext::QStringToGbk(list->topLevelItem(1)->text(CDlgASXUserMgr::kColExtInfo)), "t3 小明");
    EXPECT_EQ(list->topLevelItem(2)->text(CDlgASXUserMgr::kColExtInfo).toStdString(), "tz ");
}

// A reload that lands while the delete or reset question is open replaces every record: the
// request still names the account the operator confirmed.
TEST_F(ZZDlgTest, AccountCommandsNameTheConfirmedAccountAfterAReloadDuringTheQuestion)
{
    const struct {
        int command;
        std::int32_t request;
    } cases[] = {{CDlgASXUserMgr::kCmdDelete, ZZ_REQ_USER_DELETE}, {CDlgASXUserMgr::kCmdResetPsw, ZZ_REQ_USER_RESET_PSW}};
    for (const auto& c : cases) {
        fake.SetReply(ZZ_REQ_USER_LIST, WithBody(FakeUserListBody({User("bob", "B"), User("zed", "Z")})));
        CDlgASXUserMgr dlg("Plant", nullptr);
        Ready(dlg);
        dlg.OnTick();
        dlg.SelectRow(0);
        dlg.ContextMenu(1091);
        fake.SetReply(ZZ_REQ_USER_LIST, WithBody(FakeUserListBody({User("amy", "A"), User("cat", "C")})));
        // The handler runs inside OnCommand while the question is open: it forces a load, which
        // swaps bob and zed for amy and cat, and only then says yes. It is set on each turn
        // because it refers to that turn's dlg.
        qvsys::SetMessageBoxHandler([&](const qvsys::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            dlg.SetLoadPending();
            dlg.OnTick();
            return qvsys::IDYES;
        });
        dlg.OnCommand(c.command);
        // Without this check the test could pass though no reload took place. Row 0 is now amy, so
        // a command that read the row after the question would name amy.
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0).toStdString(), "amy") << c.command; // reloaded
        ASSERT_EQ(CallsOf(c.request).size(), 1u) << c.command;
        EXPECT_EQ(CallsOf(c.request)[0].msg.textC, "bob") << c.command;
    }
}

TEST_F(ZZDlgTest, CreateAccountChecksFieldsInOrder)
{
    CDlgASXUserCreate dlg("127.0.0.1", platform.Port(), "", nullptr);
    Ready(dlg);
    struct Case {
        const char *group, *account, *password, *confirm, *message;
    };
    // In the second row group and account are both wrong, and the group's message wins. Three
    // blanks count as an empty password, and p against P shows that the confirmation is compared
    // with case.
    const Case cases[] = {
        {" ", "a", "p", "p", "应用名称不能为空!"},
        {"a.b", "a b", "p", "p", "应用名称含有无效字符!"},
        {"g", "", "p", "p", "账号名称不能为空!"},
        {"g", "a b", "p", "p", "账号名称含有无效字符!"},
        {"g", "a", "   ", "", "密码不能为空!"},
        {"g", "a", "p", "P", "两次输入的密码不一致!"},
    };
    for (const Case& c : cases) {
        dlg.SetControlText(1042, c.group);
        dlg.SetControlText(1036, c.account);
        dlg.SetControlText(1024, c.password);
        dlg.SetControlText(1025, c.confirm);
        dlg.OnSubmit();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), c.message) << c.group << "/" << c.account;
    }
    EXPECT_TRUE(CallsOf(ZZ_REQ_USER_CREATE).empty());
    dlg.SetControlText(1042, "Plant");
    dlg.SetControlText(1036, "op_1");
    dlg.SetControlText(1034, "night");
    // Both password boxes are trimmed before they are compared, so the padded and the plain pw
    // agree, and the request carries the plain one.
    dlg.SetControlText(1024, " pw ");
    dlg.SetControlText(1025, "pw");
    dlg.SetControlText(1080, "K1");
    dlg.OnSubmit();
    ASSERT_EQ(CallsOf(ZZ_REQ_USER_CREATE).size(), 1u);
    const auto msg = CallsOf(ZZ_REQ_USER_CREATE)[0].msg;
    EXPECT_EQ(msg.textB, "Plant");
    EXPECT_EQ(msg.textC, "op_1");
    EXPECT_EQ(msg.valueC, 1);
    BodyReader body{msg.blob};
    EXPECT_EQ(body.Text(), "night");
    EXPECT_EQ(body.Text(), "pw");
    EXPECT_EQ(body.Text(), "K1");
}

// Administrator mode: submit stays disabled until a load has filled the dialog; 207 names the
// operator in strName/strKey, section 1, and keeps the rights and flag bits it does not show.
TEST_F(ZZDlgTest, AccountConfigAdminModeKeepsUnshownBits)
{
    auto lender = Lender();
    fake.SetReply(ZZ_REQ_USER_CFG_GET, WithBody(FakeUserCfgBody("night", "K1", 0x1E5, 0x40)));
    CDlgASXUserCfg dlg("Plant", "op", lender.get());
    Ready(dlg);
    EXPECT_TRUE(dlg.IsEnabled(1103));
    EXPECT_FALSE(dlg.IsEnabled(1024)); // until 1088 is checked
    // An answer without a body counts as no load. OnSubmit called directly sends nothing either,
    // so the guard does not rest on the disabled button alone.
    FakeZZReplyScript bodyless;
    fake.SetReply(ZZ_REQ_USER_CFG_GET, bodyless);
    dlg.OnTick();
    EXPECT_FALSE(dlg.IsEnabled(1013)); // connected, but nothing loaded yet
    dlg.OnSubmit();
    EXPECT_TRUE(CallsOf(ZZ_REQ_USER_ADMIN_SET).empty());

    fake.SetReply(ZZ_REQ_USER_CFG_GET, WithBody(FakeUserCfgBody("night", "K1", 0x1E5, 0x40)));
    // The load that brought no body stayed pending, so a plain tick asks again.
    dlg.OnTick();
    EXPECT_TRUE(dlg.IsEnabled(1013));
    // 0x1E5 ends in the bits 0101, so bits 0 and 2 check 1103 and 1105, and the clear bit 1 leaves
    // 1104 unchecked; 0x40 has bit 0 clear, hence 1114 is unchecked.
    EXPECT_TRUE(dlg.IsChecked(1103));
    EXPECT_FALSE(dlg.IsChecked(1104));
    EXPECT_TRUE(dlg.IsChecked(1105));
    EXPECT_FALSE(dlg.IsChecked(1114));
    dlg.SetChecked(1103, false);
    dlg.SetChecked(1104, true);
    dlg.SetChecked(1114, true);
    dlg.SetControlText(1034, " day ");
    dlg.OnSubmit();
    const auto sets = CallsOf(ZZ_REQ_USER_ADMIN_SET);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].msg.valueB, 1); // nSection
    EXPECT_EQ(sets[0].msg.textB, "Demo");
    EXPECT_EQ(sets[0].msg.textC, "boss");
    BodyReader body{sets[0].msg.blob};
    EXPECT_EQ(body.Text(), "Plant");
    EXPECT_EQ(body.Text(), "op");
    EXPECT_EQ(body.Text(), "day");
    EXPECT_EQ(body.Text(), "K1");
    // 0x1E5 without bit 0 is 0x1E4, and with bit 1 added it is 0x1E6; the upper bits come back as
    // they were loaded. In the same way 0x40 becomes 0x41.
    EXPECT_EQ(body.I32(), 0x1E6);
    EXPECT_EQ(body.I32(), 0x41);
    EXPECT_TRUE(body.AtEnd());

    // The password change: checks, then 203 with both passwords.
    dlg.SetChecked(1088, true);
    dlg.OnPasswordToggle();
    EXPECT_TRUE(dlg.IsEnabled(1024));
    dlg.SetControlText(1026, "old");
    dlg.SetControlText(1024, "  ");
    dlg.OnChangePassword();
    EXPECT_EQ(boxes.back(), "密码不能为空!");
    dlg.SetControlText(1024, "new");
    // The trailing blank is trimmed before the comparison, so this pair agrees. The single call
    // below also shows that the blank password sent nothing.
    dlg.SetControlText(1025, "new ");
    dlg.OnChangePassword();
    ASSERT_EQ(CallsOf(ZZ_REQ_USER_PSW_CHANGE).size(), 1u);
    BodyReader psw{CallsOf(ZZ_REQ_USER_PSW_CHANGE)[0].msg.blob};
    EXPECT_EQ(psw.Text(), "old");
    EXPECT_EQ(psw.Text(), "new");
}

// Own mode: the rights and the flag stay read only; 205 sends description and codes only.
TEST_F(ZZDlgTest, AccountConfigOwnModeSendsSelfSet)
{
    fake.SetReply(ZZ_REQ_USER_CFG_GET, WithBody(FakeUserCfgBody("me", "K9", 0x1F, 1)));
    CDlgASXUserCfg dlg("Demo", "boss", nullptr);
    Ready(dlg);
    dlg.OnTick();
    EXPECT_FALSE(dlg.IsEnabled(1103));
    EXPECT_FALSE(dlg.IsEnabled(1114));
    EXPECT_TRUE(dlg.IsChecked(1114));
    dlg.OnSubmit();
    const auto sets = CallsOf(ZZ_REQ_USER_SELF_SET);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].msg.textB, "Demo");
    EXPECT_EQ(sets[0].msg.textC, "boss");
    BodyReader body{sets[0].msg.blob};
    EXPECT_EQ(body.Text(), "me");
    EXPECT_EQ(body.Text(), "K9");
    // The end of the body right after the code proves that neither rights nor flag are sent.
    EXPECT_TRUE(body.AtEnd());

    // For admin of ROOT even the description and the code are closed. This holds right after
    // construction, with no tick and no load.
    CDlgASXUserCfg root("ROOT", "admin", nullptr);
    for (int id : {1034, 1114, 1080, 1103, 1107})
        EXPECT_FALSE(root.IsEnabled(id)) << id;
}

// Sharing: the target box is filled from the reply, a blank target is refused, a second share
// with the same target in another case keeps one row; the menus follow rights bit 1.
TEST_F(ZZDlgTest, ShareManagerSharesOncePerTarget)
{
    // QV2 is sent first, but the rows are sorted by SN without regard to case, so qv1 is row 0 and
    // QV2 row 1.
    fake.SetReply(ZZ_REQ_SHARE_LIST,
                  WithBody(FakeShareListBody({{"QV2", 0x10, 2, "b", "", {}}, {"qv1", 0, 1, "a", "", {{"amy", 5, 0}}}},
                                             {"amy", "Zoe"})));
    CDlgASXUserShareMgr dlg;
    Ready(dlg);
    dlg.OnTick();
    ASSERT_EQ(dlg.Devices()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.Devices()->topLevelItem(0)->text(0).toStdString(), "qv1");
    EXPECT_EQ(dlg.Devices()->topLevelItem(1)->text(1).toStdString(), "0010");
    EXPECT_EQ(dlg.Targets()->count(), 2);

    dlg.Devices()->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(CZZDlg::MenuCommands(*dlg.ContextMenu(CDlgASXUserShareMgr::kDeviceList)), std::vector<int>{40001});
    // The value 2 is bit 1. The next ContextMenu call already reflects the new right, by adding
    // command 40002.
    App().m_dwRights = 2;
    EXPECT_EQ(CZZDlg::MenuCommands(*dlg.ContextMenu(CDlgASXUserShareMgr::kDeviceList)),
              (std::vector<int>{40001, 0, 40002}));
    dlg.Targets()->setEditText("   ");
    dlg.OnCommand(CDlgASXUserShareMgr::kCmdShare);
    EXPECT_EQ(boxes.back(), "分享目标账号不能为空!");
    dlg.Targets()->setEditText(" Zoe ");
    dlg.OnCommand(CDlgASXUserShareMgr::kCmdShare);
    // The dialog does not stop the second request: both go out, and only the row is kept single,
    // in the spelling of the first, Zoe.
    dlg.Targets()->setEditText("zoe");
    dlg.OnCommand(CDlgASXUserShareMgr::kCmdShare);
    const auto adds = CallsOf(ZZ_REQ_SHARE_ADD);
    ASSERT_EQ(adds.size(), 2u);
    BodyReader body{adds[0].msg.blob};
    EXPECT_EQ(body.Text(), "QV2");
    EXPECT_EQ(body.Text(), "Zoe");
    ASSERT_EQ(dlg.Shares()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.Shares()->topLevelItem(0)->text(0).toStdString(), "Zoe");

    // The checked devices go one request each and lose their marks.
    dlg.Devices()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    dlg.OnShareChecked();
    // The two shares above plus one for qv1, the only checked device.
    EXPECT_EQ(CallsOf(ZZ_REQ_SHARE_ADD).size(), 3u);
    EXPECT_EQ(dlg.Devices()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    // The Zoe row seen before is gone: after a share of checked devices the share list is empty.
    EXPECT_EQ(dlg.Shares()->topLevelItemCount(), 0);
}

TEST_F(ZZDlgTest, AccountDevicesAreListedBySN)
{
    auto lender = Lender();
    // a1 repeats A1 in another case and is dropped, so the first record wins. b2 is sent first but
    // sorts second; column 0 counts rows from 1, and 0xA shows as 000A.
    fake.SetReply(ZZ_REQ_USER_BOXES,
                  WithBody(FakeUserBoxesBody({{"b2", 7, 0xA, "n2", "d2", "c2"}, {"A1", 3, 1, "n1", "d1", "c1"}, {"a1", 0, 0, "", "", ""}})));
    CDlgASXUserBoxes dlg("Plant", "op", lender.get());
    Ready(dlg);
    dlg.OnTick();
    ASSERT_EQ(CallsOf(ZZ_REQ_USER_BOXES).size(), 1u);
    EXPECT_EQ(CallsOf(ZZ_REQ_USER_BOXES)[0].msg.textC, "op");
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(1).toStdString(), "A1");
    EXPECT_EQ(dlg.List()->topLevelItem(1)->text(0).toStdString(), "2");
    EXPECT_EQ(dlg.List()->topLevelItem(1)->text(3).toStdString(), "000A");
}

// Cancelling a share needs rights bit 1; it sends the device's SN and the share's account and
// removes only that row.
TEST_F(ZZDlgTest, ShareManagerCancelsAShare)
{
    fake.SetReply(ZZ_REQ_SHARE_LIST,
                  WithBody(FakeShareListBody({{"QV1", 0, 1, "a", "", {{"Amy", 5, 0}, {"zoe", 6, 0}}}}, {})));
    CDlgASXUserShareMgr dlg;
    Ready(dlg);
    // Put in before the first load, to see whether the reply's empty account list would wipe it.
    dlg.Targets()->addItem(QStringLiteral("kept"));
    dlg.OnTick();
    EXPECT_EQ(dlg.Targets()->count(), 1); // a reply naming no accounts leaves the box alone
    dlg.Devices()->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(dlg.Shares()->topLevelItemCount(), 2);
    dlg.Shares()->topLevelItem(0)->setSelected(true);
    // Without rights bit 1 there is no menu at all, so callers must be ready for a null pointer.
    EXPECT_EQ(dlg.ContextMenu(CDlgASXUserShareMgr::kShareList), nullptr);
    App().m_dwRights = 2;
    auto menu = dlg.ContextMenu(CDlgASXUserShareMgr::kShareList);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CZZDlg::MenuCommands(*menu), std::vector<int>{40003});
    dlg.OnCommand(CDlgASXUserShareMgr::kCmdCancel);
    const auto removes = CallsOf(ZZ_REQ_SHARE_REMOVE);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(removes[0].msg.textB, "Demo");
    BodyReader body{removes[0].msg.blob};
    EXPECT_EQ(body.Text(), "QV1");
    EXPECT_EQ(body.Text(), "Amy");
    ASSERT_EQ(dlg.Shares()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.Shares()->topLevelItem(0)->text(0).toStdString(), "zoe");
    // The share is taken out of the device's record too, not just out of the list, so the two
    // still agree.
    EXPECT_EQ(dlg.DeviceRecord(0)->shares.size(), 1u);
}
