#pragma once
// CWaitMsgMgr: the wait indicator's queue of status lines. Any number of threads push; the
// status window takes the lines on its own thread after a WM_WAIT_APPEND. The lock guards
// the list alone and is never held while a window is updated.
#include "common/sys/Clock.h"
#include "common/sys/MsgTarget.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace qvconsole {

// To the status window, or to the wait thread as a thread message: wParam 0 shows the
// window topmost, any other value hides it.
inline constexpr std::uint32_t WM_WAIT_SHOW = 0x464;
// To the status window: new status records are queued.
inline constexpr std::uint32_t WM_WAIT_APPEND = 0x7E8;

struct TWaitRecord {
    std::int32_t m_nReserved1 = 0;
    std::int32_t m_nReserved2 = 0;
    qvsys::SYSTEMTIME m_time; // UTC
    std::string m_strModule;  // always empty
    std::string m_strText;
};

class CWaitMsgMgr {
public:
    static constexpr std::size_t kMaxRecords = 1000;

    // stopFlag (the wait thread's, may be null) turns Push into a no-op once set.
    explicit CWaitMsgMgr(const std::atomic<bool>* stopFlag = nullptr);
    CWaitMsgMgr(const CWaitMsgMgr&) = delete;
    CWaitMsgMgr& operator=(const CWaitMsgMgr&) = delete;

    // Any thread: queues the text stamped with the present UTC time, dropping the oldest
    // records beyond kMaxRecords, then tells the window. False when stopped.
    bool Push(const std::string& text);
    // Takes the oldest record; false when the queue is empty.
    bool PopOldest(TWaitRecord& record);
    std::size_t Count() const;

    void SetNotifyTarget(qvsys::MsgTargetId window) { m_notify.store(window); }

private:
    mutable std::mutex m_lock;
    std::deque<TWaitRecord> m_records; // oldest first
    std::atomic<qvsys::MsgTargetId> m_notify{0};
    const std::atomic<bool>* m_pStop;
};

} // namespace qvconsole
