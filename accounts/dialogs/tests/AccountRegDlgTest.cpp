/*
 * Drives the registration dialog against the fake server: the name check, the registration itself
 * and the fetch of the online value. Inputs are trimmed and checked before a request is built, and
 * the tests compare the JSON that reaches the server. The name check answers in a field of the
 * dialog, whereas registering answers with a message box and ends the dialog when it succeeds.
 * Malformed replies must leave both untouched.
 */
#include "DialogFixture.h"

#include "accounts/dialogs/AccountRegDlg.h"
#include "accounts/link/UMDefs.h"

#include <QLabel>

using namespace qvaccounts;

namespace {

using Reg = CAccountRegDlg;

TEST_F(AccountDialogTest, NameCheckSendsTheTrimmedLowerCaseName)
{
    Reg dlg("127.0.0.1", server.Port());
    MakeReady(dlg);
    dlg.SetControlText(Reg::kIdName, " ABC ");
    dlg.OnCheckName();
    ASSERT_TRUE(WaitRequests(UM_CMD_ACCOUNT, UM_OP_CHECK_NAME, 1));
    const auto r = Last(UM_CMD_ACCOUNT, UM_OP_CHECK_NAME);
    EXPECT_EQ(r.word0, 9000u);
    EXPECT_EQ(r.header.flags, 0u);
    EXPECT_EQ(r.reserved, 0);
    // The sealed block is preceded by 8 bytes of the body, and the length sent must count the
    // block alone.
    EXPECT_EQ(static_cast<std::size_t>(r.sealedLength), r.body.size() - 8);
    EXPECT_EQ(r.openResult, 0);
    EXPECT_EQ(r.json, "{\"uname\":\"abc\",\"uoflg\":1}\n");
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ControlText(Reg::kIdCheckResult) == "该帐号可以正常注册"; }));

    // The reason contains markup on purpose: the label has to show the tags as typed instead of
    // rendering the server's text.
    server.SetReply(UM_OP_CHECK_NAME, {true, 3, "<b>已被占用</b>", {}, {}});
    dlg.OnCheckName();
    EXPECT_TRUE(qvtest::WaitFor(
        [&] { return dlg.ControlText(Reg::kIdCheckResult) == "该帐号不能注册,原因:<b>已被占用</b>"; }));
    EXPECT_EQ(static_cast<QLabel*>(dlg.Control(Reg::kIdCheckResult))->textFormat(), Qt::PlainText);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(AccountDialogTest, RegistrationInputsAreCheckedBeforeAnythingIsSent)
{
    Reg dlg("127.0.0.1", server.Port());
    MakeReady(dlg);
    dlg.OnCheckName();
    EXPECT_EQ(boxes.LastText(), "用户名不能为空!");
    dlg.SetControlText(Reg::kIdName, "abc");
    // Blanks count as empty. The confirmation differs as well, so the message shows that the empty
    // test comes first.
    dlg.SetControlText(Reg::kIdPassword, "  ");
    dlg.SetControlText(Reg::kIdConfirm, "x");
    dlg.OnRegister();
    EXPECT_EQ(boxes.LastText(), "用户名或者密码不能为空!");
    dlg.SetControlText(Reg::kIdPassword, "Secret");
    // Passwords are compared with their case, unlike the name, which is lower-cased.
    dlg.SetControlText(Reg::kIdConfirm, "secret");
    dlg.OnRegister();
    EXPECT_EQ(boxes.LastText(), "两次输入密码不同!");
    for (const auto& b : boxes.Asked())
        EXPECT_EQ(b.caption, "提示");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AccountDialogTest, RegistrationRefusedThenAccepted)
{
    Reg dlg("127.0.0.1", server.Port());
    MakeReady(dlg);
    dlg.SetControlText(Reg::kIdName, " NewUser ");
    dlg.SetControlText(Reg::kIdDesc, " 车间一 ");
    dlg.SetControlText(Reg::kIdPassword, "pw1");
    // Trimmed before the comparison, so it equals "pw1".
    dlg.SetControlText(Reg::kIdConfirm, " pw1 ");
    server.SetReply(UM_OP_REGISTER, {true, 5, "名称重复", {}, {}});
    dlg.OnRegister();
    ASSERT_TRUE(WaitBox(1));
    EXPECT_EQ(boxes.LastText(), "注册失败,原因:名称重复");
    // A refusal leaves the dialog open with its fields, so the second OnRegister can send them
    // again.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    const auto r = Last(UM_CMD_ACCOUNT, UM_OP_REGISTER);
    EXPECT_EQ(r.json, "{\"ubcode\":\"\",\"udesc\":\"车间一\",\"uname\":\"newuser\",\"uoflg\":2,\"upsw\":\"pw1\"}\n");

    server.SetReply(UM_OP_REGISTER, {});
    dlg.OnRegister();
    ASSERT_TRUE(WaitBox(2));
    EXPECT_EQ(boxes.LastText(), "注册成功!");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(AccountDialogTest, FetchOnlineFillsTheReadOnlyField)
{
    Reg dlg("127.0.0.1", server.Port());
    server.SetOnlineValue("BC-0042");
    dlg.OnFetchOnline(); // not connected yet
    EXPECT_EQ(boxes.LastText(), "网络中断!");
    MakeReady(dlg);
    dlg.OnFetchOnline();
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ControlText(Reg::kIdOnlineValue) == "BC-0042"; }));
    const auto r = Last(UM_CMD_FETCH_ONLINE, 0);
    // The fetch is a bare command without a body.
    EXPECT_TRUE(r.body.empty());
}

TEST_F(AccountDialogTest, BadAccountRepliesAreDropped)
{
    Reg dlg("127.0.0.1", server.Port());
    MakeReady(dlg);
    // MakeReady waits for the dialog's side of the link; the server must also have registered the
    // client before it can push frames to it.
    ASSERT_TRUE(qvtest::WaitFor([&] { return server.OpenClients() == 1; }));
    // n past the end, and a sealed block of 15 bytes that the check reply does not read.
    server.SendFrame(UM_CMD_ACCOUNT, UM_OP_REGISTER, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    server.SendFrame(UM_CMD_ACCOUNT, UM_OP_CHECK_NAME, {});
    const std::vector<std::uint8_t> sealed15(15, 1);
    server.SendFrame(UM_CMD_ACCOUNT, UM_OP_CHECK_NAME, qvpeers::CFakeAccountServer::AccountReplyBody(0, "", &sealed15));
    // The good reply was sent last and frames arrive in order, so once its text shows the two bad
    // ones have been handled. Had the register reply been accepted, there would be a box or a
    // result.
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ControlText(Reg::kIdCheckResult) == "该帐号可以正常注册"; }));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

} // namespace
