#include "porthub/core/links/RTClientWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <chrono>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

// A stored time later than now (the clock was set back) counts as now.
void ClampToNow(std::int64_t& stored, std::int64_t now)
{
    if (stored > now)
        stored = now;
}

std::atomic<std::uint64_t> g_stallLimitMs{CRTClientWnd::kDefaultStallMs};

// A queue's progress is timed on the real monotonic clock, not the injectable pacing clock:
// it measures the network, which a frozen test clock does not stop.
std::uint64_t StallClockMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

std::uint64_t CRTClientWnd::SetStallLimitMs(std::uint64_t ms)
{
    return g_stallLimitMs.exchange(ms);
}

std::size_t CRTClientWnd::PendingBytes() const
{
    const std::size_t packing = m_pPacker ? m_pPacker->WaitingBytes() : 0;
    if (m_bUseTunnel)
        return packing + (m_pTunnel ? m_pTunnel->PendingBytes() : 0);
    return packing + (m_pSocket ? m_pSocket->Pending() : 0);
}

void CRTClientWnd::FlushPacked()
{
    if (!m_pPacker)
        return;
    for (CPortDataPacker::TBody& body : m_pPacker->TakeReady())
        SendNow(body.command, body.bytes.data(), static_cast<int>(body.bytes.size()));
    UpdateFlow();
    ReopenDirect();
}

void CRTClientWnd::ShutDirect()
{
    // What the other thread began on the wire goes on before anything of ours.
    const std::vector<std::uint8_t> rest = m_pDirect->Shut();
    if (!rest.empty() && m_pSocket)
        m_pSocket->SendRest(rest.data(), rest.size());
}

void CRTClientWnd::ReopenDirect()
{
    const bool idle = !m_bUseTunnel && m_bTransportUp && m_pSocket && m_pSocket->IsConnected() &&
                      m_pSocket->Pending() == 0 &&
                      !(m_pPacker && m_pPacker->Waiting() > 0);
    m_pDirect->Reopen(idle);
}

void CRTClientWnd::LendReceive()
{
    if (m_bUseTunnel || !m_pSocket || !m_pSocket->IsConnected() || m_pSocket->IsReceiveLent() || m_bReceiveHeld ||
        !m_heldFrames.empty())
        return;
    const qvwire::CRPFrameAssembler& reader = m_pSocket->Assembler();
    if (reader.Buffered() > 0 || reader.FrameCount() > 0)
        return;
    // The other thread may read from here on: this thread's read notices stop before it
    // returns to its loop.
    if (m_pLend->Lend())
        m_pSocket->LendReceive(true);
}

void CRTClientWnd::TakeBackReceive()
{
    if (!m_pLend->IsLent())
        return;
    const std::vector<std::uint8_t> rest = m_pLend->TakeBack();
    if (!m_pSocket || !m_pSocket->IsReceiveLent())
        return;
    m_pSocket->LendReceive(false);
    if (!rest.empty())
        m_pSocket->Assembler().Feed(rest.data(), rest.size());
}

void CRTClientWnd::OnSendProgress()
{
    UpdateFlow();
    ReopenDirect();
}

bool CRTClientWnd::Carried()
{
    if (m_pDirect->TakeCarried())
        m_bCarried = true;
    return m_bCarried;
}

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
    const bool hold = ReadingHeld();
    if (hold)
        TakeBackReceive();
    if (m_pSocket)
        m_pSocket->HoldReceive(hold);
    if (m_pTunnel)
        m_pTunnel->SetReceiveHeld(hold);
}

void CRTClientWnd::OnTunnelDrained()
{
    Post(WM_RT_FLOW);
}

void CRTClientWnd::UpdateFlow()
{
    const std::size_t pending = PendingBytes();
    if (!m_bQueueHigh && pending > kHighWater) {
        m_bQueueHigh = true;
        // The tunnel's worker drains on its own thread: it says when it is low again.
        if (m_bUseTunnel && m_pTunnel)
            m_pTunnel->WantDrainNotice(kLowWater);
    } else if (m_bQueueHigh && pending <= kLowWater) {
        m_bQueueHigh = false;
    } else if (m_bQueueHigh && m_bUseTunnel && m_pTunnel) {
        m_pTunnel->WantDrainNotice(kLowWater);
    }
    // A link that cannot carry port data holds the local side like a full queue: what a
    // local program sends waits in its own socket instead of being read and lost.
    const bool hold = m_bQueueHigh || !m_bTransportUp;
    if (hold == m_bHeld.load())
        return;
    m_bHeld = hold;
    if (m_flowHandler)
        m_flowHandler(hold);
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
    const std::uint64_t now = StallClockMs();
    const std::uint64_t progress = m_bUseTunnel ? (m_pTunnel ? m_pTunnel->Progress() : 0)
                                                : (m_pSocket ? m_pSocket->Written() : 0);
    // While we hold our own reading the server may well wait on us: that is no stall of its.
    if (PendingBytes() == 0 || progress != m_nLastProgress || ReadingHeld()) {
        m_nLastProgress = progress;
        m_tmProgress = now;
        return;
    }
    if (now - m_tmProgress < g_stallLimitMs.load())
        return;
    m_tmProgress = now;
    LoseLink(FormatStdString("发送阻塞 %u 毫秒,链路关闭!", static_cast<unsigned>(g_stallLimitMs.load())), true);
}

