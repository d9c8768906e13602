/*
 * Drives one remote-programming run from the window's thread: it builds the controls, checks what
 * the user typed, opens the local listener, launches the virtual adapter and undoes those steps on
 * stop. Start only validates and waits for the hub; StartOnHub does the work once the hub has
 * answered, and Stop serves as the normal end, the time limit's end and the way back from a failed
 * launch. Timers fold traffic counts, refresh the gateway's data, retry a hotlink and count down
 * the run. Other threads reach this code through posted messages, which OnMessage hands to the
 * ping and client helpers. The running flag in m_module gates most of these paths, so its place in
 * the start and stop sequences matters.
 */
#include "porthub/channels/remote/PPClientRunWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/frame/RTHotlink.h"
#include "porthub/channels/remote/PPClientSetDlg.h"
#include "porthub/core/links/JTunHubSocket.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/PortHubApp.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

CPPClientRunWnd::CPPClientRunWnd(CModule& module)
    : CRTRunWnd(module, TRTKindTraits{kModulePPClient, 338, true, true, true, true, 500, 0, {}, true, true}),
      m_relay(*this, module, TargetId()),
      m_clients(*this, m_relay),
      m_ping(*this, TargetId())
{
}

// Closes the ways in while the members behind them still exist: no more timer ticks, no direct
// data, then the listener, then the ping thread. The helpers hold references to this window, so
// none of them may call back once its destruction goes further.
CPPClientRunWnd::~CPPClientRunWnd()
{
    KillAllTimers();
    m_relay.ForbidDirectData();
    m_clients.CloseListener();
    m_ping.Stop();
}

// The cast is unchecked, while the constructor accepts any CModule. Whoever creates this window
// must pass a CModulePPClient.
CModulePPClient& CPPClientRunWnd::Channel() const
{
    return static_cast<CModulePPClient&>(m_module);
}

void CPPClientRunWnd::BuildControls()
{
    AddRunButtons();
    QHBoxLayout* row = ButtonRow();
    AddButton(row, IDC_REBUILD, "链路重建");
    AddButton(row, IDC_SETTINGS, "选择");
    AddButton(row, IDC_REFRESH, "刷新网关信息");
    AddButton(row, IDC_SHOW_LINK, "?");
    AddButton(row, IDC_MONITOR, "状态");

    QFormLayout* form = SettingsForm();
    AddEdit(form, IDC_GATEWAY, "远程网关设备:")->setReadOnly(true);
    AddCombo(form, IDC_SERVER, "编程服务器选择:");
    AddValue(form, IDC_LINK_STATE, "编程链路状态:");
    AddEdit(form, IDC_TIMEOUT, "链路超时:(秒 180秒以上有效)");
    AddCheck(form, IDC_DYNLINK, "动态链路优先");
    AddCombo(form, IDC_TUNNEL_SPEED, "");
    auto* modes = new QHBoxLayout;
    // Each button forwards its own id to OnCommand, captured by value because the connection
    // outlives this function. Both buttons share a parent, so Qt keeps them mutually exclusive.
    auto radio = [&](int id, const char* text) {
        auto* r = new QRadioButton(qvtext::GbkToQString(text), this);
        Register(id, r);
        connect(r, &QRadioButton::clicked, this, [this, id] { OnCommand(id); });
        modes->addWidget(r);
    };
    radio(IDC_MODE_BRIDGE, "桥接模式");
    radio(IDC_MODE_ROUTER, "路由模式");
    form->addRow(modes);
    AddEdit(form, IDC_RUN_MINUTES, "本次运行时间设定:(分钟,  0为不限时)");
    QLabel* remain = AddValue(form, IDC_REMAIN, "");
    auto* remainLabel = new QLabel(qvtext::GbkToQString("本次运行剩余时间:"), this);
    Register(IDC_REMAIN_LABEL, remainLabel);
    form->addRow(remainLabel, new QLabel(this));
    QPalette red = remain->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    remain->setPalette(red);
    remainLabel->setPalette(red);
    auto* addrLabel = new QLabel(qvtext::GbkToQString("分配虚拟网卡IP地址:"), this);
    Register(IDC_ADDR_LABEL, addrLabel);
    auto* addr = new QLineEdit(this);
    Register(IDC_ADAPTER_ADDR, addr);
    form->addRow(addrLabel, addr);
    AddEdit(form, IDC_ADAPTER_MASK, "虚拟网卡子网掩码:");
    AddEdit(form, IDC_GATEWAY_ADDR, "网关网口IP地址:");
    AddCheck(form, IDC_S7, "西门子Step7同步启停管理(请在首次网络检测成功后使用Step7系统)");
    AddEdit(form, IDC_CLIENTS, "活动连接:")->setReadOnly(true);
    // The ping report runs to two or three lines: room for four, so that one may wrap.
    auto* ping = new QPlainTextEdit(this);
    ping->setReadOnly(true);
    // Frame and document margin count twice, for top and bottom. With a line spacing of 15, a
    // frame of 1 and a margin of 4, the box is 15 * 4 + 10 = 70 pixels high. The scroll bar is
    // off, so a smaller height would hide text.
    const int margins = 2 * (ping->frameWidth() + static_cast<int>(ping->document()->documentMargin()));
    ping->setFixedHeight(ping->fontMetrics().lineSpacing() * 4 + margins);
    ping->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Register(IDC_PING, ping);
    form->addRow(ping);

    AddTrafficCounters(false);

    AddResponse(MainLayout(), IDC_RESPONSE);
    AddList(MainLayout(), IDC_LIST_2);
    AddList(MainLayout(), IDC_LOG_LIST);
}

