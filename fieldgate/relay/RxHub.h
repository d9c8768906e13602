#pragma once
// RxHub: the device relay. Every gateway that connects to the bridge port gets a connection
// of its own to the device-access server, and the bytes pass between the two untouched.
// libuv loops on threads of their own do all the work (CRxLoop): the first one listens and
// deals the devices out to the loop with the fewest. Nothing on a loop blocks: connects are
// bounded by a timer, and a side that cannot take more data holds the other side's reads
// back instead of growing a queue.
#include "common/sys/AcceptShortage.h"
#include "fieldgate/relay/RxHubHost.h"
#include "fieldgate/relay/RxSlotTable.h"

#include <uv.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qvfieldgate {

class CRxLoop;
class CRxSocket;

class RxHub {
public:
    // The pipe of each direction asks for this size: while it is full, the side that feeds
    // it is no longer read. A user over the kernel's pipe quota gets smaller pipes.
    static constexpr std::size_t kHighWater = 256 * 1024;
    // Unsent bytes each relay socket takes before it reports itself full.
    static constexpr std::size_t kUnsentLimit = 64 * 1024;
    static constexpr std::int64_t kIdleSeconds = 600;
    static constexpr unsigned kConnectTimeoutMs = 10000;
    static constexpr unsigned kHousekeepingMs = 1000;
    static constexpr int kKeepAliveValue = 120;
    static constexpr int kMaxLoops = 16;

    // Results of the listening loop's body (RunResult).
    static constexpr int kRunStarting = 1;
    static constexpr int kRunListening = 2;
    // The port cannot be bound (another program holds it): tried again every kBindRetryMs.
    // Each distinct failure of a try (its step and reason) is logged once while it waits.
    static constexpr int kRunWaitingForPort = 3;
    static constexpr unsigned kBindRetryMs = 3000;
    // A listener out of descriptors or memory stops accepting for qvsys::kShortagePauseMs.

    explicit RxHub(IRxHubHost& host);
    ~RxHub();
    RxHub(const RxHub&) = delete;
    RxHub& operator=(const RxHub&) = delete;

    // Starts the loops, the first listening on 0.0.0.0:port (0: a free port). Returns 0.
    int Start(int port);
    // Closes every device (no notices), the listener and the loops, and joins the threads.
    void Stop();

    // kRunStarting, kRunListening, kRunWaitingForPort, 0 once the listening loop ended, or
    // the failure code.
    int RunResult() const { return m_runResult.load(); }
    // Connections the listener could not take for want of descriptors or memory, in all.
    std::uint64_t AcceptShortages() const { return m_acceptShortages.load(); }
    int ListenPort() const { return m_listenPort.load(); }
    int DeviceCount() const { return m_deviceCount.load(); }
    // The most bytes that ever waited for one side of one device.
    std::size_t PeakQueued() const { return m_peakQueued.load(); }
    // Housekeeping rounds run so far by the listening loop.
    std::uint32_t Ticks() const { return m_tick.load(); }
    // For tests: a shorter bound on platform connects.
    void SetConnectTimeoutMs(unsigned ms) { m_connectTimeoutMs = ms; }
    // For tests, before Start: a faster housekeeping round.
    void SetHousekeepingMs(unsigned ms) { m_housekeepingMs = ms; }
    // For tests, before Start: a faster retry of a port that cannot be bound.
    void SetBindRetryMs(unsigned ms) { m_bindRetryMs = ms; }
    // Before Start: how many loops (1 to kMaxLoops). By default two a core: a loop spends
    // its time in the kernel moving bytes, and a busy machine shares its cores out by
    // thread, so fewer loops than that leave a relay under load short of CPU.
    void SetLoopCount(int loops);

private:
    friend class CRxLoop;
    friend class CRxSocket;

    // On the listening loop's thread.
    int Listen(uv_loop_t* loop);
    int OpenListener();
    // Logs a failed step of opening the listener, once for each step and reason until it
    // listens; returns code.
    int ListenerFailed(int code, int error, const std::string& line);
    void OnListenTimer();
    void OnListenReadable();
    void PauseAccepting(int error);
    void CloseListener();
    void OnConnection(int fd);
    void EndOtherLoops();
    void Log(int level, const std::string& text);
    void PostNotify(const std::string& ip, int port, int kind);
    void NoteQueued(std::size_t bytes);
    int AllocSlot();
    void FreeSlot(int slot);

    IRxHubHost& m_host;
    // The listening socket is ours, not a libuv stream: libuv's accept loop has no way to
    // stop watching a listener that is out of descriptors.
    int m_listenFd = -1;
    uv_poll_t m_listenPoll{};
    bool m_listenPollInit = false;
    // Retries the bind while the port is taken; resumes accepting after a shortage.
    uv_timer_t m_listenTimer{};
    bool m_listenTimerInit = false;
    std::set<std::pair<int, int>> m_listenFailures;   // step code and errno, logged already
    qvsys::CAcceptShortage m_shortage;
    std::atomic<std::uint64_t> m_acceptShortages{0};
    std::vector<std::unique_ptr<CRxLoop>> m_loops;
    bool m_started = false;
    std::atomic<int> m_runResult{kRunStarting};
    std::atomic<int> m_listenPort{0};
    std::atomic<int> m_deviceCount{0};
    std::atomic<std::size_t> m_peakQueued{0};
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
    int m_loopCount = 1;
    unsigned m_connectTimeoutMs = kConnectTimeoutMs;
    unsigned m_housekeepingMs = kHousekeepingMs;
    unsigned m_bindRetryMs = kBindRetryMs;
    std::atomic<std::uint32_t> m_tick{0};
    std::mutex m_slotLock;
    RxSlotTable m_slots;
};

} // namespace qvfieldgate
