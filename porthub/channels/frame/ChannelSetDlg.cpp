/*
 * Builds the part of a settings form that the channel kinds share and moves its values between the
 * widgets and the channel. The constructor lays out the gateway rows and fills them from the
 * module; a derived class then adds its own rows, with the buttons last, since rows appear in the
 * order they are added. Each control is registered under a number, and reads, writes and locking
 * go through that number. Nothing reaches the module until accept, so Cancel leaves it as it was.
 */
#include "porthub/channels/frame/ChannelSetDlg.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/XBoxSelectDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

namespace qvporthub {

using qvtext::GbkToQString;
using qvtext::QStringToGbk;

CChannelSetDlg::CChannelSetDlg(int readOnly, CModule& module, const char* title, int templateId, QWidget* parent)
    : QDialog(parent), m_module(module), m_nReadOnly(readOnly), m_nTemplateId(templateId)
{
    setWindowTitle(GbkToQString(title));
    m_pForm = new QFormLayout(this);

    auto* sn = new QLineEdit(this);
    Register(IDC_SN, sn);
    auto* choose = new QPushButton(GbkToQString("选择"), this);
    // A push button in a dialog is auto-default, so without this Enter in a text field could open
    // the chooser instead of confirming with OK.
    choose->setAutoDefault(false);
    Register(IDC_CHOOSE, choose);
    connect(choose, &QPushButton::clicked, this, [this] { OnChoose(); });
    auto* snRow = new QHBoxLayout;
    snRow->addWidget(sn, 1);
    snRow->addWidget(choose);
    m_pForm->addRow(GbkToQString("映射远程设备:"), snRow);
    auto* name = new QLineEdit(this);
    Register(IDC_NAME, name);
    auto* desc = new QLineEdit(this);
    Register(IDC_DESC, desc);
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(name, 1);
    infoRow->addWidget(desc, 1);
    m_pForm->addRow(GbkToQString("远程设备信息:"), infoRow);
    SetText(IDC_SN, module.m_strBoxSn);
    SetText(IDC_NAME, module.m_strBoxName);
    SetText(IDC_DESC, module.m_strBoxDesc);
}

CChannelSetDlg::~CChannelSetDlg() = default;

// The id also becomes the object name, so a control can be found from outside by the number's
// text.
void CChannelSetDlg::Register(int id, QWidget* widget)
{
    widget->setObjectName(QString::number(id));
    m_controls.emplace_back(id, widget);
}

// A linear search in order of registration: if an id were registered twice, the first widget would
// win. Callers must expect null for an unknown id.
QWidget* CChannelSetDlg::Control(int id) const
{
    for (const auto& [cid, w] : m_controls)
        if (cid == id)
            return w;
    return nullptr;
}

QLineEdit* CChannelSetDlg::AddEdit(int id, const char* label)
{
    auto* edit = new QLineEdit(this);
    Register(id, edit);
    m_pForm->addRow(GbkToQString(label), edit);
    return edit;
}

QCheckBox* CChannelSetDlg::AddCheck(int id, const char* text)
{
    auto* check = new QCheckBox(GbkToQString(text), this);
    Register(id, check);
    m_pForm->addRow(check);
    return check;
}

QComboBox* CChannelSetDlg::AddCombo(int id, const char* label)
{
    auto* combo = new QComboBox(this);
    Register(id, combo);
    m_pForm->addRow(GbkToQString(label), combo);
    return combo;
}

void CChannelSetDlg::AddButtons()
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CChannelSetDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_pForm->addRow(buttons);
}

// A zero read-only value leaves the form editable. Ids without a control are skipped, so a list
// may name controls this form lacks.
void CChannelSetDlg::Lock(std::initializer_list<int> ids)
{
    if (!m_nReadOnly)
        return;
    for (int id : ids)
        if (QWidget* w = Control(id))
            w->setEnabled(false);
}

// An unknown id, or one that is not a line edit, reads as empty text; Number then gives 0.
std::string CChannelSetDlg::Text(int id) const
{
    if (auto* edit = Ctl<QLineEdit>(id))
        return QStringToGbk(edit->text());
    return {};
}

std::string CChannelSetDlg::Trimmed(int id) const { return qvtext::TrimStdString(Text(id)); }

void CChannelSetDlg::SetText(int id, const std::string& text)
{
    if (auto* edit = Ctl<QLineEdit>(id))
        edit->setText(GbkToQString(text));
}

bool CChannelSetDlg::Checked(int id) const
{
    auto* check = Ctl<QCheckBox>(id);
    return check && check->isChecked();
}

void CChannelSetDlg::SetChecked(int id, bool on)
{
    if (auto* check = Ctl<QCheckBox>(id))
        check->setChecked(on);
}

std::int32_t CChannelSetDlg::Decimal(const std::string& text)
{
    // Digits count up to the first other character: " 12ab" gives 12, "ab12" gives 0.
    const std::string t = qvtext::TrimStdString(text);
    return static_cast<std::int32_t>(std::strtol(t.c_str(), nullptr, 10));
}

void CChannelSetDlg::OnChoose()
{
    // Only the fields change here; a cancelled chooser leaves them alone, and the module gets the
    // choice on OK.
    CXBoxSelectDlg chooser(this);
    if (RunModal(chooser) != QDialog::Accepted)
        return;
    SetText(IDC_SN, chooser.m_strSN);
    SetText(IDC_NAME, chooser.m_strName);
    SetText(IDC_DESC, chooser.m_strDesc);
}

void CChannelSetDlg::accept()
{
    const std::string sn = Trimmed(IDC_SN);
    if (sn.empty()) {
        qvsys::QvMessageBox("请选择设备!", "提示", qvsys::MB_OK, this);
        return;
    }
    // The trimmed SN is stored, while name and description are kept as typed. Store runs after
    // these three, so it can rely on them, and before the dialog closes with Accepted.
    m_module.m_strBoxSn = sn;
    m_module.m_strBoxName = Text(IDC_NAME);
    m_module.m_strBoxDesc = Text(IDC_DESC);
    Store();
    QDialog::accept();
}

} // namespace qvporthub
