/*
 * Carries the traffic between a platform-mapped channel's run window and its gateway. Outgoing
 * datagrams are put together in one reused archive: BeginHubBody starts the body, the caller
 * appends its part, and SendHub adds the header and hands both to the hub socket. Incoming replies
 * enter at OnPortReply, which passes data to the kind and shows the others as responses. Two
 * timers, idle unless the channel runs, drive the re-open check and the keep-alive and latency
 * traffic, using time stamps that the send and start methods renew.
 */
#include "porthub/channels/frame/PnPRunWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/links/HubDatagram.h"
#include "porthub/core/links/JHubSocket.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/PortHubState.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>

#include <string_view>

namespace qvporthub {

using qvtext::FormatStdString;

CPnPRunWnd::CPnPRunWnd(CModule& module, int templateId) : CRunWndBase(module, templateId) {}

std::int64_t CPnPRunWnd::Now() { return qvsys::Time64(); }

bool CPnPRunWnd::IsRunning() const { return m_module.m_bRunning; }

void CPnPRunWnd::OnInitDialog()
{
    // The list exists only after AddNoticeAndLog has run, so the kind must build its controls
    // before this for the double click to work.
    if (auto* list = Ctl<QListWidget>(IDC_LOG_LIST))
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { ClearList(IDC_LOG_LIST); });
    SetTimer(kTimer0, kTimer0Ms);
    SetTimer(kTimer1, kTimer1Ms);
}

void CPnPRunWnd::AddLog(const std::string& text)
{
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    AddListLine(IDC_LOG_LIST,
                FormatStdString("%02d:%02d:%02d %03d %s", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, text.c_str()),
                kLogListMax, true);
}

qvwire::CBinArchive& CPnPRunWnd::BeginHubBody()
{
    // The archive is shared by all hub datagrams, so one must be sent before the next is begun; a
    // second call discards the body so far.
    m_request.Reset();
    m_request.WriteString(m_module.m_strBoxSn);
    const auto guid = m_module.m_guid.ToBytes();
    m_request.WriteRaw(guid.data(), static_cast<int>(guid.size()));
    return m_request;
}

void CPnPRunWnd::WritePortData(const std::uint8_t* data, std::int32_t length)
{
    const CPortHubState& app = PortHubApp();
    // Threshold and key are read from the application for each packet, so a change applies from
    // the next one.
    PortDataBody::Write(m_request, data, length, app.m_nPackThreshold, app.ScrambleKey());
}

bool CPnPRunWnd::SendHub(const std::uint8_t* header16)
{
    CJHubSocket* hub = PortHubApp().m_pHubSocket;
    if (!hub) {
        // The flag limits this to one line while the socket stays missing; ResetRunState and
        // ClearLog rearm it.
        if (!m_bNoHubLogged)
            AddLog("平台数据通道未打开,数据包未发送!");
        m_bNoHubLogged = true;
        return false;
    }
    // A body that did not fit the archive is not sent cut.
    if (m_request.HasOverflow())
        return false;
    return hub->SendDatagramTo(header16, m_request.Buffer(), m_request.Length(), hub->Peer()) == 0;
}

bool CPnPRunWnd::SendHubData()
{
    THubHeader header;
    header.wCommand = HUB_CMD_PNP_DATA;
    header.dwWord2 = m_wPacketNo;
    std::uint8_t bytes[16];
    header.ToBytes(bytes);
    // Stamped whether or not the send succeeds, so the next announce is counted from this attempt.
    m_tmLastHubSend = Now();
    return SendHub(bytes);
}

void CPnPRunWnd::SendAnnounce()
{
    BeginHubBody();
    THubHeader header;
    header.wCommand = HUB_CMD_PNP_ANNOUNCE;
    std::uint8_t bytes[16];
    header.ToBytes(bytes);
    SendHub(bytes);
}

void CPnPRunWnd::SendProbe()
{
    // Raised before the datagram is built, so the log lines the callers write afterwards carry the
    // number that was sent.
    ++m_wTestNo;
    BeginHubBody().WriteInt32(m_module.m_nKind);
    THubHeader header;
    header.wCommand = HUB_CMD_LATENCY_TEST;
    header.dwWord1 = m_wTestNo;
    header.dwWord3 = qvsys::GetTickCount();
    std::uint8_t bytes[16];
    header.ToBytes(bytes);
    SendHub(bytes);
}

void CPnPRunWnd::SendLatencyTest()
{
    SendProbe();
    AddLog(FormatStdString("网络延时测试{编码:%d} 发送...", m_wTestNo));
    m_tmLastLatency = Now();
}

void CPnPRunWnd::OnLatencyReply(std::uint16_t number, std::int32_t milliseconds)
{
    if (milliseconds < 0)
        AddLog(FormatStdString("网络延时测试{编码:%d} 网关响应!", number));
    else
        AddLog(FormatStdString("网络延时测试{编码:%d} 网关响应! 会话周期:%d毫秒", number, milliseconds));
}

