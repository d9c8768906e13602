// CRTClientWnd: socket notices, received frames and their dispatch.
#include "porthub/core/links/RTClientWnd.h"

#include "common/sys/AsyncSocket.h"
#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <cstring>
#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

// The int32 gateway state at the head of a reply; false for a reply without one.
bool ReadState(const CRTFrame& frame, std::int32_t& state)
{
    if (frame.BodyLength() < 4)
        return false;
    qvwire::CBinArchive reply(qvwire::CBinArchive::kLoad, frame.Body(), frame.BodyLength());
    reply.ReadInt32(state);
    return !reply.HasReadFailure();
}

} // namespace

void CRTClientWnd::OnSendFailed(CRTClientSocket& socket, int error)
{
    if (&socket != m_pSocket.get())
        return;
    LoseLink(error == 0 ? std::string("发送队列已满,链路关闭!")
                        : FormatStdString("发送失败,链路关闭! ErrCode=%d", error),
             true);
}

void CRTClientWnd::OnLinkReset()
{
    m_pDirect->Attach(-1);
    m_pLend->Attach(-1);
    m_bLinked = false;
    m_tmLastLogin = 0;
    SetTransportUp(false);
}

void CRTClientWnd::OnLinkWritable()
{
    m_bLinked = false;
    m_tmLastLogin = 0;
    SetTransportUp(false);
    if (m_pSocket) {
        m_pSocket->SetLastAttempt(0);
        m_pDirect->Attach(m_pSocket->Handle());
        m_pLend->Attach(m_pSocket->Handle());
        ReopenDirect();
        LendReceive();
    }
}

void CRTClientWnd::OnSocketNotice(CRTClientSocket& socket, long event, int error)
{
    if (!m_pSocket)
        return;
    if (&socket != m_pSocket.get()) {
        LogBoth("映射服务", "链路", "收到一个未决的SOCKET回调,忽略之!");
        return;
    }
    switch (event) {
    case qvsys::FD_READ: {
        // Read by read, the frames dispatched at once (a round trip waits on every loop
        // turn), and no further once the channel's local side is full: what one read
        // unpacks is all that can overshoot. A read that did not fill the buffer found the
        // socket empty: asking again would only cost a call (later data is reported anew).
        // The frames are drained right here, so no notice is posted for them.
        const bool wasDraining = std::exchange(m_bDrainingInline, true);
        for (int i = 0; i < CRTClientSocket::kMaxReadsPerNotice && m_pSocket; ++i) {
            const std::uint32_t before = m_nBytesReceived.load();
            m_pSocket->Receive(1);  // while held it only notes that data waits
            DrainSocketFrames();
            const std::uint32_t got = m_nBytesReceived.load() - before;
            if (got < static_cast<std::uint32_t>(CRTClientSocket::kReceiveBufferSize) || m_bReceiveHeld)
                break;
        }
        m_bDrainingInline = wasDraining;
        // After the replies went on: the acknowledgement is off their way.
        if (m_pSocket)
            m_pSocket->AcknowledgeNow();
        break;
    }
    case qvsys::FD_WRITE:
        m_pSocket->SetWritable(true);
        OnLinkWritable();
        LogBoth("映射服务", "链路", FormatStdString("网络通讯准备就绪 ErrCode=%d", error));
        break;
    case qvsys::FD_CONNECT:
        if (error != 0) {
            m_pSocket->Close();
            // The next attempt comes a second after this one: a refusal on this machine is
            // immediate, and the line that says the link was lost must stay readable.
            m_pSocket->SetLastAttempt(m_pSocket->LastAttempt() - (CRTClientSocket::kRedialSeconds - 1));
            LogBoth("映射服务", "链路", "网络连接断开!");
        } else {
            m_pSocket->SetConnected(true);
            LogBoth("映射服务", "链路", "网络连接成功!");
        }
        break;
    case qvsys::FD_CLOSE:
        if (Carried()) {
            // Port data may have been lost with the connection.
            LoseLink(FormatStdString("设备关闭网络连接 ErrCode=%d", error), false);
            break;
        }
        m_pSocket->Close();
        LogBoth("映射服务", "链路", FormatStdString("设备关闭网络连接 ErrCode=%d", error));
        break;
    default:
        break;
    }
}

void CRTClientWnd::OnMessage(std::uint32_t code, qvsys::WPARAM /*wParam*/, qvsys::LPARAM /*lParam*/)
{
    switch (code) {
    case qvwire::WM_RP_FRAME:
        m_bSocketNoticePending = false;
        if (!m_bUseTunnel)
            DrainSocketFrames();
        break;
    case WM_RT_FRAMES:
        DrainTunnelFrames();
        break;
    case WM_RT_LOG:
        DrainLogQueue();
        break;
    case WM_RT_FLOW:
        UpdateFlow();
        break;
    case WM_RT_PACKED:
        FlushPacked();
        break;
    case WM_RT_DIRECT:
        ShutDirect();
        ReopenDirect();
        break;
    case WM_RT_UNPACKED:
        DispatchFrames();
        break;
    case WM_RT_LENT_BACK:
        TakeBackReceive();
        DrainSocketFrames();
        break;
    default:
        break;
    }
}

