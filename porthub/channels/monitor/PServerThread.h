#pragma once
// CPServerThread: the status probe of one programming server. Its worker sends a status
// query every 10 s to the server's hub port, turns every reply into an online record and
// more than 30 s of silence into an offline record, and hands each record to its sink (the
// server monitor). The worker sleeps in poll() on its socket and a wake-up, never in a
// busy loop; it reads the injectable clock, so Wake() after moving a fake clock re-runs it.
#include "common/sys/ThreadOwner.h"
#include "common/sys/WakeEvent.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/monitor/PServerStatus.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace qvporthub {

class CPServerSocket;
class CPServerWnd;

// Receives the records of the probe threads, on their threads; takes ownership.
class IPServerStatusSink {
public:
    virtual void PostStatus(std::unique_ptr<TPServerStatus> status) = 0;

protected:
    ~IPServerStatusSink() = default;
};

class CPServerThread {
public:
    static constexpr std::int64_t kQueryEvery = 10;     // seconds
    static constexpr std::int64_t kOfflineAfter = 30;   // seconds of silence, exceeded
    static constexpr int kDefaultPort = 5193;

    // A port below 1 becomes 5193.
    CPServerThread(IPServerStatusSink* owner, const std::string& name, const std::string& host, int port);
    virtual ~CPServerThread();
    CPServerThread(const CPServerThread&) = delete;
    CPServerThread& operator=(const CPServerThread&) = delete;

    void Start();
    // Asks the worker to end without waiting: closing its socket takes 100 ms, so many
    // probes asked first and joined after end together.
    void RequestStop();
    // Asks the worker to end and joins it, however long that takes.
    void Stop();
    // Makes the worker read the clock again now (after a fake clock moved).
    void Wake() { m_wake.Signal(); }

    const std::string& Name() const { return m_strName; }
    const std::string& Host() const { return m_strHost; }
    int Port() const { return m_nPort; }
    bool IsRunning() const { return m_bRunning.load(); }

    // Owner's fields (UI thread): the list row (set before Start), the row's colour state
    // and the details window.
    std::int32_t m_nRow = -1;
    std::int32_t m_nRowState = 0;
    CPServerWnd* m_pDetailsWnd = nullptr;

private:
    // The worker thread's (checked; Loop takes the object and its socket over).
    void Loop();
    // One pass; returns the milliseconds the worker may sleep before the next.
    int PollPass();
    void ReceiveStep();
    void RequestStep(std::int64_t now);
    std::unique_ptr<TPServerStatus> NewRecord(std::int32_t online) const;

    IPServerStatusSink* m_pOwner;
    std::string m_strName;
    std::string m_strHost;
    int m_nPort;
    std::unique_ptr<CPServerSocket> m_pSocket;
    std::uint16_t m_nSeq = 0;
    std::int64_t m_tmLastRequest = 0;
    std::int64_t m_tmLastReply = 0;
    std::unique_ptr<qvwire::CBinArchive> m_pQuery;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};
    qvsys::CWakeEvent m_wake;
    std::thread m_thread;
    qvsys::CThreadOwner m_worker;
};

} // namespace qvporthub
