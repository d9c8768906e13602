/*
 * Keeps log lines in a bounded queue under one lock and tells a window after each push. The
 * message carries no text, so the receiver must call Take until it returns nothing.
 */
#include "console/platform/ZZLogQueue.h"

#include "console/platform/ZZDefs.h"

void TZZLogQueue::SetNotifyWnd(qvsys::MsgTargetId wnd)
{
    std::lock_guard lock(m_lock);
    m_wnd = wnd;
}

qvsys::MsgTargetId TZZLogQueue::NotifyWnd() const
{
    std::lock_guard lock(m_lock);
    return m_wnd;
}

void TZZLogQueue::Push(const std::string& source, const std::string& text)
{
    TZZLog line;
    line.time = qvsys::GetLocalTime();
    line.source = source;
    line.text = text;
    qvsys::MsgTargetId wnd = 0;
    {
        std::lock_guard lock(m_lock);
        m_lines.push_back(std::move(line));
        while (m_lines.size() > kMaxLines)
            m_lines.pop_front();
        // Copied under the lock and used after it, so that posting never holds up other threads.
        wnd = m_wnd;
    }
    if (wnd != 0)
        qvsys::PostMsg(wnd, WM_ZZ_LOG, 0, 0);
}

std::optional<TZZLog> TZZLogQueue::Take()
{
    std::lock_guard lock(m_lock);
    if (m_lines.empty())
        return std::nullopt;
    TZZLog line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

std::size_t TZZLogQueue::Count() const
{
    std::lock_guard lock(m_lock);
    return m_lines.size();
}
