/*
 * Asks for a gateway serial number and a channel kind in a small form and leaves both in public
 * members once it is confirmed. The kind travels as the data of the chosen combo item, so the
 * order on screen and the numbers handed on are independent. Both members are written in accept()
 * alone; after a cancel they keep their initial values.
 */
#include "porthub/channels/customer/DlgLogonVelsor.h"

#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/LogonFocus.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace qvporthub {

void FillCustomerKinds(QComboBox& combo)
{
    const std::pair<const char*, int> kinds[] = {{"串口", 0}, {"虚拟网卡(Orvane)", 7}, {"TCPClient", 1}, {"UDP", 2}};
    for (const auto& [text, kind] : kinds)
        combo.addItem(qvtext::GbkToQString(text), kind);
    // Index and kind differ: index 1 is kind 7, while index 2 gives kind 1.
    combo.setCurrentIndex(1);
}

CDlgLogonVelsor::CDlgLogonVelsor() : QDialog(nullptr)
{
    setWindowTitle(qvtext::GbkToQString("登录"));
    auto* form = new QFormLayout(this);
    m_pSn = new QLineEdit(this);
    m_pSn->setObjectName(QString::number(kIdSn));
    m_pKind = new QComboBox(this);
    m_pKind->setObjectName(QString::number(kIdKind));
    FillCustomerKinds(*m_pKind);
    form->addRow(qvtext::GbkToQString("网关序列号:"), m_pSn);
    form->addRow(qvtext::GbkToQString("端口类型:"), m_pKind);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qvtext::GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(qvtext::GbkToQString("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgLogonVelsor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    qvui::FocusFirstFieldOnShow(*this);
}

void CDlgLogonVelsor::accept()
{
    // Copied before QDialog::accept(), which announces the result, so whoever reacts to it finds
    // the values in place.
    m_strSn = qvtext::TrimStdString(qvtext::QStringToGbk(m_pSn->text()));
    m_nKind = m_pKind->currentData().toInt();
    QDialog::accept();
}

} // namespace qvporthub
