#include "porthub/core/links/RTClientWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/BinArchive.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RTFrame.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/links/RTTcpTransport.h"
#include "porthub/core/links/RTTunnelTransport.h"
#include "porthub/core/model/Module.h"

#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

CRTClientWnd::CRTClientWnd(qvsys::MsgTargetId owner)
    : m_owner(owner),
      m_pLog(std::make_unique<CRTLinkLog>([this] { NotifyOwner(CHANNEL_NOTIFY_LOG, 0); }, [this] { Post(WM_RT_LOG); })),
      m_pacer({kLoginEvery, kHeartbeatIdle, kHeartbeatEvery, kKeepAliveEvery, kLinkCheckEvery, kHandshakeDelay,
               kHandshakeEvery, kRefusedDownMs}),
      m_receiver(*this, *m_pLog, TargetId()),
      m_sender(*this, *m_pLog, m_gate, TargetId())
{
}

CRTClientWnd::~CRTClientWnd()
{
    KillTimer(kTimerId);
    // The tunnel's worker must be gone before the frame list and the log queue are.
    m_pTransport.reset();
}

// --- the transport ----------------------------------------------------------------------

CRTClientSocket* CRTClientWnd::Socket() const
{
    m_thread.Check("CRTClientWnd::Socket");
    auto* tcp = dynamic_cast<CRTTcpTransport*>(m_pTransport.get());
    return tcp ? &tcp->Socket() : nullptr;
}

CJTunnel* CRTClientWnd::Tunnel() const
{
    m_thread.Check("CRTClientWnd::Tunnel");
    auto* tunnel = dynamic_cast<CRTTunnelTransport*>(m_pTransport.get());
    return tunnel ? &tunnel->Tunnel() : nullptr;
}

void CRTClientWnd::Connect(bool useTunnel, int linkSpeed, const std::string& host, int port,
                           const std::string& gatewaySn, const qvsys::TGuid& guid)
{
    m_thread.Check("CRTClientWnd::Connect");
    m_strHost = host;
    m_nPort = port;
    m_strGatewaySn = gatewaySn;
    m_guid = guid;
    m_bUseTunnel = useTunnel;
    m_nLinkSpeed = linkSpeed;
    Start();
}

void CRTClientWnd::Start()
{
    m_thread.Check("CRTClientWnd::Start");
    m_bLinked = false;
    Disconnect();  // the old transport goes first
    const std::int64_t now = qvsys::Time64();
    if (m_bUseTunnel) {
        m_pTransport = std::make_unique<CRTTunnelTransport>(m_receiver, m_strHost, m_nPort, m_nLinkSpeed);
    } else {
        IRTTransportOwner& owner = *this;
        m_pTransport = std::make_unique<CRTTcpTransport>(owner, m_receiver, TargetId(), m_sender.Direct(),
                                                         m_receiver.DirectReceive(), m_strHost, m_nPort);
    }
    m_pacer.Restart(now);
    m_tmDownSinceMs = qvsys::GetTickCount64();
    m_pTransport->Tick(now);  // a TCP connection is tried at once
    m_receiver.HoldReceive(m_receiver.IsReceiveHeld());
    m_sender.ForgetCarried();
    m_gate.RestartStallWatch();
    SetTimer(kTimerId, kTimerMs);
    m_sender.UpdateFlow();
}

void CRTClientWnd::Disconnect()
{
    m_thread.Check("CRTClientWnd::Disconnect");
    KillTimer(kTimerId);
    m_receiver.DropHeld(false);
    // What waits to be packed belonged to the transport that goes.
    if (m_pPacker)
        m_pPacker->Clear();
    if (m_pTransport) {
        // What the peer had not confirmed when the link ends is told as lost: read before a TCP
        // connection closes, after the tunnel's worker ended (it counts what it held, and its
        // last lines come first).
        const bool afterStop = m_pTransport->ConfirmsAfterStop();
        if (!afterStop)
            m_sender.NoteLoss(m_pTransport->StreamConfirmed());
        // Closed while it still exists: what it reports on the way finds it.
        m_pTransport->Stop();
        if (afterStop) {
            m_pLog->DrainQueue();
            m_sender.NoteLoss(m_pTransport->StreamConfirmed());
        }
        m_pTransport.reset();
    }
    SetTransportUp(false);
}

