#include "porthub/core/links/JTunnelSocket.h"

#include "common/sys/IpErrorQueue.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <fcntl.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <thread>

namespace qvporthub {

namespace {

bool SamePeerAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

CJTunnelSocket::~CJTunnelSocket()
{
    if (m_pending >= 0)
        ::close(m_pending);
    if (m_fd >= 0)
        ::close(m_fd);
}

int CJTunnelSocket::Open(const std::string& host, int port)
{
    m_worker.Check("CJTunnelSocket::Open");
    if (port <= 0 || port > 65535 || host.empty())
        return -1;
    in_addr address{};
    switch (m_lookup.Poll(address)) {
    case qvsys::CNameLookup::State::Running:
        return kLookingUp;
    case qvsys::CNameLookup::State::Idle:
        if (qvsys::ParseDottedIpv4(host, address))
            break;
        // Off the worker, whose stop must not wait for the name service.
        m_lookup.Start(host);
        return kLookingUp;
    case qvsys::CNameLookup::State::Found:
        m_lookup.Cancel();
        break;
    case qvsys::CNameLookup::State::NotFound:
        m_lookup.Cancel();
        return -1;
    }
    m_peer = sockaddr_in{};
    m_peer.sin_family = AF_INET;
    m_peer.sin_port = htons(static_cast<std::uint16_t>(port));
    m_peer.sin_addr = address;
    // Made on a local handle: a direct send sees the socket only once it is whole.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // No SO_EXCLUSIVEADDRUSE step: without SO_REUSEADDR a bound UDP port is exclusive here.
    const int size = 1048576;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Refusals of what goes out are wanted on the error queue (see TakeRefusals). Where the
    // system will not, only the link's silence check notices a peer that is gone.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        ::close(fd);
        return -3;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return -4;
    }
    sockaddr_in local{};
    socklen_t localLen = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0)
        m_nLocalPort = ntohs(local.sin_port);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::sendto(fd, kTunnelProbe, sizeof kTunnelProbe, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_peer),
                 sizeof m_peer);
    }
    if (m_pending >= 0)
        ::close(m_pending);
    m_pending = fd;
    return 0;
}

void CJTunnelSocket::Adopt()
{
    if (m_pending < 0)
        return;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = m_pending;
    m_pending = -1;
}

void CJTunnelSocket::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nLocalPort = 0;
}

void CJTunnelSocket::Shutdown()
{
    m_worker.Check("CJTunnelSocket::Shutdown");
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

int CJTunnelSocket::SendTo(const char* buf, int len)
{
    if (m_fd < 0)
        return -1;
    return static_cast<int>(::sendto(m_fd, buf, static_cast<std::size_t>(len), MSG_NOSIGNAL,
                                     reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer));
}

CJTunnelSocket::Read CJTunnelSocket::ReadOne(char* buf, std::size_t size, std::size_t& n)
{
    m_worker.Check("CJTunnelSocket::ReadOne");
    n = 0;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = ::recvfrom(m_fd, buf, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0 && errno == ECONNREFUSED)
        return Read::Skipped;  // a refusal's pending error, read with the error queue
    if (got <= 0)
        return Read::None;
    if (!SamePeerAddress(from, m_peer)) {
        // Only the programming server may feed this conversation.
        m_nForeign.fetch_add(1);
        return Read::Skipped;
    }
    n = static_cast<std::size_t>(got);
    return Read::Peer;
}

bool CJTunnelSocket::TakeRefusals(int limit)
{
    m_worker.Check("CJTunnelSocket::TakeRefusals");
    bool refused = false;
    // Bounded like the datagrams: what is left is read in the next cycle (the worker's wait
    // ends at once while the queue holds errors).
    qvsys::TIpError err;
    for (int i = 0; i < limit && qvsys::TakeIpError(m_fd, err); ++i) {
        // The destination is where the refused datagram went: only the peer's refusals count.
        if (err.found && err.error == ECONNREFUSED && err.hasDestination && SamePeerAddress(err.destination, m_peer))
            refused = true;
    }
    return refused;
}

} // namespace qvporthub
