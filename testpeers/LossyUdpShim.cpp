#include "testpeers/LossyUdpShim.h"

#include "common/kcp/KcpSegment.h"
#include "testpeers/LoopbackTcp.h"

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
    sockaddr_in a = LoopbackAddress(0);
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
    m_front = BindLoopbackUdp(m_frontPort);
    if (m_front < 0)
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
    m_front = -1;
    for (const TClient& c : m_clients)
        ::close(c.back);
    m_clients.clear();
}

int CLossyUdpShim::ClientAt(const sockaddr_in& from)
{
    for (std::size_t i = 0; i < m_clients.size(); ++i)
        if (m_clients[i].addr.sin_addr.s_addr == from.sin_addr.s_addr && m_clients[i].addr.sin_port == from.sin_port)
            return static_cast<int>(i);
    int port = 0;
    const int back = BindLoopbackUdp(port);
    if (back < 0)
        return -1;
    m_clients.push_back({from, back});
    return static_cast<int>(m_clients.size() - 1);
}

// Walks the KCP segments packed in a datagram; a header that runs past its end ends the walk.
void CLossyUdpShim::Count(bool toServer, std::size_t client, const char* data, std::size_t n)
{
    (toServer ? m_datagramsUp : m_datagramsDown).fetch_add(1);
    auto& perClient = toServer ? m_segmentsUp : m_segmentsDown;
    if (perClient.size() <= client)
        perClient.resize(client + 1);
    auto& seen = perClient[client];
    std::size_t at = 0;
    while (n - at >= qvwire::KCP_OVERHEAD) {
        qvwire::TKcpSegment seg;
        const std::uint32_t len = qvwire::DecodeKcpHeader(reinterpret_cast<const std::uint8_t*>(data + at), seg);
        if (len > n - at - qvwire::KCP_OVERHEAD)
            break;
        if (seg.cmd == qvwire::KCP_CMD_PUSH && seen.insert(std::uint64_t(seg.conv) << 32 | seg.sn).second)
            (toServer ? m_distinctUp : m_distinctDown).fetch_add(1);
        at += qvwire::KCP_OVERHEAD + len;
    }
}

void CLossyUdpShim::Loop()
{
    std::vector<char> buf(65536);
    std::vector<pollfd> fds;
    while (!m_stop.load()) {
        fds.assign(1, pollfd{m_front, POLLIN, 0});
        for (const TClient& c : m_clients)
            fds.push_back({c.back, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 1);
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_front, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                break;
            const int client = ClientAt(from);
            if (client < 0)
                continue;
            Count(true, static_cast<std::size_t>(client), buf.data(), static_cast<std::size_t>(n));
            Pass(true, {static_cast<std::size_t>(client), std::vector<char>(buf.data(), buf.data() + n)});
        }
        for (std::size_t c = 0; c < m_clients.size(); ++c) {
            for (int i = 0; i < 256; ++i) {
                const ssize_t n = ::recv(m_clients[c].back, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                Count(false, c, buf.data(), static_cast<std::size_t>(n));
                Pass(false, {c, std::vector<char>(buf.data(), buf.data() + n)});
            }
        }
        Drain(true);
        Drain(false);
        m_flightUp.Land([this](TDatagram d) { Send(true, d); });
        m_flightDown.Land([this](TDatagram d) { Send(false, d); });
        // A datagram held back for reordering leaves after at most one quiet cycle.
        std::vector<Held> late;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            late.swap(m_held);
        }
        for (Held& h : late)
            Emit(h.toServer, std::move(h.datagram));
    }
    m_flightUp.Clear();
    m_flightDown.Clear();
    m_waitUp.clear();
    m_waitDown.clear();
}

void CLossyUdpShim::Pass(bool toServer, TDatagram datagram)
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
            m_held.push_back(Held{toServer, std::move(datagram)});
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
    if (dup) {
        m_duplicated.fetch_add(1);
        Emit(toServer, datagram);
    }
    Emit(toServer, std::move(datagram));
    for (Held& h : release)
        Emit(h.toServer, std::move(h.datagram));
}

void CLossyUdpShim::SetNarrow(bool toServer, qvpeers::TNarrowLineSettings settings)
{
    CNarrowLine& line = Line(toServer);
    line.SetRate(settings.bytesPerSecond);
    line.SetQueueBytes(settings.queueBytes);
    line.SetDelay(settings.delay, settings.jitter);
    (toServer ? m_narrowUp : m_narrowDown) = true;
}

void CLossyUdpShim::Drain(bool toServer)
{
    auto& waiting = toServer ? m_waitUp : m_waitDown;
    CNarrowLine& line = Line(toServer);
    while (!waiting.empty() && line.TakeWhole(waiting.front().bytes.size())) {
        (toServer ? m_flightUp : m_flightDown).Push(line.Due(), std::move(waiting.front()));
        waiting.pop_front();
    }
}

void CLossyUdpShim::Emit(bool toServer, TDatagram datagram)
{
    if ((toServer ? m_narrowUp : m_narrowDown).load()) {
        if (!Line(toServer).Admit(datagram.bytes.size())) {
            m_tailDropped.fetch_add(1);
            return;
        }
        (toServer ? m_waitUp : m_waitDown).push_back(std::move(datagram));
        Drain(toServer);
        return;
    }
    Send(toServer, datagram);
}

void CLossyUdpShim::Send(bool toServer, const TDatagram& datagram)
{
    m_forwarded.fetch_add(1);
    const TClient& client = m_clients[datagram.client];
    if (toServer) {
        const sockaddr_in server = LoopbackAddress(m_serverPort);
        ::sendto(client.back, datagram.bytes.data(), datagram.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&server), sizeof server);
    } else {
        ::sendto(m_front, datagram.bytes.data(), datagram.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&client.addr), sizeof client.addr);
    }
}

} // namespace qvpeers
