/*
 * Runs one channel's window: it opens the local endpoint, connects the RT link to the chosen
 * programming server and moves data between the two. Start picks the server, waits for the hub
 * session and goes on in StartOnHub, which may negotiate a dynamic port before anything is opened;
 * Stop undoes this, endpoint first. Link, log and hub socket events arrive through OnMessage, and
 * m_comeback is told of link changes, grants and ticks so that it can rebuild the link. The module
 * holds the shared state: the running and dynamic flags, the counters and the two stamps that
 * local data and gateway replies renew for the hot link.
 */
#include "porthub/channels/frame/RTRunWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/frame/RTClientView.h"
#include "porthub/channels/frame/RTHotlink.h"
#include "porthub/channels/monitor/PServerMonitorWnd.h"
#include "porthub/core/links/JTunHubSocket.h"
#include "porthub/core/links/LogRepeats.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/ModuleMgr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

namespace qvporthub {

using qvtext::FormatStdString;

std::int64_t CRTRunWnd::Now() { return qvsys::Time64(); }

// The base reads traits.templateId before traits is moved from, since bases are initialised first.
// Later members read m_traits, not the emptied parameter, so m_traits has to be declared ahead of
// m_hubLink and m_comeback. The log callback can run before OnInitDialog has made the client,
// which is why PostLinkLog tests for it.
CRTRunWnd::CRTRunWnd(CModule& module, TRTKindTraits traits)
    : CRunWndBase(module, traits.templateId),
      m_traits(std::move(traits)),
      m_hubLink(module, m_traits.defaultTunnelLevel,
                [this](const std::string& from, const std::string& text) { PostLinkLog(from, text); }),
      m_comeback(m_hubLink, *this, {m_traits.rebuildOnLinkLoss, m_traits.rebuildFixedOnLinkLoss})
{
}

// Timers go first, so no tick can start work on a link that is being cut.
CRTRunWnd::~CRTRunWnd()
{
    KillAllTimers();
    if (m_pRTClient)
        m_pRTClient->Disconnect();
}

bool CRTRunWnd::IsRunning() const { return m_module.m_bRunning; }
bool CRTRunWnd::IsDynamic() const { return m_module.m_bDynLink; }

// In fixed mode a server entry with port 0 stands for kDefaultProgServerPort, as does having no
// server chosen yet.
std::int32_t CRTRunWnd::PortInUse() const
{
    if (IsDynamic())
        return DynamicPort();
    return m_server && m_server->m_nPort != 0 ? m_server->m_nPort : kDefaultProgServerPort;
}

// Which controls exist depends on m_traits, so code that reads an optional one has to test for it
// first, as OnInitDialog does with the speed and tunnel lists.
void CRTRunWnd::BuildControls()
{
    AddRunButtons();
    QHBoxLayout* row = ButtonRow();
    if (m_traits.rebuildButton)
        AddButton(row, IDC_REBUILD, "链路重建");
    AddButton(row, IDC_SETTINGS, "参数修改");
    if (m_traits.showLinkButton)
        AddButton(row, IDC_SHOW_LINK, "?");
    AddButton(row, IDC_MONITOR, "状态");

    QFormLayout* form = SettingsForm();
    AddCombo(form, IDC_SERVER, "编程服务器选择:");
    AddValue(form, IDC_LINK_STATE, "编程链路:");
    AddEdit(form, IDC_TIMEOUT, "链路超时:(秒)");
    AddCheck(form, IDC_HOTLINK, "虚拟链路异常自动重建");
    if (!m_traits.speeds.empty())
        AddCombo(form, IDC_SPEED, "速度:");
    if (m_traits.hubSocket) {
        AddCheck(form, IDC_DYNLINK, "动态链路优先");
        AddCombo(form, IDC_TUNNEL_SPEED, "");
    }

    AddTrafficCounters(false);

    AddResponse(MainLayout(), IDC_RESPONSE);
    AddList(MainLayout(), IDC_LOG_LIST);
}

void CRTRunWnd::OnInitDialog()
{
    const CPortHubState& app = PortHubApp();
    if (auto* servers = Ctl<QComboBox>(IDC_SERVER)) {
        // Each row carries its index in m_progServers as item data; SelectServer reads that back,
        // not the row number.
        for (std::size_t i = 0; i < app.m_progServers.size(); ++i)
            servers->addItem(qvtext::GbkToQString(app.m_progServers[i].m_strName), static_cast<int>(i));
        servers->setCurrentIndex(servers->count() > 0 ? 0 : -1);
    }
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    if (auto* speed = Ctl<QComboBox>(IDC_SPEED)) {
        for (const TCompInfo& item : m_traits.speeds)
            speed->addItem(qvtext::GbkToQString(item.m_strText), item.m_nValue);
        // findData gives -1 when the stored speed is not offered. The list then shows no
        // selection, and StartOnHub leaves m_nSpeed unchanged unless the user picks one.
        speed->setCurrentIndex(speed->findData(m_module.m_params.m_nSpeed));
    }
    if (auto* tunnel = Ctl<QComboBox>(IDC_TUNNEL_SPEED)) {
        for (const char* text : {"极速", "高速", "普通", "低速(窄带宽)"})
            tunnel->addItem(qvtext::GbkToQString(text));
        // The level doubles as the row number, so the order of the four texts matters: level 0 is
        // the first row, level 3 the last.
        tunnel->setCurrentIndex(m_traits.defaultTunnelLevel);
        SetControlChecked(IDC_DYNLINK, true);
    }
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    // Complete unattended-start settings fixed the channel's values.
    if (m_traits.lockSettingsUnattended && app.m_pAutoRun && app.m_pAutoRun->m_bEnabled)
        EnableControl(IDC_SETTINGS, false);
    // The timers run from here on, not from the Start; OnTimer ignores kTimer0 while the channel
    // is stopped.
    SetTimer(kTimer0, kTimer0Ms);
    if (m_traits.timer1Ms != 0)
        SetTimer(kTimer1, m_traits.timer1Ms);
    m_pRTClient = std::make_unique<CRTClientWnd>(TargetId());
    // The handlers capture this, and the destructor disconnects the client that holds them.
    m_pRTClient->SetFlowHandler([this](bool hold) { OnLinkFlow(hold); });
    m_pRTClient->SetLostHandler([this](const std::string&) { OnLinkLost(); });
    m_pRTClient->SetUnavailableHandler([this] { OnLinkUnavailable(); });
    if (m_traits.hubSocket)
        m_hubLink.CreateSocket(TargetId());
    SetRunButtons(false);
}

// The tunnel speed needs both a stopped channel and a ticked dynamic box, so it is left out of the
// loop; the IDC_DYNLINK command applies the second condition while stopped.
void CRTRunWnd::EnableInputs(bool stopped)
{
    for (int id : {IDC_SERVER, IDC_TIMEOUT, IDC_HOTLINK, IDC_SPEED, IDC_DYNLINK})
        EnableControl(id, stopped);
    EnableControl(IDC_TUNNEL_SPEED, stopped && IsControlChecked(IDC_DYNLINK));
}

// IDC_SETTINGS is left out on purpose of neither state: the lock that OnInitDialog may have put on
// it survives every Start and Stop.
void CRTRunWnd::SetRunButtons(bool running)
{
    EnableControl(IDC_START, !running);
    EnableControl(IDC_STOP, running);
    EnableControl(IDC_TEST, running);
    EnableControl(IDC_REBUILD, running);
    EnableInputs(!running);
}

void CRTRunWnd::AfterSettingsChanged()
{
    CPortHubState& app = PortHubApp();
    if (app.m_pModuleMgr)
        app.m_pModuleMgr->SetDirty();
    setWindowTitle(qvtext::GbkToQString(m_module.Describe()));
    // The message carries the module's address, so the module must still exist when the posted
    // message is handled.
    qvsys::PostMsg(app.m_hNaviWnd, WM_CHANNEL_NOTIFY, 1, reinterpret_cast<qvsys::LPARAM>(&m_module));
}

void CRTRunWnd::ShowServerError()
{
    qvsys::QvMessageBox("请选择一个编程服务器!", "错误", qvsys::MB_OK, this);
}

// Covers an empty list, no selection and an index past the end of m_progServers. On failure
// m_server keeps its earlier value.
bool CRTRunWnd::SelectServer()
{
    const auto* servers = Ctl<QComboBox>(IDC_SERVER);
    const CPortHubState& app = PortHubApp();
    const int index = servers && servers->currentIndex() >= 0 ? servers->currentData().toInt() : -1;
    if (index < 0 || static_cast<std::size_t>(index) >= app.m_progServers.size()) {
        ShowServerError();
        return false;
    }
    m_server = app.m_progServers[static_cast<std::size_t>(index)];
    return true;
}

bool CRTRunWnd::RequireServer()
{
    if (m_server)
        return true;
    ShowServerError();
    return false;
}

// A second Start is ignored both while running and while the first still waits for the hub. The
// server is chosen before the wait, so an invalid choice is reported at once.
void CRTRunWnd::Start()
{
    if (IsRunning() || IsStartWaiting())
        return;
    if (!SelectServer())
        return;
    OpenHubThen([this] { StartOnHub(); });
}

// Everything that can fail comes before m_bRunning is set, so a failed negotiation or endpoint
// leaves the window stopped. m_bDynLink is decided anew each time and must be settled before
// ConnectLink, because PortInUse picks the port by it.
void CRTRunWnd::StartOnHub()
{
    m_module.m_bDynLink = false;
    if (HubSocket() && IsControlChecked(IDC_DYNLINK)) {
        m_module.m_bDynLink = true;
        if (!NegotiateDynamic())
            return;
    }
    OnStartRecord();
    if (!OpenEndpoint())
        return;

    const std::int64_t now = Now();
    m_comeback.Started(Now());
    m_module.m_bRunning = true;
    // Both stamps start at the present; left over from an earlier run, they could make the hot
    // link ask for a reopen at the first kTimer0 tick.
    m_module.m_tmLastRenew = now;
    m_module.m_tmLastReply = now;
    SetRunButtons(true);
    m_module.m_nTimeout = std::atoi(ControlText(IDC_TIMEOUT).c_str());
    if (auto* speed = Ctl<QComboBox>(IDC_SPEED); speed && speed->currentIndex() >= 0)
        m_module.m_params.m_nSpeed = speed->currentData().toInt();
    if (Control(IDC_HOTLINK))
        m_module.m_bHotlink = IsControlChecked(IDC_HOTLINK);
    ZeroCounters();
    if (m_traits.clearLogAtStart)
        ClearList(IDC_LOG_LIST);
    SetControlText(IDC_LINK_STATE, {});
    OnStarted();

    ConnectLink();
    ReportOpenState();
    AfterStart();
}

void CRTRunWnd::Stop()
{
    // A Start still waiting for the hub is dropped and nothing more is done, since StartOnHub has
    // opened nothing yet.
    if (DropWaitingStart() || !IsRunning())
        return;
    if (!RequireServer())  // a running window has its server from the Start
        return;
    // The endpoint first: a kind that cannot close it leaves the window running as it was.
    if (!CloseEndpoint())
        return;
    // Must come before ReleaseLink, whose pause gives the close request time to leave before the
    // dynamic port is given back and the link disconnected.
    SendCloseRequest();
    OnStopRecord();
    ReportState(PORT_STATE_STOP, PortInUse(), 0, 0);
    ReleaseLink();
    m_comeback.Stopped();
    SetControlText(IDC_LINK_STATE, {});
    m_module.m_bRunning = false;
    SetRunButtons(false);
}

// Sends the same report and request as the hot link in OnTimer, but on demand and without touching
// the stamps.
void CRTRunWnd::Test()
{
    if (!RequireServer())
        return;
    ReportOpenState();
    SendOpenRequest(Base() + PORTOP_OPEN_TEST);
}

void CRTRunWnd::Rebuild()
{
    if (!RequireServer())
        return;
    // The question is asked only when the link is up; in other states the rebuild starts straight
    // away.
    if (LinkState() == CRTComeback::kLinkUp &&
        qvsys::QvMessageBox("当前编程链路正常,是否真的要重建?", "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    m_comeback.RebuildByHand(Now());
}

// Gives 0 until OnInitDialog has made the client.
std::int32_t CRTRunWnd::DialledPort() const
{
    return m_pRTClient ? m_pRTClient->Port() : 0;
}

// BeforeReconnect runs while the old connection is still in place. The report carries the tunnel
// level and 1 in dynamic mode, and 0 and 0 in fixed mode. The client must exist, so this cannot
// run before OnInitDialog.
void CRTRunWnd::RebuildLinkTo(std::int32_t port)
{
    BeforeReconnect();
    m_pRTClient->Reconnect(port);
    // PortInUse is the dynamic port in dynamic mode.
    ReportState(PORT_STATE_REBUILD, PortInUse(), IsDynamic() ? TunnelLevel() : 0, IsDynamic() ? 1 : 0);
}

// The notice comes first, so the window has reacted to the link before the gateway is asked to
// open the port. Without opening, no request is sent.
void CRTRunWnd::LinkCameUp(bool opening)
{
    OnLinkNotice(true);
    if (opening)
        SendOpenRequest(Base() + PORTOP_OPEN_LINK);
}

void CRTRunWnd::OnLinkNotice(bool up)
{
    // The link itself is down (not only the gateway): the local side is closed with the
    // kind's own line rather than left waiting on answers that cannot come.
    if (!up && m_pRTClient && !m_pRTClient->IsTransportUp())
        OnLinkLost();
}

void CRTRunWnd::OnCommand(int id)
{
    switch (id) {
    case IDC_START:
        Start();
        break;
    case IDC_STOP:
        Stop();
        break;
    case IDC_TEST:
        Test();
        break;
    case IDC_REBUILD:
        Rebuild();
        break;
    case IDC_SETTINGS:
        OnSettings();
        break;
    case IDC_DYNLINK:
        // No test for running is needed, as EnableInputs disables this box while the channel runs.
        EnableControl(IDC_TUNNEL_SPEED, IsControlChecked(IDC_DYNLINK));
        break;
    case IDC_MONITOR:
        if (CPServerMonitorWnd* monitor = PortHubApp().m_pServerMonitor)
            monitor->ShowMonitor();
        break;
    case IDC_SHOW_LINK:
        // The view is made at the first click and reused later; showNormal also brings it back
        // from a minimised state.
        if (!m_pLinkView && m_pRTClient)
            m_pLinkView = std::make_unique<CRTClientView>(*m_pRTClient, this);
        if (m_pLinkView) {
            m_pLinkView->showNormal();
            m_pLinkView->raise();
        }
        break;
    default:
        break;
    }
}

void CRTRunWnd::ShowLinkLog(const std::string& line) { AddListLine(IDC_LOG_LIST, line, kLogListMax, true); }

void CRTRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_CHANNEL_NOTIFY)
        OnChannelNotify(wParam, lParam);
    else if (code == WM_HUB_SOCKET)
        OnHubSocket(wParam, lParam);
}

void CRTRunWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId == kTimer1) {
        OnTimer1();
        return;
    }
    if (timerId != kTimer0 || !IsRunning() || !m_module.m_bHotlink)
        return;
    // HotlinkReopenDue stands first and renews the stamps as it answers, so it must be called once
    // per tick. With a timeout of 30 and the last local data at second 100, the first tick at 130
    // or later reopens the port, and the next period counts from that tick.
    if (HotlinkReopenDue(m_module, Now()) && m_server) {
        ReportOpenState();
        SendOpenRequest(Base() + PORTOP_OPEN_TEST);
    }
}

