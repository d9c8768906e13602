#pragma once
// A locked queue of history query tasks. The query thread's input queue has no window;
// a dialog's result queue names the message target that gets WM_ZTDB_DONE per push.
#include "common/sys/MsgTarget.h"
#include "console/platform/ZTQueryTask.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

inline constexpr std::uint32_t WM_ZTDB_DONE = 0x590;

class CZTLibTaskMgr {
public:
    // Oldest tasks beyond this many are dropped on push.
    static constexpr std::size_t kMaxTasks = 10;

    explicit CZTLibTaskMgr(qvsys::MsgTargetId window = 0) : m_window(window) {}
    virtual ~CZTLibTaskMgr() = default;
    CZTLibTaskMgr(const CZTLibTaskMgr&) = delete;
    CZTLibTaskMgr& operator=(const CZTLibTaskMgr&) = delete;

    void Push(std::unique_ptr<TZTQueryTask> task);
    // The oldest task, or null; the caller owns it.
    std::unique_ptr<TZTQueryTask> PopTask();
    std::size_t Count() const;

    qvsys::MsgTargetId Window() const { return m_window; }

private:
    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<TZTQueryTask>> m_tasks;
    qvsys::MsgTargetId m_window;
};
