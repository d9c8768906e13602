#include "porthub/core/links/RTClientSocket.h"

#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"
#include "porthub/core/links/RTFrame.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

qvlink::FramedLinkParams RTParams(IRTClientSocketOwner& owner)
{
    qvlink::FramedLinkParams params;
    params.readers = {qvwire::PortHubReader(qvwire::RP_MARKERS_RT)};
    params.frames = qvlink::FrameKind::Of<CRTFrame>();
    // The window drains the assembler after every read; the notice is only its fallback,
    // so one waiting notice serves every frame queued before it is handled.
    params.frameNotice = [&owner](std::uint32_t, std::uintptr_t, std::intptr_t) { owner.NoteSocketFrames(); };
    params.readSize = CRTClientSocket::kReceiveBufferSize;
    params.queueLimit = CRTClientSocket::kQueueLimit;
    params.socketBuffer = CRTClientSocket::kSocketBufferSize;
    params.redialSeconds = CRTClientSocket::kRedialSeconds;
    return params;
}

} // namespace

CRTClientSocket::CRTClientSocket(IRTClientSocketOwner& owner) : CFramedClientSocket(RTParams(owner)), m_owner(owner)
{
    // Every read notice is read until a short read (or held): a round trip spares the
    // look-ahead call.
    SetCloseFromReads(true);
    Throttle().SetFloor(kRedialFloorSeconds);
}

int CRTClientSocket::Connect(std::int64_t now)
{
    m_thread.Check("CRTClientSocket::Connect");
    if (!Throttle().Due(now))
        return 0;
    Throttle().Mark(now);
    if (IsConnected())
        return 0;
    m_bConnected = m_bWritable = false;
    if (IsOpen())
        Close();
    if (!OpenStream(qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE))
        return -1;
    // Frames go out whole in one send each: a small one (a port reply's answer) must not
    // wait for the acknowledgement of the one before.
    const int one = 1;
    SetSockOpt(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP);
    const std::string& host = m_strHost;
    const int port = m_nPort;
    bool ok = false;
    int error = qvsys::WSAEINVAL;
    if (port > 0 && port <= 65535) {
        sockaddr_in peer{};
        m_nLookupPort = 0;
        if (KnownPeer(host, port, peer)) {
            ok = CAsyncSocket::Connect(peer);
        } else {
            // Looked up off this thread; an unknown name comes back as the connect's outcome.
            m_strLookupHost = host;
            m_nLookupPort = port;
            ok = CAsyncSocket::Connect(host, static_cast<unsigned>(port));
        }
        error = ok ? 0 : GetLastError();
    }
    if (!ok) {
        m_owner.LogSocketLine(FormatStdString("尝试连接到设备 %s:%d ,Err=%d", host.c_str(), port, error));
        return -3;
    }
    m_owner.LogSocketLine(FormatStdString("尝试连接到设备 %s:%d", host.c_str(), port));
    return 0;
}

void CRTClientSocket::SetServer(const std::string& host, int port)
{
    m_thread.Check("CRTClientSocket::SetServer");
    m_strHost = host;
    m_nPort = port;
}

bool CRTClientSocket::KnownPeer(const std::string& host, int port, sockaddr_in& out) const
{
    m_thread.Check("CRTClientSocket::KnownPeer");
    if (m_nPeerPort == 0 || host != m_strPeerHost || port != m_nPeerPort)
        return false;
    out = m_peer;
    return true;
}

void CRTClientSocket::KeepLookedUpPeer()
{
    if (m_nLookupPort == 0)
        return;
    // A name not found gives no address: it is looked up again at the next attempt.
    sockaddr_in peer{};
    if (ConnectAddress(peer)) {
        m_strPeerHost = m_strLookupHost;
        m_nPeerPort = m_nLookupPort;
        m_peer = peer;
    }
    m_nLookupPort = 0;
}

void CRTClientSocket::Close()
{
    m_thread.Check("CRTClientSocket::Close");
    CloseLink();
    m_bReceiveLent = false;
    m_owner.OnLinkReset();
}

