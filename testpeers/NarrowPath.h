#pragma once
// CNarrowTcpPath: a narrow TCP path on loopback, as a gateway's 2G/3G line is between a
// program and its server. Clients connect to FrontPort(); each connection is relayed to
// 127.0.0.1:serverPort through two CNarrowLine directions that all the connections share (a
// rate, a queue in front of it, a delay with jitter, stop and go). The relay reads from a
// sender only while that direction's queue has room, and its own sockets keep small fixed
// buffers (kSocketBuffer), so what a sender's kernel holds drains at the path's rate and no
// faster. A stopped direction
// passes nothing; its queue stays and goes on when it is let go. The relay acknowledges what
// it reads at once, as a proxy that splits the connection does: the client's kernel sees
// loopback's round trip, its program's requests and answers see the path's. A relay of a
// stream cannot lose bytes of it, so loss is for the UDP shim alone. A connection whose end
// closes is closed on the other end once what it sent has passed.
// Two ways of passing nothing toward the server:
// - ToServer().SetStopped(true) is a far end that holds its window closed: once the queue is
//   full the relay reads no more, but its kernel still answers the client's window probes, so
//   the client keeps seeing acknowledgements while no byte moves;
// - SetDead(true) is a path that answers nothing: every segment that reaches the relay's
//   front sockets (and its listener) is dropped before TCP sees it, and the relay neither
//   reads from nor writes to them, so nothing the client sends is acknowledged. Let go, the
//   client's own retransmissions carry on.
// Runs on a thread of its own; ToServer()/ToClient() and SetDead may be set from any thread.
#include "testpeers/NarrowLine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace qvpeers {

class CNarrowTcpPath {
public:
    // SO_RCVBUF and SO_SNDBUF of the relay's sockets.
    static constexpr int kSocketBuffer = 16 * 1024;

    // toClient: the way back (by default wide: 64 MiB/s).
    explicit CNarrowTcpPath(int serverPort, TNarrowLineSettings toServer = {},
                            TNarrowLineSettings toClient = {64.0 * 1024 * 1024, 1u << 20});
    ~CNarrowTcpPath();
    CNarrowTcpPath(const CNarrowTcpPath&) = delete;
    CNarrowTcpPath& operator=(const CNarrowTcpPath&) = delete;

    // Listens on a free loopback port and starts the thread; false when it could not listen.
    bool Start();
    // Closes the listener and every connection (both ends), and ends the thread.
    void Stop();
    int FrontPort() const { return m_frontPort; }
    // The segment size the front advertises, as a real line's (1448, say) instead of
    // loopback's; set before Start(). 0 leaves the kernel's own.
    void SetFrontMss(int bytes) { m_frontMss = bytes; }

    // Returns once the relay's thread drops (or passes again) what reaches the front.
    void SetDead(bool dead);
    bool Dead() const { return m_dead.load(); }

    CNarrowLine& ToServer() { return m_toServer; }
    CNarrowLine& ToClient() { return m_toClient; }
    // Connections accepted so far, and those open now.
    std::size_t Accepted() const { return m_accepted.load(); }
    std::size_t Open() const { return m_open.load(); }

private:
    struct TImpl;
    void Loop();

    int m_serverPort;
    int m_frontPort = 0;
    int m_frontMss = 0;
    CNarrowLine m_toServer;
    CNarrowLine m_toClient;
    std::unique_ptr<TImpl> m_pImpl;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dead{false};
    std::atomic<bool> m_deadApplied{false};
    std::atomic<std::size_t> m_accepted{0};
    std::atomic<std::size_t> m_open{0};
    std::thread m_thread;
};

} // namespace qvpeers
