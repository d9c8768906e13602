#include "accounts/link/UMSocket.h"

#include "accounts/link/UMDefs.h"
#include "accounts/link/UMFrame.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"

namespace qvaccounts {

namespace {

// Ids of sockets, unique in the process: a late event of a closed socket never matches
// the one that follows it, even when the kernel reuses the handle.
std::uint64_t NextSocketId()
{
    static std::uint64_t next = 0;
    return ++next;
}

} // namespace

CUMSocket::CUMSocket(IUMWndEcho* owner)
    : m_owner(owner), m_pBuffer(new std::uint8_t[kReceiveBufferSize])
{
    const qvsys::MsgTargetId target = owner->GetHwnd();
    m_pAssembler = std::make_unique<qvwire::CRPFrameAssembler>(
        this, qvwire::AccountReader(),
        [target](std::uint32_t code, std::uintptr_t w, std::intptr_t l) { qvsys::PostMsg(target, code, w, l); });
}

CUMSocket::~CUMSocket()
{
    Close();
    // The assembler releases its queued frames through this object: it goes first.
    m_pAssembler.reset();
}

qvwire::IQVRPFrame* CUMSocket::CreateFrame()
{
    return new CUMFrame();
}

void CUMSocket::ReleaseFrame(qvwire::IQVRPFrame* frame)
{
    delete static_cast<CUMFrame*>(frame);
}

int CUMSocket::Connect(const std::string& host, int port, std::int64_t now)
{
    if (m_tmLastAttempt > now)
        m_tmLastAttempt = now;
    if (now - m_tmLastAttempt < kConnectThrottleSeconds)
        return 0;
    m_tmLastAttempt = now;
    if (IsReady())
        return 0;
    Close();
    if (!Create(0, SOCK_STREAM, qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE)) {
        Close();
        return -2;
    }
    m_id = NextSocketId();
    const unsigned p = port > 0 && port < 65536 ? static_cast<unsigned>(port) : 0u;
    if (!CAsyncSocket::Connect(host, p)) {
        m_owner->Echo(0, kEchoInfo, qvtext::FormatStdString("尝试连接到设备 %s:%d ,Err=%d", host.c_str(),
                                                            port, GetLastError()));
        return -3;
    }
    m_owner->Echo(0, kEchoInfo, qvtext::FormatStdString("尝试连接到设备 %s:%d", host.c_str(), port));
    return 0;
}

int CUMSocket::SendFrame(const std::uint32_t header[3], const void* body, int length)
{
    if (!IsReady())
        return -1;
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (n > qvwire::kRPMaxPayload)
        return qvsys::SOCKET_ERROR;
    qvwire::RPFrameHeader h;
    h.command = static_cast<std::uint16_t>(header[0] & 0xFFFF);
    h.subCode = static_cast<std::uint16_t>(header[0] >> 16);
    h.flags = header[1];
    h.value = header[2];
    const std::vector<std::uint8_t> frame =
        qvwire::BuildRPFrame(qvwire::RP_MARKERS_V1, h, n ? body : nullptr, static_cast<std::ptrdiff_t>(n));
    if (!m_sendQueue.Append(frame.data(), frame.size()))
        return qvsys::SOCKET_ERROR;
    if (!m_sendQueue.Drain(*this))
        return qvsys::SOCKET_ERROR;
    return static_cast<int>(frame.size());
}

void CUMSocket::OnReceive()
{
    for (int i = 0; i < kReadsPerNotice && IsOpen(); ++i) {
        const int n = Receive(m_pBuffer.get(), kReceiveBufferSize);
        if (n <= 0)
            break;
        m_pAssembler->Feed(m_pBuffer.get(), static_cast<std::size_t>(n));
    }
}

void CUMSocket::Close()
{
    if (IsOpen()) {
        ShutDown(both);
        CAsyncSocket::Close();
    }
    m_bConnected = m_bWriteReady = false;
    m_id = 0;
    m_sendQueue.Clear();
    // Bytes of a dead connection must not start the next one mid-frame.
    if (m_pAssembler)
        m_pAssembler->Reset();
}

CUMSocket::EventResult CUMSocket::HandleEvent(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (m_id == 0 || wParam != m_id) {
        m_owner->Echo(0, kEchoFault, "收到一个未决的SOCKET回调,忽略之!");
        return kEventDone;
    }
    const long event = static_cast<long>(lParam & 0xFFFF);
    const int error = static_cast<int>((static_cast<std::uint64_t>(lParam) >> 16) & 0xFFFF);
    switch (event) {
    case qvsys::FD_READ:
        OnReceive();
        return kEventDone;
    case qvsys::FD_WRITE:
        m_bWriteReady = true;
        m_owner->Echo(0, kEchoInfo, qvtext::FormatStdString("网络通讯准备就绪 ErrCode=%d", error));
        if (!m_sendQueue.Drain(*this)) {
            Close();
            m_owner->Echo(0, kEchoLinkLost, "网络连接断开!");
            return kEventLinkLost;
        }
        return kEventDone;
    case qvsys::FD_CONNECT:
        if (error != 0) {
            Close();
            m_owner->Echo(0, kEchoLinkLost, "网络连接断开!");
            return kEventLinkLost;
        }
        m_bConnected = true;
        m_owner->Echo(0, kEchoInfo, "网络连接成功!");
        return kEventDone;
    case qvsys::FD_CLOSE:
        Close();
        m_owner->Echo(0, kEchoFault, qvtext::FormatStdString("设备关闭网络连接 ErrCode=%d", error));
        return kEventLinkLost;
    default:
        return kEventDone;
    }
}

void CUMSocket::PostEvent(long event, int errorCode)
{
    const auto code = static_cast<std::uint64_t>(static_cast<std::uint16_t>(errorCode));
    qvsys::PostMsg(m_owner->GetHwnd(), WM_UM_SOCKET, static_cast<qvsys::WPARAM>(m_id),
                   static_cast<qvsys::LPARAM>(static_cast<std::uint64_t>(event) | code << 16));
}

void CUMSocket::OnConnect(int errorCode)
{
    PostEvent(qvsys::FD_CONNECT, errorCode);
}

void CUMSocket::OnReceive(int errorCode)
{
    PostEvent(qvsys::FD_READ, errorCode);
}

void CUMSocket::OnSend(int errorCode)
{
    PostEvent(qvsys::FD_WRITE, errorCode);
}

void CUMSocket::OnClose(int errorCode)
{
    PostEvent(qvsys::FD_CLOSE, errorCode);
}

} // namespace qvaccounts