void CRTClientWnd::Reconnect(int port)
{
    m_thread.Check("CRTClientWnd::Reconnect");
    if (port > 0)
        m_nPort = port;
    Disconnect();
    m_receiver.DropHeld(true);
    Start();
}

CPortDataPacker* CRTClientWnd::PathPacker(bool make)
{
    m_thread.Check("CRTClientWnd::PathPacker");
    if (!m_pPacker && make) {
        const qvsys::MsgTargetId self = TargetId();
        m_pPacker = std::make_unique<CPortDataPacker>([self] { qvsys::PostMsg(self, WM_RT_PACKED); }, kPackThreads);
    }
    return m_pPacker.get();
}

void CRTClientWnd::SetFlowHandler(FlowHandler handler)
{
    m_thread.Check("CRTClientWnd::SetFlowHandler");
    m_gate.SetHandler(std::move(handler));
}

void CRTClientWnd::SetLostHandler(LostHandler handler)
{
    m_thread.Check("CRTClientWnd::SetLostHandler");
    m_lostHandler = std::move(handler);
}

void CRTClientWnd::SetUnavailableHandler(UnavailableHandler handler)
{
    m_thread.Check("CRTClientWnd::SetUnavailableHandler");
    m_unavailableHandler = std::move(handler);
}

void CRTClientWnd::OnLinkReset()
{
    m_thread.Check("CRTClientWnd::OnLinkReset");
    m_bLinked = false;
    m_pacer.LoginAnswerLost();
    SetTransportUp(false);
}

void CRTClientWnd::OnLinkWritable()
{
    m_thread.Check("CRTClientWnd::OnLinkWritable");
    m_bLinked = false;
    m_pacer.LoginAnswerLost();
    SetTransportUp(false);
    m_sender.ReopenDirect();
    if (m_pTransport)
        m_pTransport->LendReading(m_receiver.Drained());
}

void CRTClientWnd::OnTransportProgress()
{
    m_thread.Check("CRTClientWnd::OnTransportProgress");
    m_sender.UpdateFlow();
    m_sender.ReopenDirect();
}

void CRTClientWnd::OnAttemptFailed()
{
    m_thread.Check("CRTClientWnd::OnAttemptFailed");
    if (!m_bTransportUp)
        TellUnavailable();
}

// --- flow ---------------------------------------------------------------------------------

void CRTClientWnd::SetTransportUp(bool up)
{
    m_thread.Check("CRTClientWnd::SetTransportUp");
    if (up == m_bTransportUp)
        return;
    m_bTransportUp = up;
    if (!up)
        m_tmDownSinceMs = qvsys::GetTickCount64();
    NotifyOwner(CHANNEL_NOTIFY_TRANSPORT, up ? 1 : 0);
    m_sender.ReopenDirect();
    m_sender.UpdateFlow();
}

void CRTClientWnd::TellUnavailable()
{
    m_thread.Check("CRTClientWnd::TellUnavailable");
    m_tmDownSinceMs = qvsys::GetTickCount64();
    if (m_unavailableHandler)
        m_unavailableHandler();
}

void CRTClientWnd::OnPortDataLost(const std::string& reason)
{
    m_thread.Check("CRTClientWnd::OnPortDataLost");
    if (m_lostHandler)
        m_lostHandler(reason);
}

