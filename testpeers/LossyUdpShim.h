#pragma once
// CLossyUdpShim: an in-process UDP relay that stands between a client and a server on
// loopback and spoils the path on purpose: it drops, duplicates and reorders datagrams
// from a seeded generator (the kernel's traffic shaper is not available to tests), and each
// direction may be a narrow line (CNarrowLine: a rate, a queue in front of it, stop and go)
// where a datagram that does not fit the queue is dropped at its tail. The client sends to
// FrontPort(); the shim forwards to the server from a socket of its own and sends the
// server's datagrams back to the last client address it saw.
// Runs on a thread of its own; the settings may be changed from any thread.
#include "testpeers/NarrowLine.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace qvpeers {

struct TUdpFaults {
    double drop = 0;       // chance a datagram is lost
    double duplicate = 0;  // chance it is sent twice
    double reorder = 0;    // chance it is held back and sent after the next one
};

class CLossyUdpShim {
public:
    CLossyUdpShim(int serverPort, TUdpFaults faults, std::uint32_t seed = 1);
    ~CLossyUdpShim();
    CLossyUdpShim(const CLossyUdpShim&) = delete;
    CLossyUdpShim& operator=(const CLossyUdpShim&) = delete;

    bool Start();
    void Stop();
    int FrontPort() const { return m_frontPort; }

    std::uint64_t Dropped() const { return m_dropped.load(); }

    // Makes one direction a narrow line (toServer: from the client to the server) with these
    // settings; the line's rate, queue and stop may then be changed through Line().
    void SetNarrow(bool toServer, qvpeers::TNarrowLineSettings settings);
    CNarrowLine& Line(bool toServer) { return toServer ? m_lineUp : m_lineDown; }
    // Datagrams the narrow lines dropped at their queue's tail.
    std::uint64_t TailDropped() const { return m_tailDropped.load(); }

private:
    struct Held {
        bool toServer = false;
        std::vector<char> bytes;
    };

    void Loop();
    // The datagrams waiting in front of a narrow line leave as its rate allows.
    void Drain(bool toServer);
    void Pass(bool toServer, const char* data, std::size_t n);
    // Past the faults: into the narrow line of that direction, or out at once.
    void Emit(bool toServer, const char* data, std::size_t n);
    void Send(bool toServer, const char* data, std::size_t n);

    int m_serverPort;
    int m_front = -1;  // faces the client
    int m_back = -1;   // faces the server
    int m_frontPort = 0;
    sockaddr_in m_client{};
    bool m_haveClient = false;
    std::mutex m_lock;
    TUdpFaults m_faults;
    std::mt19937 m_rng;
    std::vector<Held> m_held;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::atomic<std::uint64_t> m_forwarded{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_duplicated{0};
    std::atomic<std::uint64_t> m_reordered{0};
    CNarrowLine m_lineUp;
    CNarrowLine m_lineDown;
    std::atomic<bool> m_narrowUp{false};
    std::atomic<bool> m_narrowDown{false};
    std::deque<std::vector<char>> m_waitUp;    // shim thread only
    std::deque<std::vector<char>> m_waitDown;  // shim thread only
    std::atomic<std::uint64_t> m_tailDropped{0};
};

} // namespace qvpeers
