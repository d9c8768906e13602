// The connecting side of CAsyncSocket: to an address at once, to a name once the shared
// lookup has answered on the owner's loop, and the outcome told through OnConnect.
#include "common/sys/AsyncSocket.h"
#include "common/sys/NameLookup.h"
#include "common/sys/SockError.h"

#include <QObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace qvsys {

namespace {

// Errors of a non-blocking connect that Linux may report at once where Winsock always
// reports them later: they go through OnConnect as well, so callers see one path.
bool IsLateConnectError(int err)
{
    return err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH || err == ETIMEDOUT ||
           err == ECONNRESET;
}

} // namespace

bool CAsyncSocket::Connect(const std::string& host, unsigned port)
{
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (port == 0 || port > 65535)
        return Fail(WSAEADDRNOTAVAIL);
    sockaddr_in peer{};
    in_addr dotted{};
    // A dotted address connects at once; so does everything when no loop could hear a
    // lookup's answer, or when the caller wants its outcome now (a datagram socket).
    if (host.empty() || ParseDottedIpv4(host, dotted) || !m_context || m_type != SOCK_STREAM) {
        if (!Resolve(host, port, peer)) {
            if (m_type != SOCK_STREAM)
                return Fail(WSAHOST_NOT_FOUND);
            return Fail(PostConnectResult(WSAHOST_NOT_FOUND) ? WSAEWOULDBLOCK : WSAHOST_NOT_FOUND);
        }
        return Connect(peer);
    }
    if (m_listening || m_connecting)
        return Fail(m_connecting ? WSAEALREADY : WSAEINVAL);
    m_connecting = true; // a second Connect meanwhile is refused, as while connecting
    m_writeArmed = false;
    m_readArmed = false;
    UpdateNotifiers();
    // Close cancels the lookup: its answer never reaches a socket closed or gone since.
    m_lookup.StartOnLoop(host, [this, port](bool found, const in_addr& address) {
        ConnectLookedUp(found, address, port);
    });
    return Fail(WSAEWOULDBLOCK);
}

void CAsyncSocket::ConnectLookedUp(bool found, const in_addr& address, unsigned port)
{
    m_connecting = false;
    if (!found) {
        PostConnectResult(WSAHOST_NOT_FOUND);
        return;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    peer.sin_addr = address;
    // The caller heard "would block" long ago: an error now comes through OnConnect.
    if (!Connect(peer) && GetLastError() != WSAEWOULDBLOCK)
        PostConnectResult(GetLastError());
}

bool CAsyncSocket::ConnectAddress(sockaddr_in& out) const
{
    if (m_hasConnectAddress)
        out = m_connectAddress;
    return m_hasConnectAddress;
}

bool CAsyncSocket::Connect(const sockaddr_in& peer)
{
    if (!IsOpen())
        return Fail(WSAENOTSOCK);
    if (m_listening || m_connecting)
        return Fail(m_connecting ? WSAEALREADY : WSAEINVAL);
    m_connectAddress = peer;
    m_hasConnectAddress = true;
    const int r = ::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    const int err = r == 0 ? 0 : errno;
    if (m_type != SOCK_STREAM) // a datagram socket only fixes its peer
        return r == 0 ? true : Fail(WsaErrorFromErrno(err));
    if (r == 0 || err == EINPROGRESS) {
        m_connecting = true;
        m_writeArmed = true; // writable means the outcome is known
        m_readArmed = false;
        UpdateNotifiers();
        return r == 0 ? true : Fail(WSAEWOULDBLOCK);
    }
    if (IsLateConnectError(err)) {
        const int code = WsaErrorFromErrno(err);
        return Fail(PostConnectResult(code) ? WSAEWOULDBLOCK : code);
    }
    return Fail(WsaErrorFromErrno(err));
}

bool CAsyncSocket::PostConnectResult(int error)
{
    if (!m_context)
        return false; // no loop to tell it later: the caller reports it now
    m_connecting = true;
    m_writeArmed = false;
    UpdateNotifiers();
    const std::uint32_t generation = m_generation;
    QMetaObject::invokeMethod(
        m_context,
        [this, alive = m_alive, generation, error] {
            if (!*alive || m_generation != generation || !m_connecting)
                return; // deleted, closed or reopened since
            m_connecting = false;
            ++m_dispatching;
            if (m_events & FD_CONNECT)
                OnConnect(error);
            if (*alive)
                --m_dispatching;
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace qvsys
