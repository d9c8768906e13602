#pragma once
// CZZModule: what an administration dialog holds to talk to the platform over the ZZ link.
// Start it with the server's host and port; then Call sends a request and waits for the
// reply with the same sequence number. All calls return 0 on success, ZZ_ERR_* otherwise.
#include "common/sys/MsgTarget.h"
#include "console/platform/ZZFnMsg.h"
#include "console/platform/ZZLogQueue.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CZZCommThread;
class TZZNoticeQueue;

class CZZModule {
public:
    CZZModule();
    virtual ~CZZModule();
    CZZModule(const CZZModule&) = delete;
    CZZModule& operator=(const CZZModule&) = delete;

    // Where WM_ZZ_LOG goes from now on (not WM_ZZ_NOTIFY).
    virtual int SetNotifyWnd(qvsys::MsgTargetId wnd);
    // which: 0 connected flag, 1 connection attempts, 2 frames sent, 3 frames received
    // (another value leaves out as it was). -1 while stopped.
    virtual int GetStats(int which, int& out);
    // flag 0 zeroes the three counters. -1 while stopped.
    virtual int ResetStats(int flag);
    // Starts the link's worker when none runs (else just 0); wnd hears WM_ZZ_LOG and
    // WM_ZZ_NOTIFY (lParam = Id()).
    virtual int Start(const std::string& host, unsigned port, qvsys::MsgTargetId wnd);
    // Stops the worker, waiting up to 30 s (and for a call in progress). Always 0.
    virtual int Stop();
    // Queues the message as a call frame without waiting; the caller keeps the message.
    virtual int Send(const TZZFnMsg& msg);
    // Gives msg the next sequence, sends it and waits up to seconds (at least 1) for the
    // reply, polling every 50 ms; 0 with the reply in msg, ZZ_ERR_TIMEOUT (-9) without one.
    // Blocks the calling thread.
    virtual int Call(TZZFnMsg& msg, int seconds);
    // Moves the queued messages without request to the end of list; the caller owns them.
    virtual int TakeMessages(std::list<std::unique_ptr<TZZFnMsg>>& list);

    // The value WM_ZZ_NOTIFY carries in lParam.
    std::uint64_t Id() const { return m_id; }
    // The oldest log line, taken under the log lock (the WM_ZZ_LOG handler loops on it).
    std::optional<TZZLog> TakeLog() { return m_log->Take(); }
    TZZLogQueue& LogQueue() { return *m_log; }

    // The worker's timer period (1000 ms); tests shorten it. Takes effect at the next Start.
    void SetTickInterval(std::uint32_t ms) { m_tickMs = ms; }
    // The last sequence used; the next call uses this + 1 (0 skipped).
    void SetLastSequence(std::uint32_t seq) { m_lastSeq = seq; }
    // Diagnostics: replies waiting in the table, and timer ticks the worker has run.
    std::size_t PendingReplies() const;
    std::uint64_t TimerTicks() const;

private:
    std::shared_ptr<CZZCommThread> Thread() const;
    int SendOn(CZZCommThread& thread, const TZZFnMsg& msg);

    const std::uint64_t m_id;
    std::shared_ptr<TZZLogQueue> m_log;
    std::shared_ptr<TZZNoticeQueue> m_notices;
    std::mutex m_startStop;                 // Start, Stop and a waiting Call
    mutable std::mutex m_threadLock;        // guards only the pointer below
    std::shared_ptr<CZZCommThread> m_thread;
    std::atomic<std::uint32_t> m_lastSeq{0};
    std::uint32_t m_tickMs = 1000;
};
