#pragma once
// CDaemonClient: the bridge's side of the local watchdog on 127.0.0.1:5181. Any thread
// queues registrations, keep-alives, exit notices and log records; one worker thread alone
// owns the socket: it sends log records in batches of up to 8, sends queued messages and
// reads what the watchdog sends (only checked frames from 127.0.0.1) into the incoming
// queue, which the user-interface thread drains.
#include "common/sys/Clock.h"
#include "common/sys/DaemonSocket.h"
#include "fieldgate/bridge/BoundedQueue.h"
#include "fieldgate/bridge/DaemonFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvfieldgate {

struct TDaemonLogRecord {
    qvsys::SYSTEMTIME time;
    std::int32_t level = 0;
    std::string tag, source, text;
};

class CDaemonClient {
public:
    static constexpr std::uint16_t kWatchdogPort = 5181;
    static constexpr int kBatch = 8;
    static constexpr int kReadsPerPass = 32;
    static constexpr int kReceiveBuffer = 16 * 1024;
    // How long a frame waits for room in a full socket buffer before it is given up.
    static constexpr int kSendWaitMs = 100;
    // The pause after every frame: the watchdog's receive buffer, not ours, is what a burst
    // fills, and a datagram it has no room for is lost without a word.
    static constexpr int kFramePauseMs = 1;
    // Stop waits for the worker at most this many steps of a second.
    static constexpr int kStopSteps = 60;

    explicit CDaemonClient(std::string tag = "QVFieldGate", std::uint16_t watchdogPort = kWatchdogPort);
    ~CDaemonClient();
    CDaemonClient(const CDaemonClient&) = delete;
    CDaemonClient& operator=(const CDaemonClient&) = delete;

    // Opens the link (a failure leaves it closed: nothing is sent or read) and starts the
    // worker. 0.
    int Start();
    void SendRegister(std::uint32_t value, const std::string& exeFolder, const std::string& exeName);
    void SendKeepAlive(std::uint32_t value);
    void SendExit();
    // time null: now.
    void Log(const qvsys::SYSTEMTIME* time, int level, const std::string& source, const std::string& text);
    // Waits (at most 3 s) for queued messages to go, pauses 500 ms, ends the worker (a worker
    // still sending after kStopSteps seconds drops what it has left) and closes the link.
    void Stop();

    // Messages received since the last call (user-interface thread).
    std::vector<TDaemonMsg> TakeIncoming() { return m_incoming.TakeAll(); }
    bool IsOpen() const { return m_link && m_link->IsOpen(); }
    std::uint16_t LocalPort() const { return m_link ? m_link->LocalPort() : 0; }

private:
    void Queue(std::uint16_t type, std::uint32_t value, std::vector<std::uint8_t> payload);
    void Wake();
    void Worker();
    void SendLogs();
    void Receive();
    void SendQueued();
    void SendFrame(const std::vector<std::uint8_t>& frame);
    static void Pause();

    std::string m_tag;
    std::uint16_t m_port;
    std::unique_ptr<qvsys::DaemonSocket> m_link;
    BoundedQueue<TDaemonLogRecord> m_logs{10000};
    BoundedQueue<TDaemonMsg> m_outgoing{1000};
    BoundedQueue<TDaemonMsg> m_incoming{1000};
    std::atomic<int> m_sending{0};   // messages taken by the worker and not yet sent
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_abandon{false};   // set when Stop waited its limit: the rest goes unsent
    std::mutex m_endLock;
    std::condition_variable m_ended;
    bool m_running = false;               // under m_endLock
    std::thread m_thread;
};

} // namespace qvfieldgate
