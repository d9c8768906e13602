/*
 * Drives the account settings dialog against the fake server and checks the JSON it sends, its
 * status text, its fields and its message boxes. A test sets the server's next reply, connects
 * with MakeReady, then ticks by hand or calls a button's handler and waits for the visible result.
 * The clock moves only when a test advances it, so the request interval is checked without real
 * waiting. The server and the box record live for a whole test, so their counts add up over its
 * steps.
 */
#include "DialogFixture.h"

#include "accounts/dialogs/AccountCfgDlg.h"
#include "accounts/link/UMDefs.h"
#include "common/wire/SealedJsonBlock.h"

using namespace qvaccounts;

namespace {

using Cfg = CAccountCfgDlg;

TEST_F(AccountDialogTest, InfoIsAskedEveryTenSecondsUntilAReplyEvenAFailedOne)
{
    // The leading false keeps the server from answering, so the dialog has to ask again.
    server.SetReply(UM_OP_GET_INFO, {false, 0, "", {}, {}});
    Cfg dlg("127.0.0.1", server.Port(), "op1", "pw");
    MakeReady(dlg);
    dlg.OnTimer(0);
    ASSERT_TRUE(WaitRequests(UM_CMD_ACCOUNT, UM_OP_GET_INFO, 1));
    EXPECT_EQ(Last(UM_CMD_ACCOUNT, UM_OP_GET_INFO).json, "{\"uname\":\"op1\",\"uoflg\":3,\"upsw\":\"pw\"}\n");
    // At 9 seconds the tick must stay silent and at 10 it must ask; the count of 2 further down
    // covers both, as an early request would make it 3.
    clock.AdvanceSeconds(9);
    dlg.OnTimer(0);
    clock.AdvanceSeconds(1);
    // Result 7 together with a payload: the status reports the failure, yet the fields are filled
    // from the payload.
    server.SetReply(UM_OP_GET_INFO, {true, 7, "无此帐号", std::string("{\"ubcode\":\"A1;B2\",\"udesc\":\"二号线\"}\n"), {}});
    dlg.OnTimer(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.InfoArrived(); }));
    EXPECT_EQ(server.CountRequests(UM_CMD_ACCOUNT, UM_OP_GET_INFO), 2u);
    EXPECT_EQ(dlg.StatusText(), "帐号信息更新失败");
    EXPECT_EQ(dlg.ControlText(Cfg::kIdDesc), "二号线");
    EXPECT_EQ(dlg.ControlText(Cfg::kIdBindCodes), "A1;B2");
    // A failed reply still counts as arrived, so even a minute later the tick asks for nothing.
    clock.AdvanceSeconds(60);
    dlg.OnTimer(0);
    EXPECT_EQ(server.CountRequests(UM_CMD_ACCOUNT, UM_OP_GET_INFO), 2u);
}

