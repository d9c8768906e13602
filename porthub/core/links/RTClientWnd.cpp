#include "porthub/core/links/RTClientWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/PortOpRouter.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/links/RTTcpTransport.h"
#include "porthub/core/links/RTTunnelTransport.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"

#include <algorithm>
#include <string_view>

#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

// A stored time later than now (the clock was set back) counts as now.
void ClampToNow(std::int64_t& stored, std::int64_t now)
{
    if (stored > now)
        stored = now;
}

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

CRTClientWnd::CRTClientWnd(qvsys::MsgTargetId owner)
    : m_owner(owner),
      m_log([this] { NotifyOwner(CHANNEL_NOTIFY_LOG, 0); }, [this] { Post(WM_RT_LOG); }),
      m_requestArchive(kRequestArchiveSize)
{
    const qvsys::MsgTargetId self = TargetId();
    m_pDirect = std::make_unique<CRTDirectSend>([self] { qvsys::PostMsg(self, WM_RT_DIRECT); });
    m_pLend = std::make_unique<CRTDirectReceive>([self] { qvsys::PostMsg(self, WM_RT_LENT_BACK); });
}

CRTClientWnd::~CRTClientWnd()
{
    KillTimer(kTimerId);
    // The tunnel's worker must be gone before the frame list and the log queue are.
    m_pTransport.reset();
}

// --- the transport ----------------------------------------------------------------------

std::unique_ptr<IRTTransport> CRTClientWnd::MakeTransport()
{
    if (m_bUseTunnel) {
        m_pacing = &CRTClientWnd::HandshakeTick;
        return std::make_unique<CRTTunnelTransport>(*this, m_strHost, m_nPort, m_nLinkSpeed);
    }
    m_pacing = &CRTClientWnd::LoginTick;
    IRTTransportOwner& owner = *this;
    return std::make_unique<CRTTcpTransport>(owner, TargetId(), *m_pDirect, *m_pLend, m_strHost, m_nPort);
}

CRTClientSocket* CRTClientWnd::Socket() const
{
    auto* tcp = dynamic_cast<CRTTcpTransport*>(m_pTransport.get());
    return tcp ? &tcp->Socket() : nullptr;
}

CJTunnel* CRTClientWnd::Tunnel() const
{
    auto* tunnel = dynamic_cast<CRTTunnelTransport*>(m_pTransport.get());
    return tunnel ? &tunnel->Tunnel() : nullptr;
}

void CRTClientWnd::DropTransport()
{
    m_heldFrames.clear();
    m_toUnpack.clear();
    m_nHeldBytes = 0;
    // What waits to be packed belonged to the transport that goes.
    if (m_pPacker)
        m_pPacker->Clear();
    if (m_pTransport) {
        // Closed while it still exists: what it reports on the way finds it.
        m_pTransport->Stop();
        m_pTransport.reset();
    }
}

void CRTClientWnd::Connect(bool useTunnel, int linkSpeed, const std::string& host, int port,
                           const std::string& gatewaySn, const qvsys::TGuid& guid)
{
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
    m_bLinked = false;
    DropTransport();
    SetTransportUp(false);
    const std::int64_t now = qvsys::Time64();
    m_pTransport = MakeTransport();
    m_tmLastKeepAlive = now;
    m_tmLastLinkCheck = now;
    m_refusedSinceMs.reset();
    m_bRefusalReported = false;
    m_pTransport->Tick(now);  // a TCP connection is tried at once
    HoldReceive(m_bReceiveHeld);
    m_tmConnect = now;
    m_bCarried = false;
    m_pDirect->TakeCarried();
    m_gate.RestartStallWatch();
    SetTimer(kTimerId, kTimerMs);
    UpdateFlow();
}

void CRTClientWnd::Disconnect()
{
    KillTimer(kTimerId);
    DropTransport();
    SetTransportUp(false);
}

void CRTClientWnd::Reconnect()
{
    Disconnect();
    m_bLinked = false;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_tunnelFrames.clear();
    }
    Start();
}

