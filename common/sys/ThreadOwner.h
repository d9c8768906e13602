#pragma once
// CThreadOwner: the thread an object belongs to, for the methods that may run on that thread
// alone ("link's thread only", "UI thread"). With QV_THREAD_CHECKS on (debug and sanitizer
// builds), a call from another thread aborts at once and names both threads, so a wrong-thread
// call fails the first test that makes it instead of racing unseen. Off, a check is one test of
// a flag. The flag is the libraries' (ThreadOwner.cpp): the test files compile alike in every
// build, and an inline check they hold decides as the libraries' own copy does.
#include <atomic>
#include <thread>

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
        if (s_checking && !IsOwnerThread())
            Fail(what);
    }

    static bool Checking() { return s_checking; }

private:
    [[noreturn]] void Fail(const char* what) const;

    static const bool s_checking;

    std::atomic<std::thread::id> m_owner;
};

} // namespace qvsys
