#pragma once
// A wake-up that a thread blocked in poll() can wait on beside its sockets: an eventfd that
// other threads signal (stop, gate, drop, new data). Signals coalesce until cleared.
namespace qvsys {

class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // The descriptor to poll for POLLIN; -1 when it could not be made.
    int Fd() const { return m_fd; }
    // Any thread: makes Fd() readable.
    void Signal();
    // The waiting thread: reads the pending signals away.
    void Clear();

private:
    int m_fd = -1;
};

} // namespace qvsys
