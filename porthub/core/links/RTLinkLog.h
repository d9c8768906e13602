#pragma once
// CRTLinkLog: the log of one RT link. Lines for the run window wait in the log list until it
// takes them (it is told each time one is added); the link's own list keeps the last lines
// with their times for its "?" view. Lines from the tunnel's worker come through a locked
// queue and join both on the link's thread. A line repeated among the last few is kept
// once with a count. Link's thread, but Queue from any thread.
#include "common/sys/LogMgr.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/LogRepeats.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvporthub {

class CRTLinkLog {
public:
    static constexpr std::size_t kMaxListLines = 128;
    // Log lines waiting for the owner (and for the link's thread) at most; the oldest go.
    static constexpr std::size_t kMaxLogItems = 256;

    using Notice = std::function<void()>;
    // notifyOwner: a line waits for the run window; wake: queued lines wait for the link's thread.
    CRTLinkLog(Notice notifyOwner, Notice wake);

    void Post(const std::string& source, const std::string& text);
    void Show(const std::string& source, const std::string& text);
    // A line for both: the owner's under source, the "?" view's under listSource.
    void PostAndShow(const std::string& source, const std::string& listSource, const std::string& text);
    void Queue(const std::string& source, const std::string& text);
    // The queued lines into the log list and the link's list (on the wake-up).
    void DrainQueue();
    std::vector<std::unique_ptr<qvsys::TLogItem>> TakeItems();
    const std::deque<std::string>& Lines() const { return m_listLines; }

private:
    qvsys::CThreadOwner m_thread;  // the link's thread
    Notice m_notifyOwner;
    Notice m_wake;
    std::deque<std::unique_ptr<qvsys::TLogItem>> m_logList;  // link's thread
    std::mutex m_logLock;                                      // guards the log queue
    std::deque<std::unique_ptr<qvsys::TLogItem>> m_logQueue;
    std::deque<std::string> m_listLines;
    CLogRepeats m_logRepeats;   // of the owner's lines
    CLogRepeats m_listRepeats;  // of Lines()
};

} // namespace qvporthub
