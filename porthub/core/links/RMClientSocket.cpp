#include "porthub/core/links/RMClientSocket.h"

#include "porthub/core/codec/ProgServer.h"
#include "porthub/core/links/RMClientWnd.h"

#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"

#include <cstring>

namespace qvporthub {

namespace {

qvwire::RPReaderConfig Reader(const qvwire::RPMarkers& markers)
{
    qvwire::RPReaderConfig config = qvwire::PortHubReader(markers);
    config.growthBlock = CRMClientSocket::kReceiveBufferSize;
    return config;
}

} // namespace

CRMClientSocket::CRMClientSocket(CRMClientWnd& owner)
    : m_owner(owner), m_pBuffer(new std::uint8_t[kReceiveBufferSize])
{
    const qvsys::MsgTargetId target = owner.TargetId();
    auto notice = [target](std::uint32_t code, std::uintptr_t w, std::intptr_t l) {
        qvsys::PostMsg(target, code, w, l);
    };
    m_pAsm1 = std::make_unique<qvwire::CRPFrameAssembler>(this, Reader(qvwire::RP_MARKERS_V1), notice);
    m_pAsm2 = std::make_unique<qvwire::CRPFrameAssembler>(this, Reader(qvwire::RP_MARKERS_V2), notice);
}

CRMClientSocket::~CRMClientSocket()
{
    CloseHandle();
}

qvwire::IQVRPFrame* CRMClientSocket::CreateFrame()
{
    return new qvwire::CRPFrame();
}

void CRMClientSocket::ReleaseFrame(qvwire::IQVRPFrame* frame)
{
    delete static_cast<qvwire::CRPFrame*>(frame);
}

int CRMClientSocket::Connect(std::int64_t now, bool force)
{
    if (!force) {
        if (m_tmLastAttempt > now)
            m_tmLastAttempt = now;
        if (now - m_tmLastAttempt < kRetrySeconds)
            return 0;
    }
    if (IsConnected())
        return 0;
    m_tmLastAttempt = now;
    m_bConnected = m_bWritable = false;
    if (IsOpen())
        Close();

    const TServerAddr* server = m_owner.NextServer();
    if (server == nullptr)
        return -1;
    const std::string host = server->m_strHost;
    const int port = server->m_nPort;
    if (!Create(0, SOCK_STREAM, qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE)) {
        m_owner.WriteLog(0, 0, qvtext::FormatStdString("尝试连接服务器{%s:%d}失败.Step1  Err=%d",
                                                       host.c_str(), port, GetLastError()));
        m_tmLastAttempt -= kFailedStartBack;
        CloseHandle();
        return -2;
    }
    // A port outside 1-65535 cannot be reached: let the connect fail the usual way.
    const unsigned p = port > 0 && port < 65536 ? static_cast<unsigned>(port) : 0u;
    if (!CAsyncSocket::Connect(host, p)) {
        m_owner.WriteLog(0, 0, qvtext::FormatStdString("尝试连接服务器{%s:%d}失败.Step2  Err=%d",
                                                       host.c_str(), port, GetLastError()));
        m_tmLastAttempt -= kFailedStartBack;
        return -3;
    }
    m_owner.WriteLog(0, 0, qvtext::FormatStdString("尝试连接服务器{%s:%d}...", host.c_str(), port));
    return 0;
}

void CRMClientSocket::CloseHandle()
{
    if (IsOpen()) {
        ShutDown(both);
        CAsyncSocket::Close();
    }
    m_bConnected = m_bWritable = false;
    m_queue.clear();
    m_queuePos = 0;
}

void CRMClientSocket::Close()
{
    const bool wasOpen = IsOpen();
    CloseHandle();
    // Bytes of a dead connection must not start the next one mid-frame.
    m_pAsm1->Reset();
    m_pAsm2->Reset();
    if (wasOpen)
        m_owner.OnLinkReset();
}

int CRMClientSocket::SendFrame(std::uint16_t command, const void* payload, int length,
                               std::uint32_t value, std::uint16_t subCode)
{
    if (!m_bConnected || !m_bWritable || !IsOpen())
        return -1;
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (n > qvwire::kRPMaxPayload || QueuedBytes() + qvwire::RPFrameSize(n) > kMaxQueued)
        return -1;
    const qvwire::RPMarkers markers = m_nGen == 0 ? qvwire::RP_MARKERS_V1 : qvwire::RP_MARKERS_V2;
    if (m_queuePos == m_queue.size()) {
        m_queue.clear();
        m_queuePos = 0;
    }
    qvwire::AppendRPFrame(m_queue, markers, qvwire::RPFrameHeader{command, subCode, 0, value},
                          n ? payload : nullptr, static_cast<std::ptrdiff_t>(n));
    if (!Drain())
        return -1;
    return static_cast<int>(qvwire::RPFrameSize(n));
}

bool CRMClientSocket::Drain()
{
    while (m_queuePos < m_queue.size()) {
        const std::size_t left = m_queue.size() - m_queuePos;
        const int chunk = left > 0x100000 ? 0x100000 : static_cast<int>(left);
        const int sent = Send(m_queue.data() + m_queuePos, chunk);
        if (sent == qvsys::SOCKET_ERROR) {
            if (GetLastError() == qvsys::WSAEWOULDBLOCK)
                return true;
            Close();
            return false;
        }
        m_queuePos += static_cast<std::size_t>(sent);
    }
    m_queue.clear();
    m_queuePos = 0;
    return true;
}

void CRMClientSocket::Receive()
{
    for (int i = 0; i < kReadsPerNotice && IsOpen(); ++i) {
        const int n = CAsyncSocket::Receive(m_pBuffer.get(), kReceiveBufferSize);
        if (n <= 0)
            break;
        Assembler().Feed(m_pBuffer.get(), static_cast<std::size_t>(n));
    }
}

void CRMClientSocket::OnConnect(int errorCode)
{
    if (errorCode == 0)
        m_bConnected = true;
    m_owner.OnConnectResult(errorCode);
}

void CRMClientSocket::OnReceive(int)
{
    Receive();
}

void CRMClientSocket::OnSend(int errorCode)
{
    OnSendReady(errorCode);
}

void CRMClientSocket::OnSendReady(int errorCode)
{
    // The first notice after connecting makes the link ready; later ones come after the
    // kernel would block and first let the rest of a short send go.
    if (m_bWritable && !Drain())
        return;
    m_bWritable = true;
    // Every notice starts the logon over, as the session expects of its link.
    m_owner.OnLinkWritable(errorCode);
}

void CRMClientSocket::OnClose(int errorCode)
{
    m_owner.OnServerClose(errorCode);
}

} // namespace qvporthub
