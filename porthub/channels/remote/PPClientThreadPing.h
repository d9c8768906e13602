#pragma once
// CPPClientThreadPing: while the remote-programming channel runs, echoes the gateway's LAN
// address through the virtual adapter and reports each outcome to the run window; after
// the first answer it starts the Siemens online service again when the start paused it.
// Attempts 6 s after activation, 30 s after an answer, 5 s after a failure. The thread
// sleeps on a condition between attempts (woken for stop, target and activation).
#include "common/sys/ThreadOwner.h"
#include "porthub/channels/remote/PPChunk.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace qvporthub {

class CPPClientThreadPing {
public:
    static constexpr std::int64_t kFirstInterval = 5;
    static constexpr std::int64_t kActivatedInterval = 6;
    static constexpr std::int64_t kFailedInterval = 5;
    static constexpr std::int64_t kAnsweredInterval = 30;

    explicit CPPClientThreadPing(IPPPingOwner* owner);
    virtual ~CPPClientThreadPing();
    CPPClientThreadPing(const CPPClientThreadPing&) = delete;
    CPPClientThreadPing& operator=(const CPPClientThreadPing&) = delete;

    // Start and Stop on the thread that made it (the UI thread).
    // Stop, then a fresh thread.
    void Start();
    // Ends the thread and joins it, however long an echo under way takes (up to its 1 s
    // timeout; a name lookup under way is not waited for).
    void Stop();
    void SetTarget(const std::string& target);
    void SetActive(bool active);
    void SetS7Restart(bool restart) { m_bS7Restart = restart; }
    // Makes the thread read the clock again now (after a fake clock moved). Returns the
    // number of this wake: once WakesSeen() reaches it, a pass that began after the wake
    // has ended.
    std::uint64_t Wake();
    std::uint64_t WakesSeen() const { return m_nWakesSeen.load(); }

    // The line after "Err: -1" when this system gives the program no ICMP socket at all.
    static constexpr const char* kIcmpNotAvailable =
        "ICMP不可用: 本机不允许本程序使用ICMP (以root运行, 或将用户组加入 net.ipv4.ping_group_range)";

    // One echo: 0 answered with status 0, -9 answered with another status, -5 no answer,
    // -1 no ICMP socket here, -2 the host does not resolve, -3 it resolves to the broadcast,
    // kStopped stop came while its name was looked up (no outcome, nothing to report).
    static constexpr int kStopped = -100;
    static int Ping(const std::string& target, std::string& text, std::stop_token stop = {});
    // The name of an echo status ("" when it has none).
    static const char* StatusName(std::uint32_t status);

    bool IsRunning() const { return m_bRunning.load(); }
    bool TargetChanged() const;
    std::int64_t Interval() const { return m_nInterval.load(); }

    // The echo itself, for tests that have no ICMP (0 answered, other values as Ping).
    using PingFn = int (*)(const std::string& target, std::string& text, std::stop_token stop);
    void SetPingFunction(PingFn fn) { m_pPing = fn; }

private:
    // The ping thread.
    void Loop(std::stop_token stop);
    void Tick(std::stop_token stop);

    std::atomic<bool> m_bS7Restart{false};
    IPPPingOwner* m_pOwner;
    std::string m_strRequested;          // under m_lock
    bool m_bChanged = false;             // under m_lock
    std::atomic<bool> m_bActive{false};
    std::string m_strCurrent;            // ping thread
    std::atomic<std::int64_t> m_tmLastAttempt{0};
    std::atomic<std::int64_t> m_nInterval{kFirstInterval};
    std::atomic<bool> m_bRunning{false};
    bool m_bStop = false;                // under m_lock
    bool m_bWoken = false;               // under m_lock
    std::uint64_t m_nWakes = 0;          // under m_lock
    std::atomic<std::uint64_t> m_nWakesSeen{0};
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    PingFn m_pPing = &Ping;
    qvsys::CThreadOwner m_uiThread;
    qvsys::CThreadOwner m_pingThread;    // taken over by Loop
    std::stop_source m_stop;             // asked by Stop; the running thread holds its token
    std::thread m_thread;
};

} // namespace qvporthub