void CRTClientWnd::LoseLink(const std::string& reason, bool redialNow)
{
    LogBoth("映射服务", "链路", reason);
    const bool carried = Carried();
    m_bCarried = false;
    if (m_bUseTunnel) {
        Reconnect();  // a new tunnel, its queue empty
    } else if (m_pSocket) {
        m_pSocket->Close();
        if (redialNow)
            m_pSocket->SetLastAttempt(0);  // the server is there: redial at the next tick
    }
    UpdateFlow();
    if (carried && m_lostHandler)
        m_lostHandler(reason);
}

CRTClientWnd::CRTClientWnd(qvsys::MsgTargetId owner)
    : m_owner(owner), m_requestArchive(kRequestArchiveSize)
{
    const qvsys::MsgTargetId self = TargetId();
    m_pDirect = std::make_unique<CRTDirectSend>([self] { qvsys::PostMsg(self, WM_RT_DIRECT); });
    m_pLend = std::make_unique<CRTDirectReceive>([self] { qvsys::PostMsg(self, WM_RT_LENT_BACK); });
}

CRTClientWnd::~CRTClientWnd()
{
    KillTimer(kTimerId);
    // The worker must be gone before the tunnel, the frame list and the log queue are.
    if (m_pTunnel)
        m_pTunnel->Stop();
    m_pTunnel.reset();
    m_pSocket.reset();
}

void CRTClientWnd::DropTransports()
{
    m_heldFrames.clear();
    m_nHeldBytes = 0;
    // What waits to be packed belonged to the transport that goes.
    if (m_pPacker)
        m_pPacker->Clear();
    if (m_pSocket) {
        m_pSocket->Close();
        m_pSocket.reset();
    }
    if (m_pTunnel) {
        m_pTunnel->Stop();
        m_pTunnel.reset();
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
    m_bLinked = false;
    DropTransports();
    SetTransportUp(false);
    const std::int64_t now = qvsys::Time64();
    if (useTunnel) {
        m_pTunnel = std::make_unique<CJTunnel>(*this);
        m_pTunnel->Start(host, port, linkSpeed);
        m_tmLastKeepAlive = now;
        m_tmLastLinkCheck = now;
    } else {
        m_pSocket = std::make_unique<CRTClientSocket>(*this);
        m_pSocket->SetServer(host, port);
        m_pSocket->SetLastAttempt(0);
        m_pSocket->Connect(now);
    }
    HoldReceive(m_bReceiveHeld);
    m_tmConnect = now;
    m_bCarried = false;
    m_pDirect->TakeCarried();
    m_tmProgress = StallClockMs();
    SetTimer(kTimerId, kTimerMs);
    UpdateFlow();
}

void CRTClientWnd::Disconnect()
{
    KillTimer(kTimerId);
    DropTransports();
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
    const std::string host = m_strHost;
    const std::string sn = m_strGatewaySn;
    Connect(m_bUseTunnel, m_nLinkSpeed, host, m_nPort, sn, m_guid);
}

void CRTClientWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId != kTimerId)
        return;
    const std::int64_t now = qvsys::Time64();
    if (m_bUseTunnel)
        TunnelTick(now);
    else
        SocketTick(now);
    CheckStall();
}

