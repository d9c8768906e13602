#pragma once
// TLogItem, one log line handed between threads, and CQVLogMgr, the thread-safe queue
// through which worker threads hand log lines to the user-interface thread. The port-mapping
// program and the device bridge both use them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace qvsys {

struct TLogItem {
    std::int32_t m_nValue1 = 0;
    std::int32_t m_nValue2 = 0;   // the level where a producer gives one
    // Local time with milliseconds.
    std::int32_t m_nYear = 0;
    std::int32_t m_nMonth = 0;
    std::int32_t m_nDay = 0;
    std::int32_t m_nHour = 0;
    std::int32_t m_nMinute = 0;
    std::int32_t m_nSecond = 0;
    std::int32_t m_nMilliseconds = 0;
    std::string m_strSpare;
    std::string m_strSource;
    std::string m_strText;

    // Stamps the record with the current local time.
    void StampNow();
    // "%04d-%02d-%02d %02d:%02d:%02d %03d %s %s": time, source, text (the output pane's line).
    std::string FormatLine() const;

    // A record stamped now with the given source, text and level.
    static std::unique_ptr<TLogItem> Make(const std::string& source, const std::string& text,
                                          std::int32_t level = 0);
};

class CQVLogMgr {
public:
    static constexpr std::size_t kMaxItems = 10240;

    CQVLogMgr() = default;
    ~CQVLogMgr() = default;
    CQVLogMgr(const CQVLogMgr&) = delete;
    CQVLogMgr& operator=(const CQVLogMgr&) = delete;

    // Any thread. Takes the record; drops the oldest while more than kMaxItems are queued.
    // A null record is ignored.
    void Push(std::unique_ptr<TLogItem> item);
    // The oldest record, or null at once when the queue is empty.
    std::unique_ptr<TLogItem> Pop();
    std::size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<TLogItem>> m_items;
};

} // namespace qvsys
