/*
 * A bounded queue between pushing threads and the status window: a push stores its record under
 * the lock, then posts a notice that carries no data.
 */
#include "console/shell/WaitIndicatorMsgMgr.h"

namespace qvconsole {

CWaitMsgMgr::CWaitMsgMgr(const std::atomic<bool>* stopFlag) : m_pStop(stopFlag) {}

bool CWaitMsgMgr::Push(const std::string& text)
{
    if (m_pStop && m_pStop->load())
        return false;
    TWaitRecord record;
    record.m_time = qvsys::GetSystemTime();
    record.m_strText = text;
    {
        std::lock_guard lock(m_lock);
        m_records.push_back(std::move(record));
        // At 1000 records the next push makes 1001 and drops the front one.
        while (m_records.size() > kMaxRecords)
            m_records.pop_front();
    }
    // Posted after the lock is released; without a target the record simply stays queued.
    if (const qvsys::MsgTargetId window = m_notify.load())
        qvsys::PostMsg(window, WM_WAIT_APPEND, 0, 0);
    return true;
}

bool CWaitMsgMgr::PopOldest(TWaitRecord& record)
{
    std::lock_guard lock(m_lock);
    if (m_records.empty())
        return false;
    record = std::move(m_records.front());
    m_records.pop_front();
    return true;
}

std::size_t CWaitMsgMgr::Count() const
{
    std::lock_guard lock(m_lock);
    return m_records.size();
}

} // namespace qvconsole