void CRTClientWnd::AddTunnelFrame(std::unique_ptr<CRTFrame> frame)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_tunnelFrames.push_back(std::move(frame));
        if (!m_bNoticePending) {
            m_bNoticePending = true;
            post = true;
        }
    }
    if (post)
        Post(WM_RT_FRAMES);
}

void CRTClientWnd::DrainTunnelFrames()
{
    std::deque<std::unique_ptr<CRTFrame>> frames;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        frames.swap(m_tunnelFrames);
        m_bNoticePending = false;
    }
    for (auto& frame : frames)
        HoldFrame(std::move(frame));
    DispatchFrames();
}

void CRTClientWnd::NoteSocketFrames()
{
    if (m_bSocketNoticePending || m_bDrainingInline)
        return;
    m_bSocketNoticePending = true;
    Post(qvwire::WM_RP_FRAME);
}

void CRTClientWnd::DrainSocketFrames()
{
    if (!m_pSocket)
        return;
    // Taken out first: a handler may drop the socket while the frames are dispatched.
    qvwire::CRPFrameAssembler& assembler = m_pSocket->Assembler();
    while (assembler.FrameCount() > 0)
        if (auto* frame = static_cast<CRTFrame*>(assembler.TakeFrame()))
            HoldFrame(std::unique_ptr<CRTFrame>(frame));
    assembler.ClearFramesReady();
    DispatchFrames();
}

void CRTClientWnd::DispatchFrames()
{
    // One at a time, and no further while the channel's local side is full: the rest wait
    // here for HoldReceive(false). A reply still being unpacked holds up those behind it
    // until its WM_RT_UNPACKED.
    while (!m_heldFrames.empty() && !m_bReceiveHeld) {
        const THeldFrame& front = m_heldFrames.front();
        if (front.readAhead && !front.readAhead->done.load(std::memory_order_acquire))
            break;
        const THeldFrame held = std::move(m_heldFrames.front());
        m_heldFrames.pop_front();
        m_nHeldBytes -= static_cast<std::size_t>(held.frame->BodyLength());
        m_nDispatchMark = held.mark;
        Dispatch(*held.frame, held.readAhead.get());
        m_nDispatchMark = 0;
        ++m_nFramesReceived;
    }
    UpdateReceiveHold();
    LendReceive();
}

void CRTClientWnd::Dispatch(const CRTFrame& frame, const TReadAhead* readAhead)
{
    const std::int64_t now = qvsys::Time64();
    m_tmLastReceive = now;
    std::int32_t state = 0;
    switch (frame.Command()) {
    case RT_CMD_GW_HEARTBEAT:
        m_bLinked = true;
        SetTransportUp(true);
        PostLinkLog("链路保持", "网关设备 心跳响应!");
        ShowLinkLine("链路接收", "网关设备 心跳响应!");
        NotifyOwner(CHANNEL_NOTIFY_LINK, 1);
        m_tmLastLinkCheck = now;
        break;
    case RT_CMD_GW_HANDSHAKE:
        if (!m_bUseTunnel)
            break;
        SendEmpty(RT_CMD_KEEPALIVE);
        m_bLinked = true;
        SetTransportUp(true);
        m_tmLastLinkCheck = now;
        ShowLinkLine("链路接收", "网关设备 握手成功!");
        break;
    case RT_CMD_HEARTBEAT:
        if (!ReadState(frame, state))
            break;
        NotifyOwner(CHANNEL_NOTIFY_LINK, state);
        LogBoth("映射服务", "链路接收", FormatStdString("服务器 心跳响应! 设备状态:%d", state));
        break;
    case RT_CMD_LOGIN:
        if (!ReadState(frame, state))
            break;
        m_bLinked = true;
        SetTransportUp(true);
        NotifyOwner(CHANNEL_NOTIFY_LINK, state);
        LogBoth("映射服务", "链路接收", FormatStdString("服务器 登录成功! 设备状态:%d", state));
        break;
    case RT_CMD_TUNNEL_PORT:
        if (!m_bUseTunnel)
            break;
        [[fallthrough]];
    case RT_CMD_PORT:
        if (readAhead && !m_portReplyHandler)
            RouteReply(readAhead->reply, readAhead->status);
        else
            OnPortReply(frame.Command(), frame.Body(), frame.BodyLength());
        break;
    default:
        break;  // every other command is ignored
    }
}

} // namespace qvporthub