void CPPClientRunWnd::OnInitDialog()
{
    CRTRunWnd::OnInitDialog();
    // The relay borrows the link's pointer; the window keeps ownership.
    m_relay.SetLink(m_pRTClient.get());
    // The minimum is written back to the module, not just shown: a stored 60 becomes 180.
    if (m_module.m_nTimeout < kMinTimeout)
        m_module.m_nTimeout = kMinTimeout;
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    if (IsUnattended()) {
        EnableControl(IDC_SETTINGS, false);
        SetControlText(IDC_ADAPTER_ADDR, Channel().m_strPresetAddr);
    }
    // Setting the state from code does not emit clicked, so OnModeChanged does not run here. The
    // caption made in BuildControls already is the one for bridge mode.
    SetControlChecked(IDC_MODE_BRIDGE, true);
    if (auto* r = Ctl<QRadioButton>(IDC_MODE_BRIDGE))
        r->setChecked(true);
    // Ticks once a second for the window's whole life; OnTimer ignores it while nothing runs.
    SetTimer(kTimerRunLimit, 1000);
    SetControlText(IDC_RUN_MINUTES, "60");
    Control(IDC_REMAIN_LABEL)->hide();
    Control(IDC_REMAIN)->hide();
    FillGatewayLine();
    m_ping.Start();
    // Without a preset address an automatic start would be pointless, since Start returns silently
    // on an empty address field.
    if (IsUnattended() && Channel().m_bAutoStart && !Channel().m_strPresetAddr.empty())
        SetTimer(kTimerAutostart, 1000);
    setWindowFlag(Qt::Window, true);
}

void CPPClientRunWnd::FillGatewayLine()
{
    SetControlText(IDC_GATEWAY, FormatStdString("SN:%s (%s) %s", m_module.m_strBoxSn.c_str(),
                                                m_module.m_strBoxName.c_str(), m_module.m_strBoxDesc.c_str()));
}

// The run-minutes field is not in the list and stays editable during a run, but Start reads it
// once, so a change counts from the next start. The tunnel speed needs both a stopped channel and
// the dynamic link box checked.
void CPPClientRunWnd::EnableInputs(bool stopped)
{
    for (int id : std::initializer_list<int>{IDC_SERVER, IDC_TIMEOUT, IDC_DYNLINK, IDC_MODE_BRIDGE, IDC_MODE_ROUTER, IDC_ADAPTER_ADDR,
                   IDC_ADAPTER_MASK, IDC_GATEWAY_ADDR, IDC_S7})
        EnableControl(id, stopped);
    EnableControl(IDC_TUNNEL_SPEED, stopped && IsControlChecked(IDC_DYNLINK));
}

void CPPClientRunWnd::OnCommand(int id)
{
    switch (id) {
    case IDC_REFRESH:
        CPPGatewayInfo::ReportQuery(m_module);
        break;
    case IDC_MODE_BRIDGE:
    case IDC_MODE_ROUTER:
        OnModeChanged();
        break;
    default:
        CRTRunWnd::OnCommand(id);
        break;
    }
}

// Only the caption changes with the mode. The same field feeds Start, which demands a full dotted
// IPv4 address in router mode too.
void CPPClientRunWnd::OnModeChanged()
{
    const bool bridge = Ctl<QRadioButton>(IDC_MODE_BRIDGE)->isChecked();
    SetControlText(IDC_ADDR_LABEL, bridge ? "分配虚拟网卡IP地址:" : "分配虚拟网卡网段:");
}

