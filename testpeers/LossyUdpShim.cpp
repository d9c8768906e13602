#include "testpeers/LossyUdpShim.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvpeers {

namespace {

int BindLoopbackUdp(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int size = 1 << 21;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

CLossyUdpShim::CLossyUdpShim(int serverPort, TUdpFaults faults, std::uint32_t seed)
    : m_serverPort(serverPort), m_faults(faults), m_rng(seed)
{
}

CLossyUdpShim::~CLossyUdpShim()
{
    Stop();
}

bool CLossyUdpShim::Start()
{
    int backPort = 0;
    m_front = BindLoopbackUdp(m_frontPort);
    m_back = BindLoopbackUdp(backPort);
    if (m_front < 0 || m_back < 0)
        return false;
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CLossyUdpShim::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_front >= 0)
        ::close(m_front);
    if (m_back >= 0)
        ::close(m_back);
    m_front = m_back = -1;
}


void CLossyUdpShim::Loop()
{
    std::vector<char> buf(65536);
    while (!m_stop.load()) {
        pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
        ::poll(fds, 2, 1);
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_front, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                break;
            m_client = from;
            m_haveClient = true;
            Pass(true, buf.data(), static_cast<std::size_t>(n));
        }
        for (int i = 0; i < 256; ++i) {
            const ssize_t n = ::recv(m_back, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            if (m_haveClient)
                Pass(false, buf.data(), static_cast<std::size_t>(n));
        }
        Drain(true);
        Drain(false);
        // A datagram held back for reordering leaves after at most one quiet cycle.
        std::vector<Held> late;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            late.swap(m_held);
        }
        for (const Held& h : late)
            Emit(h.toServer, h.bytes.data(), h.bytes.size());
    }
}

void CLossyUdpShim::Pass(bool toServer, const char* data, std::size_t n)
{
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    bool drop = false;
    bool dup = false;
    bool hold = false;
    std::vector<Held> release;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        drop = chance(m_rng) < m_faults.drop;
        dup = chance(m_rng) < m_faults.duplicate;
        hold = chance(m_rng) < m_faults.reorder;
        if (!drop && hold) {
            m_held.push_back(Held{toServer, std::vector<char>(data, data + n)});
        } else if (!drop) {
            release.swap(m_held);  // held datagrams go after this one
        }
    }
    if (drop) {
        m_dropped.fetch_add(1);
        return;
    }
    if (hold) {
        m_reordered.fetch_add(1);
        return;
    }
    Emit(toServer, data, n);
    if (dup) {
        m_duplicated.fetch_add(1);
        Emit(toServer, data, n);
    }
    for (const Held& h : release)
        Emit(h.toServer, h.bytes.data(), h.bytes.size());
}

void CLossyUdpShim::SetNarrow(bool toServer, qvpeers::TNarrowLineSettings settings)
{
    CNarrowLine& line = Line(toServer);
    line.SetRate(settings.bytesPerSecond);
    line.SetQueueBytes(settings.queueBytes);
    (toServer ? m_narrowUp : m_narrowDown) = true;
}

void CLossyUdpShim::Drain(bool toServer)
{
    auto& waiting = toServer ? m_waitUp : m_waitDown;
    CNarrowLine& line = Line(toServer);
    while (!waiting.empty() && line.TakeWhole(waiting.front().size())) {
        const std::vector<char> bytes = std::move(waiting.front());
        waiting.pop_front();
        Send(toServer, bytes.data(), bytes.size());
    }
}

void CLossyUdpShim::Emit(bool toServer, const char* data, std::size_t n)
{
    if ((toServer ? m_narrowUp : m_narrowDown).load()) {
        if (!Line(toServer).Admit(n)) {
            m_tailDropped.fetch_add(1);
            return;
        }
        (toServer ? m_waitUp : m_waitDown).emplace_back(data, data + n);
        Drain(toServer);
        return;
    }
    Send(toServer, data, n);
}

void CLossyUdpShim::Send(bool toServer, const char* data, std::size_t n)
{
    m_forwarded.fetch_add(1);
    if (toServer) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(static_cast<std::uint16_t>(m_serverPort));
        ::sendto(m_back, data, n, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    } else {
        ::sendto(m_front, data, n, 0, reinterpret_cast<const sockaddr*>(&m_client), sizeof m_client);
    }
}

} // namespace qvpeers
