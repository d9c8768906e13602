#pragma once
// CPPGatewayPing: the watch on the gateway's LAN address through the virtual adapter, owned by
// the run window: the ping thread, led through the window's runs, and its outcomes, queued on
// that thread and shown on the UI thread as the window's ping line (numbered by the batches
// shown) or, for the thread's notes, in the log.
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/channels/remote/PPChunk.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qvporthub {

class CPPClientThreadPing;

// The run window as its gateway ping sees it (UI thread).
class IPPPingHost {
public:
    virtual void ShowPing(const std::string& text) = 0;
    virtual void LogPing(const std::string& text) = 0;
    // The gateway answered: the thread has started a paused Siemens service again by then.
    virtual void OnGatewayAnswered() = 0;

protected:
    ~IPPPingHost() = default;
};

class CPPGatewayPing : public IPPPingOwner {
public:
    // window: the target woken for the outcomes (WM_PP_PING_RESULT).
    CPPGatewayPing(IPPPingHost& host, qvsys::MsgTargetId window);
    ~CPPGatewayPing();
    CPPGatewayPing(const CPPGatewayPing&) = delete;
    CPPGatewayPing& operator=(const CPPGatewayPing&) = delete;

    // IPPPingOwner (ping thread): queues the outcome and wakes the window.
    void QueuePingResult(std::int32_t kind, const std::string& text) override;

    // UI thread from here on.
    // The thread, from the window's opening on; Stop ends and joins it.
    void Start();
    void Stop();
    // A run's start: echoes toward the gateway's address, the paused Siemens service started
    // again after the first answer when s7Restart, the line empty.
    void Begin(const std::string& gateway, bool s7Restart);
    // No echoes (the VPN services are stopped) and the line empty; Resume echoes again.
    void Pause();
    void Resume();
    // What the thread queued, onto the line and the log.
    void ShowResults();

    CPPClientThreadPing& Thread() const { return *m_pThread; }

private:
    IPPPingHost& m_host;
    const qvsys::MsgTargetId m_window;
    std::int32_t m_nShown = 0;
    std::mutex m_lock;
    std::deque<std::pair<std::int32_t, std::string>> m_results;  // under m_lock
    qvsys::CThreadOwner m_uiThread;
    // Last, so that it goes first: the thread queues into the members above.
    std::unique_ptr<CPPClientThreadPing> m_pThread;
};

} // namespace qvporthub
