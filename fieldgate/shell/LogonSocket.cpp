#include "fieldgate/shell/LogonSocket.h"

#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"

namespace qvfieldgate {

namespace {

qvlink::FramedLinkParams LogonParams(qvsys::MsgTargetId target)
{
    qvlink::FramedLinkParams params;
    params.readers = {qvwire::BridgeReader(qvwire::RP_MARKERS_V1), qvwire::BridgeReader(qvwire::RP_MARKERS_V2)};
    params.frameWindow = target;
    params.readSize = CLogonSocket::kReadSize;
    // The dialog sends one small request at a time: no limit of its own.
    params.queueLimit = SIZE_MAX;
    params.redialSeconds = CLogonSocket::kThrottleSeconds;
    return params;
}

} // namespace

CLogonSocket::CLogonSocket(qvsys::MsgTargetId target, EventFn onEvent)
    : CFramedClientSocket(LogonParams(target)), m_onEvent(std::move(onEvent))
{
}

int CLogonSocket::Connect(const std::string& host, int port, std::int64_t now, bool force)
{
    if (m_bConnected)
        return 0;
    if (!force && !Throttle().Due(now))
        return 1;
    Throttle().Mark(now);
    CloseLink();
    if (!OpenStream(qvsys::FD_ALL_EVENTS))
        return GetLastError();
    if (CAsyncSocket::Connect(host, static_cast<unsigned>(port)))
        return 0;
    const int err = GetLastError();
    return err == qvsys::WSAEWOULDBLOCK ? 0 : err;
}

int CLogonSocket::Send(std::uint16_t command, const void* payload, int length)
{
    if (!IsConnected())
        return -1;
    qvwire::RPFrameHeader header;
    header.command = command;
    const int size = QueueFrame(header, payload, length);
    if (size < 0)
        return -1;
    return SendQueued() ? size : -1;
}

// What the kernel did not take waits for the next send-ready event, so a frame is never
// cut on the wire. A send that fails for good would leave one half sent: the connection is
// closed and reported as closed. False then.
bool CLogonSocket::SendQueued()
{
    if (Flush())
        return true;
    const int err = GetLastError();
    Close();
    if (m_onEvent)
        m_onEvent(Event::Close, err);
    return false;
}

void CLogonSocket::OnSocketEvent(long event, int errorCode)
{
    switch (event) {
    case qvsys::FD_CONNECT:
        m_bConnected = errorCode == 0;
        if (m_onEvent)
            m_onEvent(Event::Connect, errorCode);
        break;
    case qvsys::FD_READ:
        ReadFrames(kReadsPerEvent);
        if (m_onEvent)
            m_onEvent(Event::Read, errorCode);
        break;
    case qvsys::FD_WRITE:
        m_bWritable = true;
        if (SendQueued() && m_onEvent)
            m_onEvent(Event::Write, errorCode);
        break;
    case qvsys::FD_CLOSE:
        if (m_onEvent)
            m_onEvent(Event::Close, errorCode);
        break;
    default:
        break;
    }
}

} // namespace qvfieldgate
