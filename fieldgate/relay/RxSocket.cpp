#include "fieldgate/relay/RxSocket.h"

#include "fieldgate/relay/RxHub.h"
#include "fieldgate/relay/RxLoop.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace qvfieldgate {

namespace {
constexpr unsigned kSpliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
// Splices of one direction per readiness event, so that one busy device cannot hold up
// the others on its loop.
constexpr int kReadsPerEvent = 16;
// Reads of a direction in small steps go through a buffer of this size. What the
// destination does not take of one then fits an empty pipe in one write: the kernel takes
// up to PIPE_BUF bytes whole.
constexpr std::size_t kSmallRead = PIPE_BUF;

// The line every device read logs, "上行数据:Len=%d", put together without printf: it is made
// on the loop thread once per read.
std::string UpLine(ssize_t n)
{
    static constexpr char kPrefix[] = "上行数据:Len=";
    char digits[24];
    const std::size_t count =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof(digits), static_cast<int>(n)).ptr - digits);
    std::string line;
    line.reserve(sizeof(kPrefix) - 1 + count);
    line.append(kPrefix, sizeof(kPrefix) - 1).append(digits, count);
    return line;
}

void NoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Bytes the peer has no window for yet wait in the pipe, not in a send buffer the
    // kernel grows to megabytes: spliced bytes there pin the sender's pages, so under load
    // every peer copies through cold memory and runs the relay's sends on its own time.
    // Unlike a smaller SO_SNDBUF this leaves the bytes in flight free to grow with the path.
    const int unsent = static_cast<int>(RxHub::kUnsentLimit);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof(unsent));
}
} // namespace

CRxSocket::CRxSocket(CRxLoop& loop, int slot) : m_loop(loop), m_hub(loop.Hub()), m_slot(slot)
{
    uv_timer_init(loop.Loop(), &m_connectTimer);
    m_connectTimer.data = this;
    m_devicePoll.data = this;
    m_platformPoll.data = this;
    m_openHandles = 1;
    m_lastActivity = qvsys::Time64();
}

CRxSocket::~CRxSocket()
{
    for (Direction* d : {&m_up, &m_down})
        for (int& fd : d->pipe)
            if (fd >= 0)
                ::close(fd);
    if (m_deviceFd >= 0)
        ::close(m_deviceFd);
    if (m_platformFd >= 0)
        ::close(m_platformFd);
}

bool CRxSocket::Open(int fd)
{
    m_deviceFd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    NoDelay(fd);
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
        return false;
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
    m_ip = ip;
    m_port = ntohs(peer.sin_port);
    m_logSource = qvtext::FormatStdString("%s:%d", m_ip.c_str(), m_port);
    if (uv_poll_init_socket(m_loop.Loop(), &m_devicePoll, fd) != 0)
        return false;
    m_devicePollInit = true;
    ++m_openHandles;
    m_up.from = m_down.to = fd;
    return true;
}

void CRxSocket::ConnectPlatform(const std::string& host, int port, unsigned timeoutMs)
{
    m_platformPort = port;
    m_platformSource = qvtext::FormatStdString("%s:%d", host.c_str(), port);
    uv_timer_start(&m_connectTimer, &CRxSocket::OnConnectTimeout, timeoutMs, 0);
    sockaddr_in address{};
    if (port > 0 && port <= 65535 && uv_ip4_addr(host.c_str(), port, &address) == 0) {
        StartConnect(address);
        return;
    }
    if (port <= 0 || port > 65535 || host.empty()) {
        Close(true);
        return;
    }
    // A host name: looked up on a thread of its own, so that neither the loop nor its stop
    // waits for it. The device's close drops the lookup before the loop can go.
    m_resolving = true;
    m_lookup.Start(host, [&loop = m_loop] { loop.WakeForLookups(); });
    m_loop.NoteLookup(m_slot);
}

bool CRxSocket::TakeLookup()
{
    if (!m_resolving)
        return true;
    in_addr found{};
    const qvsys::CNameLookup::State state = m_lookup.Poll(found);
    if (state == qvsys::CNameLookup::State::Running)
        return false;
    m_lookup.Cancel();
    m_resolving = false;
    if (state != qvsys::CNameLookup::State::Found) {
        Close(true);
        return true;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_platformPort));
    address.sin_addr = found;
    StartConnect(address);
    return true;
}

void CRxSocket::StartConnect(const sockaddr_in& address)
{
    m_platformFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_platformFd < 0 || uv_poll_init_socket(m_loop.Loop(), &m_platformPoll, m_platformFd) != 0) {
        Close(true);
        return;
    }
    m_platformPollInit = true;
    ++m_openHandles;
    m_up.to = m_down.from = m_platformFd;
    if (::connect(m_platformFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        OnConnected();
        return;
    }
    if (errno != EINPROGRESS) {
        Close(true);   // no platform connection: the device has nobody to talk to
        return;
    }
    m_connecting = true;
    UpdatePolls();
}

