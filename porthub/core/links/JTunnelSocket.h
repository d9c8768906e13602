#pragma once
// CJTunnelSocket: the UDP tunnel's socket toward the programming server. Open resolves the
// peer, makes a bound non-blocking socket that asks the system for the errors of what it sends
// (IP_RECVERR) and probes the peer three times; only the peer's datagrams are read (others
// are counted and dropped), and refusals of datagrams sent to the peer are told from the rest
// of the error queue. The socket stays unconnected (sendto): the errors come with the address
// each refused datagram went to.
//
// Threads: the tunnel's worker opens, reads and shuts it down. The handle a send uses changes
// only in Adopt and Close, and it is read only in IsOpen and SendTo: all four run under the
// tunnel's KCP lock, so a direct send on the caller's thread sees the socket whole or not at all.
#include "common/sys/NameLookup.h"
#include "common/sys/ThreadOwner.h"

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvporthub {

class CJTunnelSocket {
public:
    enum class Read { Peer, Skipped, None };

    CJTunnelSocket() = default;
    ~CJTunnelSocket();
    CJTunnelSocket(const CJTunnelSocket&) = delete;
    CJTunnelSocket& operator=(const CJTunnelSocket&) = delete;

    // The calling thread becomes the worker that the worker-only methods expect.
    void BindWorker() { m_worker.Rebind(); }

    // Worker: resolves the peer and makes the socket aside, probed. 0; -1 when the peer or
    // the socket cannot be had, -3 when binding fails, -4 when it cannot be made non-blocking;
    // kLookingUp while the host's name is looked up on a thread of its own (call again).
    static constexpr int kLookingUp = 1;
    int Open(const std::string& host, int port);
    // Worker: an Open looked its host's name up and has not taken the answer yet.
    bool IsLookingUp() const { return m_lookup.IsStarted(); }
    // KCP lock held: the socket Open made becomes the one sends use.
    void Adopt();
    // KCP lock held: closes the socket.
    void Close();
    // Worker: ends both directions ahead of Close.
    void Shutdown();

    // KCP lock held, or the worker.
    bool IsOpen() const { return m_fd >= 0; }
    // Worker: the handle to wait on (-1 while closed).
    int Handle() const { return m_fd; }
    // KCP lock held: one datagram to the peer; -1 while closed.
    int SendTo(const char* buf, int len);
    // Worker: one datagram into buf. Peer: n bytes from the peer; Skipped: another sender's
    // datagram or a refusal's pending error; None: nothing more to read.
    Read ReadOne(char* buf, std::size_t size, std::size_t& n);
    // Worker: empties up to `limit` errors of the queue; true when one was a refusal of a
    // datagram sent to the peer.
    bool TakeRefusals(int limit);

    // The local UDP port once open (0 before and after).
    unsigned LocalPort() const { return m_nLocalPort.load(); }
    std::uint32_t ForeignDatagrams() const { return m_nForeign.load(); }

private:
    sockaddr_in m_peer{};
    int m_fd = -1;
    int m_pending = -1;  // made by Open, adopted under the KCP lock
    std::atomic<unsigned> m_nLocalPort{0};
    std::atomic<std::uint32_t> m_nForeign{0};
    qvsys::CNameLookup m_lookup;
    qvsys::CThreadOwner m_worker;
};

} // namespace qvporthub
