#pragma once
// CZZCommThread: the ZZ link's worker. It owns the socket with its reader, connects on its
// 1 s timer (a new attempt every 5th tick while down), keeps an idle link alive, sends the
// queued call frames and decodes received calls into the reply table (sequence != 0) or
// the module's notice queue (sequence 0). All pacing reads the injectable clock.
#include "common/sys/WorkerThread.h"
#include "common/wire/RPFrame.h"
#include "console/platform/ZZReplyTable.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CZZSocket;
class TZZLogQueue;
class TZZNoticeQueue;

// One frame waiting to be sent.
struct TZZSendBuffer {
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    std::vector<std::uint8_t> payload;
};

class CZZCommThread : public qvsys::CWorkerThread {
public:
    static constexpr std::uint32_t kTimerId = 1;
    static constexpr std::uint32_t kDefaultTickMs = 1000;
    static constexpr int kConnectEveryTicks = 5;
    static constexpr std::int64_t kIdleSeconds = 30;      // keep-alive after this long silent
    static constexpr std::int64_t kKeepAliveSeconds = 10; // at most one keep-alive per 10 s

    CZZCommThread(std::shared_ptr<TZZLogQueue> log, std::shared_ptr<TZZNoticeQueue> notices,
                  std::string host, unsigned port, std::uint32_t tickMs = kDefaultTickMs);
    ~CZZCommThread() override;

    // Any thread.
    void QueueSend(TZZSendBuffer buffer);
    std::unique_ptr<TZZFnMsg> TakeReply(std::int32_t seq) { return m_replies.Take(seq); }
    bool IsConnected() const { return m_connected.load(); }
    // 0 connected flag, 1 connection attempts, 2 frames sent, 3 frames received.
    bool GetStat(int which, int& out) const;
    void ResetStats();
    std::size_t ReplyCount() const { return m_replies.Count(); }
    std::uint64_t TickCount() const { return m_ticks.load(); }

    // The worker side, called by the socket.
    void OnConnected();
    void OnDisconnected();
    // Whole frames wait in the socket's reader.
    void OnFramesReady();
    void Log(const std::string& text);

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

protected:
    bool InitInstance() override;
    int ExitInstance(int runResult) override;

private:
    void OnFramesQueued();
    void OnSendQueued();
    void DecodeCall(const qvwire::CRPFrame& frame);
    void SendKeepAlive();
    void ReleaseAll();

    std::shared_ptr<TZZLogQueue> m_log;
    std::shared_ptr<TZZNoticeQueue> m_notices;
    const std::string m_host;
    const unsigned m_port;
    const std::uint32_t m_tickMs;

    // Worker only.
    std::unique_ptr<CZZSocket> m_socket;
    int m_reconnectTicks = 0;
    std::int64_t m_lastRecv = 0;
    std::int64_t m_lastKeepAlive = 0;

    std::mutex m_sendLock;
    std::deque<TZZSendBuffer> m_sendList;
    TZZReplyTable m_replies;

    std::atomic<bool> m_connected{false};
    std::atomic<int> m_attempts{0};
    std::atomic<int> m_framesSent{0};
    std::atomic<int> m_framesReceived{0};
    std::atomic<std::uint64_t> m_ticks{0};
};
