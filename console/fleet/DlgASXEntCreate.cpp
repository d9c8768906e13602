/*
 * Gathers the name, description, first Admin password, binding codes and one option of a new app
 * and sends them in a single create request. The name can be tested beforehand with OnCheckName
 * and a code fetched with OnFetchCode, but OnCreate relies on neither and checks its fields
 * itself. CheckAppName is shared with the configuration dialog, so both apply the same rules to a
 * name.
 */
#include "console/fleet/DlgASXEntCreate.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qvconsole {

bool CheckAppName(const std::string& name, QWidget* owner)
{
    // Tested first so that a missing name gets its own message instead of the one about
    // characters.
    if (name.empty()) {
        qvsys::QvMessageBox("应用名称不能为空!", "提示", qvsys::MB_OK, owner);
        return false;
    }
    if (!qvtext::IsValidAccountName(name)) {
        qvsys::QvMessageBox("应用名称含有无效字符!", "提示", qvsys::MB_OK, owner);
        return false;
    }
    return true;
}

CDlgASXEntCreate::CDlgASXEntCreate(const std::string& server, int port, CZZModule* lent, QWidget* parent)
    : CZZDlg(kTemplateId, "创建EID组", lent, parent)
{
    auto* form = new QFormLayout;
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(AddEdit(1042));
    nameRow->addWidget(AddButton(1086, "检查可用性", [this] { OnCheckName(); }));
    nameRow->addWidget(AddEdit(1026, true));
    form->addRow(AddLabel("EID组名称:"), nameRow);
    form->addRow(QString(), AddLabel("(有效字符:字母和数字,该名称一旦创建,无法修改名称)"));
    form->addRow(AddLabel("描述:"), AddEdit(1034));
    form->addRow(AddLabel("Admin初始密码:"), AddEdit(1024, false, true));
    form->addRow(AddLabel("密码确认:"), AddEdit(1025, false, true));
    form->addRow(AddLabel("绑定码:"), AddMultiLine(1080));
    form->addRow(QString(), AddLabel("多个绑定码之间用英文分号隔开."));
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(AddButton(1087, "在线获取绑定码", [this] { OnFetchCode(); }));
    codeRow->addWidget(AddEdit(1081, true));
    form->addRow(QString(), codeRow);
    form->addRow(QString(), AddCheck(1089, "允许自主申请账号"));
    LayOutForm(form, "提交创建", [this] { OnCreate(); });
    InitLink(server, port);
}

void CDlgASXEntCreate::OnCheckName()
{
    const std::string name = Trimmed(1042);
    if (!CheckAppName(name, this))
        return;
    // The comparison ignores case, so root and ROOT are answered here as well, without a request
    // to the server.
    if (qvtext::CompareNoCase(name.c_str(), "Root") == 0) {
        qvsys::QvMessageBox("Roor为内置的系统应用!", "提示", qvsys::MB_OK, this);
        return;
    }
    // Wipes the verdict of an earlier check, so that a failed call does not leave one standing for
    // another name.
    SetControlText(1026, {});
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_CHECK_APP_NAME;
    msg.strName = name;
    if (CallZZ(msg, 5) != 0) {
        qvsys::QvMessageBox("远程操作失败!", "提示", qvsys::MB_OK, this);
    } else {
        SetControlText(1026, msg.nResult == 1 ? "该名称不可以使用" : "该名称可以使用");
        ReportResponse(msg);
    }
    msg.Clear();
}

// The fetched code is only displayed in 1081. It becomes one of the app's codes when the user
// enters it in 1080, the field OnCreate sends.
void CDlgASXEntCreate::OnFetchCode()
{
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_BINDING_CODE;
    if (CallZZ(msg, 5) != 0)
        qvsys::QvMessageBox("远程操作失败!", "提示", qvsys::MB_OK, this);
    else
        SetControlText(1081, msg.strKey);
    msg.Clear();
}

void CDlgASXEntCreate::OnCreate()
{
    const std::string name = Trimmed(1042);
    if (!CheckAppName(name, this))
        return;
    const std::string description = Trimmed(1034);
    const std::string codes = Trimmed(1080);
    // Both entries are trimmed, so blanks around a typed password count neither in the comparison
    // nor in what is sent.
    const std::string password = Trimmed(1024);
    const std::string confirm = Trimmed(1025);
    if (password.empty()) {
        qvsys::QvMessageBox("初始管理员密码不能为空!", "提示", qvsys::MB_OK, this);
        return;
    }
    if (password != confirm) {
        qvsys::QvMessageBox("两次输入的管理员密码不一致!", "提示", qvsys::MB_OK, this);
        return;
    }
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_APP_CREATE;
    msg.strName = name;
    // 0 on a link lent by the caller, 1 on the dialog's own link.
    msg.nMode = IsLent() ? 0 : 1;
    const std::int32_t options = IsChecked(1089) ? 1 : 0;
    // The order of the writes is the format of the body. The password stands between the codes and
    // the options, where the configuration request has nothing.
    if (!SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(description);
            ar.WriteString(codes);
            ar.WriteString(password);
            ar.WriteInt32(options);
        })) {
        ReportFailure(ZZ_ERR_BUILD);
        return;
    }
    CallOrBox(msg, 5);
}

} // namespace qvconsole
