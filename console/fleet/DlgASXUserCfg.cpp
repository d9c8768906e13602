/*
 * Loads one account's settings into a form and sends them back in one of two requests: a short one
 * over an own link, or a full administrator request over a lent link. Submitting is blocked until
 * OnLoadReply has set m_bLoaded, because OnSubmit merges the check boxes into the rights and flags
 * words that the load stored. The password change is a separate request that does not depend on
 * the load.
 */
#include "console/fleet/DlgASXUserCfg.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/ASXRecords.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qvconsole {

namespace {
// The three password fields and their submit button, which OnPasswordToggle enables or disables
// together.
constexpr int kPasswordControls[] = {1026, 1024, 1025, 1085};
// The order is the bit order: index i belongs to box 1103 + i and to rights bit i. Index 2, for
// example, is box 1105 and mask 4, so moving a caption would make its box set another right.
constexpr const char* kRightCaptions[] = {"远程维护", "设备配置", "IO下置控制", "历史数据检索", "历史事件检索"};
} // namespace

CDlgASXUserCfg::CDlgASXUserCfg(const std::string& group, const std::string& account, CZZModule* lent,
                               QWidget* parent)
    : CZZDlg(kTemplateId, "用户参数", lent, parent), m_strGroup(group), m_strAccount(account)
{
    m_bLoadPending = true;
    auto* form = new QFormLayout;
    form->addRow(AddLabel("EID组:"), AddEdit(1042, true));
    form->addRow(AddLabel("账号:"), AddEdit(1036, true));
    form->addRow(QString(), AddCheck(1114, "禁用"));
    form->addRow(AddLabel("描述:"), AddEdit(1034));
    auto* psw = new QFormLayout;
    psw->addRow(AddCheck(1088, "密码修改"));
    psw->addRow(AddLabel("原密码:"), AddEdit(1026, false, true));
    psw->addRow(AddLabel("新密码:"), AddEdit(1024, false, true));
    psw->addRow(AddLabel("新密码确认:"), AddEdit(1025, false, true));
    psw->addRow(QString(), AddButton(1085, "提交申请", [this] { OnChangePassword(); }));
    form->addRow(psw);
    form->addRow(AddLabel("绑定码管理"), AddMultiLine(1080));
    form->addRow(QString(), AddLabel("用户的绑定码须已经存在于应用中,如果有多个绑定码,绑定码之间用英文分号隔开."));
    auto* rights = new QGroupBox(qvtext::GbkToQString("权限分配"), this);
    auto* rightsRow = new QHBoxLayout(rights);
    for (int i = 0; i < kRightBoxes; ++i)
        rightsRow->addWidget(AddCheck(kFirstRightBox + i, kRightCaptions[i]));
    form->addRow(rights);
    LayOutForm(form, "提交应用", [this] { OnSubmit(); });
    connect(ControlAs<QCheckBox>(1088), &QCheckBox::clicked, this, [this] { OnPasswordToggle(); });

    const CVQAppState& app = App();
    const bool root = qvtext::CompareNoCase(group.c_str(), "root") == 0;
    SetControlText(1042, group);
    SetControlText(1036, account);
    if (app.m_dwRights & 2u)
        Control(1080)->setEnabled(false);
    if (root) {
        Control(1114)->setEnabled(false);
        Control(1080)->setEnabled(false);
    }
    InitLink(app.m_strServer, app.m_nServerPort);
    // These calls set the enabled state outright, so on a lent link they switch 1114 back on even
    // for root. The root block below therefore has to come after them.
    Control(1114)->setEnabled(IsLent());
    for (int i = 0; i < kRightBoxes; ++i)
        Control(kFirstRightBox + i)->setEnabled(IsLent());
    if (root) {
        for (int id : {1034, 1114, 1080})
            Control(id)->setEnabled(false);
        for (int i = 0; i < kRightBoxes; ++i)
            Control(kFirstRightBox + i)->setEnabled(false);
    }
    // Brings the password controls into step with box 1088 before the first click on it.
    OnPasswordToggle();
    // Nothing to submit until a load has filled the dialog: a submit then would send the
    // words as 0 and clear the rights and flags it never showed.
    Control(1013)->setEnabled(false);
    StartLoadTimer();
}

std::int32_t CDlgASXUserCfg::LoadCode() const
{
    return ZZ_REQ_USER_CFG_GET;
}

void CDlgASXUserCfg::FillLoadRequest(TZZFnMsg& msg)
{
    msg.strName = m_strGroup;
    msg.strKey = m_strAccount;
}

