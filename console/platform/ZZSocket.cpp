#include "console/platform/ZZSocket.h"

#include "common/wire/RPFrame.h"
#include "console/platform/ZZCommThread.h"

using qvsys::CAsyncSocket;

CZZSocket::CZZSocket(CZZCommThread& thread)
    : m_thread(thread), m_recvBuf(std::make_unique<std::uint8_t[]>(kReceiveSize))
{
}

CZZSocket::~CZZSocket()
{
    Close();
}

void CZZSocket::Close()
{
    m_sendQueue.clear();
    m_sent = 0;
    m_bConnected = false;
    CAsyncSocket::Close();
}

bool CZZSocket::Connect(const std::string& host, unsigned port)
{
    Close();
    m_sendQueue.reserve(kSendQueueStep);
    if (!Create(0, SOCK_STREAM, qvsys::FD_ALL_EVENTS)) {
        m_thread.OnDisconnected();
        return false;
    }
    if (!CAsyncSocket::Connect(host, port) && GetLastError() != qvsys::WSAEWOULDBLOCK) {
        // Every outcome of a started connection comes through OnConnect; this one never started.
        Close();
        m_thread.OnDisconnected();
        return false;
    }
    return true;
}

int CZZSocket::SendFrame(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                         const void* payload, int length)
{
    if (!IsOpen())
        return -1;
    qvwire::RPFrameHeader h;
    h.command = static_cast<std::uint16_t>(word0 & 0xFFFF);
    h.subCode = static_cast<std::uint16_t>(word0 >> 16);
    h.flags = word1;
    h.value = word2;
    const std::size_t before = m_sendQueue.size();
    if (m_sendQueue.capacity() - before < qvwire::RPFrameSize(length > 0 ? length : 0)) {
        const std::size_t need = before + qvwire::RPFrameSize(length > 0 ? length : 0);
        m_sendQueue.reserve((need + kSendQueueStep - 1) / kSendQueueStep * kSendQueueStep);
    }
    qvwire::AppendRPFrame(m_sendQueue, m_thread.Markers(), h, payload, length);
    if (!m_bConnected)
        return 0; // goes out once the connection is up
    return Flush() ? 0 : -1;
}

int CZZSocket::SendRaw(const void* bytes, std::size_t n)
{
    if (!IsOpen())
        return -1;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    m_sendQueue.insert(m_sendQueue.end(), p, p + n);
    if (!m_bConnected)
        return 0;
    return Flush() ? 0 : -1;
}

bool CZZSocket::Flush()
{
    while (m_sent < m_sendQueue.size()) {
        const std::size_t left = m_sendQueue.size() - m_sent;
        const int chunk = left > 0x100000 ? 0x100000 : static_cast<int>(left);
        const int n = Send(m_sendQueue.data() + m_sent, chunk);
        if (n == qvsys::SOCKET_ERROR) {
            if (GetLastError() == qvsys::WSAEWOULDBLOCK)
                return true; // OnSend follows
            Fail();
            return false;
        }
        m_sent += static_cast<std::size_t>(n);
    }
    m_sendQueue.clear();
    m_sent = 0;
    if (m_sendQueue.capacity() > 4 * kSendQueueStep) {
        m_sendQueue.shrink_to_fit();
        m_sendQueue.reserve(kSendQueueStep);
    }
    return true;
}

void CZZSocket::Fail()
{
    Close();
    m_thread.OnDisconnected();
}

void CZZSocket::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        Fail();
        return;
    }
    const int n = Receive(m_recvBuf.get(), kReceiveSize);
    if (n > 0) {
        m_thread.OnBytes(m_recvBuf.get(), static_cast<std::size_t>(n));
    } else if (n == qvsys::SOCKET_ERROR && GetLastError() != qvsys::WSAEWOULDBLOCK) {
        Fail();
    }
    // n == 0: the peer closed; OnClose follows.
}

void CZZSocket::OnSend(int errorCode)
{
    if (errorCode != 0) {
        Fail();
        return;
    }
    if (m_bConnected)
        Flush();
}

void CZZSocket::OnConnect(int errorCode)
{
    if (errorCode != 0) {
        Fail();
        return;
    }
    m_bConnected = true;
    m_thread.OnConnected();
    Flush();
}

void CZZSocket::OnClose(int /*errorCode*/)
{
    Fail();
}
