#include "porthub/channels/remote/PPVSocketListen.h"

#include "common/sys/Clock.h"
#include "common/sys/SockError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qvporthub {

CPPVSocketListen::CPPVSocketListen(bool dynamic, IPPRelayOwner* owner)
    : m_pOwner(owner),
      m_bDynamic(dynamic),
      m_pWorker(std::make_unique<CPPRelayWorker>()),
      m_hOwner(owner ? owner->RelayTarget() : 0),
      m_nReceiveSize(dynamic ? kReceiveDynamic : kReceiveFixed),
      m_buffer(static_cast<std::size_t>(m_nReceiveSize) * kReceivesPerRead)
{
    m_pWorker->Start();
}

CPPVSocketListen::~CPPVSocketListen()
{
    Close();
}

int CPPVSocketListen::Open(std::int32_t port)
{
    m_uiThread.Check("CPPVSocketListen::Open");
    m_nPort = port;
    // Non-blocking: every pass takes what waits and never sleeps in accept.
    m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_nListen < 0)
        return -1;
    const int one = 1;
    ::setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Only programs on this machine (the adapter's tunnel) may connect.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 0 || port > 65535 || ::bind(m_nListen, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(m_nListen);
        m_nListen = -1;
        return -3;
    }
    // A queue that holds a whole burst: connections that find it full have their handshake
    // dropped and retried by their side one, three, seven seconds later, long after a burst
    // has ended, when they may look alive for a moment and take the place of a real client.
    if (::listen(m_nListen, kListenBacklog) != 0) {
        ::close(m_nListen);
        m_nListen = -1;
        return -4;
    }
    return 0;
}

std::int32_t CPPVSocketListen::LocalPort() const
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (m_nListen < 0 || ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void CPPVSocketListen::StartThread()
{
    m_uiThread.Check("CPPVSocketListen::StartThread");
    if (m_thread.joinable())
        return;
    m_bStop = false;
    m_bRunning = true;
    m_thread = std::thread([this] { Loop(); });
    if (m_pLease)
        m_pLease->SetReaderWake([this] { m_wake.Signal(); });
}

void CPPVSocketListen::SetGate(bool open)
{
    m_bGate = open;
    m_wake.Signal();
}

int CPPVSocketListen::DropClient()
{
    // Read before the request: the thread may act on it at once.
    const int connected = m_bHasClient.load() ? 1 : 0;
    m_bDrop = true;
    m_wake.Signal();
    return connected;
}

void CPPVSocketListen::Enqueue(const std::uint8_t* bytes, std::int32_t length, std::uint32_t client)
{
    m_pWorker->Enqueue(bytes, length, client);
}

void CPPVSocketListen::Close()
{
    m_uiThread.Check("CPPVSocketListen::Close");
    // Whatever is lent goes back to the link before this thread ends.
    if (m_pLease)
        m_pLease->SetReaderWake({});
    m_bStop = true;
    m_wake.Signal();
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning = false;
    if (m_nListen >= 0) {
        ::close(m_nListen);
        m_nListen = -1;
    }
    // The client goes too: the adapter's tunnel sees the end of the stream.
    if (m_nClient >= 0) {
        m_pWorker->SetSocket(-1);
        ::shutdown(m_nClient, SHUT_RDWR);
        ::close(m_nClient);
        m_nClient = -1;
        m_bHasClient = false;
    }
    if (m_pWorker)
        m_pWorker->Stop();
}

void CPPVSocketListen::CloseClient()
{
    if (m_nClient < 0)
        return;
    // What the client never got, counted by the worker as it stops writing; a client with
    // any is reset in that step, so that none of it arrives after the count.
    const std::uint64_t lost = m_pWorker->DropSocket(m_nClient);
    qvsys::PostMsg(m_hOwner, WM_PP_CLIENT_LEFT, 0, static_cast<qvsys::LPARAM>(lost));
    // The worker's duplicate keeps the socket open until it lets go: the stream ends now.
    ::shutdown(m_nClient, SHUT_RDWR);
    ::close(m_nClient);
    m_nClient = -1;
    m_bHasClient = false;
}

void CPPVSocketListen::Loop()
{
    m_listenThread.Rebind();
    bool woken = true;
    while (!m_bStop.load()) {
        // Only when it was signalled: a pass per client read need not cost a call more.
        if (woken)
            m_wake.Clear();
        woken = false;
        if (m_bDrop.exchange(false) && m_nClient >= 0) {
            CloseClient();
            continue;
        }
        const std::int64_t now = qvsys::Time64();
        int waitMs = 1000;
        if (m_nClient >= 0) {
            // Only what the client sends counts: one that only takes the gateway's bytes is
            // silent too (the adapter's tunnel sends while it receives).
            if (qvsys::SecondsSince(m_tmLastActivity, now) > kIdleSeconds) {
                // Bytes that wait unread (the link held us) were sent: that client speaks.
                if (!ClientHasSent()) {
                    CloseClient();
                    continue;
                }
                m_tmLastActivity = now;
            }
            const std::int64_t due = (m_tmLastActivity + kIdleSeconds + 1) * 1000 - qvsys::CurrentClock().WallMs();
            waitMs = static_cast<int>(std::clamp<std::int64_t>(due, 1, 1000));
        }
        // Back-pressure: while the tunnel refuses sends, reading from the client waits.
        for (int i = 0; i < kBusyWaits && m_pOwner && m_pOwner->IsTunnelBusy() && !m_bStop.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(kBusyWaitMs));
        // While the link is held the client is left unread (the owner wakes us on release).
        const bool held = m_pOwner && m_pOwner->IsLinkHeld();
        // The link's socket while its reading is lent here (-1 is left out by poll).
        const int link = m_pLease ? m_pLease->PollFd() : -1;
        const auto steady = std::chrono::steady_clock::now();
        const bool paused = AcceptPaused(steady);
        if (paused) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_acceptAgain - steady).count();
            waitMs = static_cast<int>(std::min<std::int64_t>(waitMs, left));
        }
        pollfd fds[4] = {{m_wake.Fd(), POLLIN, 0}, {paused ? -1 : m_nListen, POLLIN, 0}, {link, POLLIN, 0},
                         {m_nClient, static_cast<short>(held ? 0 : POLLIN), 0}};
        if (::poll(fds, m_nClient >= 0 ? 4 : 3, waitMs) <= 0)
            continue;
        woken = (fds[0].revents & POLLIN) != 0;
        if (link >= 0 && fds[2].revents != 0)
            m_pLease->ReadPass();
        if (m_nClient >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!held)
                OnReadable();
            else  // a hang-up is reported at once however often we ask: it waits too
                std::this_thread::sleep_for(std::chrono::milliseconds(kBusyWaitMs));
        }
        if (fds[1].revents & POLLIN)
            OnAccept();
    }
    m_bRunning = false;
}