void CPPClientRunWnd::OnSettings()
{
    CPPClientSetDlg dlg(IsRunning(), Channel(), this);
    // Running is asked again after the dialog, because its event loop lets timers and messages
    // through and a run may have begun meanwhile.
    if (RunModal(dlg) != QDialog::Accepted || IsRunning())
        return;
    if (PortHubApp().m_pModuleMgr)
        PortHubApp().m_pModuleMgr->SetDirty();
    setWindowTitle(qvtext::GbkToQString(m_module.Describe()));
    FillGatewayLine();
    // The message carries a bare pointer, so the module must still exist when the navigation
    // window handles it.
    qvsys::PostMsg(PortHubApp().m_hNaviWnd, WM_CHANNEL_NOTIFY, 1, reinterpret_cast<qvsys::LPARAM>(&m_module));
    m_gateway.QueryNext();
}

void CPPClientRunWnd::OnTimer(std::uint32_t timerId)
{
    const std::int64_t now = Now();
    switch (timerId) {
    case kTimer0: {
        m_relay.FoldDirectCounts();
        if (!IsRunning() || !m_module.m_bHotlink)
            return;
        if (HotlinkReopenDue(m_module, now) && m_server) {
            ReportOpenState();
            SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_TEST);
        }
        break;
    }
    case kTimer1: {
        m_gateway.QueryWhenDue(m_module, now);
        m_relay.FoldDirectCounts();
        OnTimer1();
        break;
    }
    case kTimerAutostart: {
        auto* servers = Ctl<QComboBox>(IDC_SERVER);
        // Ready means that a gateway answer has been parsed and a server is chosen. The clock is
        // told on each tick and decides when the attempts end, so the timer can also stop without
        // a start.
        const bool ready = m_gateway.Info().m_tmParsed != 0 && servers && servers->currentIndex() >= 0;
        if (m_clock.AutostartEnds(ready))
            KillTimer(kTimerAutostart);
        // Posted instead of called, so that Start, which may open a message box, runs after this
        // timer handler has returned.
        if (ready)
            Post(WM_PP_AUTOSTART);
        break;
    }
    case kTimerQuit:
        KillTimer(kTimerQuit);
        qvsys::PostMsg(PortHubApp().m_hMainWnd, WM_APP_QUIT);
        break;
    case kTimerRunLimit:
        if (!IsRunning())
            return;
        // The text is shown before the limit is checked, so the last value appears before Stop
        // clears it.
        if (const auto remain = m_clock.Tick()) {
            SetControlText(IDC_REMAIN, *remain);
            if (m_clock.IsOver())
                Stop();
        }
        break;
    default:
        break;
    }
}

void CPPClientRunWnd::OnGatewayText(std::int32_t code, const std::string& text)
{
    if (code != 9000) {
        PostLinkLog("远程网关", text);
        return;
    }
    for (const std::string& line : m_gateway.Parse(text, Now()))
        AddListLine(IDC_LIST_2, line, kLogListMax, false);
    // Overwrites whatever stands in the two fields. A run in progress is not affected, as it was
    // launched with the values Start copied.
    if (const TNetCard* card = m_gateway.LanCard()) {
        SetControlText(IDC_ADAPTER_MASK, card->m_strMask);
        SetControlText(IDC_GATEWAY_ADDR, card->m_strAddr);
    }
}

void CPPClientRunWnd::OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code, const std::vector<std::string>& lines)
{
    // Code 1 is a fault only as the answer to an open test; a negative code is one for every
    // subcommand. So 1 for another subcommand leaves the clients alone, while -1 never does.
    if ((subCmd == PORTOP_PPCLIENT + PORTOP_OPEN_TEST && code == 1) || code < 0)
        m_clients.OnChannelFault();
    for (std::size_t i : {0u, 3u, 4u})
        if (i < lines.size())
            AddListLine(IDC_LIST_2, lines[i], kLogListMax, false);
}

// The open test doubles as the client report, because SendOpenRequest puts the current client flag
// into every request.
void CPPClientRunWnd::ReportClients()
{
    SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_TEST);
}

