#include "testpeers/FakeProgServer.h"

#include "common/kcp/Kcp.h"
#include "common/wire/BinArchive.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"
#include "testpeers/LoopbackTcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qvpeers {

namespace {

constexpr std::uint32_t kConv = 0x51900001u;
constexpr std::uint16_t kKeepAlive = 11;
constexpr std::uint16_t kGwHeartbeat = 22;
constexpr std::uint16_t kGwHandshake = 33;
constexpr std::uint16_t kHandshake = 55;
constexpr std::uint16_t kHeartbeat = 100;
constexpr std::uint16_t kLogin = 101;
constexpr std::uint16_t kPort = 102;

// KCP's clock, 32 bits that wrap: for KCP only; deadlines are kept on SteadyMs.
std::uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t SteadyMs()
{
    using namespace std::chrono;
    return static_cast<std::int64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::vector<std::uint8_t> StateBody(std::int32_t state)
{
    std::vector<std::uint8_t> body(4);
    const auto v = static_cast<std::uint32_t>(state);
    for (int i = 0; i < 4; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return body;
}

std::vector<std::uint8_t> Frame(std::uint16_t command, const std::vector<std::uint8_t>& body)
{
    qvwire::RPFrameHeader header;
    header.command = command;
    return qvwire::BuildRPFrame(qvwire::RP_MARKERS_RT, header, body.data(),
                                static_cast<std::ptrdiff_t>(body.size()));
}

} // namespace

// Bytes of replies a client may leave unread before the server stops reading it.
constexpr std::size_t kReplyBacklog = 1u << 20;
constexpr std::size_t kTunnelSegment = 1350;

struct CFakeProgServer::TcpClient {
    int fd = -1;
    std::unique_ptr<qvwire::CRPFrameAssembler> assembler;
    // Replies the client has not taken yet: the server goes on reading while the client is
    // busy sending to it (a client that waits on its sends would otherwise wait for ever),
    // up to a backlog a gateway's buffers would hold; past it, it reads no more than it
    // can answer, as a gateway does.
    std::vector<std::uint8_t> out;
    std::size_t outOffset = 0;
    bool Backlogged() const { return out.size() - outOffset > kReplyBacklog; }
};

struct CFakeProgServer::UdpClient {
    sockaddr_in addr{};
    std::unique_ptr<qvwire::CKcp> kcp;
    std::unique_ptr<qvwire::CRPFrameAssembler> assembler;
    std::vector<char> buffer;
};

CFakeProgServer::CFakeProgServer() = default;

CFakeProgServer::~CFakeProgServer()
{
    Stop();
}

bool CFakeProgServer::Start(bool newUdpPort)
{
    // After a Stop it comes back on the same ports, as a restarted server does.
    m_listen = BindLoopback(SOCK_STREAM, m_tcpPort, m_tcpPort != 0);
    if (newUdpPort && m_udpPort != 0) {
        // Any free port but the last: the last is held (by this or by whoever has it now)
        // while another is taken.
        const int last = BindLoopback(SOCK_DGRAM, m_udpPort, true);
        m_udpPort = 0;
        m_udp = BindLoopback(SOCK_DGRAM, m_udpPort);
        if (last >= 0)
            ::close(last);
    } else {
        m_udp = BindLoopback(SOCK_DGRAM, m_udpPort, m_udpPort != 0);
    }
    if (m_listen < 0 || m_udp < 0)
        return false;
    // A window of 1024 segments arrives in bursts of over a megabyte: the default buffer
    // would drop their tails, which a server facing such a window does not.
    const int room = 4 << 20;
    const int rcvRoom = m_udpRcvBuf.load() > 0 ? m_udpRcvBuf.load() : room;
    ::setsockopt(m_udp, SOL_SOCKET, SO_RCVBUF, &rcvRoom, sizeof rcvRoom);
    ::setsockopt(m_udp, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CFakeProgServer::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& c : m_tcpClients)
        ::close(c->fd);
    m_tcpClients.clear();
    m_udpClients.clear();
    m_latestUdp = nullptr;
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_udp >= 0)
        ::close(m_udp);
    m_listen = m_udp = -1;
}

void CFakeProgServer::CloseUdp()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The loop's poll may still hold the old handle for one turn: it then finds nothing to read.
    if (m_udp >= 0)
        ::close(m_udp);
    m_udp = -1;
    m_udpClients.clear();
    m_latestUdp = nullptr;
}