bool CPPVSocketListen::ClientHasSent() const
{
    int waiting = 0;
    return m_nClient >= 0 && ::ioctl(m_nClient, FIONREAD, &waiting) == 0 && waiting > 0;
}

void CPPVSocketListen::OnReadable()
{
    m_listenThread.Check("CPPVSocketListen::OnReadable");
    const ssize_t n = ::recv(m_nClient, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
        auto chunk = std::make_unique<TPPChunk>();
        chunk->m_bytes.assign(m_buffer.begin(), m_buffer.begin() + n);
        if (m_pOwner)
            m_pOwner->QueueLocalChunk(std::move(chunk));
        m_tmLastActivity = qvsys::Time64();
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    CloseClient();
}

namespace {

// A connection whose client has already gone: reset, closed, or half-closed with nothing
// left to read. Such a connection waited in the queue after its client left.
bool PPAcceptedPeerIsGone(int fd)
{
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return true;
    if (!(p.revents & (POLLIN | POLLRDHUP)))
        return false;
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace

int CPPVSocketListen::AcceptWaiting()
{
    m_listenThread.Check("CPPVSocketListen::AcceptWaiting");
    // Everything that waits is taken now, so that a burst drains in one pass: of the live
    // ones only the last counts, as each would have replaced the one before it at once.
    int live = -1;
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EINTR || err == ECONNABORTED)
                continue;
            if (qvsys::IsResourceShortage(err)) {
                m_acceptAgain = std::chrono::steady_clock::now() + std::chrono::milliseconds(qvsys::kShortagePauseMs);
                if (m_shortage.Failed())
                    qvsys::PostMsg(m_hOwner, WM_PP_ACCEPT_SHORTAGE, 0,
                                   static_cast<qvsys::LPARAM>(qvsys::WsaErrorFromErrno(err)));
            }
            break;
        }
        if (const std::uint64_t failures = m_shortage.Accepted())
            qvsys::PostMsg(m_hOwner, WM_PP_ACCEPT_SHORTAGE, 1, static_cast<qvsys::LPARAM>(failures));
        if (PPAcceptedPeerIsGone(fd)) {
            ::close(fd);
            continue;
        }
        if (live >= 0)
            ::close(live);
        live = fd;
    }
    return live;
}

void CPPVSocketListen::OnAccept()
{
    m_listenThread.Check("CPPVSocketListen::OnAccept");
    // A connection whose client is already gone replaces nobody.
    const int fd = AcceptWaiting();
    if (fd < 0)
        return;
    if (m_nClient >= 0)
        CloseClient();
    if (!m_bGate.load()) {
        ::close(fd);
        return;
    }
    // The relay forwards what arrives as it arrives: small replies never wait on an ack.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The worker drops what it still holds for the old client before the new one counts.
    m_pWorker->SetSocket(fd);
    m_nClient = fd;
    m_bHasClient = true;
    m_tmLastActivity = qvsys::Time64();
    qvsys::PostMsg(m_hOwner, WM_PP_CLIENT_JOINED);
}

} // namespace qvporthub
