#include "console/platform/ZZSocket.h"

#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"
#include "console/platform/ZZCommThread.h"

#include <cstdint>

namespace {

qvlink::FramedLinkParams ZZParams()
{
    qvlink::FramedLinkParams params;
    params.readers = {qvwire::ConsoleZZReader()};
    params.readSize = CZZSocket::kReceiveSize;
    // Calls go one at a time; a frame is refused only by its size.
    params.queueLimit = SIZE_MAX;
    return params;
}

} // namespace

CZZSocket::CZZSocket(CZZCommThread& thread) : CFramedClientSocket(ZZParams()), m_thread(thread) {}

bool CZZSocket::Connect(const std::string& host, unsigned port)
{
    Close();
    if (!OpenStream(qvsys::FD_ALL_EVENTS)) {
        m_thread.OnDisconnected();
        return false;
    }
    if (!CAsyncSocket::Connect(host, port) && GetLastError() != qvsys::WSAEWOULDBLOCK) {
        // Every outcome of a started connection comes with the connect event; this one never started.
        Fail();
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
    if (QueueFrame(h, payload, length) < 0)
        return -1;
    if (!m_bConnected)
        return 0;
    return SendQueued() ? 0 : -1;
}

bool CZZSocket::SendQueued()
{
    if (Flush())
        return true; // the rest leaves on the next send-ready event
    Fail();
    return false;
}

void CZZSocket::Fail()
{
    Close();
    m_thread.OnDisconnected();
}

void CZZSocket::OnSocketEvent(long event, int errorCode)
{
    switch (event) {
    case qvsys::FD_CONNECT:
        if (errorCode != 0) {
            Fail();
            return;
        }
        m_bConnected = true;
        m_thread.OnConnected();
        SendQueued();
        return;
    case qvsys::FD_READ:
        OnReadable(errorCode);
        return;
    case qvsys::FD_WRITE:
        if (errorCode != 0)
            Fail();
        else if (m_bConnected)
            SendQueued();
        return;
    case qvsys::FD_CLOSE:
        Fail();
        return;
    default:
        return;
    }
}

void CZZSocket::OnReadable(int errorCode)
{
    if (errorCode != 0) {
        Fail();
        return;
    }
    const int n = Receive(ReadBuffer(), ReadSize());
    if (n > 0) {
        Assembler().Feed(ReadBuffer(), static_cast<std::size_t>(n));
        if (Assembler().FramesReady())
            m_thread.OnFramesReady();
    } else if (n == qvsys::SOCKET_ERROR && GetLastError() != qvsys::WSAEWOULDBLOCK) {
        Fail();
    }
    // n == 0: the peer closed; the close event follows.
}
