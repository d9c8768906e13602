/*
 * Gives non-blocking Linux sockets the event manner of Windows' asynchronous select: an event is
 * reported once and again only after the call that answers it. Two flags, m_readArmed and
 * m_writeArmed, hold which notices are due; receiving and accepting arm the first, a send that
 * would block arms the second, and UpdateNotifiers follows each such change. Create, Accept and
 * Attach fill in the state and start the watching, and Close ends it and raises m_generation, so
 * that a timer from an earlier socket can tell it is stale. Failures leave a Windows-style code
 * for GetLastError.
 */
#include "common/sys/AsyncSocket.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvsys {

namespace {

// One value per thread, as with the Windows call. Success does not clear it, so it means something
// only right after a call that failed.
thread_local int t_lastError = 0;

int SockFail(int err)
{
    t_lastError = err;
    return SOCKET_ERROR;
}

} // namespace

CAsyncSocket::CAsyncSocket() : m_alive(std::make_shared<bool>(true)) {}

// The shared flag goes false before anything else: a delayed callback holds its own copy of the
// pointer and can test it after the object is gone.
CAsyncSocket::~CAsyncSocket()
{
    *m_alive = false;
    CAsyncSocket::Close();
}

int CAsyncSocket::GetLastError()
{
    return t_lastError;
}


bool CAsyncSocket::Fail(int err)
{
    t_lastError = err;
    return false;
}

// The family and port are set even when the lookup fails. The port is cut to 16 bits, so 65536
// would turn into 0; the caller checks the range first, as Create does.
bool CAsyncSocket::Resolve(const std::string& host, unsigned port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    return LookUpIpv4(host, out.sin_addr);
}

