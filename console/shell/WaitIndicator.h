#pragma once
// CWaitThread: the wait indicator. A worker thread with its own message loop owns the
// queue of status lines and takes show/hide requests as thread messages; the status window
// it drives (CWaitWnd) lives on the GUI thread, as every Qt window must, and is reached
// only by posted messages, so producers on any thread never touch it.
//
// Construct it on the GUI thread (it creates the hidden window), then Start(). RequestStop
// (the application's exit) stops queuing and show requests and ends the loop; the
// destructor waits up to 30 s for the worker and then frees the window and the queue.
#include "common/sys/WorkerThread.h"
#include "console/shell/WaitIndicatorMsgMgr.h"
#include "console/shell/WaitIndicatorWnd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qvconsole {

class CWaitThread : public qvsys::CWorkerThread {
public:
    static constexpr std::uint32_t kTickTimer = 1;
    static constexpr std::uint32_t kTickMs = 100;
    static constexpr std::uint32_t kStopWaitMs = 30000;

    CWaitThread();
    ~CWaitThread() override;

    CWaitMsgMgr& MsgMgr() { return m_msgMgr; }
    CWaitWnd& Window() { return *m_pWnd; }
    qvsys::MsgTargetId WindowId() const { return m_wndId; }

    // Any thread: queues a status line for the window (dropped once stopping).
    bool Push(const std::string& text) { return m_msgMgr.Push(text); }
    // Any thread: the WM_WAIT_SHOW thread message (0 shows, other values hide).
    bool PostShow(bool show) { return Post(WM_WAIT_SHOW, show ? 0 : 1, 0); }

    // Sets the stop flag and ends the loop; the destructor waits for it.
    void RequestStop();

    // On the worker: WM_WAIT_SHOW goes on to the window unless stopping.
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

protected:
    bool InitInstance() override;
    void OnTimer(std::uint32_t /*timerId*/) override {} // keeps the loop ticking, nothing more

private:
    std::atomic<bool> m_bStop{false};
    CWaitMsgMgr m_msgMgr{&m_bStop};
    std::unique_ptr<CWaitWnd> m_pWnd;
    qvsys::MsgTargetId m_wndId = 0;
};

} // namespace qvconsole