void CRTRunWnd::OnTimer1()
{
    m_comeback.OnTick(Now());
}

void CRTRunWnd::PostLinkLog(const std::string& source, const std::string& text)
{
    if (m_pRTClient)
        m_pRTClient->Log().Post(source, text);
}

// Does nothing without a hub session or a server. What a and b mean depends on the state: an
// opening in dynamic mode puts OpenDynamicValue in a, a rebuild the tunnel level.
void CRTRunWnd::ReportState(std::int32_t state, std::int32_t port, std::int32_t a, std::int32_t b)
{
    CRMClientWnd* session = PortHubApp().m_pRMClientWnd;
    if (session && m_server)
        session->ReportPortState(m_module, state, m_server->GatewayAddr(), port, a, b);
}

void CRTRunWnd::ReportOpenState()
{
    // PortInUse is the dynamic port in dynamic mode.
    if (IsDynamic())
        ReportState(PORT_STATE_OPEN_DYNAMIC, PortInUse(), OpenDynamicValue(), 0);
    else
        ReportState(PORT_STATE_OPEN, PortInUse(), 0, 0);
}

// Needs m_server and the client. A fixed link is dialled with level 0, whatever the tunnel setting
// says.
void CRTRunWnd::ConnectLink()
{
    const bool dynamic = IsDynamic();
    m_pRTClient->Connect(dynamic, dynamic ? TunnelLevel() : 0, m_server->m_strAddr, PortInUse(), m_module.m_strBoxSn,
                         m_module.m_guid);
}