// Ping results carry no payload in the message; the text waits in m_ping. For a departed client
// lParam holds the value that OnLeft needs to tell which one it was.
void CPPClientRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    switch (code) {
    case WM_PP_PING_RESULT:
        m_ping.ShowResults();
        break;
    case WM_PP_CLIENT_JOINED:
        m_clients.OnJoined();
        break;
    case WM_PP_CLIENT_LEFT:
        m_clients.OnLeft(static_cast<std::uint64_t>(lParam));
        break;
    case WM_PP_ACCEPT_SHORTAGE:
        m_clients.OnAcceptShortage(wParam != 0, static_cast<std::int64_t>(lParam));
        break;
    case WM_PP_AUTOSTART:
        Start();
        break;
    default:
        CRTRunWnd::OnMessage(code, wParam, lParam);
        break;
    }
}

void CPPClientRunWnd::ApplyAdapterMode()
{
    const bool bridge = IsControlChecked(IDC_MODE_BRIDGE) ||
                        (Ctl<QRadioButton>(IDC_MODE_BRIDGE) && Ctl<QRadioButton>(IDC_MODE_BRIDGE)->isChecked());
    m_runtime.ApplyAdapterMode(Channel(), bridge);
}

void CPPClientRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    CModulePPClient& pp = Channel();
    // Only the client bit is rewritten, from the count at this moment; the other flags survive.
    // ApplyAdapterMode works on the same channel object, so it has to come before the flags and
    // parameters are read for the request.
    pp.m_dwFlags = m_clients.Count() != 0 ? (pp.m_dwFlags | CPPLocalRuntime::kFlagClients)
                                           : (pp.m_dwFlags & ~CPPLocalRuntime::kFlagClients);
    ApplyAdapterMode();
    if (m_pRTClient)
        m_pRTClient->RequestProgLinkOpen(pp.m_strBoxSn, pp.m_guid, subCommand, static_cast<std::int32_t>(pp.m_dwFlags),
                                         pp.m_nTimeout, pp.m_params, "");
}

void CPPClientRunWnd::SendCloseRequest()
{
    if (m_pRTClient)
        m_pRTClient->RequestProgLinkClose(m_module.m_strBoxSn, m_module.m_guid, PORTOP_PPCLIENT + PORTOP_CLOSE);
}

void CPPClientRunWnd::StopVpnServices()
{
    // Pauses the echoes before the services go down. Begin in StartOnHub or Resume in
    // BeforeReconnect follows later.
    m_ping.Pause();
    CPPLocalRuntime::StopVpnServices();
}

void CPPClientRunWnd::RestartS7()
{
    if (m_runtime.RestartS7())
        LogLocal("S7服务恢复运行.");
}

void CPPClientRunWnd::Start()
{
    // A start that still waits for the hub counts as well, so a second click cannot queue another.
    if (IsRunning() || IsStartWaiting())
        return;
    const std::int64_t now = Now();
    if (const char* stale = m_gateway.Staleness(now)) {
        qvsys::QvMessageBox(stale, "错误", qvsys::MB_OK, this);
        return;
    }
    const std::string addr = qvtext::TrimStdString(ControlText(IDC_ADAPTER_ADDR));
    const std::string mask = qvtext::TrimStdString(ControlText(IDC_ADAPTER_MASK));
    const std::string gateway = qvtext::TrimStdString(ControlText(IDC_GATEWAY_ADDR));
    if (addr.empty() || mask.empty() || gateway.empty())
        return;
    // They reach the launcher's command line: only dotted IPv4 addresses go there, and the
    // log says which one was refused.
    bool dotted = true;
    // Goes through all three instead of stopping at the first bad one, so the log names each
    // refused address.
    for (const auto& [text, name] : {std::pair{&addr, "虚拟网卡地址"}, std::pair{&mask, "虚拟网卡子网掩码"},
                                     std::pair{&gateway, "网关网口IP地址"}}) {
        if (!CPPLocalRuntime::IsDottedIpv4(*text)) {
            LogLocal(FormatStdString("启动失败! %s不是有效的IPv4地址: %s", name, text->c_str()));
            dotted = false;
        }
    }
    if (!dotted)
        return;
    if (!SelectServer())
        return;
    const bool limited = m_clock.Begin(ControlText(IDC_RUN_MINUTES));
    // The texts are captured by value because the step may run after this function has returned.
    // Stop can drop it while it waits.
    OpenHubThen([this, addr, mask, gateway, limited] { StartOnHub(addr, mask, gateway, limited); });
}

