/*
 * A bounded first-in, first-out queue in which one mutex guards pushing, popping and counting.
 */
#include "console/platform/ZTLibTaskMgr.h"

void CZTLibTaskMgr::Push(std::unique_ptr<TZTQueryTask> task)
{
    if (!task)
        return;
    std::deque<std::unique_ptr<TZTQueryTask>> dropped; // freed outside the lock
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tasks.push_back(std::move(task));
        // Eviction takes the front, so the task just added survives: an eleventh push drops the
        // first.
        while (m_tasks.size() > kMaxTasks) {
            dropped.push_back(std::move(m_tasks.front()));
            m_tasks.pop_front();
        }
    }
    // Posted after the task is queued, so a receiver reacting at once can already pop it.
    if (m_window != 0)
        qvsys::PostMsg(m_window, WM_ZTDB_DONE, 0, 0);
}

std::unique_ptr<TZTQueryTask> CZTLibTaskMgr::PopTask()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_tasks.empty())
        return nullptr;
    std::unique_ptr<TZTQueryTask> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return task;
}

std::size_t CZTLibTaskMgr::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tasks.size();
}
