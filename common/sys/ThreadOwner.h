#pragma once
// CThreadOwner: the thread an object belongs to, for the methods that may run on that thread
// alone ("link's thread only", "UI thread"). With QV_THREAD_CHECKS on (debug and sanitizer
// builds), a call from another thread aborts at once and names both threads, so a wrong-thread
// call fails the first test that makes it instead of racing unseen. Off, a check is nothing.
#include <atomic>
#include <thread>

#ifndef QV_THREAD_CHECKS
#define QV_THREAD_CHECKS 0
#endif

namespace qvsys {

class CThreadOwner {
public:
    // Owned by the thread that makes it, until Rebind.
    CThreadOwner() : m_owner(std::this_thread::get_id()) {}

    // Hands the object to the calling thread: a worker takes what was built for it before it ran.
    void Rebind() { m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    bool IsOwnerThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // what: the method, for the message.
    void Check(const char* what) const
    {
        if constexpr (QV_THREAD_CHECKS) {
            if (!IsOwnerThread())
                Fail(what);
        } else {
            (void)what;
        }
    }

    static constexpr bool kChecking = QV_THREAD_CHECKS != 0;

private:
    [[noreturn]] void Fail(const char* what) const;

    std::atomic<std::thread::id> m_owner;
};

} // namespace qvsys