void CPPClientRunWnd::StartOnHub(const std::string& addr, const std::string& mask, const std::string& gateway,
                                 bool limited)
{
    StopVpnServices();
    ApplyAdapterMode();
    m_module.m_bDynLink = IsControlChecked(IDC_DYNLINK);
    if (IsDynamic()) {
        // A failed negotiation ends here, before the S7 service is paused or a port opened, so
        // neither needs undoing.
        if (!NegotiateDynamic()) {
            m_module.m_bDynLink = false;
            return;
        }
    }
    if (m_runtime.PauseS7(IsControlChecked(IDC_S7)))
        LogLocal("S7服务暂停.");
    // The S7 service may have been paused just above, so this failure has to bring it back; Stop
    // would not, as the channel is not marked running yet.
    if (!m_clients.Open(IsDynamic(), Channel().m_nLocalPort)) {
        RestartS7();
        qvsys::QvMessageBox("建立端口错误!", "错误", qvsys::MB_OK, this);
        return;
    }
    m_clients.Start(m_pRTClient->PortReceiver().DirectReceive());
    m_comeback.Started(Now());
    m_module.m_tmLastRenew = m_module.m_tmLastReply = Now();
    // Must be set before the launch below: if that fails, Stop does the cleanup, and it returns
    // early for a channel that is not running.
    m_module.m_bRunning = true;
    SetRunButtons(true);
    // Text that is not a number gives 0 and so 180; "300" stays 300.
    m_module.m_nTimeout = std::max(kMinTimeout, std::atoi(ControlText(IDC_TIMEOUT).c_str()));
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    ZeroCounters();
    SetControlText(IDC_LINK_STATE, {});
    ClearList(IDC_LOG_LIST);
    ClearList(IDC_LIST_2);
    CPPLocalRuntime::Record(m_module.m_strBoxSn, "启动虚拟网卡", FormatStdString("网卡地址:%s", addr.c_str()).c_str());
    if (limited) {
        Control(IDC_REMAIN_LABEL)->show();
        Control(IDC_REMAIN)->show();
        SetControlText(IDC_REMAIN, {});
    }
    ConnectLink();
    m_relay.AllowDirectData();
    ReportOpenState();
    std::string failure;
    // Comes last, when listener, link and direct path are ready for the adapter's stream. On
    // failure Stop runs before the message box, so nothing stays half started while the box waits
    // for the user.
    if (m_runtime.LaunchEdgeRuntime(addr, mask, gateway, failure) != 0) {
        Stop();
        qvsys::QvMessageBox(failure, "提示", qvsys::MB_OK, this);
        return;
    }
    m_ping.Begin(gateway, m_runtime.IsS7Paused());
}

void CPPClientRunWnd::Stop()
{
    // Dropping a waiting start is all there is to do then, since StartOnHub has not run.
    if (DropWaitingStart() || !IsRunning())
        return;
    StopVpnServices();
    // Local data sent from here on would follow the close request.
    m_relay.ForbidDirectData();
    SendCloseRequest();
    if (!RequireServer())
        return;
    ReportState(PORT_STATE_STOP, PortInUse(), 0, 0);
    m_module.m_bRunning = false;
    m_clients.Close();
    // Folded after direct data is forbidden and the clients are closed, so the last directly sent
    // bytes still reach the module's totals.
    m_relay.FoldDirectCounts();
    CPPLocalRuntime::Record(m_module.m_strBoxSn, "停止虚拟网卡", nullptr);
    ReleaseLink();
    RestartS7();
    m_comeback.Stopped();
    SetControlText(IDC_LINK_STATE, {});
    SetRunButtons(false);
    Control(IDC_REMAIN_LABEL)->hide();
    Control(IDC_REMAIN)->hide();
    SetControlText(IDC_REMAIN, {});
}

// Unlike Stop, which only pauses the echoes, this also ends the ping itself.
void CPPClientRunWnd::StopMapping()
{
    m_ping.Stop();
    Stop();
}

void CPPClientRunWnd::OnUnattendedQuit()
{
    m_ping.Stop();
    Stop();
    // The quit message follows about three seconds later from OnTimer, so the event loop keeps
    // turning after Stop.
    SetTimer(kTimerQuit, 3000);
}

// Needs a server but no running channel, so the gateway can be tested before a start.
void CPPClientRunWnd::Test()
{
    if (!RequireServer())
        return;
    ReportOpenState();
    SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_TEST);
}

// Resumes the echoes and drops the adapter's client, whose stream belonged to the link being
// replaced.
void CPPClientRunWnd::BeforeReconnect()
{
    m_ping.Resume();
    m_clients.Drop();
}

} // namespace qvporthub
