#pragma once
// CLossyUdpShim: an in-process UDP relay that stands between a client and a server on
// loopback and spoils the path on purpose: it drops, duplicates and reorders datagrams
// from a seeded generator (the kernel's traffic shaper is not available to tests). The
// client sends to FrontPort(); the shim forwards to the server from a socket of its own and
// sends the server's datagrams back to the last client address it saw.
// Runs on a thread of its own; the settings may be changed from any thread.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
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

private:
    struct Held {
        bool toServer = false;
        std::vector<char> bytes;
    };

    void Loop();
    void Pass(bool toServer, const char* data, std::size_t n);
    void Emit(bool toServer, const char* data, std::size_t n);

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
};

} // namespace qvpeers
