// CRTRunWnd, its link side: the hub socket's port negotiation and notices, the RT link's
// connect and release, the port-state reports and the data that pass between gateway and kind.
#include "porthub/channels/frame/RTRunWnd.h"

#include "common/sys/AsyncSocket.h"
#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/LogRepeats.h"
#include "porthub/core/links/HubDatagram.h"
#include "porthub/core/links/JTunHubSocket.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/Module.h"

#include <QComboBox>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

// With a socket the wait ends as soon as data is readable or the time is up. poll's result is
// dropped, because the caller tries its read again either way. A negative handle means there is
// nothing to watch, so the full time is slept.
void DefaultWait(int socket, int ms)
{
    if (socket >= 0) {
        pollfd p{socket, POLLIN, 0};
        ::poll(&p, 1, ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// The hook is a function-local static, so it is built on first use and is empty until SetWait
// fills it. An empty hook selects DefaultWait in Pause and NegotiatePort.
CRTRunWnd::WaitFn& WaitHook()
{
    static CRTRunWnd::WaitFn fn;
    return fn;
}

} // namespace

// The previous hook is handed back so that a caller can put it back later. Passing an empty
// function restores the default wait.
CRTRunWnd::WaitFn CRTRunWnd::SetWait(WaitFn fn)
{
    WaitFn old = std::move(WaitHook());
    WaitHook() = std::move(fn);
    return old;
}

// Blocks the calling thread for the whole time, since the handle -1 leaves no socket that could
// end the wait early.
void CRTRunWnd::Pause(int ms)
{
    if (WaitHook())
        WaitHook()(-1, ms);
    else
        DefaultWait(-1, ms);
}

// Lines posted before the RT link window exists are dropped. The others stay in its log queue
// until OnChannelNotify takes them out on a log notice.
void CRTRunWnd::PostLinkLog(const std::string& source, const std::string& text)
{
    if (m_pRTClient)
        m_pRTClient->Log().Post(source, text);
}

// The report needs both a platform session and a chosen server, whose gateway address goes into
// it. When either is missing the report is dropped and the caller is not told.
void CRTRunWnd::ReportState(std::int32_t state, std::int32_t port, std::int32_t a, std::int32_t b)
{
    CRMClientWnd* session = PortHubApp().m_pRMClientWnd;
    if (session && m_server)
        session->ReportPortState(m_module, state, m_server->GatewayAddr(), port, a, b);
}

void CRTRunWnd::ReportOpenState()
{
    if (IsDynamic())
        ReportState(PORT_STATE_OPEN_DYNAMIC, m_nDynPort, 0, 0);
    else
        ReportState(PORT_STATE_OPEN, PortInUse(), 0, 0);
}

// The payload is the box number, then the 16 raw GUID bytes, then the port if withPort is set. The
// hub's answers begin with the same two fields, which NegotiatePort and OnHubSocket compare to
// find their own. Without a hub socket the call does nothing, so callers need not test for one.
void CRTRunWnd::SendHub(std::uint16_t command, bool withPort, std::int32_t port)
{
    if (!m_pHubSocket)
        return;
    qvwire::CBinArchive ar(1024);
    ar.WriteString(m_module.m_strBoxSn);
    const auto guid = m_module.m_guid.ToBytes();
    ar.WriteRaw(guid.data(), static_cast<int>(guid.size()));
    if (withPort)
        ar.WriteInt32(port);
    THubHeader header;
    header.wCommand = command;
    // Send failures of the hub socket are not the user's business.
    m_pHubSocket->Send(header, ar.Buffer(), ar.Length());
}

// Sends one request and then polls for the grant on the calling thread, for at most
// kNegotiationAttempts reads. The hub socket must exist, as the loop uses it directly. Returns 0
// once this channel's grant has arrived, and -1 when the attempts run out.
int CRTRunWnd::NegotiatePort()
{
    SendHub(HUB_CMD_PORT_REQUEST, false, 0);
    const WaitFn& wait = WaitHook();
    for (int attempt = 0; attempt < kNegotiationAttempts; ++attempt) {
        THubDatagram d;
        // A failed read and a datagram of another command are treated alike: wait, then use up the
        // next attempt. Other hub notices that arrive during the negotiation are therefore
        // consumed here and never reach OnHubSocket.
        if (m_pHubSocket->Receive(d) != 0 || d.m_header.wCommand != HUB_CMD_PORT_GRANT) {
            if (wait)
                wait(m_pHubSocket->Handle(), kNegotiationWaitMs);
            else
                DefaultWait(m_pHubSocket->Handle(), kNegotiationWaitMs);
            continue;
        }
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, d.Payload(), d.PayloadLength());
        std::string sn;
        std::uint8_t raw[16] = {};
        std::uint32_t port = 0;
        std::uint32_t code = 0;
        std::uint32_t ax = 0;
        ar.ReadStdString(sn);
        ar.ReadRaw(raw, 16);
        ar.ReadUInt32(port);
        ar.ReadUInt32(code);
        // The extra value is in the payload only when the header's extension field is set;
        // otherwise ax keeps its 0 for the log line.
        if (d.m_header.wExtension != 0)
            ar.ReadUInt32(ax);
        m_nDynPort = static_cast<std::int32_t>(port);
        if (qvtext::CompareNoCase(sn.c_str(), m_module.m_strBoxSn.c_str()) != 0 ||
            qvsys::TGuid::FromBytes(raw) != m_module.m_guid)
            continue;
        PostLinkLog("链路协商", FormatStdString("成功! Code=%d:%d Ax:%d)", static_cast<int>(code),
                                                static_cast<int>(port), static_cast<int>(ax)));
        return 0;
    }
    return -1;
}

// Run this before ConnectLink in dynamic mode, which dials the port and the tunnel level stored
// here. A combo box with no selection has index -1, which becomes level 0. After a refusal the
// level is left as it was.
bool CRTRunWnd::NegotiateDynamic()
{
    if (NegotiatePort() != 0) {
        qvsys::QvMessageBox("动态端口申请失败!", "错误", qvsys::MB_OK, this);
        return false;
    }
    if (auto* tunnel = Ctl<QComboBox>(IDC_TUNNEL_SPEED))
        m_nTunnelLevel = std::max(0, tunnel->currentIndex());
    return true;
}

// A server must have been chosen, as m_server is read without a test. In fixed mode the tunnel
// level is passed as 0, whatever the combo box shows.
void CRTRunWnd::ConnectLink()
{
    if (IsDynamic())
        m_pRTClient->Connect(true, m_nTunnelLevel, m_server->m_strAddr, m_nDynPort, m_module.m_strBoxSn, m_module.m_guid);
    else
        m_pRTClient->Connect(false, 0, m_server->m_strAddr, PortInUse(), m_module.m_strBoxSn, m_module.m_guid);
}

// The release goes out while m_nDynPort still names the granted port, and the RT link is taken
// down last. The pause holds up the calling thread.
void CRTRunWnd::ReleaseLink()
{
    Pause(100);
    // Without a hub socket there is no dynamic port to release.
    SendHub(HUB_CMD_PORT_RELEASE, true, m_nDynPort);
    m_pRTClient->Disconnect();
}

void CRTRunWnd::OnChannelNotify(qvsys::WPARAM what, qvsys::LPARAM value)
{
    if (what == CHANNEL_NOTIFY_LOG) {
        if (!m_pRTClient)
            return;
        // The queue is emptied in one go, so a single notice may show several lines, and a later
        // notice that finds nothing adds none.
        for (const auto& item : m_pRTClient->Log().TakeItems()) {
            // A repeated line (it carries its count) replaces its last showing.
            const std::string_view base = CLogRepeats::Base(item->m_strText);
            // A base shorter than the text means the line carries a repeat count. Its earlier
            // showing is then looked for among the last kRecent rows only and removed, before the
            // new line is added at the end.
            if (base.size() != item->m_strText.size())
                DropRecentLine(IDC_LOG_LIST, static_cast<int>(CLogRepeats::kRecent),
                               [&](const std::string& l) { return CLogRepeats::Shows(l, item->m_strSource, base); });
            ShowLinkLog(FormatStdString("%s-> %02d:%02d:%02d %03d %s", item->m_strSource.c_str(), item->m_nHour,
                                        item->m_nMinute, item->m_nSecond, item->m_nMilliseconds,
                                        item->m_strText.c_str()));
        }
        return;
    }
    if (what != CHANNEL_NOTIFY_LINK)
        return;
    const auto state = static_cast<std::int32_t>(value);
    SetControlText(IDC_LINK_STATE, FormatStdString("%d", state));
    if (state == 1) {
        // The open request goes out only on a change from 0 to 1. A second notice of 1 sends
        // nothing, nor does a change to 1 from a state other than 0.
        if (m_nLinkState == 0)
            SendOpenRequest(Base() + PORTOP_OPEN_LINK);
        m_nLinkState = state;
        return;
    }
    if (!m_server || !IsRunning())
        return;
    // The old state is kept before anything below can act on the loss. It limits the keep message
    // and the port report to the first down notice: 1 then 0 sends both, and a further 0 sends
    // neither, though it still reaches the rebuild step.
    const bool wasUp = m_nLinkState == 1;
    // The link itself is down (not only the gateway): the local side is closed with the
    // kind's own line rather than left waiting on answers that cannot come.
    if (m_pRTClient && !m_pRTClient->IsTransportUp())
        OnLinkLost();
    if (IsDynamic()) {
        if (wasUp)
            SendHub(HUB_CMD_PORT_KEEP, true, m_nDynPort);
        if (m_traits.rebuildOnLinkLoss)
            RebuildRoutine();
        if (wasUp)
            ReportState(PORT_STATE_OPEN_DYNAMIC, m_nDynPort, 0, 0);
    } else if (wasUp) {
        ReportState(PORT_STATE_OPEN, PortInUse(), 0, 0);
    }
    m_nLinkState = state;
}

void CRTRunWnd::OnHubSocket(qvsys::WPARAM socket, qvsys::LPARAM event)
{
    // A notice that carries another handle, such as one queued for an earlier socket, is ignored.
    if (!m_pHubSocket || static_cast<int>(socket) != m_pHubSocket->Handle())
        return;
    // The event code is in the low 16 bits of the value, so the upper half is masked off before
    // comparing.
    if ((event & 0xFFFF) == qvsys::FD_WRITE) {
        m_bHubWritable = true;
        return;
    }
    if ((event & 0xFFFF) != qvsys::FD_READ)
        return;
    THubDatagram d;
    if (m_pHubSocket->Receive(d) != 0)
        return;
    const std::uint16_t command = d.m_header.wCommand;
    if (command != HUB_CMD_LINK_STATE && command != HUB_CMD_PORT_RELEASED)
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, d.Payload(), d.PayloadLength());
    std::string sn;
    std::uint8_t raw[16] = {};
    ar.ReadStdString(sn);
    ar.ReadRaw(raw, 16);
    // A truncated payload or one for another channel is dropped before its remaining fields are
    // read. The box number is compared without regard to case, the GUID exactly.
    if (ar.HasReadFailure() || qvtext::CompareNoCase(sn.c_str(), m_module.m_strBoxSn.c_str()) != 0 ||
        qvsys::TGuid::FromBytes(raw) != m_module.m_guid)
        return;
    std::uint32_t ax = 0;
    if (command == HUB_CMD_LINK_STATE) {
        std::uint32_t fault = 0;
        std::string info;
        std::uint32_t code = 0;
        ar.ReadUInt32(fault);
        ar.ReadStdString(info);
        ar.ReadUInt32(code);
        if (d.m_header.wExtension != 0)
            ar.ReadUInt32(ax);
        const char* format = fault != 0 ? "*异常*. 信息:%s Code:%d Ax:%d" : "正常. 信息:%s Code:%d Ax:%d";
        PostLinkLog("链路协商", FormatStdString(format, info.c_str(), static_cast<int>(code), static_cast<int>(ax)));
        // Only a healthy link state is reported on to the platform; a fault ends with its log
        // line.
        if (fault == 0 && IsDynamic() && m_server)
            ReportState(PORT_STATE_OPEN_DYNAMIC, m_nDynPort, OpenDynamicValue(), 0);
        return;
    }
    std::uint32_t code = 0;
    ar.ReadUInt32(code);
    if (d.m_header.wExtension != 0)
        ar.ReadUInt32(ax);
    PostLinkLog("链路协商", FormatStdString("拆除成功. Code:%d Ax:%d", static_cast<int>(code), static_cast<int>(ax)));
}