int CRTClientSocket::SendFrame(std::uint16_t command, const void* payload, int length)
{
    m_thread.Check("CRTClientSocket::SendFrame");
    const std::uint32_t n = length > 0 && payload != nullptr ? static_cast<std::uint32_t>(length) : 0;
    return SendFrames(command, static_cast<const std::uint8_t*>(payload), std::span(&n, 1));
}

int CRTClientSocket::SendFrames(std::uint16_t command, const std::uint8_t* bodies,
                                std::span<const std::uint32_t> lengths)
{
    m_thread.Check("CRTClientSocket::SendFrames");
    if (!m_bConnected || !m_bWritable || !IsOpen())
        return -1;
    std::size_t total = 0;
    for (const std::uint32_t n : lengths)
        total += qvwire::RPFrameSize(n);
    std::uint8_t* space = m_sendQueue.AppendSpace(total);
    if (space == nullptr) {
        m_owner.OnSendFailed(*this, 0);
        return -2;
    }
    qvwire::RPFrameHeader header;
    header.command = command;
    for (const std::uint32_t n : lengths) {
        qvwire::WriteRPFrame(space, qvwire::RP_MARKERS_RT, header, bodies, static_cast<int>(n));
        space += qvwire::RPFrameSize(n);
        bodies += n;
    }
    return DrainQueue() ? static_cast<int>(total) : -2;
}

int CRTClientSocket::SendRest(const void* bytes, std::size_t n)
{
    m_thread.Check("CRTClientSocket::SendRest");
    if (!IsOpen())
        return -1;
    if (!m_sendQueue.Append(bytes, n)) {
        m_owner.OnSendFailed(*this, 0);
        return -2;
    }
    return DrainQueue() ? static_cast<int>(n) : -2;
}

bool CRTClientSocket::DrainQueue()
{
    m_thread.Check("CRTClientSocket::DrainQueue");
    if (m_sendQueue.Drain(*this))
        return true;
    m_owner.OnSendFailed(*this, GetLastError());
    return false;
}

void CRTClientSocket::LendReceive(bool lent)
{
    m_thread.Check("CRTClientSocket::LendReceive");
    if (lent == m_bReceiveLent || !IsOpen())
        return;
    m_bReceiveLent = lent;
    AsyncSelect(lent ? qvsys::FD_WRITE | qvsys::FD_CONNECT
                     : qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE);
}

void CRTClientSocket::HoldReceive(bool hold)
{
    m_thread.Check("CRTClientSocket::HoldReceive");
    m_bReceiveHeld = hold;
    if (!hold && m_bReadDeferred && IsOpen() && !m_bReceiveLent) {
        m_bReadDeferred = false;
        AsyncSelect(qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE);
    }
}

void CRTClientSocket::Receive(int maxReads)
{
    m_thread.Check("CRTClientSocket::Receive");
    if (m_bReceiveLent)
        return;
    if (m_bReceiveHeld) {
        m_bReadDeferred = true;
        return;
    }
    for (int i = 0; i < maxReads; ++i) {
        const int n = ReadOnce();
        if (n <= 0)
            break;
        m_owner.AddBytesReceived(static_cast<std::uint32_t>(n));
    }
}

void CRTClientSocket::OnSocketEvent(long event, int errorCode)
{
    m_thread.Check("CRTClientSocket::OnSocketEvent");
    if (event == qvsys::FD_CONNECT)
        KeepLookedUpPeer();
    if (event != qvsys::FD_WRITE) {
        m_owner.OnSocketNotice(*this, event, errorCode);
        return;
    }
    // The first send-ready makes the link ready; later ones only move the queue on.
    if (!m_bWritable) {
        m_owner.OnSocketNotice(*this, qvsys::FD_WRITE, errorCode);
        return;
    }
    if (!m_sendQueue.Drain(*this)) {
        m_owner.OnSendFailed(*this, GetLastError());
        return;
    }
    m_owner.OnSendProgress();
}

} // namespace qvporthub