std::size_t CRTClientWnd::PendingBytes() const
{
    const std::size_t packing = m_pPacker ? m_pPacker->WaitingBytes() : 0;
    return packing + (m_pTransport ? m_pTransport->PendingBytes() : 0);
}

void CRTClientWnd::ReopenDirect()
{
    const bool idle = m_bTransportUp && !(m_pPacker && m_pPacker->Waiting() > 0);
    if (m_pTransport)
        m_pTransport->Settle(idle);
    else
        m_pDirect->Reopen(false);
}

bool CRTClientWnd::Carried()
{
    if (m_pDirect->TakeCarried())
        m_bCarried = true;
    return m_bCarried;
}

void CRTClientWnd::OnLinkReset()
{
    m_bLinked = false;
    m_tmLastLogin = 0;
    SetTransportUp(false);
}

void CRTClientWnd::OnLinkWritable()
{
    m_bLinked = false;
    m_tmLastLogin = 0;
    SetTransportUp(false);
    ReopenDirect();
    if (m_pTransport)
        m_pTransport->LendReading(!m_bReceiveHeld && m_heldFrames.empty());
}

void CRTClientWnd::OnTransportProgress()
{
    UpdateFlow();
    ReopenDirect();
}

// --- flow ---------------------------------------------------------------------------------

void CRTClientWnd::HoldReceive(bool hold)
{
    m_bReceiveHeld = hold;
    if (!hold) {
        DispatchFrames();
        if (m_bReceiveHeld)
            return;  // full again on what waited
    }
    UpdateReceiveHold();
}

bool CRTClientWnd::ReadingHeld() const
{
    return m_bReceiveHeld || m_nHeldBytes > kHeldFramesLimit;
}

void CRTClientWnd::UpdateReceiveHold()
{
    if (m_pTransport)
        m_pTransport->HoldReceive(ReadingHeld());
}

void CRTClientWnd::OnTunnelDrained()
{
    Post(WM_RT_FLOW);
}

void CRTClientWnd::UpdateFlow()
{
    if (m_gate.Update(PendingBytes(), m_bTransportUp) && m_pTransport)
        m_pTransport->WantDrainNotice(kLowWater);
}

void CRTClientWnd::SetTransportUp(bool up)
{
    if (up == m_bTransportUp)
        return;
    m_bTransportUp = up;
    NotifyOwner(CHANNEL_NOTIFY_TRANSPORT, up ? 1 : 0);
    ReopenDirect();
    UpdateFlow();
}

void CRTClientWnd::OnPortSendRefused()
{
    LogBoth("映射服务", "链路", "链路未就绪,端口数据未发送!");
    if (m_lostHandler)
        m_lostHandler("链路未就绪");
}

void CRTClientWnd::CheckStall()
{
    const std::uint64_t progress = m_pTransport ? m_pTransport->Progress() : 0;
    if (!m_gate.Stalled(PendingBytes(), progress, ReadingHeld()))
        return;
    LoseLink(FormatStdString("发送阻塞 %u 毫秒,链路关闭!", static_cast<unsigned>(CRTFlowGate::StallLimitMs())), true);
}

void CRTClientWnd::LoseLink(const std::string& reason, bool redialNow)
{
    LogBoth("映射服务", "链路", reason);
    const bool carried = Carried();
    m_bCarried = false;
    if (m_pTransport && !m_pTransport->Redial(redialNow))
        Reconnect();  // a new transport, its queue empty
    UpdateFlow();
    if (carried && m_lostHandler)
        m_lostHandler(reason);
}

// --- pacing -------------------------------------------------------------------------------

void CRTClientWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId != kTimerId)
        return;
    const std::int64_t now = qvsys::Time64();
    if (m_pTransport && m_pacing) {
        if (m_pTransport->Tick(now))
            (this->*m_pacing)(now);
        else
            m_tmLastReceive = now;
    }
    CheckStall();
}