void CRTRunWnd::ReleaseLink()
{
    m_hubLink.Release();
    m_pRTClient->Disconnect();
}

// Handles three kinds of notice: log lines waiting in the client, the transport going up or down,
// and a new link state.
void CRTRunWnd::OnChannelNotify(qvsys::WPARAM what, qvsys::LPARAM value)
{
    if (what == CHANNEL_NOTIFY_LOG) {
        if (!m_pRTClient)
            return;
        for (const auto& item : m_pRTClient->Log().TakeItems()) {
            // A repeated line (it carries its count) replaces its last showing.
            const std::string_view base = CLogRepeats::Base(item->m_strText);
            // Base leaves out the repeat count, so a shorter base means the line is a repeat. Only
            // the last kRecent lines are searched for the showing to drop. base points into item's
            // text and is valid only as long as item is.
            if (base.size() != item->m_strText.size())
                DropRecentLine(IDC_LOG_LIST, static_cast<int>(CLogRepeats::kRecent),
                               [&](const std::string& l) { return CLogRepeats::Shows(l, item->m_strSource, base); });
            ShowLinkLog(FormatStdString("%s-> %02d:%02d:%02d %03d %s", item->m_strSource.c_str(), item->m_nHour,
                                        item->m_nMinute, item->m_nSecond, item->m_nMilliseconds,
                                        item->m_strText.c_str()));
        }
        return;
    }
    if (what == CHANNEL_NOTIFY_TRANSPORT) {
        // m_comeback learns of the loss before the window's own handling in OnTransportNotice.
        // Only the loss is passed on here; coming up reaches m_comeback as a link state.
        if (value == 0)
            m_comeback.OnTransportDown();
        OnTransportNotice(value != 0);
        return;
    }
    if (what != CHANNEL_NOTIFY_LINK)
        return;
    const auto state = static_cast<std::int32_t>(value);
    SetControlText(IDC_LINK_STATE, FormatStdString("%d", state));
    m_comeback.OnLinkState(state, Now());
}

