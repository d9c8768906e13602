/*
 * Sends a reload command after a confirmation and shows the reply in a read-only line. OnReload
 * only sends; the answer arrives separately through OnReloadReply, which formats it with
 * ReloadReplyText. The two share no state, so a reply is shown whether or not this window asked
 * for it.
 */
#include "console/fleet/HPConfigWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/FleetReplies.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {

CHPConfigWnd::CHPConfigWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent)
{
    auto* reload = new QPushButton(qvtext::GbkToQString("重载配置"), this);
    connect(reload, &QPushButton::clicked, this, [this] { OnReload(); });
    m_pAnswer = new QLineEdit(this);
    m_pAnswer->setReadOnly(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qvtext::GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(qvtext::GbkToQString("取消"), QDialogButtonBox::RejectRole);
    // Both buttons merely hide the window; there is nothing to apply or undo, and the last answer
    // stays in the line.
    connect(buttons, &QDialogButtonBox::accepted, this, &QWidget::hide);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::hide);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(reload, 0, Qt::AlignLeft);
    layout->addWidget(m_pAnswer);
    layout->addWidget(buttons);
    resize(480, 140);
}

std::string CHPConfigWnd::AnswerText() const
{
    return qvtext::QStringToGbk(m_pAnswer->text());
}

void CHPConfigWnd::OnReload()
{
    // Without a connected link the command ends before the question is asked.
    CRMClientWnd* link = ConnectedFleetLink();
    if (!link)
        return;
    if (qvsys::QvMessageBox("您确认要重载事件分发配置吗?", "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    link->SendKMsg({}, 0, 0, {}, KMSG_RELOAD_EVENT_CFG, 0, 0, {}, nullptr, 0);
}

void CHPConfigWnd::OnReloadReply(const qvwire::TKMsg& msg)
{
    const std::string text = ReloadReplyText(msg);
    // A reply that yields no text leaves the previous answer standing.
    if (!text.empty())
        m_pAnswer->setText(qvtext::GbkToQString(text));
}

} // namespace qvconsole
