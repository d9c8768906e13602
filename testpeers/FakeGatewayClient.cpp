/*
 * Plays the gateway's end of a TCP connection on loopback with blocking calls. Connect opens the
 * one socket that the send and receive methods share and gives it time limits, so it has to
 * succeed before they are used. Close leaves the object ready for another Connect.
 */
#include "testpeers/FakeGatewayClient.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qvpeers {

CFakeGatewayClient::~CFakeGatewayClient() { Close(); }

bool CFakeGatewayClient::Connect(int port, int timeoutMs)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    timeoutMs = qvtest::PatientMs(timeoutMs);
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        Close();
        return false;
    }
    // The kernel chose the local port while connecting, so it is read back here.
    socklen_t len = sizeof(a);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_localPort = ntohs(a.sin_port);
    return true;
}

bool CFakeGatewayClient::SendAll(const void* data, std::size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t k = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) {
            if (k < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

std::string CFakeGatewayClient::ReceiveExact(std::size_t n)
{
    std::string out;
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = ::recv(m_fd, out.data() + got, n - got, 0);
        if (k <= 0) {
            if (k < 0 && errno == EINTR)
                continue;
            break;
        }
        got += static_cast<std::size_t>(k);
    }
    out.resize(got);
    return out;
}

// A reset counts as an end too, while a timeout returns false. The limit applies to each recv, so
// a peer that keeps sending prolongs the wait.
bool CFakeGatewayClient::WaitEnd(std::size_t* drained)
{
    char buf[65536];
    for (;;) {
        const ssize_t k = ::recv(m_fd, buf, sizeof(buf), 0);
        if (k == 0)
            return true;
        if (k < 0) {
            if (errno == EINTR)
                continue;
            return errno == ECONNRESET;
        }
        if (drained)
            *drained += static_cast<std::size_t>(k);
    }
}

void CFakeGatewayClient::ShutdownWrite()
{
    // Closes only the sending direction; replies can still be read.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

void CFakeGatewayClient::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace qvpeers
