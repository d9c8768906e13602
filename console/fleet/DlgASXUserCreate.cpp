/*
 * Gathers the data of a new account, checks it field by field and sends a single create request. A
 * lent link fixes the group field to the caller's group, while without one the user may edit it.
 * OnSubmit stops at the first check that fails, before any message is built.
 */
#include "console/fleet/DlgASXUserCreate.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qvconsole {

namespace {
// The result is always false; OnSubmit discards it through void(...) so that showing the text and
// leaving take one statement.
bool Refuse(const char* text, QWidget* owner)
{
    qvsys::QvMessageBox(text, "提示", qvsys::MB_OK, owner);
    return false;
}
} // namespace

CDlgASXUserCreate::CDlgASXUserCreate(const std::string& server, int port, const std::string& group,
                                     CZZModule* lent, QWidget* parent)
    : CZZDlg(kTemplateId, "用户参数", lent, parent)
{
    auto* form = new QFormLayout;
    form->addRow(AddLabel("EID组:"), AddEdit(1042));
    form->addRow(AddLabel("账号:"), AddEdit(1036));
    form->addRow(QString(), AddLabel("(有效字符:字母和数字)"));
    form->addRow(AddLabel("描述:"), AddEdit(1034));
    form->addRow(AddLabel("密码:"), AddEdit(1024, false, true));
    form->addRow(AddLabel("密码确认:"), AddEdit(1025, false, true));
    form->addRow(AddLabel("绑定码管理"), AddMultiLine(1080));
    form->addRow(QString(), AddLabel("用户的绑定码须已经存在于应用中,如果有多个绑定码,绑定码之间用英文分号隔开."));
    LayOutForm(form, "提交申请", [this] { OnSubmit(); });

    SetControlText(1042, group);
    if (lent)
        Control(1042)->setEnabled(false);
    // The comparison ignores case, so "Root" matches too. The binding codes field then stays
    // empty, and the request carries an empty string in its place.
    if (qvtext::CompareNoCase(group.c_str(), "root") == 0)
        Control(1080)->setEnabled(false);
    InitLink(server, port);
}

void CDlgASXUserCreate::OnSubmit()
{
    const std::string group = Trimmed(1042);
    const std::string account = Trimmed(1036);
    const std::string description = Trimmed(1034);
    const std::string password = Trimmed(1024);
    const std::string confirm = Trimmed(1025);
    const std::string codes = Trimmed(1080);
    // Each name is tested for being empty before its characters are checked, so a blank field gets
    // its own message.
    if (group.empty())
        return void(Refuse("应用名称不能为空!", this));
    if (!qvtext::IsValidAccountName(group))
        return void(Refuse("应用名称含有无效字符!", this));
    if (account.empty())
        return void(Refuse("账号名称不能为空!", this));
    if (!qvtext::IsValidAccountName(account))
        return void(Refuse("账号名称含有无效字符!", this));
    if (password.empty())
        return void(Refuse("密码不能为空!", this));
    if (password != confirm)
        return void(Refuse("两次输入的密码不一致!", this));

    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_USER_CREATE;
    msg.strName = group;
    msg.strKey = account;
    // Mode 0 marks an account created over a lent link, mode 1 one registered over the dialog's
    // own link.
    msg.nMode = IsLent() ? 0 : 1;
    // Group and account travel in the message fields; the body holds description, password and
    // codes, in that order.
    if (!SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(description);
            ar.WriteString(password);
            ar.WriteString(codes);
        })) {
        ReportFailure(ZZ_ERR_BUILD);
        return;
    }
    CallOrBox(msg, 5);
}

} // namespace qvconsole