void CRTClientWnd::SocketTick(std::int64_t now)
{
    if (!m_pSocket)
        return;
    if (!m_pSocket->IsConnected()) {
        m_tmLastReceive = now;
        m_pSocket->Connect(now);
        return;
    }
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

void CRTClientWnd::TunnelTick(std::int64_t now)
{
    if (m_bLinked) {
        ClampToNow(m_tmLastKeepAlive, now);
        if (now - m_tmLastKeepAlive >= kKeepAliveEvery) {
            m_tmLastKeepAlive = now;
            if (m_pTunnel) {
                SendEmpty(RT_CMD_KEEPALIVE);
                PostLinkLog("链路保持", "请求心跳...");
                ShowLinkLine("链路保持", FormatStdString("请求心跳... 会话:%d", m_pTunnel->ServerPort()));
            }
        }
        ClampToNow(m_tmLastLinkCheck, now);
        // Answers cannot come through while we do not read: silence then proves nothing.
        if (ReadingHeld())
            m_tmLastLinkCheck = now;
        if (now - m_tmLastLinkCheck >= kLinkCheckEvery) {
            // The gateway has been silent: the owner hears "down"; keep-alives go on.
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
    if (m_pTunnel) {
        SendEmpty(RT_CMD_HANDSHAKE);
        ShowLinkLine("链路保持", FormatStdString("请求握手... 会话:%d", m_pTunnel->ServerPort()));
    }
}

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

int CRTClientWnd::SendRequest(std::uint16_t command, const void* body, int length)
{
    if (m_pPacker && m_pPacker->Waiting() > 0) {
        // Packed data is still on its way: this request keeps its place behind it.
        m_pPacker->SubmitReady(command, body, length);
        FlushPacked();
        return 0;
    }
    return SendNow(command, body, length);
}

int CRTClientWnd::SendNow(std::uint16_t command, const void* body, int length)
{
    int rc = -1;
    if (m_bUseTunnel) {
        if (m_pTunnel)
            rc = m_pTunnel->SendFrame(command, body, length);
    } else if (m_pSocket) {
        ShutDirect();
        if (m_pSocket)
            rc = m_pSocket->SendFrame(command, body, length);
    }
    CountSent(length);
    UpdateFlow();
    ReopenDirect();
    // -1: no link to take it (a full or failing one reports through OnSendFailed).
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
    const bool transport = m_bUseTunnel ? m_pTunnel != nullptr : m_pSocket != nullptr;
    if (!transport) {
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

void CRTClientWnd::LogSocketLine(const std::string& text)
{
    LogBoth("映射服务", "链路", text);
}

void CRTClientWnd::LogBoth(const std::string& source, const std::string& listSource, const std::string& text)
{
    PostLinkLog(source, text);
    ShowLinkLine(listSource, text);
}

void CRTClientWnd::PostLinkLog(const std::string& source, const std::string& text)
{
    const std::string shown = m_logRepeats.Count(source, text);
    if (shown.size() != text.size()) {
        // A repeat the owner has not taken yet: the waiting line takes the new count.
        const std::size_t from = m_logList.size() > CLogRepeats::kRecent ? m_logList.size() - CLogRepeats::kRecent : 0;
        for (std::size_t i = m_logList.size(); i-- > from;) {
            qvsys::TLogItem& item = *m_logList[i];
            if (item.m_strSource == source && CLogRepeats::Base(item.m_strText) == text) {
                item.m_strText = shown;
                item.StampNow();
                return;
            }
        }
    }
    if (m_logList.size() >= kMaxLogItems)
        m_logList.pop_front();
    m_logList.push_back(qvsys::TLogItem::Make(source, shown));
    NotifyOwner(CHANNEL_NOTIFY_LOG, 0);
}

void CRTClientWnd::ShowLinkLine(const std::string& source, const std::string& text)
{
    const std::string shown = m_listRepeats.Count(source, text);
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    std::string line = FormatStdString("%s-> %02d:%02d:%02d %03d %s", source.c_str(), t.wHour, t.wMinute,
                                       t.wSecond, t.wMilliseconds, shown.c_str());
    if (shown.size() != text.size()) {
        // The same line among the last few: it moves to the end with its new count.
        const std::size_t from = m_listLines.size() > CLogRepeats::kRecent ? m_listLines.size() - CLogRepeats::kRecent : 0;
        for (std::size_t i = m_listLines.size(); i-- > from;) {
            if (CLogRepeats::Shows(m_listLines[i], source, text)) {
                m_listLines.erase(m_listLines.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (m_listLines.size() > kMaxListLines)
        m_listLines.clear();
    m_listLines.push_back(std::move(line));
}

void CRTClientWnd::QueueLinkLog(const std::string& source, const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(m_logLock);
        if (m_logQueue.size() >= kMaxLogItems)
            m_logQueue.pop_front();
        m_logQueue.push_back(qvsys::TLogItem::Make(source, text));
    }
    Post(WM_RT_LOG);
}

std::vector<std::unique_ptr<qvsys::TLogItem>> CRTClientWnd::TakeLogItems()
{
    std::vector<std::unique_ptr<qvsys::TLogItem>> items;
    items.reserve(m_logList.size());
    for (auto& item : m_logList)
        items.push_back(std::move(item));
    m_logList.clear();
    return items;
}

void CRTClientWnd::DrainLogQueue()
{
    std::deque<std::unique_ptr<qvsys::TLogItem>> items;
    {
        std::lock_guard<std::mutex> guard(m_logLock);
        items.swap(m_logQueue);
    }
    for (const auto& item : items) {
        PostLinkLog(item->m_strSource, item->m_strText);
        ShowLinkLine("链路", item->m_strText);
    }
}

} // namespace qvporthub
