/*
 * Sends a state change for one gateway and removes that gateway from the console when the platform
 * agrees. ShowForDevice sets the SN that everything else works on, OnSubmit sends the command and
 * locks the controls, and the answer arrives in two steps: the dispatcher stores it with
 * HoldReply, then WM_BOX_DATA makes OnBoxData read it. The removal waits for the reply, so a
 * command without an answer leaves the gateway listed.
 */
#include "console/fleet/BoxRSMgrWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/fleet/FleetHost.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

CBoxRSMgrWnd::CBoxRSMgrWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent)
{
    auto* form = new QFormLayout;
    const char* labels[4] = {"序列号", "名    称", "描    述", "平台响应"};
    for (int i = 0; i < 4; ++i) {
        m_pEdits[i] = new QLineEdit(this);
        m_pEdits[i]->setReadOnly(true);
        // The command box is added just before the fourth edit, so it stands between the
        // description and the platform's reply.
        if (i == 3)
            form->addRow(GbkToQString("指令选择"), m_pCombo = new QComboBox(this));
        form->addRow(GbkToQString(labels[i]), m_pEdits[i]);
    }
    // The position of an item is the value sent as the command's parameter: 0 for the blacklist, 1
    // for deletion. Reordering the items would change what is sent.
    m_pCombo->addItem(GbkToQString("拉入黑名单 (禁止设备接入)"));
    m_pCombo->addItem(GbkToQString("删除 (再次登录时,设备所有对象ID将会重新分配!)"));
    m_pCombo->setCurrentIndex(0);
    m_pSubmit = new QPushButton(GbkToQString("提交"), this);
    connect(m_pSubmit, &QPushButton::clicked, this, [this] { OnSubmit(); });
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addLayout(form);
    layout->addWidget(m_pSubmit, 0, Qt::AlignRight);
}

std::string CBoxRSMgrWnd::ReplyText() const
{
    return qvtext::QStringToGbk(m_pEdits[3]->text());
}

void CBoxRSMgrWnd::ShowForDevice(std::string sn, std::string name, std::string desc)
{
    m_strSN = std::move(sn);
    m_strName = std::move(name);
    m_strDesc = std::move(desc);
    m_pEdits[0]->setText(GbkToQString(m_strSN));
    m_pEdits[1]->setText(GbkToQString(m_strName));
    m_pEdits[2]->setText(GbkToQString(m_strDesc));
    m_pEdits[3]->clear();
    m_pSubmit->setEnabled(true);
    m_pCombo->setEnabled(true);
    show();
    raise();
}

void CBoxRSMgrWnd::OnSubmit()
{
    if (!ConfirmFleetOperation(this))
        return;
    CXDb* db = FleetBoxList();
    // Looked up by SN after the confirmation, so the checks below see the gateway as it is at that
    // moment.
    CXBox* box = db ? db->FindBox(m_strSN) : nullptr;
    if (!box) {
        qvsys::QvMessageBox("内部错误!", "提示", qvsys::MB_OK, this);
        return;
    }
    if (box->m_bWndOpen) {
        qvsys::QvMessageBox("请先关闭该设备页面", "提示", qvsys::MB_OK, this);
        return;
    }
    // A link that is down sends nothing and shows nothing; ShowForDevice enables again.
    if (CRMClientWnd* link = FleetHost().RMClient())
        link->SendKMsg(m_strSN, 0, 0, {}, KMSG_BOX_STATE_CHANGE, m_pCombo->currentIndex(), 0, {},
                       nullptr, 0);
    // An old answer is cleared and the controls are locked, which allows one submission per
    // showing of the window.
    m_pEdits[3]->clear();
    m_pCombo->setEnabled(false);
    m_pSubmit->setEnabled(false);
}

// The message parameters are unused; the reply itself is the one held in m_pReply.
void CBoxRSMgrWnd::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == WM_BOX_DATA)
        OnBoxData();
}

void CBoxRSMgrWnd::OnBoxData()
{
    // The window may show another gateway by the time a reply comes in, so the SNs must match, in
    // any case of letters.
    if (!m_pReply || qvtext::CompareNoCase(m_pReply->m_strSN.c_str(), m_strSN.c_str()) != 0)
        return;
    m_pEdits[3]->setText(GbkToQString(m_pReply->m_strText));
    // A refused change leaves the gateway where it is.
    if (m_pReply->m_nResult < 0)
        return;
    CXDb* db = FleetBoxList();
    if (!db)
        return;
    if (CXBox* box = db->FindBox(m_strSN)) {
        // Marks the gateway for the sweep below. Its window and tree item go first, while the
        // object can still be handed to the host; the pointer must not be used after the sweep.
        box->m_bAbsent = 1;
        if (box->m_bWndOpen)
            FleetHost().CloseBoxWindow(*box);
        FleetHost().DeleteBoxItem(*box);
    }
    // Repeats until the model reports nothing more to remove, so other gateways marked absent are
    // taken out as well.
    while (db->RemoveOneAbsent() != 0) {
    }
}

} // namespace qvconsole
