#include "common/link/FramedClientSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace qvlink {

CFramedClientSocket::CFramedClientSocket(const FramedLinkParams& params)
    : m_sendQueue(params.queueLimit),
      m_frames(params.frames),
      m_readSize(params.readSize),
      m_socketBuffer(params.socketBuffer),
      m_readBuffer(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(params.readSize))),
      m_throttle(params.redialSeconds)
{
    qvwire::CRPFrameAssembler::FrameNotice notice = params.frameNotice;
    if (!notice && params.frameWindow) {
        const qvsys::MsgTargetId window = params.frameWindow;
        notice = [window](std::uint32_t code, std::uintptr_t w, std::intptr_t l) { qvsys::PostMsg(window, code, w, l); };
    }
    for (const qvwire::RPReaderConfig& config : params.readers)
        m_readers.push_back(std::make_unique<qvwire::CRPFrameAssembler>(this, config, notice));
    if (m_readers.empty())
        m_readers.push_back(std::make_unique<qvwire::CRPFrameAssembler>(this, qvwire::RPReaderConfig{}, notice));
}

CFramedClientSocket::~CFramedClientSocket()
{
    // The readers free their queued frames through this object: they go while it is whole.
    m_readers.clear();
    CloseLink();
}

bool CFramedClientSocket::OpenStream(long events)
{
    if (!Create(0, SOCK_STREAM, events))
        return false;
    if (m_socketBuffer > 0) {
        SetSockOpt(SO_SNDBUF, &m_socketBuffer, sizeof m_socketBuffer);
        SetSockOpt(SO_RCVBUF, &m_socketBuffer, sizeof m_socketBuffer);
    }
    return true;
}

void CFramedClientSocket::CloseLink()
{
    if (IsOpen()) {
        ShutDown(both);
        CAsyncSocket::Close();
    }
    m_bConnected = m_bWritable = false;
    m_sendQueue.Clear();
    for (auto& reader : m_readers)
        reader->Reset();
}

std::size_t CFramedClientSocket::ReadFrames(int maxReads)
{
    std::size_t total = 0;
    for (int i = 0; i < maxReads && IsOpen(); ++i) {
        const int n = ReadOnce();
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    AcknowledgeNow();
    return total;
}

void CFramedClientSocket::AcknowledgeNow()
{
    // Only where the reads left the socket empty: the peer may then be waiting for this
    // acknowledgement before it sends its next small frame. With bytes still waiting the
    // reads go on, the kernel acknowledges a stream by itself, and the call would be
    // wasted. The kernel drops quick acknowledgements again by itself: asked anew each time.
    if (!m_bUnacknowledged || !m_bDrained || !IsOpen())
        return;
    m_bUnacknowledged = false;
    const int one = 1;
    SetSockOpt(TCP_QUICKACK, &one, sizeof one, IPPROTO_TCP);
}

int CFramedClientSocket::ReadOnce()
{
    const int n = Receive(m_readBuffer.get(), m_readSize);
    // A read that did not fill the buffer took all there was.
    m_bDrained = n < m_readSize;
    if (n > 0) {
        m_bUnacknowledged = true;
        Assembler().Feed(m_readBuffer.get(), static_cast<std::size_t>(n));
        return n;
    }
    return n == qvsys::SOCKET_ERROR && GetLastError() != qvsys::WSAEWOULDBLOCK ? -1 : 0;
}

int CFramedClientSocket::QueueFrame(const qvwire::RPFrameHeader& header, const void* payload, int length)
{
    const std::size_t n = payload != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
    if (n > qvwire::kRPMaxPayload)
        return -1;
    const std::size_t size = qvwire::RPFrameSize(n);
    std::uint8_t* space = m_sendQueue.AppendSpace(size);
    if (space == nullptr)
        return -1;
    qvwire::WriteRPFrame(space, Markers(), header, payload, static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(size);
}

int CFramedClientSocket::QueueFrame(std::uint32_t word0, std::uint32_t flags, std::uint32_t value,
                                    const void* payload, int length)
{
    qvwire::RPFrameHeader header;
    header.command = static_cast<std::uint16_t>(word0 & 0xFFFF);
    header.subCode = static_cast<std::uint16_t>(word0 >> 16);
    header.flags = flags;
    header.value = value;
    return QueueFrame(header, payload, length);
}

} // namespace qvlink