void CRTRunWnd::OnHubSocket(qvsys::WPARAM socket, qvsys::LPARAM event)
{
    const CRTHubLink::TNotice notice = m_hubLink.OnSocket(socket, event);
    // A fault or a release has already been logged by OnSocket and needs nothing more here. A
    // normal link is reported again only in dynamic mode, and a grant goes to m_comeback, which
    // decides whether to take it.
    switch (notice.kind) {
    case CRTHubLink::ENotice::LinkNormal:
        if (IsDynamic() && m_server)
            ReportOpenState();
        break;
    case CRTHubLink::ENotice::Granted:
        m_comeback.OnGrant(notice.grant, Now());
        break;
    default:
        break;
    }
}

// Each reply, with or without data, renews m_tmLastReply and so puts off the hot link's 60-second
// silence rule. A reply without data is shown as a device response and leaves the receive counters
// alone.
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

// Only the echo of the latest test counts; one from an earlier test carries another number and is
// dropped. Unsigned subtraction keeps the time right across the wrap: a test at tick 0xFFFFFFF0
// echoed at tick 0x10 gives 32 ms.
void CRTRunWnd::OnLatencyEcho(const std::string& /*sn*/, const qvsys::TGuid& /*guid*/, std::uint32_t /*subCmd*/,
                              std::uint32_t count)
{
    if (!m_traits.linkEcho)
        return;
    // The 32-bit tick wraps: an echo before its test shows as a negative difference.
    const auto elapsed = static_cast<std::int32_t>(qvsys::GetTickCount() - m_dwTestTick);
    if (static_cast<std::int32_t>(count) != m_nLastTestNo || elapsed < 0)
        return;
    PostLinkLog("远程网关", FormatStdString("链路响应速度测试. CT:%d  耗时:%d 毫秒", m_nLastTestNo, elapsed));
}

// Returns the whole length or -1, never a part. The stamp is renewed before sending, so local
// activity puts off the hot link's timeout even when the send fails, while the counters change
// only after a successful one.
int CRTRunWnd::ForwardLocalData(const std::uint8_t* data, int length, int most, std::int32_t uid)
{
    if (!IsRunning())
        return -1;
    m_module.m_tmLastRenew = Now();
    if (m_pRTClient->PortSender().Send(
            {m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_DATA, data, length, most, uid}) < 0)
        return -1;  // not sent: the lost handler has ended the local side
    // Counts the pieces of at most most bytes, rounded up: 2500 bytes with most at 1024 give (2500
    // + 1023) / 1024 = 3. With most at 0 or below, the data counts as one packet.
    m_module.m_nTxPackets += static_cast<std::uint32_t>(most > 0 ? (length + most - 1) / most : 1);
    m_module.m_nTxBytes += static_cast<std::uint32_t>(length);
    ShowCountersSoon();
    return length;
}

} // namespace qvporthub
