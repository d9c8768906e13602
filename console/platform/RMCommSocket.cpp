#include "console/platform/RMCommSocket.h"

#include "common/sys/Clock.h"
#include "common/wire/RPReaderConfig.h"
#include "console/platform/RMCommThread.h"
#include "console/platform/RMFrame.h"

#include <sys/socket.h>

namespace qvconsole {

namespace {

qvwire::RPReaderConfig PlatformReader()
{
    qvwire::RPReaderConfig config = qvwire::ConsolePlatformReader();
    config.growthBlock = CRMCommSocket::kAssemblerBlock;
    return config;
}

} // namespace

CRMCommSocket::CRMCommSocket(CRMCommThread& thread)
    : m_thread(thread),
      m_pAssembler(std::make_unique<qvwire::CRPFrameAssembler>(this, PlatformReader())),
      m_pReceiveBuffer(std::make_unique<std::uint8_t[]>(kReceiveBufferSize))
{
}

CRMCommSocket::~CRMCommSocket()
{
    // The assembler hands its queued frames back to us: it goes while we still exist.
    m_pAssembler.reset();
    Close();
}

qvwire::IQVRPFrame* CRMCommSocket::CreateFrame()
{
    return new CRMFrame;
}

void CRMCommSocket::ReleaseFrame(qvwire::IQVRPFrame* frame)
{
    delete static_cast<CRMFrame*>(frame);
}

void CRMCommSocket::OnParseResult(int /*code*/)
{
    // A bad frame costs only its bytes; the link stays up.
}

std::int64_t CRMCommSocket::IdleTicks() const
{
    const std::uint64_t now = qvsys::GetTickCount64();
    if (now <= m_idleSinceMs)
        return 0;
    return static_cast<std::int64_t>((now - m_idleSinceMs) / kTickMs);
}

void CRMCommSocket::ClearIdle()
{
    m_idleSinceMs = qvsys::GetTickCount64();
}

void CRMCommSocket::ClearQueue()
{
    m_sendQueue.clear();
    m_sendOffset = 0;
}

int CRMCommSocket::Connect(std::int64_t now, const std::string& host, int port)
{
    if (m_tmLastAttempt > now)
        m_tmLastAttempt = now;
    if (now - m_tmLastAttempt < kRedialSeconds)
        return 0;
    m_tmLastAttempt = now;
    Close();
    ClearQueue();
    m_bLive = Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS);
    ClearIdle();
    if (!m_bLive)
        return 0;
    m_thread.CountAttempt();
    if (port <= 0 || port > 65535) {
        Close();
        m_bLive = false;
        return 0;
    }
    // Normally false (would block): the outcome arrives through OnConnect.
    m_bLive = CAsyncSocket::Connect(host, static_cast<unsigned>(port));
    return m_bLive ? 1 : 0;
}

void CRMCommSocket::DropLink()
{
    Close();
    m_thread.SetConnected(false);
    m_bLive = false;
    m_thread.PostLinkState(false);
}

void CRMCommSocket::ResetLink()
{
    Close();
    ClearQueue();
    m_tmLastAttempt = 0;
    m_bLive = false;
}

int CRMCommSocket::SendFrame(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                             const void* payload, int length)
{
    if (!m_bLive)
        return -1;
    qvwire::RPFrameHeader header;
    header.command = static_cast<std::uint16_t>(word0 & 0xFFFF);
    header.subCode = static_cast<std::uint16_t>(word0 >> 16);
    header.flags = word1;
    header.value = word2;
    if (length > 0 && static_cast<std::size_t>(length) > kMaxPayload)
        return -2;
    qvwire::AppendRPFrame(m_sendQueue, m_pAssembler->Markers(), header, payload, length);
    Drain();
    return 0;
}

int CRMCommSocket::SendRaw(const void* bytes, std::size_t length)
{
    if (bytes != nullptr && length > 0) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        m_sendQueue.insert(m_sendQueue.end(), p, p + length);
    }
    Drain();
    return 0;
}

bool CRMCommSocket::Drain()
{
    while (m_sendOffset < m_sendQueue.size()) {
        if (!IsOpen()) {
            ClearQueue();
            return false;
        }
        const std::size_t pending = m_sendQueue.size() - m_sendOffset;
        const int chunk = pending > 0x40000000u ? 0x40000000 : static_cast<int>(pending);
        const int sent = Send(m_sendQueue.data() + m_sendOffset, chunk);
        if (sent == qvsys::SOCKET_ERROR) {
            if (GetLastError() == qvsys::WSAEWOULDBLOCK)
                break; // the rest leaves on OnSend
            ClearQueue();
            DropLink();
            return false;
        }
        m_sendOffset += static_cast<std::size_t>(sent);
    }
    if (m_sendOffset == m_sendQueue.size()) {
        ClearQueue();
    } else if (m_sendOffset >= (1u << 20) && m_sendOffset * 2 >= m_sendQueue.size()) {
        // Move the unsent tail to the front once the sent part dominates.
        m_sendQueue.erase(m_sendQueue.begin(),
                          m_sendQueue.begin() + static_cast<std::ptrdiff_t>(m_sendOffset));
        m_sendOffset = 0;
    }
    return true;
}

void CRMCommSocket::OnConnect(int errorCode)
{
    m_bLive = errorCode == 0;
    if (!m_bLive) {
        Close();
        m_thread.SetConnected(false);
        m_thread.PostLinkState(false);
        return;
    }
    ClearIdle();
    std::string address;
    unsigned port = 0;
    if (GetSockName(address, port))
        m_thread.SetLocalIp(address);
    m_thread.SetConnected(true);
    m_thread.PostLinkState(true);
}

void CRMCommSocket::OnClose(int /*errorCode*/)
{
    DropLink();
}

void CRMCommSocket::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        DropLink();
        return;
    }
    const int n = Receive(m_pReceiveBuffer.get(), kReceiveBufferSize);
    if (n == qvsys::SOCKET_ERROR) {
        if (GetLastError() != qvsys::WSAEWOULDBLOCK)
            DropLink();
        return;
    }
    if (n == 0)
        return; // the close follows as OnClose
    m_pAssembler->Feed(m_pReceiveBuffer.get(), static_cast<std::size_t>(n));
    if (!m_pAssembler->FramesReady())
        return;
    ClearIdle();
    while (qvwire::IQVRPFrame* frame = m_pAssembler->TakeFrame())
        m_thread.PostIncoming(std::unique_ptr<CRMFrame>(static_cast<CRMFrame*>(frame)));
    m_pAssembler->ClearFramesReady();
}

void CRMCommSocket::OnSend(int errorCode)
{
    if (errorCode != 0) {
        DropLink();
        return;
    }
    Drain();
}

} // namespace qvconsole
