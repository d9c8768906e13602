/*
 * Runs the TCP link to the platform: it dials at limited intervals, sends queued bytes as the
 * socket accepts them and turns received bytes into frames for the thread. Connect only starts an
 * attempt; the connect event in OnSocketEvent settles it and lets SendFrame work. Read errors,
 * hard send errors and a close by the peer all end in DropLink, which tells both thread and
 * window.
 */
#include "console/platform/RMCommSocket.h"

#include "common/sys/Clock.h"
#include "common/wire/RPReaderConfig.h"
#include "console/platform/RMCommThread.h"
#include "console/platform/RMFrame.h"

#include <sys/socket.h>

namespace qvconsole {

namespace {

qvlink::FramedLinkParams PlatformParams()
{
    qvlink::FramedLinkParams params;
    qvwire::RPReaderConfig config = qvwire::ConsolePlatformReader();
    config.growthBlock = CRMCommSocket::kAssemblerBlock;
    params.readers = {config};
    // The assembler creates its frames as CRMFrame, which the cast in OnReadable depends on.
    params.frames = qvlink::FrameKind::Of<CRMFrame>();
    params.readSize = CRMCommSocket::kReceiveBufferSize;
    // The thread queues what it has; a frame is refused only by its size.
    params.queueLimit = SIZE_MAX;
    params.redialSeconds = CRMCommSocket::kRedialSeconds;
    return params;
}

} // namespace

CRMCommSocket::CRMCommSocket(CRMCommThread& thread) : CFramedClientSocket(PlatformParams()), m_thread(thread) {}

std::int64_t CRMCommSocket::IdleTicks() const
{
    const std::uint64_t now = qvsys::GetTickCount64();
    // Keeps the unsigned subtraction below from wrapping. Whole ticks are counted: 125 ms gives 2,
    // and the limit of 3600 ticks is three minutes.
    if (now <= m_idleSinceMs)
        return 0;
    return static_cast<std::int64_t>((now - m_idleSinceMs) / kTickMs);
}

void CRMCommSocket::ClearIdle()
{
    m_idleSinceMs = qvsys::GetTickCount64();
}

int CRMCommSocket::Connect(std::int64_t now, const std::string& host, int port)
{
    if (!Throttle().Due(now))
        return 0;
    // Marked before the outcome is known, so a failed attempt uses up its 30 s too.
    Throttle().Mark(now);
    CloseLink();
    // Holds for the moment whether the socket opened; the connect call below overwrites it.
    m_bConnected = OpenStream(qvsys::FD_ALL_EVENTS);
    ClearIdle();
    if (!m_bConnected)
        return 0;
    m_thread.CountAttempt();
    // Checked before the cast to unsigned, which would turn a negative port into a huge one.
    if (port <= 0 || port > 65535) {
        CloseLink();
        return 0;
    }
    // Normally false (would block): the outcome arrives through OnConnect.
    m_bConnected = CAsyncSocket::Connect(host, static_cast<unsigned>(port));
    return m_bConnected ? 1 : 0;
}

void CRMCommSocket::DropLink()
{
    CloseLink();
    m_thread.SetConnected(false);
    m_thread.PostLinkState(false);
}

void CRMCommSocket::ResetLink()
{
    CloseLink();
    // Lets the next Connect go ahead without waiting out the 30 s.
    SetLastAttempt(0);
}

int CRMCommSocket::SendFrame(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                             const void* payload, int length)
{
    if (!m_bConnected)
        return -1;
    if (length > 0 && static_cast<std::size_t>(length) > kMaxPayload)
        return -2;
    QueueFrame(word0, word1, word2, payload, length);
    SendQueued();
    return 0;
}

int CRMCommSocket::SendRaw(const void* bytes, std::size_t length)
{
    // With no bytes given, the call just pushes out what is already queued.
    if (bytes != nullptr && length > 0)
        m_sendQueue.Append(bytes, length);
    SendQueued();
    return 0;
}

bool CRMCommSocket::SendQueued()
{
    if (!IsOpen()) {
        // Bytes left from a closed link must not lead the stream of the next connection.
        m_sendQueue.Clear();
        return false;
    }
    if (Flush())
        return true; // the rest leaves on the next send-ready event
    DropLink();
    return false;
}

void CRMCommSocket::OnSocketEvent(long event, int errorCode)
{
    switch (event) {
    case qvsys::FD_CONNECT:
        m_bConnected = errorCode == 0;
        if (!m_bConnected) {
            CloseLink();
            m_thread.SetConnected(false);
            m_thread.PostLinkState(false);
            return;
        }
        ClearIdle();
        {
            // The address is stored before the up notice is posted, because the window reads
            // LocalIp when it handles that notice.
            std::string address;
            unsigned port = 0;
            if (GetSockName(address, port))
                m_thread.SetLocalIp(address);
        }
        m_thread.SetConnected(true);
        m_thread.PostLinkState(true);
        return;
    case qvsys::FD_CLOSE:
        DropLink();
        return;
    case qvsys::FD_READ:
        OnReadable(errorCode);
        return;
    case qvsys::FD_WRITE:
        if (errorCode != 0)
            DropLink();
        else
            SendQueued();
        return;
    default:
        return;
    }
}

void CRMCommSocket::OnReadable(int errorCode)
{
    const int n = errorCode != 0 ? -1 : ReadOnce();
    if (n < 0) {
        DropLink();
        return;
    }
    if (n == 0)
        return; // nothing new; after the peer's close its close event follows
    AcknowledgeNow();
    // A partial frame ends here, so it does not restart the idle clock; only whole frames do.
    if (!Assembler().FramesReady())
        return;
    ClearIdle();
    // One read can complete several frames; each passes to the thread with its ownership, in the
    // order taken.
    while (qvwire::IQVRPFrame* frame = Assembler().TakeFrame())
        m_thread.PostIncoming(std::unique_ptr<CRMFrame>(static_cast<CRMFrame*>(frame)));
    Assembler().ClearFramesReady();
}

} // namespace qvconsole