void CRTClientWnd::LoginTick(std::int64_t now)
{
    if (!m_bLinked) {
        ClampToNow(m_tmLastLogin, now);
        if (now - m_tmLastLogin < kLoginEvery)
            return;
        m_tmLastLogin = now;
        qvwire::CBinArchive& ar = RequestArchive();
        ar.WriteUInt32(1);
        ar.WriteString(m_strGatewaySn);
        const auto guid = m_guid.ToBytes();
        ar.WriteRaw(guid.data(), static_cast<int>(guid.size()));
        SendArchive(RT_CMD_LOGIN);
        LogBoth("映射服务", "链路发送", "请求登录编程服务器...");
        return;
    }
    if (m_pLend->TakeReceived())
        m_tmLastReceive = now;
    ClampToNow(m_tmLastReceive, now);
    if (now - m_tmLastReceive < kHeartbeatIdle)
        return;
    m_tmLastReceive = now;
    ClampToNow(m_tmLastHeartbeat, now);
    if (now - m_tmLastHeartbeat < kHeartbeatEvery)
        return;
    m_tmLastHeartbeat = now;
    SendRequest(RT_CMD_HEARTBEAT, nullptr, 0);
    LogBoth("映射服务", "链路发送", "请求心跳...");
}

void CRTClientWnd::HandshakeTick(std::int64_t now)
{
    if (m_bLinked) {
        ClampToNow(m_tmLastKeepAlive, now);
        if (now - m_tmLastKeepAlive >= kKeepAliveEvery) {
            m_tmLastKeepAlive = now;
            SendEmpty(RT_CMD_KEEPALIVE);
            PostLinkLog("链路保持", "请求心跳...");
            ShowLinkLine("链路保持", FormatStdString("请求心跳... 会话:%d", m_pTransport->SessionPort()));
        }
        ClampToNow(m_tmLastLinkCheck, now);
        // Answers cannot come through while we do not read: silence then proves nothing.
        if (ReadingHeld())
            m_tmLastLinkCheck = now;
        const bool refused = PeerRefusedTooLong();
        if (refused || now - m_tmLastLinkCheck >= kLinkCheckEvery) {
            // The gateway has been silent, or the server's port is closed: the owner hears
            // "down" and its channels close their clients with their own lines; keep-alives go on.
            m_tmLastLinkCheck = now;
            SetTransportUp(false);
            NotifyOwner(CHANNEL_NOTIFY_LINK, 0);
        }
        return;
    }
    ClampToNow(m_tmConnect, now);
    if (now - m_tmConnect < kHandshakeDelay)
        return;
    ClampToNow(m_tmLastLogin, now);
    if (now - m_tmLastLogin < kHandshakeEvery)
        return;
    m_tmLastLogin = now;
    SendEmpty(RT_CMD_HANDSHAKE);
    ShowLinkLine("链路保持", FormatStdString("请求握手... 会话:%d", m_pTransport->SessionPort()));
}

bool CRTClientWnd::PeerRefusedTooLong()
{
    if (!m_pTransport || !m_pTransport->PeerRefuses()) {
        m_refusedSinceMs.reset();
        m_bRefusalReported = false;
        return false;
    }
    // A refusal is a fact, not a guess from silence: it is not waited out like one, only
    // long enough for a server that is coming back to answer.
    const std::uint64_t nowMs = qvsys::GetTickCount64();
    if (!m_refusedSinceMs) {
        m_refusedSinceMs = nowMs;
        return false;
    }
    if (m_bRefusalReported || nowMs - *m_refusedSinceMs < kRefusedDownMs)
        return false;
    // Once per run of refusals; the silence check goes on from here.
    m_bRefusalReported = true;
    return true;
}

// --- sending ------------------------------------------------------------------------------

qvwire::CBinArchive& CRTClientWnd::RequestArchive()
{
    m_requestArchive.Reset();
    return m_requestArchive;
}

int CRTClientWnd::SendArchive(std::uint16_t command)
{
    return SendRequest(command, m_requestArchive.Buffer(), m_requestArchive.Length());
}

