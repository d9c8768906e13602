/*
 * Builds time-stamped log records and passes them between threads through a bounded first-in,
 * first-out queue. Ownership travels with the unique_ptr: Push takes it from the producer and Pop
 * gives it to the consumer, while one mutex guards the deque.
 */
#include "common/sys/LogMgr.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"

namespace qvsys {

void TLogItem::StampNow()
{
    const SYSTEMTIME t = GetLocalTime();
    m_nYear = t.wYear;
    m_nMonth = t.wMonth;
    m_nDay = t.wDay;
    m_nHour = t.wHour;
    m_nMinute = t.wMinute;
    m_nSecond = t.wSecond;
    m_nMilliseconds = t.wMilliseconds;
}

std::string TLogItem::FormatLine() const
{
    return qvtext::FormatStdStringAny("%04d-%02d-%02d %02d:%02d:%02d %03d %s %s", m_nYear, m_nMonth,
                                      m_nDay, m_nHour, m_nMinute, m_nSecond, m_nMilliseconds,
                                      m_strSource.c_str(), m_strText.c_str());
}

std::unique_ptr<TLogItem> TLogItem::Make(const std::string& source, const std::string& text,
                                         std::int32_t level)
{
    auto item = std::make_unique<TLogItem>();
    item->StampNow();
    // The level travels in m_nValue2; FormatLine does not print it.
    item->m_nValue2 = level;
    item->m_strSource = source;
    item->m_strText = text;
    return item;
}

void CQVLogMgr::Push(std::unique_ptr<TLogItem> item)
{
    if (!item)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.push_back(std::move(item));
    // Trimmed after the append, so the newest record stays: with 10240 queued, a push makes 10241
    // and the front one is dropped.
    while (m_items.size() > kMaxItems)
        m_items.pop_front();
}

std::unique_ptr<TLogItem> CQVLogMgr::Pop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_items.empty())
        return nullptr;
    // Moved out first, since pop_front destroys the slot.
    std::unique_ptr<TLogItem> item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

std::size_t CQVLogMgr::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items.size();
}

} // namespace qvsys