void CRTClientWnd::OnTransportLost(const std::string& reason, bool redialNow)
{
    m_thread.Check("CRTClientWnd::OnTransportLost");
    m_pLog->PostAndShow("映射服务", "链路", reason);
    // What the local program sent and the peer never confirmed is lost with the link, and
    // said once: here when the connection is dropped in place, else as the transport goes.
    if (m_pTransport && !m_pTransport->ConfirmsAfterStop())
        m_sender.NoteLoss(m_pTransport->StreamConfirmed());
    const bool carried = m_sender.Carried();
    if (m_pTransport && !m_pTransport->Redial(redialNow))
        Reconnect();  // a new transport, its queue empty
    m_sender.ForgetCarried();
    m_sender.UpdateFlow();
    if (carried && m_lostHandler)
        m_lostHandler(reason);
}

// --- pacing -------------------------------------------------------------------------------

void CRTClientWnd::OnTimer(std::uint32_t timerId)
{
    m_thread.Check("CRTClientWnd::OnTimer");
    if (timerId != kTimerId)
        return;
    const std::int64_t now = qvsys::Time64();
    if (m_pTransport) {
        if (m_pTransport->Tick(now))
            Pace(now);
        else
            m_pacer.Received(now);
    }
    // The line's progress: what the peer confirmed and what we wrote; what waits: ours and
    // what the kernel has not had confirmed. A slow path moves, and a far end that holds its
    // window still answers; only a path that answers nothing stalls.
    const std::uint64_t progress = m_pTransport ? m_pTransport->Progress() : 0;
    const std::size_t inFlight = m_pTransport ? m_pTransport->InFlight() : 0;
    const bool readerHolds = m_receiver.ReadingHeld() || (m_pTransport && m_pTransport->PeerAnswers());
    if (m_gate.Stalled(m_sender.PendingBytes() + inFlight, progress, readerHolds)) {
        const auto stallMs = static_cast<unsigned>(CRTFlowGate::StallLimitMs());
        OnTransportLost(FormatStdString("发送阻塞 %u 毫秒,链路关闭!", stallMs), true);
    }
    // The marks follow the rate the transport measured this tick.
    m_sender.UpdateFlow();
    m_sender.LocalConfirmed();
    if (!m_bTransportUp) {
        const std::uint64_t tick = qvsys::GetTickCount64();
        if (tick < m_tmDownSinceMs)
            m_tmDownSinceMs = tick;  // the clock went back
        if (tick - m_tmDownSinceMs >= kUnavailableMs)
            TellUnavailable();
    }
}

void CRTClientWnd::Pace(std::int64_t now)
{
    m_thread.Check("CRTClientWnd::Pace");
    if (!m_bUseTunnel && !m_bLinked) {
        if (!m_pacer.LoginDue(now))
            return;
        qvwire::CBinArchive& ar = m_sender.ControlArchive();
        ar.WriteUInt32(1);
        ar.WriteString(m_strGatewaySn);
        const auto guid = m_guid.ToBytes();
        ar.WriteRaw(guid.data(), static_cast<int>(guid.size()));
        m_sender.SendControlArchive(RT_CMD_LOGIN);
        m_pLog->PostAndShow("映射服务", "链路发送", "请求登录编程服务器...");
    } else if (!m_bUseTunnel) {
        if (!m_pacer.HeartbeatDue(now, m_receiver.DirectReceive().TakeReceived()))
            return;
        m_sender.SendControl(RT_CMD_HEARTBEAT, nullptr, 0);
        m_pLog->PostAndShow("映射服务", "链路发送", "请求心跳...");
    } else {
        if (!m_bLinked) {
            if (m_pacer.HandshakeDue(now)) {
                m_sender.SendControl(RT_CMD_HANDSHAKE, nullptr, 0);
                m_pLog->Show("链路保持", FormatStdString("请求握手... 会话:%d", m_pTransport->SessionPort()));
            }
        } else if (m_pacer.KeepAliveDue(now)) {
            m_sender.SendControl(RT_CMD_KEEPALIVE, nullptr, 0);
            m_pLog->Post("链路保持", "请求心跳...");
            m_pLog->Show("链路保持", FormatStdString("请求心跳... 会话:%d", m_pTransport->SessionPort()));
        }
        const bool readingHeld = m_receiver.ReadingHeld();
        if (m_pacer.LinkDown(now, readingHeld, m_pTransport->PeerRefuses())) {
            // The gateway has been silent (or never answered the handshake), or the server's
            // port is closed: the owner hears "down" and its channels close their clients with
            // their own lines (and may look for the server elsewhere); the pacing goes on.
            m_pLog->PostAndShow("映射服务", "链路",
                                m_pacer.LastDownRefused()
                                    ? FormatStdString("服务器端口拒绝接收 %u 毫秒,链路中断!",
                                                      static_cast<unsigned>(kRefusedDownMs))
                                    : FormatStdString("网关设备 %d 秒无应答,链路中断!",
                                                      static_cast<int>(m_pacer.LastSilenceSeconds())));
            SetTransportUp(false);
            NotifyOwner(CHANNEL_NOTIFY_LINK, 0);
        }
    }
}

