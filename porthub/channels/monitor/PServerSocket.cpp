#include "porthub/channels/monitor/PServerSocket.h"

#include "common/sys/Clock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace qvporthub {

CPServerSocket::CPServerSocket(const std::string& host, int port)
    : m_strHost(host), m_nPort(port), m_pBuffer(std::make_unique<std::uint8_t[]>(kBufferSize))
{
}

CPServerSocket::~CPServerSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CPServerSocket::Open(std::function<void()> wake)
{
    m_thread.Check("CPServerSocket::Open");
    if (m_bOpen)
        return 0;
    in_addr looked{};
    const qvsys::CNameLookup::State lookup = m_lookup.Poll(looked);
    if (lookup == qvsys::CNameLookup::State::Running)
        return -1;
    if (lookup == qvsys::CNameLookup::State::Idle) {
        const std::int64_t now = qvsys::Time64();
        if (m_tmLastOpen != 0 && qvsys::SecondsSince(m_tmLastOpen, now) < kReopenAfter)
            return -1;
        m_tmLastOpen = now;
        // A host that does not resolve leaves the destination unusable: sends then fail.
        m_dest = sockaddr_in{};
        m_dest.sin_family = AF_INET;
        m_dest.sin_port = htons(static_cast<std::uint16_t>(m_nPort));
        m_bDestValid = false;
        const bool portValid = m_nPort > 0 && m_nPort <= 65535;
        if (portValid && qvsys::ParseDottedIpv4(m_strHost, m_dest.sin_addr)) {
            m_bDestValid = true;
        } else if (portValid && !m_strHost.empty()) {
            // The name is looked up off this thread, so that a stop never waits for it;
            // the socket is made once the answer is in.
            m_lookup.Start(m_strHost, std::move(wake));
            return -1;
        }
    } else {
        m_lookup.Cancel();
        m_dest.sin_addr = looked;
        m_bDestValid = lookup == qvsys::CNameLookup::State::Found;
    }

    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return -4;
    }
    m_bOpen = true;
    return 0;
}

void CPServerSocket::Close()
{
    m_thread.Check("CPServerSocket::Close");
    m_lookup.Cancel();
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(m_fd);
        m_fd = -1;
    }
    m_bOpen = false;
}

int CPServerSocket::Receive(THubDatagram& out)
{
    m_thread.Check("CPServerSocket::Receive");
    if (!m_bOpen)
        return -1;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_fd, m_pBuffer.get(), kBufferSize, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0)
        return -1;
    if (!m_bDestValid || from.sin_addr.s_addr != m_dest.sin_addr.s_addr || from.sin_port != m_dest.sin_port)
        return -9;
    return ParseHubDatagram(kTunHubMarkers, m_pBuffer.get(), static_cast<std::size_t>(n), out);
}

int CPServerSocket::Send(const std::uint8_t* header16, const void* body, int length)
{
    m_thread.Check("CPServerSocket::Send");
    if (!m_bOpen)
        return -1;
    if (!m_bDestValid)
        return -2;
    const std::vector<std::uint8_t> datagram = BuildHubDatagram(kTunHubMarkers, header16, body, length);
    const ssize_t n = ::sendto(m_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&m_dest), sizeof m_dest);
    return n == static_cast<ssize_t>(datagram.size()) ? 0 : -2;
}

} // namespace qvporthub