void CFakeProgServer::PauseTcpReading(int ms)
{
    m_pauseUntilMs = ms < 0 ? -1 : ms == 0 ? 0 : SteadyMs() + ms;
}

void CFakeProgServer::PauseUdp(int ms)
{
    // Under the loop's lock: once this returns, nothing more is read until the pause ends.
    std::lock_guard<std::mutex> guard(m_lock);
    m_udpPauseUntilMs = ms <= 0 ? 0 : SteadyMs() + ms;
}

bool CFakeProgServer::UdpPaused() const
{
    return SteadyMs() < m_udpPauseUntilMs.load();
}

bool CFakeProgServer::TcpReadingPaused() const
{
    const std::int64_t until = m_pauseUntilMs.load();
    return until < 0 || (until > 0 && SteadyMs() < until);
}

void CFakeProgServer::Loop()
{
    std::vector<pollfd> fds;
    while (!m_stop.load()) {
        fds.clear();
        const short readEvent = TcpReadingPaused() ? 0 : POLLIN;
        bool udpPaused = UdpPaused();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            fds.push_back({m_listen, POLLIN, 0});
            fds.push_back({m_udp, static_cast<short>(udpPaused ? 0 : POLLIN), 0});
            for (auto& c : m_tcpClients)
                fds.push_back({c->fd,
                               static_cast<short>((c->Backlogged() ? 0 : readEvent) | (c->out.empty() ? 0 : POLLOUT)),
                               0});
        }
        ::poll(fds.data(), fds.size(), 1);
        std::lock_guard<std::mutex> guard(m_lock);
        udpPaused = UdpPaused();  // a pause asked for during the poll holds from its call on
        if (fds[0].revents & POLLIN)
            AcceptTcp();
        if (fds[1].revents != 0 && !udpPaused)
            ReadUdp();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            auto it = std::find_if(m_tcpClients.begin(), m_tcpClients.end(),
                                   [&](const auto& c) { return c->fd == fds[i].fd; });
            if (it == m_tcpClients.end())
                continue;
            if (fds[i].revents & POLLOUT)
                FlushTcp(**it);
            if ((*it)->fd >= 0 && (fds[i].revents & ~POLLOUT) && readEvent != 0 && !(*it)->Backlogged())
                ReadTcp(**it);
        }
        m_tcpClients.erase(std::remove_if(m_tcpClients.begin(), m_tcpClients.end(),
                                          [](const auto& c) { return c->fd < 0; }),
                           m_tcpClients.end());
        if (udpPaused)
            continue;
        const std::uint32_t now = NowMs();
        for (auto& [key, client] : m_udpClients) {
            (void)key;
            client->kcp->Update(now);
            DrainKcp(*client);  // what waited for the backlog to go
        }
    }
}