// --- the session's frames --------------------------------------------------------------

void CRTClientWnd::NotifyOwner(std::uintptr_t what, std::intptr_t value)
{
    m_thread.Check("CRTClientWnd::NotifyOwner");
    if (m_owner != 0)
        qvsys::PostMsg(m_owner, WM_CHANNEL_NOTIFY, what, value);
}

// --- receiving ----------------------------------------------------------------------------

void CRTClientWnd::OnMessage(std::uint32_t code, qvsys::WPARAM /*wParam*/, qvsys::LPARAM /*lParam*/)
{
    m_thread.Check("CRTClientWnd::OnMessage");
    switch (code) {
    case WM_RT_FRAMES:
        m_receiver.DrainTunnelFrames();
        break;
    case WM_RT_LOG:
        m_pLog->DrainQueue();
        break;
    case WM_RT_FLOW:
        m_sender.UpdateFlow();
        break;
    case WM_RT_PACKED:
        m_sender.FlushPacked();
        break;
    case WM_RT_UNPACKED:
        m_receiver.DispatchFrames();
        break;
    case qvwire::WM_RP_FRAME:
    case WM_RT_LENT_BACK:
        if (m_pTransport)
            m_pTransport->OnNotice(code);
        break;
    case WM_RT_DIRECT:
        m_sender.OnDirectNotice();
        break;
    default:
        break;
    }
}

void CRTClientWnd::OnPathFrame(const CRTFrame& frame)
{
    m_thread.Check("CRTClientWnd::OnPathFrame");
    const std::int64_t now = qvsys::Time64();
    m_pacer.Received(now);
    std::int32_t state = 0;
    switch (frame.Command()) {
    case RT_CMD_GW_HEARTBEAT:
        if (m_pTransport)
            m_pTransport->PeerAnswered();
        m_bLinked = true;
        SetTransportUp(true);
        m_pLog->Post("链路保持", "网关设备 心跳响应!");
        m_pLog->Show("链路接收", "网关设备 心跳响应!");
        NotifyOwner(CHANNEL_NOTIFY_LINK, 1);
        m_pacer.GatewayAnswered(now);
        break;
    case RT_CMD_GW_HANDSHAKE:
        if (!m_pTransport || !m_pTransport->CarriesGatewayCommands())
            break;
        m_pTransport->PeerAnswered();
        m_sender.SendControl(RT_CMD_KEEPALIVE, nullptr, 0);
        m_bLinked = true;
        SetTransportUp(true);
        m_pacer.GatewayAnswered(now);
        m_pLog->Show("链路接收", "网关设备 握手成功!");
        break;
    case RT_CMD_HEARTBEAT:
        if (!frame.ReadState(state))
            break;
        NotifyOwner(CHANNEL_NOTIFY_LINK, state);
        m_pLog->PostAndShow("映射服务", "链路接收", FormatStdString("服务器 心跳响应! 设备状态:%d", state));
        break;
    case RT_CMD_LOGIN:
        if (!frame.ReadState(state))
            break;
        m_bLinked = true;
        SetTransportUp(true);
        NotifyOwner(CHANNEL_NOTIFY_LINK, state);
        m_pLog->PostAndShow("映射服务", "链路接收", FormatStdString("服务器 登录成功! 设备状态:%d", state));
        break;
    default:
        break;  // port replies are the receiver's; every other command is ignored
    }
}