void CRTClientWnd::CountSent(int bodyLength)
{
    ++m_nFramesSent;
    m_nBytesSent += static_cast<std::uint32_t>(bodyLength > 0 ? bodyLength : 0) + 28u;
}

int CRTClientWnd::SendRequest(std::uint16_t command, const void* body, int length,
                              const std::vector<std::uint32_t>& parts)
{
    if (m_pPacker && m_pPacker->Waiting() > 0) {
        // Packed data is still on its way: this request keeps its place behind it.
        m_pPacker->SubmitReady(command, body, length, parts);
        FlushPacked();
        return 0;
    }
    if (parts.empty())
        return SendNow(command, body, length);
    const int rc = SendPieces(command, static_cast<const std::uint8_t*>(body), parts);
    UpdateFlow();
    ReopenDirect();
    return rc;
}

int CRTClientWnd::SendNow(std::uint16_t command, const void* body, int length)
{
    const int rc = m_pTransport ? m_pTransport->SendFrame(command, body, length) : -1;
    CountSent(length);
    UpdateFlow();
    ReopenDirect();
    // -1: no link to take it (a full or failing one reports through OnTransportLost).
    if (rc == -1 && command == RT_CMD_PORT)
        OnPortSendRefused();
    return rc;
}

void CRTClientWnd::FlushPacked()
{
    if (!m_pPacker)
        return;
    for (CPortDataPacker::TBody& body : m_pPacker->TakeReady()) {
        if (body.parts.empty())
            SendNow(body.command, body.bytes.data(), static_cast<int>(body.bytes.size()));
        else
            SendPieces(body.command, body.bytes.data(), body.parts);
    }
    UpdateFlow();
    ReopenDirect();
}

int CRTClientWnd::SendPieces(std::uint16_t command, const std::uint8_t* bodies, const std::vector<std::uint32_t>& parts)
{
    const int rc = m_pTransport ? m_pTransport->SendFrames(command, bodies, parts) : -1;
    for (const std::uint32_t n : parts)
        CountSent(static_cast<int>(n));
    if (rc == -1 && command == RT_CMD_PORT)
        OnPortSendRefused();
    return rc;
}

void CRTClientWnd::SendEmpty(std::uint16_t command)
{
    SendRequest(command, nullptr, 0);
}

int CRTClientWnd::SendPortPayload(const void* body, int length)
{
    if (!m_pTransport) {
        OnPortSendRefused();
        return -1;
    }
    m_bCarried = true;
    return SendRequest(RT_CMD_PORT, body, length);
}

void CRTClientWnd::NotifyOwner(std::uintptr_t what, std::intptr_t value)
{
    if (m_owner != 0)
        qvsys::PostMsg(m_owner, WM_CHANNEL_NOTIFY, what, value);
}

void CRTClientWnd::LogBoth(const std::string& source, const std::string& listSource, const std::string& text)
{
    PostLinkLog(source, text);
    ShowLinkLine(listSource, text);
}

// --- receiving ----------------------------------------------------------------------------

