/*
 * Runs a dialog's connection to the account server by window messages. Connect opens a socket and
 * gives it an id; each socket event is then posted to the dialog with that id, and the dialog
 * passes it to HandleEvent, which updates the link state, reads frames or closes the link. Sending
 * works only once the connect event has been handled without an error.
 */
#include "accounts/link/UMSocket.h"

#include "accounts/link/UMDefs.h"
#include "accounts/link/UMFrame.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPReaderConfig.h"

namespace qvaccounts {

namespace {

// Ids of sockets, unique in the process: a late event of a closed socket never matches
// the one that follows it, even when the kernel reuses the handle.
std::uint64_t NextSocketId()
{
    static std::uint64_t next = 0;
    // The first id is 1, which leaves 0 free to mean that no socket is open.
    return ++next;
}

qvlink::FramedLinkParams Params(IUMWndEcho* owner)
{
    qvlink::FramedLinkParams params;
    params.readers = {qvwire::AccountReader()};
    params.frames = qvlink::FrameKind::Of<CUMFrame>();
    params.frameWindow = owner->GetHwnd();
    params.readSize = CUMSocket::kReceiveBufferSize;
    params.redialSeconds = CUMSocket::kConnectThrottleSeconds;
    return params;
}

} // namespace

CUMSocket::CUMSocket(IUMWndEcho* owner) : CFramedClientSocket(Params(owner)), m_owner(owner) {}

int CUMSocket::Connect(const std::string& host, int port, std::int64_t now)
{
    if (!Throttle().Due(now))
        return 0;
    // Marked before the outcome is known, so a failed attempt also has to wait out the throttle.
    Throttle().Mark(now);
    if (IsReady())
        return 0;
    Close();
    if (!OpenStream(qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE)) {
        Close();
        return -2;
    }
    // Set before connecting, so that events of this attempt are posted with the new id.
    m_id = NextSocketId();
    // A port outside 1..65535 is passed on as 0, while the status texts show the number as given.
    const unsigned p = port > 0 && port < 65536 ? static_cast<unsigned>(port) : 0u;
    if (!CAsyncSocket::Connect(host, p)) {
        m_owner->Echo(0, kEchoInfo, qvtext::FormatStdString("尝试连接到设备 %s:%d ,Err=%d", host.c_str(),
                                                            port, GetLastError()));
        // The socket and its id are kept, because a pending connect still reports its outcome
        // through HandleEvent.
        return -3;
    }
    m_owner->Echo(0, kEchoInfo, qvtext::FormatStdString("尝试连接到设备 %s:%d", host.c_str(), port));
    return 0;
}

int CUMSocket::SendFrame(const std::uint32_t header[3], const void* body, int length)
{
    if (!IsReady())
        return -1;
    const int size = QueueFrame(header[0], header[1], header[2], body, length);
    if (size < 0 || !Flush())
        return qvsys::SOCKET_ERROR;
    return size;
}

void CUMSocket::OnReceive()
{
    ReadFrames(kReadsPerNotice);
}

void CUMSocket::Close()
{
    CloseLink();
    // Messages of the closed socket may still be queued; with the id at 0 HandleEvent turns them
    // away.
    m_id = 0;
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
        m_bWritable = true;
        m_owner->Echo(0, kEchoInfo, qvtext::FormatStdString("网络通讯准备就绪 ErrCode=%d", error));
        // Goes on with frames that SendFrame had queued but could not finish.
        if (!Flush()) {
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

void CUMSocket::OnSocketEvent(long event, int errorCode)
{
    // Cut to 16 bits first, so a negative code cannot spread over the higher bits. Event 0x10 with
    // code 5 travels as 0x50010, and HandleEvent splits it again.
    const auto code = static_cast<std::uint64_t>(static_cast<std::uint16_t>(errorCode));
    qvsys::PostMsg(m_owner->GetHwnd(), WM_UM_SOCKET, static_cast<qvsys::WPARAM>(m_id),
                   static_cast<qvsys::LPARAM>(static_cast<std::uint64_t>(event) | code << 16));
}

} // namespace qvaccounts
