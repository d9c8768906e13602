/*
 * Carries output lines and wait texts from the rest of the console to the shell's widgets. UI code
 * writes to the pane directly, while other threads queue a stamped line and post a message that
 * makes the UI thread empty the queue. Two locks keep the queue and the wait indicator's pointer
 * apart, and the pane pointer has none, so it belongs to the UI thread.
 */
#include "console/shell/ShellServices.h"

#include "console/platform/RMClientWnd.h" // WM_OUTPUT_MSG
#include "console/shell/WaitIndicator.h"

namespace qvconsole {

CShellServices::~CShellServices()
{
    // Leave no dangling services behind for the link and the model.
    if (&Services() == this)
        InstallServices(nullptr);
}

void CShellServices::SetWaitThread(CWaitThread* wait)
{
    // PostWaitStatus holds the same lock during its Push. Once this returns, no call into the
    // previous indicator is still running, so its owner may destroy it.
    std::lock_guard lock(m_waitLock);
    m_pWait = wait;
}

void CShellServices::WriteOutputLine(int tab, const std::string& module, const std::string& line)
{
    if (m_pPane)
        m_pPane->WriteLine(module, line, nullptr, tab);
}

void CShellServices::WriteCommLog(const std::string& module, const std::string& line, bool show)
{
    if (!m_pPane)
        return;
    m_pPane->WriteLine(module, line, nullptr, 0);
    if (show)
        ShowPane(0);
}

void CShellServices::PostWaitStatus(const std::string& text)
{
    std::lock_guard lock(m_waitLock);
    if (m_pWait)
        m_pWait->Push(text);
}

void CShellServices::PostOutputLine(int tab, const std::string& module, const std::string& line,
                                    bool show)
{
    // Stamped on the calling thread, so a busy UI thread does not shift the time shown.
    TOutputMsg msg = TOutputMsg::Now();
    msg.m_nTab = tab;
    msg.m_strModule = module;
    msg.m_strText = line;
    msg.m_bShow = show;
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(msg));
    }
    // The message carries no data, it only wakes the UI thread. It is posted after the line is
    // queued, so its handler finds the line there.
    Post(WM_OUTPUT_MSG, 0, 0);
}

void CShellServices::OnMessage(std::uint32_t code, qvsys::WPARAM /*wParam*/,
                               qvsys::LPARAM /*lParam*/)
{
    if (code == WM_OUTPUT_MSG)
        TakeOutputQueue();
}

void CShellServices::TakeOutputQueue()
{
    // One message empties the whole queue in order, so later messages may find nothing left.
    // Without a pane the lines are taken out and dropped.
    for (;;) {
        TOutputMsg msg;
        {
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty())
                return;
            msg = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The pane is written outside the lock, so producers never wait on a widget.
        if (!m_pPane)
            continue;
        m_pPane->WriteLine(msg.m_strModule, msg.m_strText, &msg, msg.m_nTab);
        if (msg.m_bShow)
            ShowPane(msg.m_nTab);
    }
}

void CShellServices::ShowPane(int tab)
{
    if (!m_pPane)
        return;
    m_pPane->RevealPane();
    m_pPane->SetActiveTab(tab); // ignores tabs outside 0..2
}

std::size_t CShellServices::QueuedLines() const
{
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

} // namespace qvconsole