std::string CAsyncSocket::AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// The members change only after the last step that can fail, so a failed call leaves the object
// closed and no descriptor behind.
bool CAsyncSocket::Create(unsigned port, int type, long events, const std::string& address)
{
    if (IsOpen())
        return Fail(WSAEINVAL);
    if ((type != SOCK_STREAM && type != SOCK_DGRAM) || port > 65535)
        return Fail(WSAEINVAL);
    sockaddr_in local{};
    if (address.empty()) {
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (!Resolve(address, port, local)) {
        return Fail(WSAEADDRNOTAVAIL);
    }
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(WsaErrorFromErrno(errno));
    if (type == SOCK_STREAM && port != 0) {
        // Windows lets a listener rebind while old connections linger in TIME_WAIT;
        // Linux needs this for that, and still refuses a second live listener.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // A stream socket on any address and port is left for the kernel to bind when it
    // connects or listens, so outgoing connections do not pin a port early.
    const bool bindNow = type == SOCK_DGRAM || port != 0 || !address.empty();
    if (bindNow && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Kept because close may overwrite errno before it is translated.
        const int err = errno;
        ::close(fd);
        return Fail(WsaErrorFromErrno(err));
    }
    m_hSocket = fd;
    m_type = type;
    m_events = events;
    m_listening = m_connecting = m_closeSeen = m_eofPending = false;
    // A datagram socket reads at once and reports its first send-ready.
    m_connected = m_readArmed = m_writeArmed = (type == SOCK_DGRAM);
    Watch();
    return true;
}

// From here a read notice means a waiting connection. A listener has nothing to send, so the write
// notice is off.
bool CAsyncSocket::Listen(int backlog)
{
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (m_type != SOCK_STREAM)
        return Fail(WSAEOPNOTSUPP);
    if (::listen(m_hSocket, backlog) != 0)
        return Fail(WsaErrorFromErrno(errno));
    m_listening = true;
    m_readArmed = true;
    m_writeArmed = false;
    UpdateNotifiers();
    return true;
}

// Takes one waiting connection into conn, which must be closed and must not be the listener
// itself. conn takes over the listener's event mask, and peer, which may be null, is filled only
// on success.
bool CAsyncSocket::Accept(CAsyncSocket& conn, sockaddr_in* peer)
{
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (!m_listening || conn.IsOpen() || &conn == this)
        return Fail(WSAEINVAL);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // Linux does not pass the listener's non-blocking and close-on-exec flags on to the new
    // socket, so they are asked for here.
    const int fd = ::accept4(m_hSocket, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int err = errno;
    if (fd < 0 && IsResourceShortage(err)) {
        PauseAccepting();
        return Fail(WsaErrorFromErrno(err));
    }
    // Reached on success and on failures other than a shortage. Both arm the listener again;
    // otherwise one connection that vanished before it was taken would silence it for good.
    m_acceptPaused = false;
    m_readArmed = true; // the next waiting connection is reported again
    UpdateNotifiers();
    if (fd < 0)
        return Fail(WsaErrorFromErrno(err));
    conn.m_hSocket = fd;
    conn.m_type = SOCK_STREAM;
    conn.m_events = m_events;
    conn.m_listening = conn.m_connecting = conn.m_closeSeen = conn.m_eofPending = false;
    // The connection is already complete: it gets no connect event but reports its first
    // send-ready and any data at once.
    conn.m_connected = conn.m_readArmed = conn.m_writeArmed = true;
    conn.Watch();
    if (peer)
        *peer = from;
    return true;
}

void CAsyncSocket::PauseAccepting()
{
    // The connection that could not be taken still waits: reported again at once, it would
    // fail again at once, for as long as the want lasts. It is reported again after a pause.
    m_acceptPaused = true;
    m_readArmed = false;
    UpdateNotifiers();
    if (!m_context) {
        m_readArmed = true; // nothing reports it anyway
        return;
    }
    // Taken by value: if the listener is closed and opened again during the pause, the numbers
    // differ and the old timer leaves the new socket alone.
    const std::uint32_t generation = m_generation;
    QTimer::singleShot(kShortagePauseMs, m_context, [this, alive = m_alive, generation] {
        // The alive flag must be tested first, since the other two are members of an object that
        // may be gone.
        if (!*alive || m_generation != generation || !m_listening)
            return;
        m_readArmed = true;
        UpdateNotifiers();
    });
}

// May take fewer bytes than given. A short count arms nothing: the send-ready event follows only a
// call that would have blocked, so a caller with bytes left must call again until that happens.
int CAsyncSocket::Send(const void* buf, int len, int flags)
{
    if (!IsOpen())
        return SockFail(WSAENOTSOCK);
    if (len < 0 || (len > 0 && !buf))
        return SockFail(WSAEFAULT);
    if (len == 0)
        return 0;
    // MSG_NOSIGNAL turns a send to a closed peer into an error return; without it SIGPIPE would by
    // default end the process.
    const ssize_t n = ::send(m_hSocket, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
        return static_cast<int>(n);
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        m_writeArmed = true;
        UpdateNotifiers();
    }
    return SockFail(WsaErrorFromErrno(err));
}

int CAsyncSocket::Receive(void* buf, int len, int flags)
{
    if (!IsOpen())
        return SockFail(WSAENOTSOCK);
    if (len < 0 || (len > 0 && !buf))
        return SockFail(WSAEFAULT);
    const ssize_t n = ::recv(m_hSocket, buf, static_cast<size_t>(len), flags | MSG_DONTWAIT);
    // Saved before UpdateNotifiers, which may change errno.
    const int err = errno;
    // Without the look-ahead the end of the stream shows here first: it is reported once
    // the read handler returns (or on the next read notice when read elsewhere).
    if (m_closeFromReads && m_type == SOCK_STREAM && len > 0 && !(flags & MSG_PEEK) && !m_eofPending &&
        (n == 0 || (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR))) {
        // A read of length 0 also returns 0, and a peek leaves the end in place for the real read,
        // so neither counts as the end. Only the first finding is kept: error 0 for an orderly
        // end, the translated code for a broken connection.
        m_eofPending = true;
        m_eofError = n == 0 ? 0 : WsaErrorFromErrno(err);
    }
    // Armed even when nothing was there, as Windows does. After the close was seen it stays off,
    // because a stream at its end is always readable and would be reported without end.
    if (m_connected && !m_closeSeen) {
        m_readArmed = true;
        UpdateNotifiers();
    }
    if (n >= 0)
        return static_cast<int>(n);
    return SockFail(WsaErrorFromErrno(err));
}

// Unlike Send, a length of 0 is not skipped: it sends an empty datagram.
int CAsyncSocket::SendTo(const void* buf, int len, const sockaddr_in& to, int flags)
{
    if (!IsOpen())
        return SockFail(WSAENOTSOCK);
    if (len < 0 || (len > 0 && !buf))
        return SockFail(WSAEFAULT);
    const ssize_t n = ::sendto(m_hSocket, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0)
        return static_cast<int>(n);
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        m_writeArmed = true;
        UpdateNotifiers();
    }
    return SockFail(WsaErrorFromErrno(err));
}

int CAsyncSocket::ReceiveFrom(void* buf, int len, sockaddr_in* from, int flags)
{
    if (!IsOpen())
        return SockFail(WSAENOTSOCK);
    if (len < 0 || (len > 0 && !buf))
        return SockFail(WSAEFAULT);
    // A stream has no sender per message, so from stays untouched here.
    if (m_type != SOCK_DGRAM)
        return Receive(buf, len, flags);
    sockaddr_in sender{};
    socklen_t slen = sizeof sender;
    // MSG_TRUNC makes Linux tell the datagram's full length, so an oversize one is
    // refused as Windows does instead of arriving cut short.
    const ssize_t n = ::recvfrom(m_hSocket, buf, static_cast<size_t>(len), flags | MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&sender), &slen);
    const int err = errno;
    m_readArmed = true;
    UpdateNotifiers();
    if (n < 0)
        return SockFail(WsaErrorFromErrno(err));
    if (from)
        *from = sender;
    // A datagram of 1500 bytes read into 1000 gives n = 1500 and fails with WSAEMSGSIZE. The
    // buffer then holds the first 1000 bytes, and from already names the sender.
    if (n > len)
        return SockFail(WSAEMSGSIZE);
    return static_cast<int>(n);
}

int CAsyncSocket::ReceiveFrom(void* buf, int len, std::string& fromAddress, unsigned& fromPort, int flags)
{
    sockaddr_in from{};
    const int n = ReceiveFrom(buf, len, &from, flags);
    // The family stays 0 when no datagram came or the socket is a stream; the caller's address and
    // port are then left as they were. An oversize datagram still names its sender although the
    // result is an error.
    if (from.sin_family == AF_INET) {
        fromAddress = AddressText(from);
        fromPort = ntohs(from.sin_port);
    }
    return n;
}

// Ends the traffic but keeps the descriptor: Close is still needed.
bool CAsyncSocket::ShutDown(int how)
{
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (::shutdown(m_hSocket, how) != 0)
        return Fail(WsaErrorFromErrno(errno));
    return true;
}

void CAsyncSocket::Close()
{
    if (!IsOpen())
        return;
    m_lookup.Cancel();
    m_namedSends.clear(); // their lookups go unheard
    m_hasConnectAddress = false;
    // The notifiers must go before the descriptor is closed, as the system may give the same
    // number to the next file or socket opened.
    Unwatch();
    ::close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    ++m_generation;
    m_listening = m_connecting = m_connected = m_readArmed = m_writeArmed = m_closeSeen = m_eofPending = false;
    m_acceptPaused = false;
}

// Also arms the notices anew, so a connected socket reports send-ready once more even if it did so
// before. Reads are not armed again once the close was seen.
bool CAsyncSocket::AsyncSelect(long events)
{
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    m_events = events;
    if (m_listening || (m_connected && !m_closeSeen))
        m_readArmed = true;
    if (m_connected)
        m_writeArmed = true;
    UpdateNotifiers();
    return true;
}

// Takes over a descriptor made elsewhere and works out its state by asking the kernel. On success
// Close will close it; on failure it is not closed and stays the caller's.
bool CAsyncSocket::Attach(SOCKET handle, long events)
{
    if (IsOpen() || handle < 0)
        return Fail(WSAEINVAL);
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return Fail(WsaErrorFromErrno(errno));
    const int fl = ::fcntl(handle, F_GETFL);
    if (fl < 0 || ::fcntl(handle, F_SETFL, fl | O_NONBLOCK) != 0)
        return Fail(WsaErrorFromErrno(errno));
    // Stays 0 if the query below fails, which treats the socket as no listener.
    int listening = 0;
    len = sizeof listening;
    ::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len);
    m_hSocket = handle;
    m_type = type;
    m_events = events;
    m_listening = listening != 0;
    m_connecting = m_closeSeen = m_eofPending = false;
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    // A stream counts as connected when it has a peer. One that neither listens nor has a peer
    // starts with nothing armed.
    m_connected = type == SOCK_DGRAM ||
                  (!m_listening && ::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0);
    m_readArmed = m_listening || m_connected;
    m_writeArmed = m_connected;
    Watch();
    return true;
}

