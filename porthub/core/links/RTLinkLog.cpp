/*
 * Keeps two logs that count repeats separately: items the owner takes away with TakeItems, and
 * formatted text lines that stay here. Post fills the first and Show the second, both on the
 * link's thread. Other threads go through Queue, which only stores the line under the lock and
 * wakes the link's thread; DrainQueue then passes each line to both logs.
 */
#include "porthub/core/links/RTLinkLog.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"

#include <utility>

namespace qvporthub {

CRTLinkLog::CRTLinkLog(Notice notifyOwner, Notice wake)
    : m_notifyOwner(std::move(notifyOwner)), m_wake(std::move(wake))
{
}

void CRTLinkLog::Post(const std::string& source, const std::string& text)
{
    m_thread.Check("CRTLinkLog::Post");
    const std::string shown = m_logRepeats.Count(source, text);
    // A differing length means Count added a repeat count. If the owner already took the earlier
    // line, the search finds nothing and the counted text is added as a new item.
    if (shown.size() != text.size()) {
        // A repeat the owner has not taken yet: the waiting line takes the new count.
        const std::size_t from = m_logList.size() > CLogRepeats::kRecent ? m_logList.size() - CLogRepeats::kRecent : 0;
        for (std::size_t i = m_logList.size(); i-- > from;) {
            qvsys::TLogItem& item = *m_logList[i];
            if (item.m_strSource == source && CLogRepeats::Base(item.m_strText) == text) {
                item.m_strText = shown;
                item.StampNow();
                // No notice here: one went out when this waiting item was added.
                return;
            }
        }
    }
    if (m_logList.size() >= kMaxLogItems)
        m_logList.pop_front();
    m_logList.push_back(qvsys::TLogItem::Make(source, shown));
    if (m_notifyOwner)
        m_notifyOwner();
}

void CRTLinkLog::Show(const std::string& source, const std::string& text)
{
    m_thread.Check("CRTLinkLog::Show");
    const std::string shown = m_listRepeats.Count(source, text);
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    std::string line = qvtext::FormatStdString("%s-> %02d:%02d:%02d %03d %s", source.c_str(), t.wHour, t.wMinute,
                                               t.wSecond, t.wMilliseconds, shown.c_str());
    if (shown.size() != text.size()) {
        // The same line among the last few: it moves to the end with its new count.
        const std::size_t from = m_listLines.size() > CLogRepeats::kRecent ? m_listLines.size() - CLogRepeats::kRecent : 0;
        for (std::size_t i = m_listLines.size(); i-- > from;) {
            if (CLogRepeats::Shows(m_listLines[i], source, text)) {
                m_listLines.erase(m_listLines.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    // The list is emptied whole, not trimmed: a line that finds 129 there starts it afresh.
    if (m_listLines.size() > kMaxListLines)
        m_listLines.clear();
    m_listLines.push_back(std::move(line));
}

void CRTLinkLog::PostAndShow(const std::string& source, const std::string& listSource, const std::string& text)
{
    Post(source, text);
    Show(listSource, text);
}

void CRTLinkLog::Queue(const std::string& source, const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(m_logLock);
        if (m_logQueue.size() >= kMaxLogItems)
            m_logQueue.pop_front();
        m_logQueue.push_back(qvsys::TLogItem::Make(source, text));
    }
    // Called after the lock is released, so whoever it wakes can enter DrainQueue without waiting
    // for this thread.
    if (m_wake)
        m_wake();
}

std::vector<std::unique_ptr<qvsys::TLogItem>> CRTLinkLog::TakeItems()
{
    m_thread.Check("CRTLinkLog::TakeItems");
    std::vector<std::unique_ptr<qvsys::TLogItem>> items;
    items.reserve(m_logList.size());
    for (auto& item : m_logList)
        items.push_back(std::move(item));
    // The moves left null pointers behind, which Post would dereference in its search for a
    // repeat.
    m_logList.clear();
    return items;
}

void CRTLinkLog::DrainQueue()
{
    m_thread.Check("CRTLinkLog::DrainQueue");
    std::deque<std::unique_ptr<qvsys::TLogItem>> items;
    {
        std::lock_guard<std::mutex> guard(m_logLock);
        // Swapping keeps the lock short: other threads can queue while the lines are handled and
        // the owner is notified. Show stamps them with the time of draining, not of queueing.
        items.swap(m_logQueue);
    }
    for (const auto& item : items)
        PostAndShow(item->m_strSource, "链路", item->m_strText);
}

} // namespace qvporthub
