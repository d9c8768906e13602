/*
 * Keeps one non-blocking UDP descriptor bound to a loopback port and exchanges datagrams with a
 * fixed peer port on the same host. Open makes and binds the descriptor, and ReceiveFrom and
 * SendTo answer -1 until it has succeeded. Close gives the descriptor up and resets the state, so
 * the same object can be opened again with the addresses set at construction.
 */
#include "common/sys/DaemonSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qvsys {

namespace {
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

// A size of zero or less becomes one byte, so Receive does not pass on a size that ReceiveFrom
// refuses.
DaemonSocket::DaemonSocket(std::uint16_t localPort, std::uint16_t peerPort, int bufferSize)
    : m_local(Loopback(localPort)), m_peer(Loopback(peerPort)),
      m_buffer(static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 1))
{
}

DaemonSocket::~DaemonSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int DaemonSocket::Open()
{
    if (m_bOpen)
        return 1;
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return 0;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&m_local), sizeof(m_local)) != 0) {
        ::close(m_fd);
        // Back to -1, or the destructor would close a number that may by then belong to another
        // descriptor.
        m_fd = -1;
        return 0;
    }
    m_bOpen = true;
    return 1;
}

int DaemonSocket::ReceiveFrom(void* buffer, int size, sockaddr_in* peer)
{
    if (!m_bOpen || size <= 0)
        return -1;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    // MSG_TRUNC gives the datagram's real size, so one longer than the buffer is seen.
    const ssize_t n = ::recvfrom(m_fd, buffer, static_cast<std::size_t>(size), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    // With a 512-byte buffer and a 600-byte datagram, n is 600 and the cut data is refused.
    if (n < 0 || n > size)
        return -1;
    if (peer)
        *peer = from;
    return static_cast<int>(n);
}

int DaemonSocket::SendTo(const void* data, int length)
{
    if (!m_bOpen || length < 0)
        return -1;
    const ssize_t n = ::sendto(m_fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&m_peer), sizeof(m_peer));
    return n < 0 ? -1 : static_cast<int>(n);
}

void DaemonSocket::Close()
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(m_fd);
        m_fd = -1;
    }
    m_bOpen = false;
}

std::uint16_t DaemonSocket::LocalPort() const
{
    if (m_fd < 0)
        return 0;
    // Asks the kernel, because m_local still holds 0 when the port was left for it to choose.
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

} // namespace qvsys
