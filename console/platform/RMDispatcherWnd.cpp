#include "console/platform/RMDispatcherWnd.h"

namespace qvconsole {

CRMDispatcherWnd::CRMDispatcherWnd() : m_dispatcher(*this) {}

CRMDispatcherWnd::~CRMDispatcherWnd()
{
    // The link thread hands over frames until it stops; stop it while this part still exists.
    Shutdown();
}

void CRMDispatcherWnd::SetSeams(IRMDispatcherSeams* seams)
{
    m_pSeams = seams;
    m_dispatcher.SetSeams(seams);
}

void CRMDispatcherWnd::DispatchFrame(CRMFrame& frame)
{
    m_dispatcher.DispatchFrame(frame);
}

int CRMDispatcherWnd::DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg)
{
    return m_pSeams ? m_pSeams->DispatchKMsg(msg) : 0;
}

void CRMDispatcherWnd::LinkLog(const std::string& text)
{
    WriteLinkLog(0, text);
}

void CRMDispatcherWnd::QueueReply(std::uint16_t command, std::uint16_t subCode,
                                  std::uint32_t value, const void* payload, int length)
{
    if (CommThread())
        CommThread()->QueueFrame(length, payload, command, subCode, value);
}

TRMLogonIdentity CRMDispatcherWnd::LogonIdentity() const
{
    return {m_strServerHost, m_strApplication, m_strAccount};
}

void CRMDispatcherWnd::OnLogonSucceeded()
{
    m_tmLastBoxList = 0;
    m_bLoggedOn = 1;
    m_bRevealWhenDown = 1;
}

void CRMDispatcherWnd::StopLogonTimer()
{
    KillTimer(kPaceTimer);
}

void CRMDispatcherWnd::SetVersionsDiffer(int on)
{
    m_bVersionsDiffer = on;
}

void CRMDispatcherWnd::ArmRegisterAll(bool clearStamp)
{
    m_bRegisterPending = 1;
    if (clearStamp)
        m_tmLastRegister = 0;
}

void CRMDispatcherWnd::OnRegisteredAll()
{
    m_bRegisterPending = 0;
    m_tmLastRegister = 0;
    m_tmLastBoxStatus = 0;
}

void CRMDispatcherWnd::ReadKMsgFrame(const CRMFrame& frame)
{
    OnKMsgFrame(frame);
}

} // namespace qvconsole