TEST_F(AccountDialogTest, InfoPayloadsThatDoNotParseLeaveTheFields)
{
    // A null key stands for the default key, with which the dialog can open the block.
    struct Case {
        const char* name;
        std::string json;
        const char* key;
        const char* status;
    };
    // The third case is valid JSON whose members have the wrong types: it counts as a success and
    // the members are passed over.
    const std::vector<Case> cases = {
        {"wrong key", "{\"udesc\":\"x\"}\n", "0123456789abcdef", "帐号信息解析错误"},
        {"not JSON", "{\"udesc\":", nullptr, "帐号信息解析错误"},
        {"members not strings", "{\"ubcode\":5,\"udesc\":[1]}\n", nullptr, "帐号信息更新成功"},
    };
    // Sealed blocks of 0 and 15 bytes are too short to be opened: the fields stay.
    const std::vector<std::uint8_t> empty, fifteen(15, 0x5A);
    const std::vector<std::vector<std::uint8_t>> shortBodies = {
        qvpeers::CFakeAccountServer::AccountReplyBody(0, "", &empty),
        qvpeers::CFakeAccountServer::AccountReplyBody(0, "", &fifteen)};
    // Runs 3 + 2 = 5 rounds: rounds 0 to 2 take a case, rounds 3 and 4 take shortBodies[0] and
    // [1].
    for (std::size_t i = 0; i < cases.size() + shortBodies.size(); ++i) {
        const Case c = i < cases.size() ? cases[i] : Case{"short sealed block", "", nullptr, "帐号信息更新成功"};
        // Set in each round, or the wrong key of round 0 would spoil the rounds after it.
        server.SetKey(c.key ? c.key : std::string(qvwire::kAccountPayloadKeyDefault));
        if (i < cases.size())
            server.SetReply(UM_OP_GET_INFO, {true, 0, "", c.json, {}});
        else
            server.SetReply(UM_OP_GET_INFO, {true, 0, "", {}, shortBodies[i - cases.size()]});
        Cfg dlg("127.0.0.1", server.Port(), "op1", "pw");
        // A marker set before the reply: if it is still there afterwards, the reply did not write
        // the field.
        dlg.SetControlText(Cfg::kIdDesc, "kept");
        MakeReady(dlg);
        dlg.OnTimer(0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.InfoArrived(); })) << c.name;
        EXPECT_EQ(dlg.StatusText(), c.status) << c.name;
        EXPECT_EQ(dlg.ControlText(Cfg::kIdDesc), "kept") << c.name;
    }
}

TEST_F(AccountDialogTest, ADamagedInfoReplyStopsTheRequestsAndSaysSo)
{
    // Spells 32-bit words as little-endian bytes: 50 becomes 32 00 00 00 in hex.
    auto le = [](std::initializer_list<std::uint32_t> words) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        return out;
    };
    // Each body breaks off at a later point. The reason claims 50 bytes where 4 follow, the
    // payload claims 64 where two words, 8 bytes, follow, and 0xFFFFFFF0 read as a signed number
    // is -16.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> bodies = {
        {"empty", {}},
        {"result only", le({0})},
        {"reason runs past the end", le({0, 50, 0x41414141})},
        {"payload length past the end", le({0, 0, 1, 0, 64, 1, 2})},
        {"negative payload length", le({0, 0, 1, 0, 0xFFFFFFF0})},
    };
    for (const auto& [name, body] : bodies) {
        server.SetReply(UM_OP_GET_INFO, {true, 0, "", {}, body});
        // The server counts over all five rounds, so each round compares with its own starting
        // count.
        const std::size_t before = server.CountRequests(UM_CMD_ACCOUNT, UM_OP_GET_INFO);
        Cfg dlg("127.0.0.1", server.Port(), "op1", "pw");
        dlg.SetControlText(Cfg::kIdDesc, "kept");
        MakeReady(dlg);
        dlg.OnTimer(0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.InfoArrived(); })) << name;
        EXPECT_EQ(dlg.StatusText(), "帐号信息解析错误") << name;
        EXPECT_EQ(dlg.ControlText(Cfg::kIdDesc), "kept") << name;
        // Well past the ten-second interval: a dialog still waiting for its information would ask
        // again at this tick.
        clock.AdvanceSeconds(30);
        dlg.OnTimer(0);
        // The server answers in order: once the fetch is answered, a request sent by the
        // tick would have been counted.
        server.SetOnlineValue(name);
        dlg.OnFetchOnline();
        ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ControlText(Cfg::kIdOnlineValue) == name; })) << name;
        EXPECT_EQ(server.CountRequests(UM_CMD_ACCOUNT, UM_OP_GET_INFO), before + 1) << name;
    }
}

