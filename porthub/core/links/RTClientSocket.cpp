#include "porthub/core/links/RTClientSocket.h"

#include "common/sys/MsgTarget.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTFrame.h"
#include "porthub/core/links/RTLinkDefs.h"


namespace qvporthub {

using qvtext::FormatStdString;

CRTClientSocket::CRTClientSocket(CRTClientWnd& owner)
    : m_owner(owner),
      m_pReceiveBuffer(std::make_unique<std::uint8_t[]>(kReceiveBufferSize))
{
    const qvsys::MsgTargetId window = owner.TargetId();
    m_pAssembler = std::make_unique<qvwire::CRPFrameAssembler>(
        this, qvwire::PortHubReader(qvwire::RP_MARKERS_RT),
        [window](std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) {
            qvsys::PostMsg(window, code, wParam, lParam);
        });
}

CRTClientSocket::~CRTClientSocket()
{
    m_pAssembler.reset();
    CAsyncSocket::Close();
}

qvwire::IQVRPFrame* CRTClientSocket::CreateFrame()
{
    return new CRTFrame;
}

void CRTClientSocket::ReleaseFrame(qvwire::IQVRPFrame* frame)
{
    delete static_cast<CRTFrame*>(frame);
}

void CRTClientSocket::OnParseResult(int /*code*/)
{
}

int CRTClientSocket::Connect(std::int64_t now)
{
    if (m_tmLastAttempt > now)
        m_tmLastAttempt = now;
    if (now - m_tmLastAttempt < kRedialSeconds)
        return 0;
    m_tmLastAttempt = now;
    if (IsConnected())
        return 0;
    m_bConnected = m_bWritable = false;
    if (IsOpen())
        Close();
    if (!Create(0, SOCK_STREAM, qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE))
        return -1;
    SetSockOpt(SO_SNDBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
    SetSockOpt(SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
    const std::string& host = m_owner.Host();
    const int port = m_owner.Port();
    bool ok = false;
    int error = qvsys::WSAEINVAL;
    if (port > 0 && port <= 65535) {
        ok = CAsyncSocket::Connect(host, static_cast<unsigned>(port));
        error = ok ? 0 : GetLastError();
    }
    if (!ok) {
        const std::string text = FormatStdString("尝试连接到设备 %s:%d ,Err=%d", host.c_str(), port, error);
        m_owner.PostLinkLog("映射服务", text);
        m_owner.ShowLinkLine("链路", text);
        return -3;
    }
    const std::string text = FormatStdString("尝试连接到设备 %s:%d", host.c_str(), port);
    m_owner.PostLinkLog("映射服务", text);
    m_owner.ShowLinkLine("链路", text);
    return 0;
}

void CRTClientSocket::Close()
{
    m_sendQueue.Clear();
    if (IsOpen()) {
        ShutDown(both);
        CAsyncSocket::Close();
    }
    m_bConnected = m_bWritable = false;
    m_owner.OnLinkReset();
}

int CRTClientSocket::SendFrame(std::uint16_t command, const void* payload, int length)
{
    if (!m_bConnected || !m_bWritable || !IsOpen())
        return -1;
    if (length < 0 || payload == nullptr)
        length = 0;
    qvwire::RPFrameHeader header;
    header.command = command;
    const std::size_t size = qvwire::RPFrameSize(static_cast<std::size_t>(length));
    std::uint8_t* space = m_sendQueue.AppendSpace(size);
    if (space == nullptr) {
        m_owner.OnSendFailed(*this, 0);
        return -2;
    }
    qvwire::WriteRPFrame(space, qvwire::RP_MARKERS_RT, header, payload, length);
    if (!m_sendQueue.Drain(*this)) {
        m_owner.OnSendFailed(*this, GetLastError());
        return -2;
    }
    return static_cast<int>(size);
}

void CRTClientSocket::HoldReceive(bool hold)
{
    m_bReceiveHeld = hold;
    if (!hold && m_bReadDeferred && IsOpen()) {
        m_bReadDeferred = false;
        AsyncSelect(qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE);
    }
}

void CRTClientSocket::Receive(int maxReads)
{
    if (m_bReceiveHeld) {
        m_bReadDeferred = true;
        return;
    }
    for (int i = 0; i < maxReads; ++i) {
        const int n = CAsyncSocket::Receive(m_pReceiveBuffer.get(), kReceiveBufferSize);
        if (n <= 0)
            break;
        m_pAssembler->Feed(m_pReceiveBuffer.get(), static_cast<std::size_t>(n));
        m_owner.AddBytesReceived(static_cast<std::uint32_t>(n));
    }
}

void CRTClientSocket::OnConnect(int errorCode)
{
    m_owner.OnSocketNotice(*this, qvsys::FD_CONNECT, errorCode);
}

void CRTClientSocket::OnReceive(int errorCode)
{
    m_owner.OnSocketNotice(*this, qvsys::FD_READ, errorCode);
}

void CRTClientSocket::OnSend(int errorCode)
{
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

void CRTClientSocket::OnClose(int errorCode)
{
    m_owner.OnSocketNotice(*this, qvsys::FD_CLOSE, errorCode);
}

} // namespace qvporthub
