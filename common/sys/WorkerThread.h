#pragma once
// A worker thread with its own event loop and message queue: the stand-in for a thread
// object that is created suspended and then resumed. Construct it, then Start() it.
// The thread object is itself a message target living on the worker, so PostMsg to its
// TargetId() runs OnMessage there, and SetTimer from the worker (InitInstance) runs
// OnTimer there. Sockets created on the worker are watched by its loop.
//
// Order on the worker: InitInstance, then Run (the event loop) when InitInstance
// succeeded and no quit was asked, then ExitInstance; the thread's timers are then
// killed and the queue is dropped.
//
// A derived class calls Stop() in its own destructor: once it is gone the worker must
// not run its handlers any more. The destructor here stops as a last resort, waiting
// without a limit.
#include "common/sys/MsgTarget.h"

#include <atomic>
#include <cstdint>
#include <memory>

class QObject;
class QThread;

namespace qvsys {

class CWorkerThread : public CMsgTarget {
public:
    CWorkerThread();
    ~CWorkerThread() override;

    // Starts the worker; false when it was started before.
    bool Start();
    // Sets the quitting flag and ends the event loop once the messages already queued
    // have been handled, as a posted quit message does. Any thread may call it.
    void PostQuit(int exitCode = 0);
    // Waits up to timeoutMs for the worker to end: true when it ended (or never ran).
    bool Wait(std::uint32_t timeoutMs);
    // PostQuit, then Wait: true when the worker ended in time.
    bool Stop(std::uint32_t timeoutMs = 30000);

    bool IsQuitting() const { return m_quitting.load(); }
    bool IsRunning() const;
    // True when called on this worker.
    bool IsCurrentThread() const;
    // ExitInstance's result, valid once the worker ended.
    int ExitCode() const { return m_exitCode.load(); }
    QThread* QtThread() const;

    void OnMessage(std::uint32_t /*code*/, WPARAM /*wParam*/, LPARAM /*lParam*/) override {}

protected:
    // On the worker, before the loop; false skips the loop (ExitInstance still runs).
    virtual bool InitInstance() { return true; }
    // On the worker: runs the event loop until PostQuit and returns its exit code.
    // Override for a worker that loops on its own; it calls ProcessMessages() often and
    // ends when IsQuitting().
    virtual int Run();
    // On the worker, after the loop; the result becomes ExitCode().
    virtual int ExitInstance(int runResult) { return runResult; }

    // Handles the worker's pending messages, timers and socket events, then returns.
    void ProcessMessages();

private:
    class WorkerQThread;
    void ThreadMain();

    std::unique_ptr<WorkerQThread> m_thread;
    QObject* m_agent; // lives on the worker; carries the quit request in queue order
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_quitting{false};
    bool m_quitBeforeStart = false; // set by Start, read by the worker
    std::atomic<int> m_exitCode{0};
};

} // namespace qvsys