void CFakeProgServer::AcceptTcp()
{
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (m_closeOnAccept.load()) {
        ::close(fd);
        ++m_tcpAccepted;
        return;
    }
    if (const int size = m_rcvBuf.load(); size > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Nagle's algorithm stays on, as on a server that never turns it off: the program must
    // not leave a reply waiting on its own delayed acknowledgements.
    auto client = std::make_unique<TcpClient>();
    client->fd = fd;
    client->assembler = std::make_unique<qvwire::CRPFrameAssembler>(
        nullptr, qvwire::PortHubReader(qvwire::RP_MARKERS_RT));
    m_tcpClients.push_back(std::move(client));
    ++m_tcpAccepted;
}

void CFakeProgServer::ReadTcp(TcpClient& client)
{
    // A bounded burst: a pause asked meanwhile takes effect at the next turn of the loop.
    ReadFrames(client.fd, *client.assembler,
               [&](const qvwire::CRPFrame& frame) { OnFrame(false, client.fd, nullptr, frame); }, 4);
}

void CFakeProgServer::ReadUdp()
{
    std::vector<char>& buf = m_datagram;
    buf.resize(65536);
    for (int i = 0; i < 256; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_udp, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            return;
        if (m_dropUdp.load()) {
            ++m_dropped;
            continue;
        }
        const auto size = static_cast<std::size_t>(n);
        m_largestIn = std::max(m_largestIn, size);
        if (m_firstDatagrams.size() < 64)
            m_firstDatagrams.emplace_back(buf.data(), buf.data() + n);
        if (size == 4 && std::memcmp(buf.data(), "\xAA\xBB\xCC\xDD", 4) == 0) {
            ++m_probes;
            continue;
        }
        const std::uint64_t key = std::uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port;
        auto& slot = m_udpClients[key];
        if (!slot) {
            slot = std::make_unique<UdpClient>();
            slot->addr = from;
            slot->kcp = std::make_unique<qvwire::CKcp>(kConv, nullptr);
            slot->kcp->SetWndSize(1024, 1024);
            slot->kcp->SetMtu(1350);
            slot->kcp->SetNoDelay(1, 10, 2, 1);
            slot->kcp->SetMinRto(20);
            UdpClient* client = slot.get();
            slot->kcp->SetOutput([this, client](const char* data, int len, qvwire::CKcp&, void*) {
                m_largestOut = std::max(m_largestOut, static_cast<std::size_t>(len));
                return static_cast<int>(::sendto(m_udp, data, static_cast<std::size_t>(len), 0,
                                                 reinterpret_cast<const sockaddr*>(&client->addr),
                                                 sizeof client->addr));
            });
            slot->assembler = std::make_unique<qvwire::CRPFrameAssembler>(
                nullptr, qvwire::PortHubReader(qvwire::RP_MARKERS_RT));
        }
        m_latestUdp = slot.get();
        slot->kcp->Input(buf.data(), static_cast<long>(n));
        DrainKcp(*slot);
    }
}

void CFakeProgServer::DrainKcp(UdpClient& client)
{
    for (;;) {
        // Unanswered replies past the backlog: the frames wait in the conversation, whose
        // window then closes, while acknowledgements still come in.
        if (static_cast<std::size_t>(client.kcp->WaitSnd()) * kTunnelSegment > kReplyBacklog)
            return;
        const int size = client.kcp->PeekSize();
        if (size <= 0)
            return;
        client.buffer.resize(static_cast<std::size_t>(size));
        const int n = client.kcp->Recv(client.buffer.data(), size);
        if (n <= 0)
            return;
        client.assembler->Feed(client.buffer.data(), static_cast<std::size_t>(n));
        while (auto frame = client.assembler->TakePlainFrame())
            OnFrame(true, -1, &client, *frame);
    }
}

void CFakeProgServer::OnFrame(bool overUdp, int fd, UdpClient* udp, const qvwire::CRPFrame& frame)
{
    TProgFrame rec;
    rec.overUdp = overUdp;
    rec.header = frame.Header();
    if (m_keepBodies.load())
        rec.body = frame.Body();
    m_frames.push_back(std::move(rec));
    const std::uint16_t cmd = frame.Header().command;
    if (!overUdp && cmd == kLogin && m_answerLogin.load())
        Reply(false, fd, nullptr, kLogin, StateBody(m_state.load()));
    else if (!overUdp && cmd == kHeartbeat && m_answerHeartbeat.load())
        Reply(false, fd, nullptr, kHeartbeat, StateBody(m_state.load()));
    else if (overUdp && cmd == kHandshake && m_answerHandshake.load())
        Reply(true, fd, udp, kGwHandshake, {});
    else if (overUdp && cmd == kKeepAlive && m_answerKeepAlive.load())
        Reply(true, fd, udp, kGwHeartbeat, {});
    else if (cmd == kPort && m_answerPort.load())
        AnswerPort(overUdp, fd, udp, frame.Body());
}

// Called with the lock held, as OnFrame is.
void CFakeProgServer::AnswerPort(bool overUdp, int fd, UdpClient* udp, const std::vector<std::uint8_t>& body)
{
    if (m_echoAsIs.load() && !m_portScript) {
        std::vector<std::uint8_t> reply;
        std::size_t raw = 0;
        if (EchoPortDataAsIs(body, m_portKey, m_echoSub.load(), reply, raw)) {
            m_portDataBytes.fetch_add(raw);
            Reply(overUdp, fd, udp, kPort, std::move(reply));
            return;
        }
    }
    FakePortOp op;
    if (!ReadFakePortOp(body, m_portKey, op))
        return;
    if (op.hasData && op.dataOk)
        m_portDataBytes.fetch_add(op.data.size());
    if (m_keepBodies.load())
        m_portOps.push_back(op);
    std::optional<std::vector<FakePortReply>> replies;
    if (m_portScript)
        replies = m_portScript(op);
    if (!replies) {
        FakePortReply r;
        if (!DefaultFakePortReply(op, r))
            return;
        replies = std::vector<FakePortReply>{r};
    }
    for (const FakePortReply& r : *replies)
        Reply(overUdp, fd, udp, kPort, FakePortReplyBody(r, m_portKey));
}

void CFakeProgServer::SetPortScript(PortScript script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_portScript = std::move(script);
}

void CFakeProgServer::SetPortScrambleKey(const std::string& key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_portKey = key;
}

void CFakeProgServer::Reply(bool overUdp, int fd, UdpClient* udp, std::uint16_t command,
                            const std::vector<std::uint8_t>& body)
{
    if (overUdp) {
        if (udp != nullptr)
            SendUdpLocked(*udp, command, body);
        return;
    }
    auto it = std::find_if(m_tcpClients.begin(), m_tcpClients.end(), [fd](const auto& c) { return c->fd == fd; });
    if (it == m_tcpClients.end())
        return;
    const std::vector<std::uint8_t> bytes = Frame(command, body);
    (*it)->out.insert((*it)->out.end(), bytes.begin(), bytes.end());
    FlushTcp(**it);
}

void CFakeProgServer::FlushTcp(TcpClient& client)
{
    while (client.fd >= 0 && client.outOffset < client.out.size()) {
        const ssize_t n = ::send(client.fd, client.out.data() + client.outOffset, client.out.size() - client.outOffset,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.outOffset += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (client.outOffset >= (1u << 20)) {
                client.out.erase(client.out.begin(), client.out.begin() + static_cast<std::ptrdiff_t>(client.outOffset));
                client.outOffset = 0;
            }
            return;
        }
        ::close(client.fd);
        client.fd = -1;
    }
    client.out.clear();
    client.outOffset = 0;
}

void CFakeProgServer::SendUdpLocked(UdpClient& client, std::uint16_t command, const std::vector<std::uint8_t>& body)
{
    const std::vector<std::uint8_t> bytes = Frame(command, body);
    client.kcp->Send(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    client.kcp->Flush();
}

void CFakeProgServer::SendTcpFrame(std::uint16_t command, const std::vector<std::uint8_t>& body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& c : m_tcpClients)
        if (c->fd >= 0)
            Reply(false, c->fd, nullptr, command, body);
}

std::string CFakeProgServer::SendDataReplies(const FakePortReply& head, const std::vector<FakeDataReply>& replies,
                                             const std::string& key)
{
    std::string want;
    for (const FakeDataReply& reply : replies) {
        FakePortReply r = head;
        r.data.assign(reply.data.begin(), reply.data.end());
        r.packLarge = reply.packed;
        std::vector<std::uint8_t> body = FakePortReplyBody(r, key);
        if (reply.broken)
            body.back() ^= 0x5A;  // the stream's checksum
        else
            want += reply.data;
        SendTcpFrame(kPort, body);
    }
    return want;
}

void CFakeProgServer::SendUdpFrame(std::uint16_t command, const std::vector<std::uint8_t>& body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_latestUdp != nullptr)
        SendUdpLocked(*m_latestUdp, command, body);
}

void CFakeProgServer::CloseTcpClients()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& c : m_tcpClients) {
        ::close(c->fd);
        c->fd = -1;
    }
    m_tcpClients.clear();
}

} // namespace qvpeers
