#pragma once
// CLossyUdpShim: an in-process UDP relay that stands between a client and a server on
// loopback and spoils the path on purpose: it drops, duplicates and reorders datagrams
// from a seeded generator (the kernel's traffic shaper is not available to tests), and each
// direction may be a narrow line (CNarrowLine: a rate, a queue in front of it, stop and go)
// where a datagram that does not fit the queue is dropped at its tail, and that delays what
// it passes (a one-way delay and jitter, in order). Random loss comes first, as on the air
// before the line's queue. Clients send to FrontPort(); the shim forwards each client's
// datagrams to the server from a socket of that client's own, as a NAT would, so the server
// tells several clients on one path apart, and sends the server's answers back to that client.
// Each way it counts the datagrams that reach it and the distinct KCP data segments among them
// (client, conversation and sn of each PUSH, read from the segments' 24-byte headers: two
// tunnels of one program share a conversation), so that any KCP sender's datagrams per
// distinct segment can be told.
// Runs on a thread of its own; the settings may be changed from any thread.
#include "testpeers/NarrowLine.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>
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

    // Datagrams that reached the shim going that way (toServer: from the clients), before any
    // fault, and the distinct KCP data segments they carried.
    std::uint64_t Datagrams(bool toServer) const { return (toServer ? m_datagramsUp : m_datagramsDown).load(); }
    std::uint64_t DistinctSegments(bool toServer) const
    {
        return (toServer ? m_distinctUp : m_distinctDown).load();
    }

    // Makes one direction a narrow line (toServer: from the client to the server) with these
    // settings; the line's rate, queue, delay and stop may then be changed through Line().
    void SetNarrow(bool toServer, qvpeers::TNarrowLineSettings settings);
    CNarrowLine& Line(bool toServer) { return toServer ? m_lineUp : m_lineDown; }
    // Datagrams the narrow lines dropped at their queue's tail.
    std::uint64_t TailDropped() const { return m_tailDropped.load(); }

private:
    // A datagram on its way, and the client it comes from or goes to.
    struct TDatagram {
        std::size_t client = 0;
        std::vector<char> bytes;
    };
    struct Held {
        bool toServer = false;
        TDatagram datagram;
    };
    struct TClient {
        sockaddr_in addr{};
        int back = -1;  // faces the server
    };

    void Loop();
    // The index of the client at `from`, a new one (with its own socket) when it is new;
    // -1 when no socket could be had for it.
    int ClientAt(const sockaddr_in& from);
    void Count(bool toServer, std::size_t client, const char* data, std::size_t n);
    // The datagrams waiting in front of a narrow line leave as its rate allows, and travel.
    void Drain(bool toServer);
    void Pass(bool toServer, TDatagram datagram);
    // Past the faults: into the narrow line of that direction, or out at once.
    void Emit(bool toServer, TDatagram datagram);
    void Send(bool toServer, const TDatagram& datagram);

    int m_serverPort;
    int m_front = -1;  // faces the clients
    int m_frontPort = 0;
    std::vector<TClient> m_clients;  // shim thread only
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
    std::deque<TDatagram> m_waitUp;    // shim thread only
    std::deque<TDatagram> m_waitDown;  // shim thread only
    CNarrowFlight<TDatagram> m_flightUp;    // shim thread only
    CNarrowFlight<TDatagram> m_flightDown;  // shim thread only
    std::atomic<std::uint64_t> m_tailDropped{0};
    // Per client; shim thread only.
    std::vector<std::unordered_set<std::uint64_t>> m_segmentsUp;
    std::vector<std::unordered_set<std::uint64_t>> m_segmentsDown;
    std::atomic<std::uint64_t> m_datagramsUp{0};
    std::atomic<std::uint64_t> m_datagramsDown{0};
    std::atomic<std::uint64_t> m_distinctUp{0};
    std::atomic<std::uint64_t> m_distinctDown{0};
};

} // namespace qvpeers
