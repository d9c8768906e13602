#include "testpeers/NarrowPath.h"

#include "testpeers/LoopbackTcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvpeers {

namespace {

void SetBuffers(int fd)
{
    const int size = CNarrowTcpPath::kSocketBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// A socket filter that keeps nothing drops each incoming segment before TCP sees it, so
// the kernel answers none of them; unlike not reading, which still lets it acknowledge.
void DropIncoming(int fd, bool drop)
{
    if (!drop) {
        const int unused = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
        return;
    }
    sock_filter keepNone[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    const sock_fprog program{1, keepNone};
    ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

bool WouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

// One relayed connection. Direction 0 runs from the client (front) to the server (back),
// direction 1 back again.
struct TNarrowConn {
    int fd[2] = {-1, -1};          // 0: front (the client's), 1: back (to the server)
    bool connecting = true;        // the back socket's connect is under way
    bool eof[2] = {false, false};  // the source of the direction has closed its side
    bool shut[2] = {false, false}; // the destination of the direction was shut for writing
    bool dead = false;
    std::size_t inLine[2] = {0, 0}; // bytes of this connection in the direction's line or flight
    std::string out[2];             // bytes that passed the line, for the destination
};

struct TNarrowSegment {
    std::shared_ptr<TNarrowConn> conn;
    std::string bytes;
    std::size_t at = 0;
};

struct CNarrowTcpPath::TImpl {
    int listen = -1;
    bool dropping = false;  // the front's filters are on
    std::vector<std::shared_ptr<TNarrowConn>> conns;
    std::deque<TNarrowSegment> line[2];  // what waits in each direction's line, in order
    CNarrowFlight<TNarrowSegment> flight[2];  // what has left it and is on its way
};

CNarrowTcpPath::CNarrowTcpPath(int serverPort, TNarrowLineSettings toServer, TNarrowLineSettings toClient)
    : m_serverPort(serverPort), m_toServer(toServer), m_toClient(toClient), m_pImpl(std::make_unique<TImpl>())
{
}

CNarrowTcpPath::~CNarrowTcpPath()
{
    Stop();
}

bool CNarrowTcpPath::Start()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Accepted sockets take their buffers from the listener: set before listen.
    SetBuffers(fd);
    if (m_frontMss > 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &m_frontMss, sizeof m_frontMss);
    sockaddr_in a = LoopbackAddress(0);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return false;
    }
    m_frontPort = ntohs(a.sin_port);
    m_pImpl->listen = fd;
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CNarrowTcpPath::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (auto& conn : m_pImpl->conns) {
        for (int& fd : conn->fd)
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
        conn->dead = true;
    }
    m_pImpl->conns.clear();
    m_pImpl->line[0].clear();
    m_pImpl->line[1].clear();
    m_pImpl->flight[0].Clear();
    m_pImpl->flight[1].Clear();
    if (m_pImpl->listen >= 0)
        ::close(std::exchange(m_pImpl->listen, -1));
    m_open = 0;
}

void CNarrowTcpPath::SetDead(bool dead)
{
    m_dead = dead;
    while (m_thread.joinable() && !m_stop.load() && m_deadApplied.load() != dead)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CNarrowTcpPath::Loop()
{
    TImpl& s = *m_pImpl;
    CNarrowLine* lines[2] = {&m_toServer, &m_toClient};
    std::vector<char> buffer(64 * 1024);
    std::vector<pollfd> fds;
    s.dropping = false;
    m_deadApplied = false;
    while (!m_stop.load()) {
        const bool pathDead = m_dead.load();
        if (pathDead != s.dropping) {
            DropIncoming(s.listen, pathDead);
            for (const auto& c : s.conns)
                DropIncoming(c->fd[0], pathDead);
            s.dropping = pathDead;
            m_deadApplied = pathDead;
        }
        // What each socket is watched for: reading while its direction's line has room,
        // writing while bytes that passed wait for it, the back socket's connect.
        const std::size_t room[2] = {lines[0]->Room(), lines[1]->Room()};
        fds.assign(1, pollfd{s.listen, POLLIN, 0});
        for (const auto& c : s.conns) {
            for (int end = 0; end < 2; ++end) {
                short events = 0;
                if (end == 1 && c->connecting) {
                    events = POLLOUT;
                } else if (!c->connecting && !(end == 0 && pathDead)) {
                    if (!c->eof[end] && room[end] > 0)
                        events |= POLLIN;
                    if (!c->out[1 - end].empty())
                        events |= POLLOUT;
                }
                // Not watched at all while there is nothing to wait for: a closed end would
                // otherwise report its hang-up on every turn.
                fds.push_back({events != 0 ? c->fd[end] : -1, events, 0});
            }
        }
        ::poll(fds.data(), fds.size(), 1);

        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int front = ::accept4(s.listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (front < 0)
                    break;
                // It may have come whole before the listener's filter went on, or inherit it
                // after it came off.
                DropIncoming(front, pathDead);
                auto c = std::make_shared<TNarrowConn>();
                c->fd[0] = front;
                c->fd[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (c->fd[1] >= 0) {
                    SetBuffers(c->fd[1]);
                    const sockaddr_in server = LoopbackAddress(m_serverPort);
                    if (::connect(c->fd[1], reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 &&
                        errno != EINPROGRESS)
                        c->dead = true;
                } else {
                    c->dead = true;
                }
                ++m_accepted;
                s.conns.push_back(std::move(c));
            }
        }

        // fds[1 + 2i + end] belongs to s.conns[i] as it was when polled (new ones come after).
        const std::size_t polled = (fds.size() - 1) / 2;
        for (std::size_t i = 0; i < polled; ++i) {
            TNarrowConn& c = *s.conns[i];
            for (int end = 0; end < 2 && !c.dead; ++end) {
                const short re = fds[1 + 2 * i + end].revents;
                if (end == 1 && c.connecting) {
                    if (re == 0)
                        continue;
                    int error = 0;
                    socklen_t len = sizeof error;
                    ::getsockopt(c.fd[1], SOL_SOCKET, SO_ERROR, &error, &len);
                    c.connecting = false;
                    c.dead = error != 0;
                    continue;
                }
                if ((re & POLLERR) != 0) {
                    c.dead = true;
                    break;
                }
                // Read no more than the line has room for: the rest stays in the sender's kernel.
                if ((re & (POLLIN | POLLHUP)) != 0 && !c.eof[end]) {
                    const std::size_t most = std::min(buffer.size(), lines[end]->Room());
                    if (most == 0)
                        continue;
                    const ssize_t n = ::recv(c.fd[end], buffer.data(), most, 0);
                    if (n > 0) {
                        lines[end]->Admit(static_cast<std::size_t>(n));
                        c.inLine[end] += static_cast<std::size_t>(n);
                        s.line[end].push_back({s.conns[i], std::string(buffer.data(), static_cast<std::size_t>(n))});
                    } else if (n == 0) {
                        c.eof[end] = true;
                    } else if (!WouldBlock()) {
                        c.dead = true;
                    }
                }
            }
        }

        // What the lines let pass now travels for their delay, then goes to its connections
        // in the order it came.
        for (int d = 0; d < 2; ++d) {
            std::size_t n = lines[d]->Take(SIZE_MAX);
            const auto due = n > 0 ? lines[d]->Due() : CNarrowLine::Clock::time_point{};
            while (n > 0 && !s.line[d].empty()) {
                TNarrowSegment& seg = s.line[d].front();
                const std::size_t k = std::min(n, seg.bytes.size() - seg.at);
                s.flight[d].Push(due, TNarrowSegment{seg.conn, seg.bytes.substr(seg.at, k)});
                seg.at += k;
                n -= k;
                if (seg.at == seg.bytes.size())
                    s.line[d].pop_front();
            }
            s.flight[d].Land([d](TNarrowSegment piece) {
                // A closed connection's bytes still cross the path, and are lost at its end.
                if (!piece.conn->dead)
                    piece.conn->out[d] += piece.bytes;
                piece.conn->inLine[d] -= piece.bytes.size();
            });
        }

        for (auto& c : s.conns) {
            for (int d = 0; d < 2 && !c->dead && !c->connecting; ++d) {
                // Even the window update a write or read would bring is an answer.
                if (d == 1 && pathDead)
                    continue;
                const int dest = c->fd[1 - d];
                while (!c->out[d].empty()) {
                    const ssize_t n = ::send(dest, c->out[d].data(), c->out[d].size(), MSG_NOSIGNAL);
                    if (n > 0) {
                        c->out[d].erase(0, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (!WouldBlock())
                        c->dead = true;
                    break;
                }
                // The source closed and everything it sent has passed: so does its close.
                if (!c->dead && c->eof[d] && !c->shut[d] && c->inLine[d] == 0 && c->out[d].empty()) {
                    ::shutdown(dest, SHUT_WR);
                    c->shut[d] = true;
                }
            }
        }
        std::erase_if(s.conns, [](const std::shared_ptr<TNarrowConn>& c) {
            if (!c->dead && !(c->shut[0] && c->shut[1]))
                return false;
            c->dead = true;
            c->out[0].clear();
            c->out[1].clear();
            for (int& fd : c->fd)
                if (fd >= 0)
                    ::close(std::exchange(fd, -1));
            return true;
        });
        m_open = s.conns.size();
    }
}

} // namespace qvpeers
