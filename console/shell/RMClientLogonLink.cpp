/*
 * Connects one waiting logon dialog with the platform link window. A logon goes out through the
 * window, its log lines come back through the listener installed here, and the outcome arrives by
 * DeliverLogonResult. The waiter slot ties these together: it is filled by StartLogon and emptied
 * by a cancel or the result.
 */
#include "console/shell/RMClientLogonLink.h"

#include "console/model/VQAppState.h"
#include "console/platform/RMClientWnd.h"

namespace qvconsole {

CRMClientLogonLink::CRMClientLogonLink(CRMClientWnd& wnd, LogListener next)
    : m_wnd(wnd), m_next(std::move(next))
{
    // The lambda captures this, so the destructor has to replace the listener.
    m_wnd.SetLogListener([this](const std::string& line, const std::string& text) {
        if (m_next)
            m_next(line, text);
        if (m_pWaiter)
            m_pWaiter->OnLinkLogText(text);
    });
}

CRMClientLogonLink::~CRMClientLogonLink()
{
    m_wnd.SetLogListener(m_next);
}

std::uint64_t CRMClientLogonLink::StartLogon(const TLogonStart& logon, ILogonWaiter* waiter)
{
    // The pacing reads the follow mode from the application state.
    App().m_nRegistMode = logon.m_nRegistMode;
    ++m_nGeneration;
    m_pWaiter = nullptr; // lines of the new logon's start belong to the new waiter only
    m_wnd.Logon(logon.m_strEnt, logon.m_strUser, logon.m_strPassword, logon.m_strHost,
                logon.m_nPort);
    m_pWaiter = waiter;
    return m_nGeneration;
}

void CRMClientLogonLink::CancelWait(ILogonWaiter* waiter)
{
    // A dialog can only withdraw itself; a late cancel from an earlier one leaves the present
    // waiter in place.
    if (m_pWaiter == waiter)
        m_pWaiter = nullptr;
}

bool CRMClientLogonLink::IsWaiting(const ILogonWaiter* waiter) const
{
    return waiter != nullptr && m_pWaiter == waiter;
}

bool CRMClientLogonLink::IsConnected() const
{
    return m_wnd.IsConnected() != 0;
}

bool CRMClientLogonLink::DeliverLogonResult(std::int32_t code, const std::string& text)
{
    ILogonWaiter* waiter = m_pWaiter;
    if (!waiter)
        return false;
    // The slot is emptied before the call because the waiter may close or start another logon from
    // inside it, and a new registration must not be wiped afterwards.
    m_pWaiter = nullptr;
    waiter->OnLogonResult(code, text);
    return true;
}

} // namespace qvconsole