// The reply time is renewed for every reply, with or without data. A reply with no data fills the
// response block, whose lines are then handed to the kind, and leaves the traffic counters alone.
void CRTRunWnd::OnPortReply(std::uint16_t /*seq*/, const std::string& sn, const qvsys::TGuid& guid,
                            std::uint32_t subCmd, std::int32_t code, const std::string& text,
                            std::int32_t length, const std::uint8_t* data)
{
    m_module.m_tmLastReply = Now();
    if (length <= 0 || !data) {
        const std::vector<std::string> lines = ShowDeviceResponse(sn, guid, subCmd, code, text);
        OnReplyWithoutData(subCmd, code, lines);
        return;
    }
    // The data first: the counters' labels are not on the reply's way to the local side.
    OnGatewayData(data, length);
    ++m_module.m_nRxPackets;
    m_module.m_nRxBytes += static_cast<std::uint32_t>(length);
    ShowCountersSoon();
}

void CRTRunWnd::OnGatewayText(std::int32_t /*code*/, const std::string& text)
{
    PostLinkLog("远程网关", text);
}

// Only the echo whose number equals m_nLastTestNo is logged, so a late answer to an earlier test
// cannot give a false time. With test 3 started at tick 1000, echo 3 at tick 1045 logs 45 ms,
// while echo 2 is ignored.
void CRTRunWnd::OnLatencyEcho(const std::string& /*sn*/, const qvsys::TGuid& /*guid*/, std::uint32_t /*subCmd*/,
                              std::uint32_t count)
{
    if (!m_traits.linkEcho)
        return;
    const std::uint32_t tick = qvsys::GetTickCount();
    if (static_cast<std::int32_t>(count) != m_nLastTestNo || tick < m_dwTestTick)
        return;
    PostLinkLog("远程网关", FormatStdString("链路响应速度测试. CT:%d  耗时:%d 毫秒", m_nLastTestNo,
                                            static_cast<int>(tick - m_dwTestTick)));
}

// The sub-command is the kind's base plus PORTOP_DATA, so kind 3 sends 30 + PORTOP_DATA. The
// return value is the length passed in, or -1 without any effect while the channel is stopped.
int CRTRunWnd::ForwardLocalData(const std::uint8_t* data, int length, int most, std::int32_t uid)
{
    if (!IsRunning())
        return -1;
    m_module.m_tmLastRenew = Now();
    m_pRTClient->PortSender().Send(
        {m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_DATA, data, length, most, uid});
    // The packet count is the number of chunks, rounded up: 2500 bytes with most at 1024 gives
    // (2500 + 1023) / 1024 = 3. With most at 0 the call counts as one packet.
    m_module.m_nTxPackets += static_cast<std::uint32_t>(most > 0 ? (length + most - 1) / most : 1);
    m_module.m_nTxBytes += static_cast<std::uint32_t>(length);
    ShowCountersSoon();
    return length;
}

} // namespace qvporthub
