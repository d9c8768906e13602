#include "console/shell/ConsoleSeams.h"

#include "console/shell/RMClientLogonLink.h"

#include <QApplication>
#include <QCursor>

namespace qvconsole {

CConsoleSeams::CConsoleSeams() : m_replies(nullptr, this) {}

CConsoleSeams::~CConsoleSeams()
{
    while (m_nWaitCursor > 0)
        ShowWaitCursor(false);
}

int CConsoleSeams::DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg)
{
    return m_replies.Dispatch(msg);
}

bool CConsoleSeams::IsLogonDialogOpen() const
{
    return m_pLogonLink && m_pLogonLink->HasWaiter();
}

void CConsoleSeams::OnLogonResult(int error, const std::string& text)
{
    if (m_pLogonLink)
        m_pLogonLink->DeliverLogonResult(error, text);
}

void CConsoleSeams::ShowWaitCursor(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_nWaitCursor;
    } else if (m_nWaitCursor > 0) {
        QApplication::restoreOverrideCursor();
        --m_nWaitCursor;
    }
}

} // namespace qvconsole
