/*
 * Forwards show and hide requests from the worker's loop to the window, and points the queue's
 * notices at that window until destruction.
 */
#include "console/shell/WaitIndicator.h"

namespace qvconsole {

CWaitThread::CWaitThread() : m_pWnd(std::make_unique<CWaitWnd>(m_msgMgr))
{
    m_pWnd->hide();
    m_wndId = m_pWnd->TargetId();
    m_msgMgr.SetNotifyTarget(m_wndId);
}

CWaitThread::~CWaitThread()
{
    RequestStop();
    Stop(kStopWaitMs);
    // Members are freed after this body, the window before the queue, so the queue must forget the
    // window's id first.
    m_msgMgr.SetNotifyTarget(0);
}

void CWaitThread::RequestStop()
{
    m_bStop.store(true);
    PostQuit();
}

bool CWaitThread::InitInstance()
{
    SetTimer(kTickTimer, kTickMs);
    return true;
}

void CWaitThread::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM /*lParam*/)
{
    if (code != WM_WAIT_SHOW || m_bStop.load())
        return;
    qvsys::PostMsg(m_wndId, WM_WAIT_SHOW, wParam == 0 ? 0 : 1, 0);
}

} // namespace qvconsole
