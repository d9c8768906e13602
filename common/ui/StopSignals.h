#pragma once
// SIGTERM, SIGINT and SIGHUP (its terminal closed, its session ended; not under nohup) end a
// program the way its own exit does: the signal only writes a byte
// to a pipe, and the message loop runs the program's orderly end, which releases what other
// processes can see (the mailbox, the window registry, locks). A second signal while that end
// runs ends the program at once.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace qvui {

class CStopSignalWatch {
public:
    // onStop runs in the thread that made this object, once per first signal.
    explicit CStopSignalWatch(std::function<void()> onStop);
    ~CStopSignalWatch();
    CStopSignalWatch(const CStopSignalWatch&) = delete;
    CStopSignalWatch& operator=(const CStopSignalWatch&) = delete;

private:
    void OnReadable();

    std::function<void()> m_onStop;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qvui