void CRTClientWnd::OnMessage(std::uint32_t code, qvsys::WPARAM /*wParam*/, qvsys::LPARAM /*lParam*/)
{
    switch (code) {
    case WM_RT_FRAMES:
        DrainTunnelFrames();
        break;
    case WM_RT_LOG:
        m_log.DrainQueue();
        break;
    case WM_RT_FLOW:
        UpdateFlow();
        break;
    case WM_RT_PACKED:
        FlushPacked();
        break;
    case WM_RT_UNPACKED:
        DispatchFrames();
        break;
    case qvwire::WM_RP_FRAME:
    case WM_RT_LENT_BACK:
        if (m_pTransport)
            m_pTransport->OnNotice(code);
        break;
    case WM_RT_DIRECT:
        if (m_pTransport)
            m_pTransport->OnNotice(code);
        else
            m_pDirect->Shut();
        ReopenDirect();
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

void CRTClientWnd::DispatchFrames()
{
    // One at a time, and no further while the channel's local side is full: the rest wait
    // here for HoldReceive(false). A reply still being unpacked holds up those behind it
    // until its WM_RT_UNPACKED.
    StartUnpacking();
    const bool batch = m_batchHandler && m_heldFrames.size() > 1 && !m_bReceiveHeld;
    if (batch)
        m_batchHandler(true);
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
    if (batch)
        m_batchHandler(false);
    UpdateReceiveHold();
    if (m_pTransport)
        m_pTransport->LendReading(!m_bReceiveHeld && m_heldFrames.empty());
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
        if (!CarriesGatewayCommands())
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
        if (!CarriesGatewayCommands())
            break;
        [[fallthrough]];
    case RT_CMD_PORT:
        if (readAhead && !m_portReplyHandler)
            RouteReply(readAhead->reply, readAhead->status);
        else if (!(m_portReplyTaker && m_portReplyTaker(frame.Command(), frame.Body(), frame.BodyLength())))
            OnPortReply(frame.Command(), frame.Body(), frame.BodyLength());
        break;
    default:
        break;  // every other command is ignored
    }
}

// --- port operations ------------------------------------------------------------------

namespace {

std::string_view ScrambleKey()
{
    const CPortHubState& app = PortHubApp();
    return std::string_view(reinterpret_cast<const char*>(app.m_scrambleKey.data()), app.m_scrambleKey.size());
}

std::string OpText(std::int32_t subCommand)
{
    return FormatStdString("端口操作... Cmd=%d", subCommand);
}

} // namespace

void CRTClientWnd::SendPortOp(const std::string& logText)
{
    SendArchive(RT_CMD_PORT);
    LogBoth("映射服务", "链路发送", logText);
}

void CRTClientWnd::RequestSerialOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                     std::int32_t timeout, const TModuleParams& p)
{
    PortOpBody::WriteSerialOpen(RequestArchive(), sn, guid, subCommand, timeout, p);
    SendPortOp(OpText(subCommand));
}

void CRTClientWnd::RequestTcpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t flags, std::int32_t timeout, const TModuleParams& p)
{
    PortOpBody::WriteTcpOpen(RequestArchive(), sn, guid, subCommand, flags, timeout, p);
    SendPortOp(OpText(subCommand));
}

void CRTClientWnd::RequestUdpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t flags, std::int32_t timeout, const TModuleParams& p)
{
    PortOpBody::WriteUdpOpen(RequestArchive(), sn, guid, subCommand, flags, timeout, p);
    SendPortOp(OpText(subCommand));
}

void CRTClientWnd::RequestCanOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t timeout, const TModuleParams& p)
{
    PortOpBody::WriteCanOpen(RequestArchive(), sn, guid, subCommand, timeout, p);
    SendPortOp(OpText(subCommand));
}

void CRTClientWnd::RequestProgLinkOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                       std::int32_t b, std::int32_t c, const TModuleParams& p,
                                       const std::string& text)
{
    PortOpBody::WriteProgLinkOpen(RequestArchive(), sn, guid, subCommand, b, c, p, text);
    SendPortOp(OpText(subCommand));
}

void CRTClientWnd::RequestClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                const char* logText)
{
    PortOpBody::WriteHead(RequestArchive(), sn, guid, subCommand);
    SendPortOp(logText);
}

void CRTClientWnd::RequestSerialClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭端口");
}

void CRTClientWnd::RequestTcpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭TCP端口");
}

void CRTClientWnd::RequestUdpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭Udp端口");
}

void CRTClientWnd::RequestCanClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭Can端口");
}

void CRTClientWnd::RequestProgLinkClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭TCP端口");
}

int CRTClientWnd::SendPortData(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                               const void* data, std::int32_t length, std::int32_t uid, std::int32_t closeFlag)
{
    return SendPortDataPacked(sn, guid, subCommand, data, length, uid, closeFlag, PortHubApp().m_nPackThreshold);
}