// --- port operations ------------------------------------------------------------------

void CRTClientWnd::SendPortOp(const std::string& logText)
{
    m_thread.Check("CRTClientWnd::SendPortOp");
    m_sender.SendControlArchive(RT_CMD_PORT);
    m_pLog->PostAndShow("映射服务", "链路发送", logText);
}

void CRTClientWnd::RequestSerialOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                     std::int32_t timeout, const TModuleParams& p)
{
    m_thread.Check("CRTClientWnd::RequestSerialOpen");
    PortOpBody::WriteSerialOpen(m_sender.ControlArchive(), sn, guid, subCommand, timeout, p);
    SendPortOp(FormatStdString("端口操作... Cmd=%d", subCommand));
}

void CRTClientWnd::RequestTcpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t flags, std::int32_t timeout, const TModuleParams& p)
{
    m_thread.Check("CRTClientWnd::RequestTcpOpen");
    PortOpBody::WriteTcpOpen(m_sender.ControlArchive(), sn, guid, subCommand, flags, timeout, p);
    SendPortOp(FormatStdString("端口操作... Cmd=%d", subCommand));
}

void CRTClientWnd::RequestUdpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t flags, std::int32_t timeout, const TModuleParams& p)
{
    m_thread.Check("CRTClientWnd::RequestUdpOpen");
    PortOpBody::WriteUdpOpen(m_sender.ControlArchive(), sn, guid, subCommand, flags, timeout, p);
    SendPortOp(FormatStdString("端口操作... Cmd=%d", subCommand));
}

void CRTClientWnd::RequestCanOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t timeout, const TModuleParams& p)
{
    m_thread.Check("CRTClientWnd::RequestCanOpen");
    PortOpBody::WriteCanOpen(m_sender.ControlArchive(), sn, guid, subCommand, timeout, p);
    SendPortOp(FormatStdString("端口操作... Cmd=%d", subCommand));
}

void CRTClientWnd::RequestProgLinkOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                       std::int32_t b, std::int32_t c, const TModuleParams& p,
                                       const std::string& text)
{
    m_thread.Check("CRTClientWnd::RequestProgLinkOpen");
    PortOpBody::WriteProgLinkOpen(m_sender.ControlArchive(), sn, guid, subCommand, b, c, p, text);
    SendPortOp(FormatStdString("端口操作... Cmd=%d", subCommand));
}

void CRTClientWnd::RequestSerialClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    m_thread.Check("CRTClientWnd::RequestSerialClose");
    PortOpBody::WriteHead(m_sender.ControlArchive(), sn, guid, subCommand);
    SendPortOp("请求关闭端口");
}

void CRTClientWnd::RequestTcpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    m_thread.Check("CRTClientWnd::RequestTcpClose");
    PortOpBody::WriteHead(m_sender.ControlArchive(), sn, guid, subCommand);
    SendPortOp("请求关闭TCP端口");
}

void CRTClientWnd::RequestUdpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    m_thread.Check("CRTClientWnd::RequestUdpClose");
    PortOpBody::WriteHead(m_sender.ControlArchive(), sn, guid, subCommand);
    SendPortOp("请求关闭Udp端口");
}

void CRTClientWnd::RequestCanClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    m_thread.Check("CRTClientWnd::RequestCanClose");
    PortOpBody::WriteHead(m_sender.ControlArchive(), sn, guid, subCommand);
    SendPortOp("请求关闭Can端口");
}

void CRTClientWnd::RequestProgLinkClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    m_thread.Check("CRTClientWnd::RequestProgLinkClose");
    PortOpBody::WriteHead(m_sender.ControlArchive(), sn, guid, subCommand);
    SendPortOp("请求关闭TCP端口");
}

} // namespace qvporthub
