#pragma once
// RxHub: the device relay. Every gateway that connects to the bridge port gets a connection
// of its own to the device-access server, and the bytes pass between the two untouched.
// One libuv loop on a thread of its own does all the work; nothing on it blocks:
// connects are bounded by a timer, and a side that cannot take more data holds the other
// side's reads back instead of growing a queue.
#include "fieldgate/relay/RxHubHost.h"
#include "fieldgate/relay/RxSlotTable.h"

#include <uv.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace qvfieldgate {

class CRxSocket;

class RxHub {
public:
    // One read buffer for the whole loop: a read is passed on at once and only the part
    // the other side did not take is copied.
    static constexpr std::size_t kReadBufferSize = 256 * 1024;
    // Above this many bytes waiting for one side, the other side is no longer read.
    static constexpr std::size_t kHighWater = 1u << 20;
    static constexpr std::int64_t kIdleSeconds = 600;
    static constexpr unsigned kConnectTimeoutMs = 10000;
    static constexpr unsigned kHousekeepingMs = 1000;
    static constexpr int kKeepAliveValue = 120;

    // Results of the loop thread's body (RunResult).
    static constexpr int kRunStarting = 1;
    static constexpr int kRunListening = 2;

    explicit RxHub(IRxHubHost& host);
    ~RxHub();
    RxHub(const RxHub&) = delete;
    RxHub& operator=(const RxHub&) = delete;

    // Starts the loop thread listening on 0.0.0.0:port (0: a free port). Returns 0.
    int Start(int port);
    // Closes every device (no notices), the listener and the loop, and joins the thread.
    void Stop();

    // kRunStarting, kRunListening, 0 once the loop ended, or the failure code.
    int RunResult() const { return m_runResult.load(); }
    int ListenPort() const { return m_listenPort.load(); }
    int DeviceCount() const { return m_deviceCount.load(); }
    // The most bytes that ever waited for one side of one device.
    std::size_t PeakQueued() const { return m_peakQueued.load(); }
    // Housekeeping rounds run so far.
    std::uint32_t Ticks() const { return m_tick.load(); }
    // For tests: a shorter bound on platform connects.
    void SetConnectTimeoutMs(unsigned ms) { m_connectTimeoutMs = ms; }
    // For tests, before Start: a faster housekeeping round.
    void SetHousekeepingMs(unsigned ms) { m_housekeepingMs = ms; }

private:
    friend class CRxSocket;

    void Run();
    int Listen();
    void CloseAll(bool notify);
    void OnConnection(int status);
    void OnTimer();
    void OnStopSignal();
    // Loop thread: a device's handles are all closed.
    void OnDeviceClosed(CRxSocket* device, bool notify);
    void Log(int level, const std::string& text);
    void PostNotify(const std::string& ip, int port, int kind);
    void NoteQueued(std::size_t bytes);

    IRxHubHost& m_host;
    uv_loop_t m_loop{};
    uv_tcp_t m_listener{};
    uv_timer_t m_timer{};
    uv_async_t m_stopAsync{};
    std::mutex m_loopLock;   // guards m_loopReady against the loop's close
    bool m_loopReady = false;
    bool m_listenerInit = false;
    bool m_timerInit = false;
    bool m_stopDone = false;
    std::thread m_thread;
    std::atomic<int> m_runResult{kRunStarting};
    std::atomic<int> m_listenPort{0};
    std::atomic<int> m_deviceCount{0};
    std::atomic<std::size_t> m_peakQueued{0};
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
    int m_closedByStop = 0;
    unsigned m_connectTimeoutMs = kConnectTimeoutMs;
    unsigned m_housekeepingMs = kHousekeepingMs;
    std::atomic<std::uint32_t> m_tick{0};
    std::unique_ptr<char[]> m_readBuffer;
    RxSlotTable m_slots;
    std::unordered_map<int, CRxSocket*> m_devices;
};

} // namespace qvfieldgate
