/*
 * Holds unrequested messages under one lock until TakeAll hands them over; each push posts the
 * module's id, not the message, to the window if one is set.
 */
#include "console/platform/ZZNoticeQueue.h"

#include "console/platform/ZZDefs.h"

void TZZNoticeQueue::SetNotifyWnd(qvsys::MsgTargetId wnd)
{
    std::lock_guard lock(m_lock);
    m_wnd = wnd;
}

void TZZNoticeQueue::Push(std::unique_ptr<TZZFnMsg> msg)
{
    qvsys::MsgTargetId wnd = 0;
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(msg));
        wnd = m_wnd;
    }
    if (wnd != 0)
        qvsys::PostMsg(wnd, WM_ZZ_NOTIFY, 0, static_cast<qvsys::LPARAM>(m_moduleId));
}

void TZZNoticeQueue::TakeAll(std::list<std::unique_ptr<TZZFnMsg>>& list)
{
    std::lock_guard lock(m_lock);
    // Relinks the nodes without copying and leaves m_queue empty.
    list.splice(list.end(), m_queue);
}

std::size_t TZZNoticeQueue::Count() const
{
    std::lock_guard lock(m_lock);
    return m_queue.size();
}
