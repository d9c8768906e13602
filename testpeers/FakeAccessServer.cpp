/*
 * Runs a scriptable TCP peer on loopback, and a listener whose connects hang. In the server one
 * thread accepts, reads and writes with non-blocking sockets, while test threads only queue output
 * or flags under m_lock and wake it through an eventfd. Each loop pass rebuilds the poll set from
 * the connections, then Service reads, Flush writes, and CloseConn ends a connection once its
 * output has drained. Connections are addressed by accept order and their entries are kept after
 * closing, so an index stays valid.
 */
#include "testpeers/FakeAccessServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qvpeers {

// State of one connection, shared under m_lock between the loop and the test. Output has two
// parts: the bytes in out from outPos on, then patternLeft generated bytes. ended means the peer
// will send no more, closeAsked that the test wants a close after the output, and closed that the
// descriptor is gone.
struct CFakeAccessServer::Conn {
    int fd = -1;
    std::string out;
    std::size_t outPos = 0;
    std::uint64_t patternLeft = 0;
    std::uint64_t patternSent = 0;
    std::string kept;
    std::uint64_t count = 0;
    bool ended = false;
    bool closeAsked = false;
    bool closed = false;
};

namespace {
sockaddr_in LoopbackAddr(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binds to port 0 so the system picks a free port, then reads the choice back into port. Returns
// -1 on failure with the socket closed and port unchanged.
int ListenOn(int backlog, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a = LoopbackAddr(0);
    socklen_t len = sizeof(a);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}
} // namespace

CFakeAccessServer::CFakeAccessServer(Mode mode) : m_mode(mode) {}

CFakeAccessServer::~CFakeAccessServer() { Stop(); }

bool CFakeAccessServer::Start()
{
    // If either descriptor fails, the other stays open until Stop closes it.
    m_listen = ListenOn(128, m_port);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_listen < 0 || m_wake < 0)
        return false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

// The order matters: the flag is set, the thread is woken and joined, and only then are the
// descriptors it polls closed. Output still queued is dropped. Setting both descriptors to -1
// makes a second call harmless.
void CFakeAccessServer::Stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        Wake();
        m_thread.join();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& c : m_conns)
        CloseConn(*c);
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_wake >= 0)
        ::close(m_wake);
    m_listen = m_wake = -1;
}

void CFakeAccessServer::Wake()
{
    // An eventfd takes writes of exactly eight bytes.
    const std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof(one));
}

int CFakeAccessServer::Accepted() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Counts closed connections too, as their entries are kept.
    return static_cast<int>(m_conns.size());
}

// The lock is held until the return value has been copied. An index out of range gives the
// fallback, so a test can ask about a connection that has not arrived yet.
#define QV_CONN_GET(index, member, fallback)                                   \
    std::lock_guard<std::mutex> guard(m_lock);                                 \
    if (index < 0 || index >= static_cast<int>(m_conns.size()))               \
        return fallback;                                                       \
    return m_conns[index]->member;

std::string CFakeAccessServer::Received(int index) const { QV_CONN_GET(index, kept, std::string()) }
std::uint64_t CFakeAccessServer::ReceivedCount(int index) const { QV_CONN_GET(index, count, 0) }
bool CFakeAccessServer::PeerEnded(int index) const { QV_CONN_GET(index, ended, false) }
bool CFakeAccessServer::IsClosed(int index) const { QV_CONN_GET(index, closed, false) }
#undef QV_CONN_GET

void CFakeAccessServer::Send(int index, const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index < 0 || index >= static_cast<int>(m_conns.size()))
            return;
        m_conns[index]->out += bytes;
    }
    Wake();
}

void CFakeAccessServer::SendPattern(int index, std::uint64_t count)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index < 0 || index >= static_cast<int>(m_conns.size()))
            return;
        // Only the count is queued; Flush generates the bytes as it sends, so a huge amount needs
        // no matching memory. Repeated calls add up.
        m_conns[index]->patternLeft += count;
    }
    Wake();
}

void CFakeAccessServer::Close(int index)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index < 0 || index >= static_cast<int>(m_conns.size()))
            return;
        // Takes effect after everything queued has been sent.
        m_conns[index]->closeAsked = true;
    }
    Wake();
}

void CFakeAccessServer::HoldReading(bool hold)
{
    m_hold = hold;
    // Makes the loop rebuild its poll set now rather than at the end of the current wait. While
    // held, unread data stays in the socket buffers and the sender eventually stalls.
    Wake();
}

