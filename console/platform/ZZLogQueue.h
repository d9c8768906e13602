#pragma once
// The ZZ link's log lines: the worker queues them, the dialog showing them drains the
// queue when WM_ZZ_LOG arrives. Any thread.
#include "common/sys/Clock.h"
#include "common/sys/MsgTarget.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

struct TZZLog {
    std::int32_t nReserved1 = 0;
    std::int32_t nReserved2 = 0;
    qvsys::SYSTEMTIME time;
    std::string source; // empty on this link
    std::string text;   // GBK
};

class TZZLogQueue {
public:
    static constexpr std::size_t kMaxLines = 10240;

    // The window that hears WM_ZZ_LOG (0: none).
    void SetNotifyWnd(qvsys::MsgTargetId wnd);
    qvsys::MsgTargetId NotifyWnd() const;

    // Appends a line stamped with the local time, drops the oldest beyond kMaxLines, and
    // posts WM_ZZ_LOG to the window when there is one.
    void Push(const std::string& source, const std::string& text);
    // The oldest line, taken under the lock; none when the queue is empty.
    std::optional<TZZLog> Take();
    std::size_t Count() const;

private:
    mutable std::mutex m_lock;
    qvsys::MsgTargetId m_wnd = 0;
    std::deque<TZZLog> m_lines;
};
