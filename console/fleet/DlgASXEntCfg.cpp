/*
 * Lets the user read and change one app's description, binding codes and option bits. The
 * constructor fixes the app name and starts the timed load, which sends that name through
 * FillLoadRequest and fills the controls in OnLoadReply. OnSubmit sends the edited values back
 * under the name shown. The submit button follows the link state given to OnTickState.
 */
#include "console/fleet/DlgASXEntCfg.h"

#include "common/sys/MessageBox.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/ASXRecords.h"
#include "console/fleet/DlgASXEntCreate.h"
#include "console/model/VQAppState.h"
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

CDlgASXEntCfg::CDlgASXEntCfg(const CASXEnt* ent, CZZModule* lent, QWidget* parent)
    : CZZDlg(kTemplateId, "EID组配置", lent, parent)
{
    m_bLoadPending = true;
    auto* form = new QFormLayout;
    form->addRow(AddLabel("EID组名称:"), AddEdit(1042, true));
    form->addRow(AddLabel("描述:"), AddEdit(1034));
    form->addRow(AddLabel("绑定码:"), AddMultiLine(1080));
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(AddButton(1087, "在线获取绑定码", [this] { OnFetchCode(); }));
    codeRow->addWidget(AddEdit(1081, true));
    form->addRow(QString(), codeRow);
    form->addRow(QString(), AddCheck(1089, "允许自主申请账号"));
    form->addRow(QString(), AddCheck(1090, "禁止使用绑定码"));
    LayOutForm(form, "提交应用", [this] { OnSubmit(); });

    const CVQAppState& app = App();
    // The listed app is taken only when both a link and a record are given; otherwise the name is
    // that of the logged-on account's app. FillLoadRequest and OnSubmit read the name back from
    // this control, so it has to be set before the load timer starts.
    SetControlText(1042, lent && ent ? ent->name : app.m_strEnt);
    InitLink(app.m_strServer, app.m_nServerPort);
    Control(1090)->setEnabled((app.m_dwRights & 1u) != 0);
    if (app.m_dwRightsEx & 2u)
        Control(1080)->setEnabled(false);
    // Off until OnTickState is called with a connection.
    Control(1013)->setEnabled(false);
    StartLoadTimer();
}

std::int32_t CDlgASXEntCfg::LoadCode() const
{
    return ZZ_REQ_APP_CFG_GET;
}

void CDlgASXEntCfg::FillLoadRequest(TZZFnMsg& msg)
{
    msg.strName = ControlText(1042);
}

void CDlgASXEntCfg::OnLoadReply(const TZZFnMsg& msg)
{
    TASXAppCfg cfg;
    DecodeAppCfg(msg.body, cfg);
    SetControlText(1034, cfg.description);
    SetControlText(1080, cfg.bindingCodes);
    // Bits 0 and 1 of the options are the two check boxes: a value of 2 clears 1089 and ticks
    // 1090. OnSubmit packs them the same way, so both ticked gives 3.
    SetChecked(1089, (cfg.options & 1) != 0);
    SetChecked(1090, (cfg.options & 2) != 0);
}

void CDlgASXEntCfg::OnTickState(bool connected)
{
    Control(1013)->setEnabled(connected);
}

void CDlgASXEntCfg::OnFetchCode()
{
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_BINDING_CODE;
    if (CallZZ(msg, 10) != 0)
        qvsys::QvMessageBox("远程操作失败!", "提示", qvsys::MB_OK, this);
    else
        SetControlText(1081, msg.strKey);
    msg.Clear();
}

void CDlgASXEntCfg::OnSubmit()
{
    const std::string name = Trimmed(1042);
    if (!CheckAppName(name, this))
        return;
    const std::string description = Trimmed(1034);
    const std::string codes = Trimmed(1080);
    const std::int32_t options = (IsChecked(1089) ? 1 : 0) | (IsChecked(1090) ? 2 : 0);
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_APP_CFG_SET;
    msg.strName = name;
    msg.nMode = static_cast<std::int32_t>(App().m_dwRights & 1u);
    // The values carry no names in the body, so their order is part of the request format.
    if (!SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(description);
            ar.WriteString(codes);
            ar.WriteInt32(options);
        })) {
        ReportFailure(ZZ_ERR_BUILD);
        return;
    }
    CallAndReport(msg, 10);
}

} // namespace qvconsole
