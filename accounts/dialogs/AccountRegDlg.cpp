/*
 * Registers a new account over the shared account-server link. The user can first ask whether a
 * name is free, but registering does not wait for that answer. Requests leave from the button
 * handlers and replies come back through OnFrame. Success closes the dialog with OK, while a
 * refusal shows the server's reason and leaves the fields as typed for another try.
 */
#include "accounts/dialogs/AccountRegDlg.h"

#include "accounts/link/AccountProtocol.h"
#include "accounts/link/UMDefs.h"
#include "accounts/link/UMFrame.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace qvaccounts {

using qvtext::GbkToQString;

// Builds the form and connects its buttons. InitDialog has to come last, since it takes over the
// finished grid and starts the timer.
CAccountRegDlg::CAccountRegDlg(std::string server, int port, QWidget* parent)
    : CUMDialog(std::move(server), port, parent)
{
    setWindowTitle(GbkToQString("用户注册"));
    auto* grid = new QGridLayout;
    auto edit = [this](int id, bool password) { return AddEdit(id, password); };
    auto label = [this](const char* gbk) { return Label(gbk); };

    grid->addWidget(label("帐号:"), 0, 0);
    grid->addWidget(edit(kIdName, false), 0, 1);
    QPushButton* check = AddButton(kIdCheckName, "检测是否可以注册");
    // Its caption whole, with a character of room on each side.
    check->setMinimumWidth(check->sizeHint().width() + 2 * check->fontMetrics().averageCharWidth());
    grid->addWidget(check, 0, 2);
    auto* result = new QLabel(this);
    result->setTextFormat(Qt::PlainText); // the server's reason is never markup
    AddControl(kIdCheckResult, result);
    grid->addWidget(result, 1, 1, 1, 2);
    grid->addWidget(label("帐号描述:"), 2, 0);
    grid->addWidget(edit(kIdDesc, false), 2, 1, 1, 2);
    grid->addWidget(label("密码:"), 3, 0);
    grid->addWidget(edit(kIdPassword, true), 3, 1, 1, 2);
    grid->addWidget(label("确认密码:"), 4, 0);
    grid->addWidget(edit(kIdConfirm, true), 4, 1, 1, 2);
    grid->addWidget(label("设备绑定码:"), 5, 0);
    grid->addWidget(edit(kIdBindCodes, false), 5, 1, 1, 2);
    grid->addWidget(label("(填写此栏,多个用分号分割)"), 6, 1, 1, 2);
    grid->addWidget(AddButton(kIdFetchOnline, "在线获取"), 7, 0);
    QLineEdit* online = edit(kIdOnlineValue, false);
    online->setReadOnly(true);
    grid->addWidget(online, 7, 1, 1, 2);
    QPushButton* reg = AddButton(kIdRegister, "提交注册");
    // Enter in a field submits the registration, as the other buttons have auto-default off.
    reg->setDefault(true);
    grid->addWidget(reg, 8, 1);
    grid->addWidget(AddButton(kIdCancel, "取消退出"), 8, 2);

    connect(static_cast<QPushButton*>(Control(kIdCheckName)), &QPushButton::clicked, this, [this] { OnCheckName(); });
    connect(reg, &QPushButton::clicked, this, [this] { OnRegister(); });
    connect(static_cast<QPushButton*>(Control(kIdFetchOnline)), &QPushButton::clicked, this, [this] { OnFetchOnline(); });
    connect(static_cast<QPushButton*>(Control(kIdCancel)), &QPushButton::clicked, this, &QDialog::reject);
    InitDialog(grid);
}

// There is nothing to request on a timer here, so the tick just keeps the link coming up and
// ignores whether it is ready. A button pressed too early gets its answer from the failed send.
void CAccountRegDlg::OnTick()
{
    LinkReady();
}

void CAccountRegDlg::OnCheckName()
{
    std::string name = Trimmed(kIdName);
    if (name.empty()) {
        Prompt("用户名不能为空!");
        return;
    }
    // Lowered here and in OnRegister alike, so the name checked is the name registered: "Bob7"
    // goes out as "bob7" both times.
    qvtext::StdStringToLower(name);
    if (SendAccountRequest(UM_OP_CHECK_NAME, {{"uname", name}}) <= 0)
        Prompt("网络中断!");
}

// Name, password and confirmation are required; description and binding codes may be empty and are
// sent that way. The passwords are compared after trimming, and the trimmed text is what gets
// registered.
void CAccountRegDlg::OnRegister()
{
    std::string name = Trimmed(kIdName);
    const std::string password = Trimmed(kIdPassword);
    const std::string confirm = Trimmed(kIdConfirm);
    if (name.empty() || password.empty() || confirm.empty()) {
        Prompt("用户名或者密码不能为空!");
        return;
    }
    if (password != confirm) {
        Prompt("两次输入密码不同!");
        return;
    }
    qvtext::StdStringToLower(name);
    const int sent = SendAccountRequest(UM_OP_REGISTER, {{"uname", name},
                                                         {"udesc", Trimmed(kIdDesc)},
                                                         {"upsw", password},
                                                         {"ubcode", Trimmed(kIdBindCodes)}});
    if (sent <= 0)
        Prompt("网络中断!");
}

void CAccountRegDlg::OnFrame(const CUMFrame& frame)
{
    // The fetch-online reply is taken first because it does not carry the account command and
    // would otherwise be dropped here.
    if (OnFetchOnlineReply(frame) || frame.Command() != UM_CMD_ACCOUNT)
        return;
    TAccountReply reply;
    // A reply that does not parse is ignored without a prompt, and the dialog stays open.
    if (!ParseAccountReply(frame.Body(), frame.BodyLength(), reply))
        return;
    if (frame.SubCommand() == UM_OP_CHECK_NAME) {
        SetControlText(kIdCheckResult,
                       reply.result == 0
                           ? std::string("该帐号可以正常注册")
                           : qvtext::FormatStdStringAny("该帐号不能注册,原因:%s", reply.reason.c_str()));
    } else if (frame.SubCommand() == UM_OP_REGISTER) {
        if (reply.result == 0) {
            // The callback is optional. It runs ahead of the prompt because the dialog, and this
            // member with it, may be gone afterwards.
            if (m_onRegistered)
                m_onRegistered();
            // The prompt runs an event loop in which the host can destroy the parent window and
            // this dialog. The guarded pointer then turns null and accept is skipped.
            const QPointer<CAccountRegDlg> self(this);
            Prompt("注册成功!");
            if (self)
                accept();
        } else {
            Prompt(qvtext::FormatStdStringAny("注册失败,原因:%s", reply.reason.c_str()));
        }
    }
}

} // namespace qvaccounts