int CRTClientWnd::SendPortDataPacked(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                     const void* data, std::int32_t length, std::int32_t uid, std::int32_t closeFlag,
                                     std::int32_t threshold)
{
    qvwire::CBinArchive& ar = RequestArchive();
    PortOpBody::WriteDataHead(ar, sn, guid, subCommand, uid, closeFlag);
    // Data that will not shrink goes raw at once; packing what will is left to the packer.
    const bool large = length >= kOffloadBytes && threshold > 0 && length > threshold;
    if (large && PortDataBody::WorthPacking(data, static_cast<std::size_t>(length)))
        return SubmitToPacker(ar, data, length, 0, threshold) ? 0 : -1;
    // A large chunk whose sample did not shrink is not sampled a second time.
    PortDataBody::Write(ar, data, length, large ? 0 : threshold, ScrambleKey());
    // Data that does not fit the request archive is not sent cut.
    if (ar.HasOverflow())
        return -1;
    return SendPortPayload(ar.Buffer(), ar.Length());
}

int CRTClientWnd::SendPortDataChunks(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                     const void* data, std::int32_t length, std::int32_t most, std::int32_t uid)
{
    if (most <= 0 || length <= most)
        return SendPortData(sn, guid, subCommand, data, length, uid);
    const std::int32_t threshold = PortHubApp().m_nPackThreshold;
    // Several small reads packed one by one would hold this thread for each: packed
    // together they cost one hand-off, and their frames one send. Reads of the offload size
    // already get a job each, packed side by side (together they measured no faster).
    const bool sampled = length >= kOffloadBytes && most < kOffloadBytes && threshold > 0 && most > threshold;
    if (sampled && PortDataBody::WorthPacking(data, static_cast<std::size_t>(length))) {
        qvwire::CBinArchive& ar = RequestArchive();
        PortOpBody::WriteDataHead(ar, sn, guid, subCommand, uid, 0);
        return SubmitToPacker(ar, data, length, most, threshold) ? 0 : -1;
    }
    // Reads whose sample did not shrink go raw, each without a sample of its own.
    if (sampled)
        return SendRawPieces(sn, guid, subCommand, data, length, most, uid);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // After a piece that was not sent the rest would leave a gap in the stream.
    for (std::int32_t at = 0; at < length; at += most) {
        if (SendPortDataPacked(sn, guid, subCommand, p + at, std::min(most, length - at), uid, 0, threshold) == -1)
            return -1;
    }
    return 0;
}

int CRTClientWnd::SendRawPieces(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                const void* data, std::int32_t length, std::int32_t most, std::int32_t uid)
{
    if (!m_pTransport) {
        OnPortSendRefused();
        return -1;
    }
    // Every piece's body back to back in the request archive, their frames written with one
    // send: a send call per piece costs more than the bytes it carries.
    qvwire::CBinArchive& ar = RequestArchive();
    m_rawParts.clear();
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t at = 0; at < length; at += most) {
        const int start = ar.Length();
        PortOpBody::WriteDataHead(ar, sn, guid, subCommand, uid, 0);
        PortDataBody::Write(ar, p + at, std::min(most, length - at), 0, ScrambleKey());
        m_rawParts.push_back(static_cast<std::uint32_t>(ar.Length() - start));
    }
    // Data that does not fit the request archive is not sent cut.
    if (ar.HasOverflow())
        return -1;
    m_bCarried = true;
    return SendRequest(RT_CMD_PORT, ar.Buffer(), ar.Length(), m_rawParts) == -1 ? -1 : 0;
}

bool CRTClientWnd::SubmitToPacker(const qvwire::CBinArchive& head, const void* data, std::int32_t length,
                                  std::int32_t most, std::int32_t threshold)
{
    if (!m_pTransport)
        return false;
    EnsurePacker();
    m_bCarried = true;
    m_pTransport->OnNotice(WM_RT_DIRECT);  // what the other thread sends must not overtake this
    m_pPacker->SubmitChunks(RT_CMD_PORT, std::vector<std::uint8_t>(head.Buffer(), head.Buffer() + head.Length()),
                            data, length, most, threshold, ScrambleKey());
    UpdateFlow();
    return true;
}

