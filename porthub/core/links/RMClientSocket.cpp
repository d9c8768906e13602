#include "porthub/core/links/RMClientSocket.h"

#include "porthub/core/codec/ProgServer.h"

#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"

namespace qvporthub {

namespace {

qvlink::FramedLinkParams SessionParams(const IRMClientSocketOwner& owner)
{
    qvlink::FramedLinkParams params;
    for (const qvwire::RPMarkers& markers : {qvwire::RP_MARKERS_V1, qvwire::RP_MARKERS_V2}) {
        qvwire::RPReaderConfig config = qvwire::PortHubReader(markers);
        config.growthBlock = CRMClientSocket::kReceiveBufferSize;
        params.readers.push_back(config);
    }
    params.frameWindow = owner.FrameTarget();
    params.readSize = CRMClientSocket::kReceiveBufferSize;
    params.queueLimit = CRMClientSocket::kMaxQueued;
    params.redialSeconds = CRMClientSocket::kRetrySeconds;
    return params;
}

} // namespace

CRMClientSocket::CRMClientSocket(IRMClientSocketOwner& owner) : CFramedClientSocket(SessionParams(owner)), m_owner(owner)
{
    Throttle().SetFloor(kRedialFloorSeconds);
}

int CRMClientSocket::Connect(std::int64_t now, bool force)
{
    if (!force && !Throttle().Due(now))
        return 0;
    if (IsConnected())
        return 0;
    Throttle().Mark(now);
    m_bConnected = m_bWritable = false;
    if (IsOpen())
        Close();

    const TServerAddr* server = m_owner.NextServer();
    if (server == nullptr)
        return -1;
    const std::string host = server->m_strHost;
    const int port = server->m_nPort;
    if (!OpenStream(qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE)) {
        m_owner.WriteLog(0, 0, qvtext::FormatStdString("尝试连接服务器{%s:%d}失败.Step1  Err=%d",
                                                       host.c_str(), port, GetLastError()));
        Throttle().MoveBack(kFailedStartBack);
        CloseLink();
        return -2;
    }
    // A port outside 1-65535 cannot be reached: let the connect fail the usual way.
    const unsigned p = port > 0 && port < 65536 ? static_cast<unsigned>(port) : 0u;
    if (!CAsyncSocket::Connect(host, p)) {
        m_owner.WriteLog(0, 0, qvtext::FormatStdString("尝试连接服务器{%s:%d}失败.Step2  Err=%d",
                                                       host.c_str(), port, GetLastError()));
        Throttle().MoveBack(kFailedStartBack);
        return -3;
    }
    m_owner.WriteLog(0, 0, qvtext::FormatStdString("尝试连接服务器{%s:%d}...", host.c_str(), port));
    return 0;
}

void CRMClientSocket::RetryAfterFailure(std::int64_t seconds)
{
    // From the attempt's start: moving back from a last attempt that a failed start already
    // moved would make the next attempt due at once.
    Throttle().SetLast(Throttle().Started() - (Throttle().Interval() - seconds));
}

void CRMClientSocket::Close()
{
    const bool wasOpen = IsOpen();
    CloseLink();
    if (wasOpen)
        m_owner.OnLinkReset();
}

int CRMClientSocket::SendFrame(std::uint16_t command, const void* payload, int length,
                               std::uint32_t value, std::uint16_t subCode)
{
    if (!m_bConnected || !m_bWritable || !IsOpen())
        return -1;
    const int size = QueueFrame(qvwire::RPFrameHeader{command, subCode, 0, value}, payload, length);
    if (size < 0)
        return -1;
    if (!Flush()) {
        Close();
        return -1;
    }
    return size;
}

void CRMClientSocket::Receive()
{
    ReadFrames(kReadsPerNotice);
}

void CRMClientSocket::OnSendReady(int errorCode)
{
    // Later notices come after the kernel would block and only let the rest of the queue go:
    // a busy session stays logged on.
    if (m_bWritable) {
        if (!Flush())
            Close();
        return;
    }
    // The first notice after connecting makes the link ready and starts a fresh logon.
    m_bWritable = true;
    m_owner.OnLinkWritable(errorCode);
}

void CRMClientSocket::OnSocketEvent(long event, int errorCode)
{
    switch (event) {
    case qvsys::FD_CONNECT:
        if (errorCode == 0)
            m_bConnected = true;
        m_owner.OnConnectResult(errorCode);
        break;
    case qvsys::FD_READ:
        Receive();
        break;
    case qvsys::FD_WRITE:
        OnSendReady(errorCode);
        break;
    case qvsys::FD_CLOSE:
        m_owner.OnServerClose(errorCode);
        break;
    default:
        break;
    }
}

} // namespace qvporthub