TEST_F(AccountDialogTest, PasswordChangeThenBindingCodesGoWithTheNewPassword)
{
    Cfg dlg("127.0.0.1", server.Port(), "op1", "old");
    MakeReady(dlg);
    dlg.SetControlText(Cfg::kIdOldPassword, "old");
    dlg.SetControlText(Cfg::kIdNewPassword, "New");
    // Differs from the new password in case alone, which is enough to be refused.
    dlg.SetControlText(Cfg::kIdConfirm, "new");
    dlg.OnChangePassword();
    EXPECT_EQ(boxes.LastText(), "两次输入密码必须相同!");
    // The fields now differ and one is empty; the message shows that emptiness is tested before
    // equality.
    dlg.SetControlText(Cfg::kIdConfirm, "");
    dlg.OnChangePassword();
    EXPECT_EQ(boxes.LastText(), "密码不能为空!");
    EXPECT_EQ(server.CountRequests(UM_CMD_ACCOUNT, UM_OP_CHANGE_PASSWORD), 0u);

    server.SetReply(UM_OP_CHANGE_PASSWORD, {true, 2, "旧密码错误", {}, {}});
    // The blanks around the confirmation are trimmed, so it matches "New" and the request goes
    // out.
    dlg.SetControlText(Cfg::kIdConfirm, " New ");
    dlg.OnChangePassword();
    // The two refusals above were boxes 1 and 2, so the server's answer brings box 3.
    ASSERT_TRUE(WaitBox(3));
    EXPECT_EQ(boxes.LastText(), "密码修改失败! 原因:旧密码错误");
    // A refused change leaves the dialog's password alone; the next attempt therefore sends "old"
    // again.
    EXPECT_EQ(dlg.Password(), "old");
    EXPECT_EQ(Last(UM_CMD_ACCOUNT, UM_OP_CHANGE_PASSWORD).json,
              "{\"uname\":\"op1\",\"uoflg\":4,\"upsw\":\"old\",\"upswnew\":\"New\"}\n");

    server.SetReply(UM_OP_CHANGE_PASSWORD, {});
    dlg.OnChangePassword();
    ASSERT_TRUE(WaitBox(4));
    EXPECT_EQ(boxes.LastText(), "密码修改成功!");
    // After success the dialog holds the new password, which the binding request below must carry
    // as upsw.
    EXPECT_EQ(dlg.Password(), "New");

    // Blanks alone are trimmed to an empty string, and that is sent rather than refused.
    dlg.SetControlText(Cfg::kIdBindCodes, "   ");
    dlg.OnSetBindCodes();
    ASSERT_TRUE(WaitBox(5));
    EXPECT_EQ(boxes.LastText(), "设备绑定码设置成功!");
    EXPECT_EQ(Last(UM_CMD_ACCOUNT, UM_OP_SET_BIND_CODES).json,
              "{\"ubcode\":\"\",\"uname\":\"op1\",\"uoflg\":5,\"upsw\":\"New\"}\n");

    server.SetReply(UM_OP_SET_BIND_CODES, {true, 9, "码无效", {}, {}});
    dlg.OnSetBindCodes();
    ASSERT_TRUE(WaitBox(6));
    EXPECT_EQ(boxes.LastText(), "设备绑定码设置失败,原因:码无效");
}

TEST_F(AccountDialogTest, OnlineValueAndALostLink)
{
    Cfg dlg("127.0.0.1", server.Port(), "op1", "pw");
    MakeReady(dlg);
    server.SetOnlineValue("值-7");
    dlg.OnFetchOnline();
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ControlText(Cfg::kIdOnlineValue) == "值-7"; }));

    server.CloseClients();
    // The dialog notices the lost link by itself and stops its timer.
    ASSERT_TRUE(qvtest::WaitFor([&] { return !dlg.TimerRunning(); }));
    EXPECT_EQ(dlg.StatusText(), "设备关闭网络连接 ErrCode=0");
    dlg.OnSetBindCodes();
    // No wait is needed here: without a link the box appears within the call.
    EXPECT_EQ(boxes.LastText(), "网络中断!");
}

} // namespace