void CDlgASXUserCfg::OnLoadReply(const TZZFnMsg& msg)
{
    TASXUserCfg cfg;
    DecodeUserCfg(msg.body, cfg);
    // Both words are kept whole, not just the bits shown, so that OnSubmit can return the bits
    // without a check box unchanged.
    m_dwRights = static_cast<std::uint32_t>(cfg.rights);
    m_dwFlags = static_cast<std::uint32_t>(cfg.flags);
    SetChecked(1114, (m_dwFlags & 1u) != 0);
    SetControlText(1034, cfg.description);
    SetControlText(1080, cfg.bindingCodes);
    // Rights of 5 (binary 00101) tick boxes 1103 and 1105 and clear the other three.
    for (int i = 0; i < kRightBoxes; ++i)
        SetChecked(kFirstRightBox + i, (m_dwRights >> i) & 1u);
    m_bLoaded = true;
    Control(1013)->setEnabled(true);
}

void CDlgASXUserCfg::OnTickState(bool connected)
{
    // Losing the link disables the button, and regaining it is not enough to enable it: one load
    // must have filled the dialog first.
    Control(1013)->setEnabled(connected && m_bLoaded);
}

void CDlgASXUserCfg::OnPasswordToggle()
{
    const bool on = IsChecked(1088);
    for (int id : kPasswordControls)
        Control(id)->setEnabled(on);
}

void CDlgASXUserCfg::OnChangePassword()
{
    const std::string group = Trimmed(1042);
    const std::string account = Trimmed(1036);
    const std::string oldPsw = Trimmed(1026);
    const std::string newPsw = Trimmed(1024);
    const std::string confirm = Trimmed(1025);
    // The confirmation needs no empty test of its own, since the comparison below rejects an empty
    // one against a new password that has text.
    if (oldPsw.empty() || newPsw.empty()) {
        qvsys::QvMessageBox("密码不能为空!", "提示", qvsys::MB_OK, this);
        return;
    }
    if (newPsw != confirm) {
        qvsys::QvMessageBox("两次输入的密码不一致!", "提示", qvsys::MB_OK, this);
        return;
    }
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_USER_PSW_CHANGE;
    msg.strName = group;
    msg.strKey = account;
    if (!SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(oldPsw);
            ar.WriteString(newPsw);
        })) {
        ReportFailure(ZZ_ERR_BUILD);
        return;
    }
    CallAndReport(msg, 5);
}

void CDlgASXUserCfg::OnSubmit()
{
    // OnSubmit is public, so the disabled button alone would not stop a call made before the load.
    if (!m_bLoaded)
        return;
    const std::string group = Trimmed(1042);
    const std::string account = Trimmed(1036);
    const std::string description = Trimmed(1034);
    const std::string codes = Trimmed(1080);
    // Only bit 0 follows the check box: flags of 6 become 7 when it is ticked, and the other bits
    // stay as loaded.
    m_dwFlags = (m_dwFlags & ~1u) | (IsChecked(1114) ? 1u : 0u);
    std::uint32_t bits = 0;
    for (int i = 0; i < kRightBoxes; ++i)
        bits |= (IsChecked(kFirstRightBox + i) ? 1u : 0u) << i;
    // The mask 0x1F covers the five boxes and must change together with kRightBoxes. Loaded rights
    // of 0x25 with only the first two boxes ticked give 0x20 | 0x03 = 0x23.
    m_dwRights = (m_dwRights & ~0x1Fu) | bits;

    TZZFnMsg msg;
    bool written = false;
    // Over an own link the edited account is named in the message fields, and the body has just
    // the description and codes. Rights and flags are left out, matching their disabled boxes.
    if (!IsLent()) {
        msg.nCode = ZZ_REQ_USER_SELF_SET;
        msg.strName = group;
        msg.strKey = account;
        written = SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(description);
            ar.WriteString(codes);
        });
    } else {
        const CVQAppState& app = App();
        msg.nCode = ZZ_REQ_USER_ADMIN_SET;
        // Here the message fields name the operator who makes the change, so the edited group and
        // account have to lead the body.
        msg.strName = app.m_strEnt;
        msg.strKey = app.m_strUser;
        msg.nSection = 1;
        written = SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(group);
            ar.WriteString(account);
            ar.WriteString(description);
            ar.WriteString(codes);
            ar.WriteInt32(static_cast<std::int32_t>(m_dwRights));
            ar.WriteInt32(static_cast<std::int32_t>(m_dwFlags));
        });
    }
    if (!written) {
        ReportFailure(ZZ_ERR_BUILD);
        return;
    }
    CallAndReport(msg, 10);
}

} // namespace qvconsole
