#pragma once
// DaemonQuitLink: in unattended mode a local watchdog ends the program with one UDP datagram
// on a loopback port. A worker reads in rounds every 200 ms; a datagram whose text equals
// the quit string (case ignored) posts WM_APP_QUIT to the main window. It never answers.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/sys/DaemonSocket.h"
#include "common/sys/MsgTarget.h"

namespace qvporthub {

inline constexpr std::uint32_t WM_APP_QUIT = 0x422;

class DaemonQuitLink {
public:
    static constexpr int kRoundMs = 200;
    static constexpr int kMaxReadsPerRound = 32;
    static constexpr int kBufferSize = 4096;

    DaemonQuitLink() = default;
    ~DaemonQuitLink();
    DaemonQuitLink(const DaemonQuitLink&) = delete;
    DaemonQuitLink& operator=(const DaemonQuitLink&) = delete;

    // Listens on 127.0.0.1:port and posts WM_APP_QUIT (0, 0) to target on the quit text.
    // A port of 0 or less does nothing; a port that cannot be bound leaves the link deaf.
    // Returns 0. Starting twice does nothing.
    int Start(std::int32_t port, const std::string& quitString, qvsys::MsgTargetId target);
    // Ends the worker and closes the socket. Returns 0.
    int Stop();

    bool IsRunning() const { return m_bRunning.load(); }
    // True while the socket is bound (for tests and the log).
    bool IsOpen() const { return m_socket && m_socket->IsOpen(); }

private:
    void Worker();
    // One read: true when a datagram was taken.
    bool ReadOne();

    std::unique_ptr<qvsys::DaemonSocket> m_socket;
    std::string m_strQuit;
    qvsys::MsgTargetId m_target = 0;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace qvporthub