void CRTClientWnd::EnsurePacker()
{
    if (m_pPacker)
        return;
    const qvsys::MsgTargetId self = TargetId();
    m_pPacker = std::make_unique<CPortDataPacker>([self] { qvsys::PostMsg(self, WM_RT_PACKED); }, kPackThreads);
}

void CRTClientWnd::HoldFrame(std::unique_ptr<CRTFrame> frame)
{
    const int length = frame->BodyLength();
    m_nHeldBytes += static_cast<std::size_t>(length);
    THeldFrame held;
    held.mark = m_receiveMark ? m_receiveMark() : 0;
    const bool portReply =
        frame->Command() == RT_CMD_PORT || (frame->Command() == RT_CMD_TUNNEL_PORT && CarriesGatewayCommands());
    // Unpacking a large reply here would hold the window's thread for as long: a packer
    // thread does it while the frames before it are dispatched.
    held.frame = std::move(frame);
    if (portReply && !m_portReplyHandler &&
        PortReplyBody::PackedRawLength(held.frame->Body(), static_cast<std::size_t>(length)) >= kUnpackAheadBytes) {
        held.readAhead = std::make_shared<TReadAhead>();
        m_toUnpack.push_back(held);
    }
    m_heldFrames.push_back(std::move(held));
}

void CRTClientWnd::StartUnpacking()
{
    if (m_toUnpack.empty())
        return;
    EnsurePacker();
    // A run per packer thread at most, each a stretch of the replies in order: one hand-off
    // and one notice for several replies, and the first stretch is ready first.
    const std::size_t n = m_toUnpack.size();
    const std::size_t runs = std::min<std::size_t>(n, kPackThreads);
    for (std::size_t run = 0, at = 0; run < runs; ++run) {
        const std::size_t end = at + (n - at + (runs - run) - 1) / (runs - run);
        std::vector<THeldFrame> stretch(m_toUnpack.begin() + static_cast<std::ptrdiff_t>(at),
                                        m_toUnpack.begin() + static_cast<std::ptrdiff_t>(end));
        m_pPacker->Run([stretch = std::move(stretch), key = std::string(ScrambleKey()), self = TargetId()] {
            for (const THeldFrame& held : stretch) {
                TReadAhead& ahead = *held.readAhead;
                ahead.status = PortReplyBody::Read(held.frame->Body(), static_cast<std::size_t>(held.frame->BodyLength()),
                                                   key, PortReplyBody::kRTSlack, ahead.reply);
                ahead.done.store(true, std::memory_order_release);
            }
            qvsys::PostMsg(self, WM_RT_UNPACKED);
        });
        at = end;
    }
    m_toUnpack.clear();
}

void CRTClientWnd::OnPortReply(std::uint16_t command, const std::uint8_t* body, int length)
{
    if (m_portReplyHandler) {
        m_portReplyHandler(command, body, length);
        return;
    }
    TPortReply reply;
    const PortReplyStatus status = PortReplyBody::Read(body, length > 0 ? static_cast<std::size_t>(length) : 0,
                                                       ScrambleKey(), PortReplyBody::kRTSlack, reply);
    RouteReply(reply, status);
}

void CRTClientWnd::RouteReply(const TPortReply& reply, PortReplyStatus status)
{
    if (status != PortReplyStatus::Ok) {
        // Only a stream that does not inflate is worth a line; other bad replies just go.
        if (status == PortReplyStatus::InflateFailed)
            PostLinkLog("映射服务", FormatStdString("解码错误! Err:%d", reply.zlibError));
        return;
    }
    PortOpRouter::Route(PortHubApp().m_pModuleMgr.get(), PortOpRouter::Link::RT, reply);
}

} // namespace qvporthub
