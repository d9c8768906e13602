// The event side of CAsyncSocket: two notifiers on the owner thread's loop, switched on
// only while the matching event may be reported, so that a handler that does not read
// (or a socket that stays writable) never makes the loop spin. This mirrors how
// Windows re-enables a read event only after the next receive call and a send-ready
// event only after a send that would have blocked.
#include "common/sys/AsyncSocket.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>

#include <sys/socket.h>

#include <cerrno>

namespace qvsys {

void CAsyncSocket::Watch()
{
    // A thread without an event loop (not a QThread) cannot watch: such a socket is
    // still usable by polling its calls, it just reports no events.
    if (!QAbstractEventDispatcher::instance())
        return;
    m_context = new QObject;
    m_readNotifier = new QSocketNotifier(m_hSocket, QSocketNotifier::Read, m_context);
    m_writeNotifier = new QSocketNotifier(m_hSocket, QSocketNotifier::Write, m_context);
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    // The lambdas hold the life flag: a notice may still be on its way after a delete.
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, m_context, [this, alive = m_alive] {
        if (*alive)
            ReadReady();
    });
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, m_context, [this, alive = m_alive] {
        if (*alive)
            WriteReady();
    });
    UpdateNotifiers();
}

void CAsyncSocket::Unwatch()
{
    if (!m_context)
        return;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    // Inside one of our own handlers the notifier that called us is still on the stack.
    if (m_dispatching > 0)
        m_context->deleteLater();
    else
        delete m_context;
    m_context = nullptr;
    m_readNotifier = m_writeNotifier = nullptr;
}

void CAsyncSocket::UpdateNotifiers()
{
    if (!m_context)
        return;
    bool wantRead = false;
    if (m_readArmed && !m_closeSeen && (m_listening || m_connected)) {
        if (m_listening)
            wantRead = (m_events & FD_ACCEPT) != 0;
        else if (m_type == SOCK_DGRAM)
            wantRead = (m_events & FD_READ) != 0;
        else
            wantRead = (m_events & (FD_READ | FD_CLOSE)) != 0;
    }
    const bool wantWrite = m_writeArmed && (m_connecting || (m_events & FD_WRITE) != 0);
    if (m_readNotifier->isEnabled() != wantRead)
        m_readNotifier->setEnabled(wantRead);
    if (m_writeNotifier->isEnabled() != wantWrite)
        m_writeNotifier->setEnabled(wantWrite);
}

void CAsyncSocket::ReadReady()
{
    // Not re-armed yet: a loop run inside the handler (a message box) saw the same data
    // again. Quiet until the handler reads.
    if (!m_readArmed) {
        UpdateNotifiers();
        return;
    }
    int closeError = -1; // -1: data (or a connection) waits, else the close code
    // Only a handler that is given the notice can meet the end of the stream.
    const bool closeFromReads = m_closeFromReads && (m_events & FD_READ) != 0;
    if (!m_listening && m_type == SOCK_STREAM && closeFromReads) {
        if (m_eofPending) {
            closeError = m_eofError;
            m_closeSeen = true;
        }
    } else if (!m_listening && m_type == SOCK_STREAM) {
        // Data goes to OnReceive, the end of the stream to OnClose.
        const int peek = PeekStream(closeError);
        if (peek == 0)
            return;
        if (peek < 0)
            m_closeSeen = true;
    }
    m_readArmed = false;
    // The notifier stays on through the handler and goes off after it only when the
    // handler did not read: a handler that reads re-arms it at once, and switching it off
    // and on again costs the loop a wake-up each time.
    if (closeError >= 0)
        UpdateNotifiers();

    auto alive = m_alive;
    ++m_dispatching;
    if (m_listening) {
        if (m_events & FD_ACCEPT)
            OnAccept(0);
    } else if (closeError >= 0) {
        if (m_events & FD_CLOSE)
            OnClose(closeError);
    } else if (m_events & FD_READ) {
        const std::uint32_t generation = m_generation;
        OnReceive(0);
        if (*alive && closeFromReads)
            ReportCloseAfterRead(generation);
    }
    if (!*alive)
        return;
    --m_dispatching;
    UpdateNotifiers();
}

int CAsyncSocket::PeekStream(int& closeError) const
{
    char probe = 0;
    const ssize_t n = ::recv(m_hSocket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return 1;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    closeError = n == 0 ? 0 : WsaErrorFromErrno(errno);
    return -1;
}

void CAsyncSocket::ReportCloseAfterRead(std::uint32_t generation)
{
    // Closed, replaced or already reported inside the handler: nothing to tell.
    if (generation != m_generation || !IsOpen() || m_closeSeen || !m_connected)
        return;
    if (!m_eofPending && !m_readArmed) {
        // The handler kept the data for later: only a close is looked for, as before.
        int closeError = 0;
        if (PeekStream(closeError) >= 0)
            return;
        m_eofPending = true;
        m_eofError = closeError;
    }
    if (!m_eofPending)
        return;
    m_closeSeen = true;
    m_readArmed = false;
    UpdateNotifiers();
    if (m_events & FD_CLOSE)
        OnClose(m_eofError);
}

void CAsyncSocket::WriteReady()
{
    m_writeArmed = false;
    if (!m_connecting) {
        UpdateNotifiers();
        auto alive = m_alive;
        ++m_dispatching;
        if (m_events & FD_WRITE)
            OnSend(0);
        if (*alive)
            --m_dispatching;
        return;
    }

    m_connecting = false;
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        soError = errno;
    const int error = WsaErrorFromErrno(soError);
    m_connected = m_readArmed = (error == 0);
    UpdateNotifiers();

    const std::uint32_t generation = m_generation;
    auto alive = m_alive;
    ++m_dispatching;
    if (m_events & FD_CONNECT)
        OnConnect(error);
    if (!*alive)
        return;
    // A connection that came up can be written at once, as Windows reports next.
    if (error == 0 && m_generation == generation && (m_events & FD_WRITE))
        OnSend(0);
    if (*alive)
        --m_dispatching;
}

} // namespace qvsys
