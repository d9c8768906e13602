#pragma once
// CRMCommThread: the platform link's worker thread. It owns the socket, ticks every 50 ms
// (redial while down, idle close and flush while up) and keeps two frame lists: frames
// received on their way to the link window and frames queued by anyone on their way out.
// The window and the thread speak only through these lists and WM_RM_LINK.
#include "common/link/ConnectThrottle.h"
#include "common/sys/WorkerThread.h"
#include "console/platform/RMFrame.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace qvconsole {

class CRMCommSocket;

// Every notice between the link thread and the link window:
//   thread -> window  (0, 0) frames were added to the incoming list
//   thread -> window  (1, 1) link up, (1, 0) link down
//   window -> window  (0, 0) take incoming frames (3 s timer)
//   window -> thread  (0, 0) reset the link for new settings
//   any    -> thread  (1, 0) frames were added to the outgoing list
inline constexpr std::uint32_t WM_RM_LINK = 0x401;

using RMFrameList = std::list<std::unique_ptr<CRMFrame>>;

class CRMCommThread : public qvsys::CWorkerThread {
public:
    static constexpr int kDefaultPort = 6181;
    static constexpr std::uint32_t kTickTimer = 1;
    static constexpr std::uint32_t kTickMs = 50;
    // The thread asks the socket for a connection at most this often while down.
    static constexpr std::int64_t kAttemptSeconds = 10;

    using LogSink = std::function<void(const std::string&)>;

    CRMCommThread();
    ~CRMCommThread() override;

    // Before Start: the receiver of WM_RM_LINK and the sink of the thread's log lines
    // (called on the thread).
    void SetWindow(qvsys::MsgTargetId window) { m_window = window; }
    void SetLogSink(LogSink sink) { m_logSink = std::move(sink); }

    // A new server (any thread), used once the caller's WM_RM_LINK(0, 0) arrives: that reset
    // takes it, drops the current connection and brings the next attempt forward to the
    // next tick. Until then the thread dials the server it had.
    void SetServer(const std::string& host, int port);

    // Queues a frame for sending whether the link is up or not. 0.
    int QueueFrame(int length, const void* payload, std::uint16_t command, std::uint16_t subCode,
                   std::uint32_t value);
    int QueueFrameObject(std::unique_ptr<CRMFrame> frame);
    // On the thread: a received frame for the window.
    void PostIncoming(std::unique_ptr<CRMFrame> frame);
    // On the window's thread: moves every received frame, in order, to the end of list.
    void TakeIncoming(RMFrameList& list);

    bool IsConnected() const { return m_bConnected.load() != 0; }
    std::size_t OutgoingCount() const;
    // The socket's local IPv4 address of the current connection, dotted.
    std::string LocalIp() const;
    // Ticks run and real connection attempts made so far (for tests and diagnostics).
    std::uint64_t TickCount() const { return m_nTicks.load(); }
    int ConnectAttempts() const { return m_nAttempts.load(); }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    // Used by the socket, on the thread.
    void SetConnected(bool connected) { m_bConnected.store(connected ? 1 : 0); }
    void PostLinkState(bool up);
    void SetLocalIp(const std::string& ip);
    void CountAttempt() { ++m_nAttempts; }

protected:
    bool InitInstance() override;
    int ExitInstance(int runResult) override;

private:
    void OnTick();
    void FlushOutgoing();
    void Log(const std::string& line);

    mutable std::mutex m_settingsLock;
    bool m_bNewSettings = false;
    std::string m_strNewHost;
    int m_nNewPort = kDefaultPort;
    std::string m_strLocalIp;

    std::string m_strHost;
    int m_nPort = kDefaultPort;
    std::atomic<int> m_bConnected{0};
    // Paces the thread's own attempts; touched on the thread only. The reset for a new
    // server clears its last attempt.
    qvlink::CConnectThrottle m_attemptPacing{kAttemptSeconds};
    std::unique_ptr<CRMCommSocket> m_pSocket;

    std::mutex m_incomingLock;
    RMFrameList m_incoming;
    mutable std::mutex m_outgoingLock;
    RMFrameList m_outgoing;

    qvsys::MsgTargetId m_window = 0;
    LogSink m_logSink;
    std::atomic<std::uint64_t> m_nTicks{0};
    std::atomic<int> m_nAttempts{0};
};

} // namespace qvconsole