void CFakeAccessServer::Loop()
{
    std::vector<pollfd> fds;
    // owners[i] belongs to fds[i + 2], after the listener and the wake descriptor. The pointers
    // survive growth of m_conns because each Conn is allocated on its own.
    std::vector<Conn*> owners;
    while (!m_stop) {
        fds.clear();
        owners.clear();
        fds.push_back({m_listen, POLLIN, 0});
        fds.push_back({m_wake, POLLIN, 0});
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& c : m_conns) {
                // Closes a connection with nothing left to send, which might otherwise have no
                // socket event to bring it to Service.
                if (c->closeAsked && !c->closed && c->outPos >= c->out.size() && c->patternLeft == 0)
                    CloseConn(*c);
                if (c->closed)
                    continue;
                short events = 0;
                // After the peer has ended, its socket stays readable, so asking for POLLIN again
                // would make the loop spin.
                if (!m_hold && !c->ended)
                    events |= POLLIN;
                // An idle socket is nearly always writable, so POLLOUT is requested only when
                // there is output.
                if (c->outPos < c->out.size() || c->patternLeft > 0)
                    events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                owners.push_back(c.get());
            }
        }
        if (::poll(fds.data(), fds.size(), 200) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            // Reading resets the counter, so several wakes collapse into one pass.
            std::uint64_t v;
            (void)!::read(m_wake, &v, sizeof(v));
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                auto c = std::make_unique<Conn>();
                c->fd = fd;
                std::lock_guard<std::mutex> guard(m_lock);
                m_conns.push_back(std::move(c));
            }
        }
        // Connections accepted just above are not in owners and get their first service on the
        // next pass.
        std::lock_guard<std::mutex> guard(m_lock);
        for (std::size_t i = 0; i < owners.size(); ++i)
            if (fds[i + 2].revents && !owners[i]->closed)
                Service(*owners[i], fds[i + 2].revents);
    }
}

void CFakeAccessServer::Service(Conn& c, short revents)
{
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        // At most 16 reads of 64 KiB, 1 MiB in all, are done per pass, so one busy peer cannot
        // hold up the others.
        for (int round = 0; round < 16 && !m_hold; ++round) {
            const ssize_t n = ::recv(c.fd, buf, sizeof(buf), 0);
            if (n > 0) {
                c.count += static_cast<std::uint64_t>(n);
                // The cap is tested before appending, so the last piece may run past it by up to
                // 65535 bytes. count goes on rising after kept has stopped.
                if (c.kept.size() < kKeepCap)
                    c.kept.append(buf, static_cast<std::size_t>(n));
                if (m_mode == Mode::Echo)
                    c.out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            // Zero is an orderly end, after which queued output can still be sent. The three
            // excluded errors only mean there is nothing to read for now.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                c.ended = true;
                if (n < 0) {   // reset: nothing more can go out
                    CloseConn(c);
                    return;
                }
            }
            break;
        }
    }
    Flush(c);
    if ((c.ended || c.closeAsked) && c.outPos >= c.out.size() && c.patternLeft == 0)
        CloseConn(c);
}

// Sends out completely before any pattern bytes and returns when the socket is full; outPos and
// patternLeft let the next call carry on from there.
void CFakeAccessServer::Flush(Conn& c)
{
    while (c.outPos < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                CloseConn(c);
            return;
        }
        c.outPos += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.outPos = 0;
    char chunk[65536];
    while (c.patternLeft > 0) {
        const std::size_t k = c.patternLeft < sizeof(chunk) ? static_cast<std::size_t>(c.patternLeft) : sizeof(chunk);
        // Each byte depends on its offset in the whole pattern stream. If 65536 bytes are prepared
        // and 10000 are accepted, the next chunk starts again at offset 10000, so the peer sees no
        // gap.
        for (std::size_t i = 0; i < k; ++i)
            chunk[i] = static_cast<char>(Pattern(c.patternSent + i));
        const ssize_t n = ::send(c.fd, chunk, k, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                CloseConn(c);
            return;
        }
        c.patternSent += static_cast<std::uint64_t>(n);
        c.patternLeft -= static_cast<std::uint64_t>(n);
    }
}

void CFakeAccessServer::CloseConn(Conn& c)
{
    // Makes repeated calls harmless, which matters because Flush may already have closed the
    // connection when Service checks it again.
    if (c.closed)
        return;
    ::close(c.fd);
    c.fd = -1;
    c.closed = true;
}

CBlackHoleListener::CBlackHoleListener() = default;

CBlackHoleListener::~CBlackHoleListener()
{
    // The fillers had to stay open until now to keep the queue occupied.
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

bool CBlackHoleListener::Start()
{
    // The smallest backlog is requested so that few connections fill the queue; nothing here
    // accepts them.
    m_listen = ListenOn(0, m_port);
    if (m_listen < 0)
        return false;
    // Fill the accept queue: once a connect no longer completes, later ones hang too.
    const sockaddr_in a = LoopbackAddr(m_port);
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        m_fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0)
            continue;
        if (errno != EINPROGRESS)
            return false;
        pollfd p{fd, POLLOUT, 0};
        // No event within 200 ms means the handshake is stuck. An event means this connect
        // finished and the next filler is tried; if 16 do not fill the queue, Start fails.
        if (::poll(&p, 1, 200) == 0)
            return true;   // this one waits: the queue is full
    }
    return false;
}

} // namespace qvpeers
