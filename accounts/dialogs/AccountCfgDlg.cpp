/*
 * Shows one account's details and changes its password and binding codes over the shared
 * account-server link. Each timer tick first sees to the link, then asks for the details until a
 * reply of that kind arrives. The submit buttons send a request and return at once; the server's
 * verdict comes later through OnFrame, which picks the handling by subcommand. The password held
 * here goes out with the detail and binding-code requests, so a confirmed password change has to
 * replace it.
 */
#include "accounts/dialogs/AccountCfgDlg.h"

#include "accounts/link/AccountProtocol.h"
#include "accounts/link/AccountSettings.h"
#include "accounts/link/UMDefs.h"
#include "accounts/link/UMFrame.h"
#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/ui/WindowFit.h"
#include "common/wire/JsonText.h"
#include "common/wire/SealedJsonBlock.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvaccounts {

using qvtext::GbkToQString;

// account and password are kept for later requests and put in no field, so the user has to type
// the old password to change it. InitDialog comes last: it takes over the finished page and starts
// the timer that drives OnTick.
CAccountCfgDlg::CAccountCfgDlg(std::string server, int port, std::string account, std::string password,
                               QWidget* parent)
    : CUMDialog(std::move(server), port, parent), m_strAccount(std::move(account)),
      m_strPassword(std::move(password))
{
    setWindowTitle(GbkToQString("帐号配置"));
    auto edit = [this](int id, bool password) { return AddEdit(id, password); };
    auto label = [this](const char* gbk) { return Label(gbk); };
    auto* page = new QVBoxLayout;

    auto* info = new QGroupBox(GbkToQString("基本信息"), this);
    auto* infoGrid = new QGridLayout(info);
    infoGrid->addWidget(label("描述:"), 0, 0);
    infoGrid->addWidget(edit(kIdDesc, false), 0, 1);
    page->addWidget(info);

    auto* pw = new QGroupBox(GbkToQString("密码修改"), this);
    auto* pwGrid = new QGridLayout(pw);
    pwGrid->addWidget(label("旧密码:"), 0, 0);
    pwGrid->addWidget(edit(kIdOldPassword, true), 0, 1);
    pwGrid->addWidget(label("新密码:"), 1, 0);
    pwGrid->addWidget(edit(kIdNewPassword, true), 1, 1);
    pwGrid->addWidget(label("确认新密码:"), 2, 0);
    pwGrid->addWidget(edit(kIdConfirm, true), 2, 1);
    pwGrid->addWidget(AddButton(kIdChangePassword, "提交修改"), 3, 1);
    page->addWidget(pw);

    auto* codes = new QGroupBox(GbkToQString("设备绑定码"), this);
    auto* codesGrid = new QGridLayout(codes);
    codesGrid->addWidget(label("当前配置:"), 0, 0);
    codesGrid->addWidget(edit(kIdBindCodes, false), 0, 1, 1, 2);
    codesGrid->addWidget(AddButton(kIdFetchOnline, "在线获取"), 1, 0);
    QLineEdit* online = edit(kIdOnlineValue, false);
    online->setReadOnly(true);
    codesGrid->addWidget(online, 1, 1, 1, 2);
    codesGrid->addWidget(AddButton(kIdSetBindCodes, "提交修改"), 2, 2);
    // Binding codes are joined by ';': a few of them show whole, not just the end.
    for (const int id : {static_cast<int>(kIdBindCodes), static_cast<int>(kIdOnlineValue)})
        Control(id)->setMinimumWidth(qvui::TextFitWidth(*Control(id), 40));
    page->addWidget(codes);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* ok = AddButton(kIdOk, "确定");
    // AddButton turns auto-default off, so Enter in a field goes to this button. It closes the
    // dialog with OK and submits nothing; changes go out through the two submit buttons.
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(AddButton(kIdCancel, "取消"));
    page->addLayout(buttons);

    // The cast is unchecked, so the id must belong to a button added above; Control gives null for
    // an unknown id.
    auto button = [this](int id) { return static_cast<QPushButton*>(Control(id)); };
    connect(button(kIdChangePassword), &QPushButton::clicked, this, [this] { OnChangePassword(); });
    connect(button(kIdSetBindCodes), &QPushButton::clicked, this, [this] { OnSetBindCodes(); });
    connect(button(kIdFetchOnline), &QPushButton::clicked, this, [this] { OnFetchOnline(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(button(kIdCancel), &QPushButton::clicked, this, &QDialog::reject);
    InitDialog(page);
}

void CAccountCfgDlg::OnTick()
{
    // RequestDue stamps m_tmLastRequest when it says yes, so it is asked last: asked while the
    // link is down, it would use up the turn and hold the first request back. With the link ready
    // at second 1000 and nothing sent yet, the request goes at once, and the next one is due at
    // 1010.
    if (!LinkReady() || m_tmInfoArrived != 0 || !RequestDue(m_tmLastRequest, kInfoRetrySeconds))
        return;
    // A failed send goes again at the next due time.
    SendAccountRequest(UM_OP_GET_INFO, {{"uname", m_strAccount}, {"upsw", m_strPassword}});
}

// The old password is sent as typed, not compared with m_strPassword, which leaves the judgement
// to the server. The checks here cover empty fields and a confirmation that differs, both on
// trimmed text.
void CAccountCfgDlg::OnChangePassword()
{
    const std::string oldPassword = Trimmed(kIdOldPassword);
    const std::string newPassword = Trimmed(kIdNewPassword);
    const std::string confirm = Trimmed(kIdConfirm);
    if (oldPassword.empty() || newPassword.empty() || confirm.empty()) {
        Prompt("密码不能为空!");
        return;
    }
    if (newPassword != confirm) {
        Prompt("两次输入密码必须相同!");
        return;
    }
    // Kept aside until the server agrees: OnFrame copies it to m_strPassword on result 0. After a
    // refusal the old password stays in use.
    m_strPendingPassword = newPassword;
    const int sent = SendAccountRequest(
        UM_OP_CHANGE_PASSWORD, {{"uname", m_strAccount}, {"upsw", oldPassword}, {"upswnew", newPassword}});
    if (sent <= 0)
        Prompt("网络中断!");
}

// An empty field is not refused: it is sent as an empty ubcode. The password comes from
// m_strPassword, so after a successful change the new one is used.
void CAccountCfgDlg::OnSetBindCodes()
{
    const int sent = SendAccountRequest(
        UM_OP_SET_BIND_CODES, {{"uname", m_strAccount}, {"upsw", m_strPassword}, {"ubcode", Trimmed(kIdBindCodes)}});
    if (sent <= 0)
        Prompt("网络中断!");
}

void CAccountCfgDlg::OnFrame(const CUMFrame& frame)
{
    // The fetch-online reply has a command of its own, so it must be offered first; the account
    // test alone would drop it.
    if (OnFetchOnlineReply(frame) || frame.Command() != UM_CMD_ACCOUNT)
        return;
    TAccountReply reply;
    const bool parsed = ParseAccountReply(frame.Body(), frame.BodyLength(), reply);
    // Handled before the parse check because even an unreadable detail reply has to stop the
    // repeated requests; null tells OnAccountInfo so.
    if (frame.SubCommand() == UM_OP_GET_INFO) {
        OnAccountInfo(parsed ? &reply : nullptr);
        return;
    }
    if (!parsed)
        return;
    switch (frame.SubCommand()) {
    case UM_OP_CHANGE_PASSWORD:
        if (reply.result == 0) {
            // Stored before the prompt, whose loop may see the dialog destroyed; no member may be
            // touched after it.
            m_strPassword = m_strPendingPassword;
            Prompt("密码修改成功!");
        } else {
            Prompt(qvtext::FormatStdStringAny("密码修改失败! 原因:%s", reply.reason.c_str()));
        }
        break;
    case UM_OP_SET_BIND_CODES:
        if (reply.result == 0)
            Prompt("设备绑定码设置成功!");
        else
            Prompt(qvtext::FormatStdStringAny("设备绑定码设置失败,原因:%s", reply.reason.c_str()));
        break;
    default:
        break;
    }
}

void CAccountCfgDlg::OnAccountInfo(const TAccountReply* reply)
{
    // Whatever the result, the requests stop: also for a reply that does not read.
    m_tmInfoArrived = qvsys::Time64();
    if (reply == nullptr) {
        SetStatus("帐号信息解析错误");
        return;
    }
    SetStatus(reply->result == 0 ? "帐号信息更新成功" : "帐号信息更新失败");
    // With no payload, or one of 15 bytes or fewer, the status set above stands and the fields
    // keep their text.
    if (!reply->hasPayload || reply->sealed.size() <= 15)
        return;
    // Cleared first so that the text of an earlier reply cannot be parsed as this one.
    m_strJson.clear();
    qvwire::DecodeAccountPayload(reply->sealed.data(), reply->sealed.size(), AccountSettings().key, m_strJson);
    const auto root = qvwire::ParseJsonText(m_strJson);
    // The object check must precede the member lookups, which are valid on an object. A member
    // that is absent or no string leaves its field unchanged.
    if (!root || !root->isObject()) {
        SetStatus("帐号信息解析错误");
        return;
    }
    if (const Json::Value& desc = (*root)["udesc"]; desc.isString())
        SetControlText(kIdDesc, desc.asString());
    if (const Json::Value& codes = (*root)["ubcode"]; codes.isString())
        SetControlText(kIdBindCodes, codes.asString());
}

} // namespace qvaccounts
