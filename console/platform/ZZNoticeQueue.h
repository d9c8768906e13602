#pragma once
// Messages the server sends without a request (sequence 0), queued by the link's worker
// for the module's owner, who takes them with CZZModule::TakeMessages. Any thread.
#include "common/sys/MsgTarget.h"
#include "console/platform/ZZFnMsg.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

class TZZNoticeQueue {
public:
    // moduleId goes out as lParam of WM_ZZ_NOTIFY, so that the window can tell its
    // modules apart without a pointer that might dangle.
    explicit TZZNoticeQueue(std::uint64_t moduleId) : m_moduleId(moduleId) {}

    void SetNotifyWnd(qvsys::MsgTargetId wnd);
    // Appends the message and posts WM_ZZ_NOTIFY to the notify window.
    void Push(std::unique_ptr<TZZFnMsg> msg);
    // Moves every queued message, in arrival order, to the end of list.
    void TakeAll(std::list<std::unique_ptr<TZZFnMsg>>& list);
    std::size_t Count() const;

private:
    const std::uint64_t m_moduleId;
    mutable std::mutex m_lock;
    qvsys::MsgTargetId m_wnd = 0;
    std::list<std::unique_ptr<TZZFnMsg>> m_queue;
};