void CPnPRunWnd::CountSequence(std::uint16_t seq)
{
    // While the last number is 0 no gap is judged, so the first packet passes. A gap counts once
    // whatever its width: 10 after 7 logs 7 and adds 1, not 2. The new number is kept in either
    // case, so counting goes on from it.
    if (m_wLastSeq != 0 && static_cast<int>(seq) != static_cast<int>(m_wLastSeq) + 1) {
        AddLog(FormatStdString("数据包接收丢失记录:%d", m_wLastSeq));
        ++m_nLost;
    }
    m_wLastSeq = seq;
    SetControlText(IDC_LOST, std::to_string(m_nLost));
}

void CPnPRunWnd::ResetRunState()
{
    const std::int64_t now = Now();
    // The re-open wait starts at the run's start, not at an open from an earlier run.
    m_tmLastOpen = now;
    m_module.m_tmLastReply = now;
    m_module.m_tmLastRenew = now;
    m_nLost = 0;
    m_bNoHubLogged = false;
}

void CPnPRunWnd::ClearLog()
{
    ClearList(IDC_LOG_LIST);
    m_bNoHubLogged = false;
}

void CPnPRunWnd::OnHubTimer()
{
    const std::int64_t now = Now();
    // SendAnnounce does not touch the stamp, so it is renewed here; otherwise an announce would go
    // on every tick once the wait had passed.
    if (qvsys::SecondsSince(m_tmLastHubSend, now) >= kAnnounceAfter) {
        m_tmLastHubSend = now;
        SendAnnounce();
    }
    if (qvsys::SecondsSince(m_tmLastLatency, now) >= kLatencyEvery) {
        m_tmLastLatency = now;
        SendProbe();
        AddLog(FormatStdString("网络延时测试{编码:%d}...", m_wTestNo));
    }
}

void CPnPRunWnd::OnCommand(int id)
{
    switch (id) {
    case IDC_START: Start(); break;
    case IDC_STOP: Stop(); break;
    case IDC_TEST: Test(); break;
    case IDC_LATENCY: SendLatencyTest(); break;
    case IDC_SETTINGS: OnSettings(); break;
    default: break;
    }
}

void CPnPRunWnd::AddHubCounters()
{
    AddTrafficCounters(true);
    AddValue(CounterForm(), IDC_LOST, "丢包计数:");
}

void CPnPRunWnd::AddNoticeAndLog(const char* notice)
{
    auto* label = new QLabel(qvtext::GbkToQString(notice), this);
    label->setWordWrap(true);
    MainLayout()->addWidget(label);
    AddResponse(MainLayout(), IDC_RESPONSE);
    AddList(MainLayout(), IDC_LOG_LIST);
}

void CPnPRunWnd::SendDataChunk(std::int32_t subCommand, const std::uint8_t* data, std::int32_t length)
{
    // The body order is SN, GUID, sub-command, data. The packet number moves on even when the send
    // fails, so a number is not used for two chunks.
    BeginHubBody().WriteInt32(subCommand);
    WritePortData(data, length);
    SendHubData();
    NextPacket();
}

void CPnPRunWnd::AnnounceStart()
{
    SendAnnounce();
    // Without a platform session only the announce is attempted.
    if (CRMClientWnd* session = PortHubApp().m_pRMClientWnd)
        session->RequestPnPLink(m_module, 2, 0, 0, std::string());
}

bool CPnPRunWnd::ReopenDue()
{
    const std::int64_t now = Now();
    // Whichever limit comes first decides: with a timeout of 20 it is due at 20 seconds, with 300
    // once more than 60 have passed. A true result restarts the wait, so the caller must act on
    // it.
    if (qvsys::SecondsSince(m_tmLastOpen, now) >= m_module.m_nTimeout || now - m_tmLastOpen > kReopenAtLeast) {
        m_tmLastOpen = now;
        return true;
    }
    return false;
}

void CPnPRunWnd::OnPortReply(std::uint16_t seq, const std::string& sn, const qvsys::TGuid& guid,
                             std::uint32_t subCmd, std::int32_t code, const std::string& text,
                             std::int32_t length, const std::uint8_t* data)
{
    // Any reply renews this stamp, with or without data.
    m_module.m_tmLastReply = Now();
    if (length <= 0 || !data) {
        // Answers to data packets would overwrite the response block constantly, so they skip it,
        // but the kind still hears of them below.
        if (subCmd != static_cast<std::uint32_t>(DataSubCommand()))
            ShowDeviceResponse(sn, guid, subCmd, code, text);
        OnReplyWithoutData(subCmd, code);
        return;
    }
    OnGatewayData(seq, data, length);
}

void CPnPRunWnd::CountGatewayData(std::uint16_t seq, std::int32_t length)
{
    CountSequence(seq);
    ++m_module.m_nRxPackets;
    m_module.m_nRxBytes += static_cast<std::uint32_t>(length);
    ShowCountersSoon();
}

void CPnPRunWnd::OnTimer(std::uint32_t timerId)
{
    // The timers are set once at dialog start and keep firing after a stop, so ticks are dropped
    // here.
    if (!IsRunning())
        return;
    if (timerId == kTimer0)
        OnReopenTimer();
    else if (timerId == kTimer1)
        OnHubTimer();
}

} // namespace qvporthub