void CRxSocket::OnConnected()
{
    m_connecting = false;
    int error = 0;
    socklen_t len = sizeof(error);
    if (::getsockopt(m_platformFd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        Close(true);
        return;
    }
    uv_timer_stop(&m_connectTimer);
    m_platformUp = true;
    NoDelay(m_platformFd);
    // The device is read only from now on: nothing it sends before is dropped, it waits
    // in the kernel.
    UpdatePolls();
}

void CRxSocket::OnConnectTimeout(uv_timer_t* timer)
{
    auto* self = static_cast<CRxSocket*>(timer->data);
    if (!self->m_platformUp)
        self->Close(true);
}

void CRxSocket::OnDeviceEvent(uv_poll_t* poll, int status, int events)
{
    static_cast<CRxSocket*>(poll->data)->OnSocketEvent(status, events, true);
}

void CRxSocket::OnPlatformEvent(uv_poll_t* poll, int status, int events)
{
    static_cast<CRxSocket*>(poll->data)->OnSocketEvent(status, events, false);
}

void CRxSocket::OnSocketEvent(int status, int events, bool device)
{
    if (m_closing)
        return;
    if (status < 0) {
        Close(true);
        return;
    }
    if (!device && m_connecting) {
        if (events & UV_WRITABLE)
            OnConnected();
        return;
    }
    // The direction this socket feeds, and the one it is the destination of.
    Direction& from = device ? m_up : m_down;
    Direction& to = device ? m_down : m_up;
    if (events & UV_READABLE)
        Readable(from);
    if (!m_closing && (events & UV_WRITABLE))
        Drain(to);
    if (!m_closing)
        UpdatePolls();
}

bool CRxSocket::MakePipe(Direction& d)
{
    if (::pipe2(d.pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        d.pipe[0] = d.pipe[1] = -1;
        return false;
    }
    // A larger pipe moves more per call; a user over the kernel's pipe quota keeps the
    // size it was given.
    ::fcntl(d.pipe[1], F_SETPIPE_SZ, static_cast<int>(RxHub::kHighWater));
    const int size = ::fcntl(d.pipe[1], F_GETPIPE_SZ);
    d.capacity = size > 0 ? static_cast<std::size_t>(size) : 4096;
    return true;
}

void CRxSocket::Readable(Direction& d)
{
    for (int i = 0; i < kReadsPerEvent && d.CanRead(); ++i) {
        // Nothing queued and the last read short: the bytes go through the program.
        const bool buffered = !d.bulk && d.inPipe == 0;
        char buffer[kSmallRead];
        std::size_t asked = sizeof(buffer);
        ssize_t n = 0;
        if (buffered) {
            n = ::recv(d.from, buffer, sizeof(buffer), 0);
        } else {
            if (d.pipe[0] < 0 && !MakePipe(d)) {
                Close(true);
                return;
            }
            asked = d.capacity - d.inPipe;
            n = ::splice(d.from, nullptr, d.pipe[1], nullptr, asked, kSpliceFlags);
            if (n > 0)
                d.inPipe += static_cast<std::size_t>(n);
        }
        if (n > 0) {
            d.used = true;
            d.bulk = static_cast<std::size_t>(n) >= kSmallRead;
            m_lastActivity = qvsys::Time64();
            const bool open = buffered ? Pass(d, buffer, static_cast<std::size_t>(n)) : Drain(d);
            if (&d == &m_up)
                m_hub.m_host.AddLog(0, m_logSource, UpLine(n));
            // Less than there was room for: the socket was empty. Asking again would only
            // fail; the loop reports it again when more (or its end) comes.
            if (!open || static_cast<std::size_t>(n) < asked)
                return;
        } else if (n == 0) {
            d.eof = true;   // the source ended its stream: pass the half close on
            EndIfDone(d);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            return;
        } else {
            Close(true);
            return;
        }
    }
}

// Sends bytes read into the program. What the destination does not take waits in the
// (empty) pipe, ahead of anything read later. False when the device was closed.
bool CRxSocket::Pass(Direction& d, const char* bytes, std::size_t n)
{
    ssize_t sent = 0;
    do
        sent = ::send(d.to, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN) {
        SendFailed(d);
        return false;
    }
    const std::size_t rest = n - static_cast<std::size_t>(std::max<ssize_t>(sent, 0));
    if (rest == 0)
        return true;
    if ((d.pipe[0] < 0 && !MakePipe(d)) || ::write(d.pipe[1], bytes + n - rest, rest) != static_cast<ssize_t>(rest)) {
        Close(true);
        return false;
    }
    d.inPipe = rest;
    m_hub.NoteQueued(d.inPipe);
    return true;
}

// Moves what waits in the pipe to the destination. False when the device was closed.
bool CRxSocket::Drain(Direction& d)
{
    bool moved = false;
    while (d.inPipe > 0) {
        const ssize_t n = ::splice(d.pipe[0], nullptr, d.to, nullptr, d.inPipe, kSpliceFlags);
        if (n > 0) {
            d.inPipe -= static_cast<std::size_t>(n);
            moved = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            SendFailed(d);
            return false;
        }
    }
    if (moved)
        m_lastActivity = qvsys::Time64();
    m_hub.NoteQueued(d.inPipe);
    EndIfDone(d);
    return !m_closing;
}

// The destination refused bytes: the device is done.
void CRxSocket::SendFailed(Direction& d)
{
    if (d.to == m_platformFd)
        m_hub.m_host.AddLog(0, m_platformSource, "发送失败! Result=-1002");
    Close(true);
}

// A side that ended its stream is passed on as a half close once its bytes are out; when
// both sides have ended, the device is done.
void CRxSocket::EndIfDone(Direction& d)
{
    if (!d.eof || d.shutdownSent || d.inPipe > 0 || m_closing)
        return;
    d.shutdownSent = true;
    if (::shutdown(d.to, SHUT_WR) != 0 || (m_up.shutdownSent && m_down.shutdownSent))
        Close(true);
}

// What each socket is watched for follows from the two pipes: a source is read while its
// pipe has room, a destination waited on while its pipe holds bytes.
void CRxSocket::UpdatePolls()
{
    if (m_closing)
        return;
    int device = 0;
    int platform = 0;
    if (m_connecting) {
        platform = UV_WRITABLE;
    } else if (m_platformUp) {
        if (m_up.CanRead())
            device |= UV_READABLE;
        if (m_down.inPipe > 0)
            device |= UV_WRITABLE;
        if (m_down.CanRead())
            platform |= UV_READABLE;
        if (m_up.inPipe > 0)
            platform |= UV_WRITABLE;
    }
    // Each poll is touched only when what it waits for changes.
    const auto watch = [](uv_poll_t& poll, bool init, int want, int& have, uv_poll_cb cb) {
        if (!init || want == have)
            return;
        have = want;
        if (want)
            uv_poll_start(&poll, want, cb);
        else
            uv_poll_stop(&poll);
    };
    watch(m_devicePoll, m_devicePollInit, device, m_deviceEvents, &CRxSocket::OnDeviceEvent);
    watch(m_platformPoll, m_platformPollInit, platform, m_platformEvents, &CRxSocket::OnPlatformEvent);
}

bool CRxSocket::IdleClose(std::int64_t now, std::int64_t idleSeconds)
{
    const std::int64_t idle = qvsys::SecondsSince(m_lastActivity, now);
    if (m_closing)
        return false;
    if (idle >= idleSeconds) {
        Close(true);
        return true;
    }
    DropIdlePipe(m_up);
    DropIdlePipe(m_down);
    return false;
}

// Pipes count against the user's pipe quota by their size: a quiet direction gives its
// pipe back, and the next bytes make a new one.
void CRxSocket::DropIdlePipe(Direction& d)
{
    const bool used = d.used;
    d.used = false;
    if (used || d.pipe[0] < 0 || d.inPipe > 0)
        return;
    ::close(d.pipe[0]);
    ::close(d.pipe[1]);
    d.pipe[0] = d.pipe[1] = -1;
    d.capacity = 0;
}

void CRxSocket::Close(bool notify)
{
    if (m_closing)
        return;
    m_closing = true;
    m_notify = notify;
    if (m_resolving) {
        m_lookup.Cancel();
        m_resolving = false;
    }
    uv_close(reinterpret_cast<uv_handle_t*>(&m_connectTimer), &CRxSocket::OnHandleClosed);
    if (m_platformPollInit)
        uv_close(reinterpret_cast<uv_handle_t*>(&m_platformPoll), &CRxSocket::OnHandleClosed);
    if (m_devicePollInit)
        uv_close(reinterpret_cast<uv_handle_t*>(&m_devicePoll), &CRxSocket::OnHandleClosed);
}

void CRxSocket::OnHandleClosed(uv_handle_t* handle)
{
    auto* self = static_cast<CRxSocket*>(handle->data);
    --self->m_openHandles;
    self->ReleaseHandle();
}

// Once every handle is closed the loop frees the device (its descriptors close with it).
void CRxSocket::ReleaseHandle()
{
    if (m_openHandles == 0)
        m_loop.OnDeviceClosed(this, m_notify);
}

} // namespace qvfieldgate
