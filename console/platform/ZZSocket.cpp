#include "console/platform/ZZSocket.h"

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
    if (QueueFrame(word0, word1, word2, payload, length) < 0)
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
    // A close, and an error that comes with any event, take the link down.
    if (errorCode != 0 || event == qvsys::FD_CLOSE) {
        Fail();
        return;
    }
    if (event == qvsys::FD_CONNECT) {
        m_bConnected = true;
        m_thread.OnConnected();
        SendQueued();
    } else if (event == qvsys::FD_READ) {
        OnReadable();
    } else if (event == qvsys::FD_WRITE && m_bConnected) {
        SendQueued();
    }
}

void CZZSocket::OnReadable()
{
    const int n = ReadOnce();
    if (n < 0) {
        Fail();
        return;
    }
    if (n > 0 && Assembler().FramesReady())
        m_thread.OnFramesReady();
    AcknowledgeNow();
}
