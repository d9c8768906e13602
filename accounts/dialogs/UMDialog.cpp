/*
 * Carries the link, timer, status bar and control table that the account dialogs build on. A
 * derived constructor adds its controls and then calls InitDialog, which creates the socket and
 * starts the ticks. From there OnTimer drives OnTick, where the derived class asks for the link,
 * and OnMessage hands complete frames to OnFrame. Text is GBK in the program and on the link, and
 * is converted at the widgets.
 */
#include "accounts/dialogs/UMDialog.h"

#include "accounts/link/AccountProtocol.h"
#include "accounts/link/AccountSettings.h"
#include "accounts/link/UMDefs.h"
#include "accounts/link/UMFrame.h"
#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/wire/RPFrame.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace qvaccounts {

using qvtext::GbkToQString;
using qvtext::QStringToGbk;

// Just stores the address. The socket and status pane stay null until InitDialog, which is why
// several methods test for them.
CUMDialog::CUMDialog(std::string server, int port, QWidget* parent)
    : QDialog(parent), m_strServer(std::move(server)), m_nPort(port)
{
}

// The timer stops first so that no tick meets a link being torn down.
CUMDialog::~CUMDialog()
{
    KillTimer(kTimer0);
    // Closed, then deleted.
    if (m_pSocket)
        m_pSocket->Close();
    m_pSocket.reset();
}

// Call once, after the controls are in the layout: setting it on body also moves them under body.
// The socket is created before the timer starts because ticks use it.
void CUMDialog::InitDialog(QLayout* controls)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    body->setLayout(controls);
    outer->addWidget(body, 1);
    m_pStatusBar = new QStatusBar(this);
    m_pStatusBar->setFixedHeight(20);
    m_pStatusBar->setSizeGripEnabled(false);
    m_pStatusPane = new QLabel(QStringLiteral("  "), m_pStatusBar);
    m_pStatusPane->setTextFormat(Qt::PlainText); // names and reasons from the server
    m_pStatusBar->addWidget(m_pStatusPane, 1); // one pane as wide as the dialog
    outer->addWidget(m_pStatusBar);

    m_pSocket = std::make_unique<CUMSocket>(this);
    SetTimer(kTimer0, kTickMs);
}

// A second widget under the same id replaces the first in the table, though both stay in the
// dialog.
void CUMDialog::AddControl(int id, QWidget* widget)
{
    widget->setObjectName(QString::number(id));
    m_controls[id] = widget;
}

QPushButton* CUMDialog::AddButton(int id, const char* gbkCaption)
{
    auto* b = new QPushButton(GbkToQString(gbkCaption), this);
    // QDialog would otherwise let Enter press whichever button is at hand; now it goes to the one
    // the derived dialog marks as default.
    b->setAutoDefault(false);
    AddControl(id, b);
    return b;
}

QLineEdit* CUMDialog::AddEdit(int id, bool password)
{
    auto* e = new QLineEdit(this);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    AddControl(id, e);
    return e;
}

QLabel* CUMDialog::Label(const char* gbk)
{
    return new QLabel(GbkToQString(gbk), this);
}

QWidget* CUMDialog::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CUMDialog::ControlText(int id) const
{
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return QStringToGbk(e->text());
    if (auto* l = qobject_cast<QLabel*>(w))
        return QStringToGbk(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return QStringToGbk(b->text());
    return {};
}

// Writes to edits and labels; a button or an unknown id is silently left alone.
void CUMDialog::SetControlText(int id, const std::string& gbk)
{
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(GbkToQString(gbk));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(GbkToQString(gbk));
}

std::string CUMDialog::Trimmed(int id) const
{
    return qvtext::TrimStdString(ControlText(id));
}

void CUMDialog::SetStatus(const std::string& gbk)
{
    if (m_pStatusPane)
        m_pStatusPane->setText(GbkToQString(gbk));
}

std::string CUMDialog::StatusText() const
{
    return m_pStatusPane ? QStringToGbk(m_pStatusPane->text()) : std::string();
}

void CUMDialog::Echo(int, int, const std::string& text)
{
    SetStatus(text);
}

void CUMDialog::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (!m_pSocket)
        return;
    if (code == WM_UM_SOCKET) {
        // Reconnecting is driven by the ticks, so stopping the timer on a lost link also ends the
        // attempts to reconnect.
        if (m_pSocket->HandleEvent(wParam, lParam) == CUMSocket::kEventLinkLost)
            KillTimer(kTimer0);
    } else if (code == qvwire::WM_RP_FRAME) {
        // A frame's prompt runs a loop in which the host may take the dialog, and its
        // socket, away: the walk ends there.
        const QPointer<CUMDialog> self(this);
        while (auto* frame = static_cast<CUMFrame*>(m_pSocket->Assembler().TakeFrame())) {
            OnFrame(*frame);
            if (!self) {
                // The socket that would take the frame back went with the dialog, so the frame is
                // freed here and no member is touched.
                delete frame;
                return;
            }
            m_pSocket->ReleaseFrame(frame);
        }
    }
}

void CUMDialog::OnTimer(std::uint32_t timerId)
{
    if (timerId == kTimer0 && m_pSocket)
        OnTick();
}

// Needs InitDialog to have run. It answers false even when it has just begun to connect; a later
// tick finds the link ready. The current time goes along so that the socket can space out its
// attempts.
bool CUMDialog::LinkReady()
{
    if (m_pSocket->IsReady())
        return true;
    m_pSocket->Connect(m_strServer, m_nPort, qvsys::Time64());
    return false;
}

// Changes last when it answers true, so ask only when the request will really be sent. With an
// interval of 10 and last at 1000, second 1009 is too early and 1010 is due.
bool CUMDialog::RequestDue(std::int64_t& last, std::int64_t interval)
{
    return qvsys::DueEvery(last, qvsys::Time64(), interval);
}

void CUMDialog::OnFetchOnline()
{
    if (SendCommand(UM_CMD_FETCH_ONLINE, 0, nullptr, 0) <= 0)
        Prompt("网络中断!");
}

// True means the frame is used up, even if its value could not be read; the field then keeps its
// old text.
bool CUMDialog::OnFetchOnlineReply(const CUMFrame& frame)
{
    if (frame.Command() != UM_CMD_FETCH_ONLINE)
        return false;
    std::string value;
    if (ParseFetchOnlineReply(frame.Body(), frame.BodyLength(), value))
        SetControlText(kIdOnlineValue, value);
    return true;
}

int CUMDialog::SendCommand(std::uint16_t command, std::uint32_t subCommand, const void* body, int length)
{
    const std::uint32_t header[3] = {command, 0, subCommand};
    return m_pSocket->SendFrame(header, body, length);
}

// Wraps the members as JSON and seals them with the key from the settings. A body that cannot be
// built gives -1, so a caller's test for 0 or less covers that and a failed send alike.
int CUMDialog::SendAccountRequest(std::uint32_t subCommand,
                                  const std::vector<std::pair<std::string, std::string>>& members)
{
    const auto body = AccountRequestBody(AccountRequestJson(subCommand, members), AccountSettings().key);
    if (!body)
        return -1;
    return SendCommand(UM_CMD_ACCOUNT, subCommand, body->data(), static_cast<int>(body->size()));
}

// Blocks in an event loop in which timers and frames may still arrive and the dialog may be
// destroyed. A caller that uses members afterwards must hold a QPointer to the dialog and test it.
void CUMDialog::Prompt(const std::string& gbk)
{
    qvsys::QvMessageBox(gbk, "提示", qvsys::MB_OK, this);
}

} // namespace qvaccounts