bool CAsyncSocket::GetSockName(sockaddr_in& address) const
{
    socklen_t len = sizeof address;
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return Fail(WsaErrorFromErrno(errno));
    return true;
}

bool CAsyncSocket::GetPeerName(sockaddr_in& address) const
{
    socklen_t len = sizeof address;
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return Fail(WsaErrorFromErrno(errno));
    return true;
}

bool CAsyncSocket::GetSockName(std::string& address, unsigned& port) const
{
    sockaddr_in a{};
    if (!GetSockName(a))
        return false;
    address = AddressText(a);
    port = ntohs(a.sin_port);
    return true;
}

bool CAsyncSocket::GetPeerName(std::string& address, unsigned& port) const
{
    sockaddr_in a{};
    if (!GetPeerName(a))
        return false;
    address = AddressText(a);
    port = ntohs(a.sin_port);
    return true;
}

// Gives 0 when the socket is closed or not bound yet, such as a stream made with port 0 before it
// connects or listens.
unsigned CAsyncSocket::LocalPort() const
{
    sockaddr_in a{};
    return GetSockName(a) ? ntohs(a.sin_port) : 0;
}

bool CAsyncSocket::SetSockOpt(int optionName, const void* value, socklen_t len, int level)
{
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (::setsockopt(m_hSocket, level, optionName, value, len) != 0)
        return Fail(WsaErrorFromErrno(errno));
    return true;
}


} // namespace qvsys
