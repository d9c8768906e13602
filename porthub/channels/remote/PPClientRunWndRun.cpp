// CPPClientRunWnd, its run side: start and stop with the adapter, the launcher, the VPN and
// Siemens services, and the open and close requests of kind 7.
#include "porthub/channels/remote/PPClientRunWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/remote/PPClientThreadPing.h"
#include "porthub/channels/remote/PPVSocketListen.h"
#include "porthub/core/codec/FindProcess.h"
#include "porthub/core/links/JTunHubSocket.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/shell/PortHubApp.h"
#include "porthub/core/shell/ServiceHelpers.h"

#include <QComboBox>
#include <QRadioButton>

#include <arpa/inet.h>

#include <cstdlib>
#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

constexpr std::uint32_t kFlagClients = 0x2;
constexpr std::uint32_t kFlagAdapter = 0x4;

bool IsDottedIpv4(const std::string& text)
{
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

void Record(const std::string& sn, const char* action, const char* detail)
{
    if (CPortHubApp* app = ThePortHubApp())
        app->ReportEvent(sn, 0, "操作", action, detail);
}

} // namespace

void CPPClientRunWnd::ApplyAdapterMode()
{
    CModulePPClient& pp = Channel();
    pp.m_dwFlags |= kFlagAdapter;
    pp.m_strLocalAddr = "127.0.0.1";
    pp.m_params.m_strTcpTarAddr = "127.0.0.1";
    const bool bridge = IsControlChecked(IDC_MODE_BRIDGE) ||
                        (Ctl<QRadioButton>(IDC_MODE_BRIDGE) && Ctl<QRadioButton>(IDC_MODE_BRIDGE)->isChecked());
    m_strMode = bridge ? "bridge" : "router";
    pp.m_nLocalPort = bridge ? CModulePPClient::kBridgePort : CModulePPClient::kRouterPort;
    pp.m_params.m_nTcpTarPort = pp.m_nLocalPort;
    pp.m_params.m_strTcpBindAddr.clear();
}

void CPPClientRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    CModulePPClient& pp = Channel();
    if (m_nClients != 0)
        pp.m_dwFlags |= kFlagClients;
    else
        pp.m_dwFlags &= ~kFlagClients;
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

void CPPClientRunWnd::ReportOpen7()
{
    if (IsDynamic())
        ReportState(PORT_STATE_OPEN_DYNAMIC, m_nDynPort, m_nTunnelLevel, 0);
    else
        ReportState(PORT_STATE_OPEN, PortInUse(), 0, 0);
}

void CPPClientRunWnd::StopVpnServices()
{
    m_pPing->SetActive(false);
    SetControlText(IDC_PING, {});
    (void)StopServiceIfPresent("tinc.toorvbridge");
    (void)StopServiceIfPresent("tinc.toorvrouter");
}

void CPPClientRunWnd::RestartS7()
{
    if (!m_bS7Paused)
        return;
    m_bS7Paused = false;
    if (StartServiceByName(PortHubApp().m_strS7Service) != 0)
        LogLocal("S7服务恢复运行.");
}

int CPPClientRunWnd::LaunchEdgeRuntime(const std::string& addr, const std::string& mask, const std::string& gateway,
                                       std::string& failure)
{
    const std::filesystem::path folder = PortHubApp().m_strExeDir / kLauncherFolder;
    const std::string name = qvsys::NativeFileName(kLauncher);
    const std::filesystem::path exe = folder / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(exe, ec)) {
        failure = "缺少文件!";
        return -2;
    }
    pid_t pid = 0;
    if (FindProcessByPath(name, folder, &pid) != 0) {
        failure = "启动失败! Orvane已经运行...";
        return -3;
    }
    // Its outcome is the adapter's tunnel connecting to the relay, seen on the listener.
    (void)qvsys::StartProcess(exe, {m_strMode, addr, mask, gateway});
    return 0;
}

void CPPClientRunWnd::Start()
{
    if (IsRunning())
        return;
    const std::int64_t now = Now();
    if (m_info.m_tmParsed == 0) {
        qvsys::QvMessageBox("等待获取网关设备信息.Q1...", "错误", qvsys::MB_OK, this);
        return;
    }
    if (m_info.m_tmParsed > now)
        m_info.m_tmParsed = now;
    if (now - m_info.m_tmParsed > kGatewayInfoMaxAge) {
        qvsys::QvMessageBox("等待获取网关设备信息.Q2...", "错误", qvsys::MB_OK, this);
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
    for (const auto& [text, name] : {std::pair{&addr, "虚拟网卡地址"}, std::pair{&mask, "虚拟网卡子网掩码"},
                                     std::pair{&gateway, "网关网口IP地址"}}) {
        if (!IsDottedIpv4(*text)) {
            LogLocal(FormatStdString("启动失败! %s不是有效的IPv4地址: %s", name, text->c_str()));
            dotted = false;
        }
    }
    if (!dotted)
        return;
    if (!SelectServer())
        return;
    const CPortHubState& app = PortHubApp();
    m_nRunLimit = std::max(0, std::atoi(ControlText(IDC_RUN_MINUTES).c_str())) * 60;
    m_nRemain = m_nRunLimit;
    m_pHubSocket->Open(m_server->m_strAddr, m_server->m_nHubPort);
    StopVpnServices();
    ApplyAdapterMode();
    m_module.m_bDynLink = IsControlChecked(IDC_DYNLINK);
    if (IsDynamic()) {
        if (!NegotiateDynamic()) {
            m_module.m_bDynLink = false;
            return;
        }
    }
    m_bS7Paused = false;
    if (IsControlChecked(IDC_S7)) {
        m_bS7Paused = true;
        if (StopServiceByName(app.m_strS7Service) != 0)
            LogLocal("S7服务暂停.");
    }
    if (!m_pListener) {
        m_pListener = std::make_unique<CPPVSocketListen>(IsDynamic(), this);
        if (m_pListener->Open(RelayListenPort(Channel().m_nLocalPort)) != 0) {
            RestartS7();
            qvsys::QvMessageBox("建立端口错误!", "错误", qvsys::MB_OK, this);
            m_pListener.reset();
            return;
        }
    }
    m_nQueuedChunks = 0;
    m_bLocalPosted = false;
    m_nFullChunk = m_pListener->ReceiveSize();
    m_nDirectBytes = 0;
    m_nDirectPackets = 0;
    m_nDirectRxBytes = 0;
    m_nDirectRxPackets = 0;
    m_pListener->SetLinkReceive(&m_pRTClient->PortReceiver().DirectReceive());
    m_pListener->StartThread();
    m_nLinkState = 0;
    m_nClients = 0;
    m_module.m_tmLastRenew = m_module.m_tmLastReply = Now();
    m_module.m_bRunning = true;
    SetRunButtons(true);
    m_module.m_nTimeout = std::max(kMinTimeout, std::atoi(ControlText(IDC_TIMEOUT).c_str()));
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    ZeroCounters();
    for (int id : {int(IDC_CLIENTS), int(IDC_LINK_STATE)})
        SetControlText(id, {});
    ClearList(IDC_LOG_LIST);
    ClearList(IDC_LIST_2);
    Record(m_module.m_strBoxSn, "启动虚拟网卡", FormatStdString("网卡地址:%s", addr.c_str()).c_str());
    if (m_nRunLimit > 0) {
        Control(IDC_REMAIN_LABEL)->show();
        Control(IDC_REMAIN)->show();
        SetControlText(IDC_REMAIN, {});
    }
    ConnectLink();
    AllowDirectData();
    ReportOpen7();
    std::string failure;
    if (LaunchEdgeRuntime(addr, mask, gateway, failure) != 0) {
        Stop();
        qvsys::QvMessageBox(failure, "提示", qvsys::MB_OK, this);
        return;
    }
    m_pPing->SetTarget(gateway);
    m_pPing->SetActive(true);
    m_pPing->SetS7Restart(m_bS7Paused);
    SetControlText(IDC_PING, {});
    m_tmLastRebuild = Now();
}

void CPPClientRunWnd::Stop()
{
    if (!IsRunning())
        return;
    StopVpnServices();
    // Local data sent from here on would follow the close request.
    m_pRTClient->PortSender().ForbidDirect();
    m_pRTClient->PortReceiver().SetReplyTaker(nullptr);
    SendCloseRequest();
    if (!RequireServer())
        return;
    ReportState(PORT_STATE_STOP, PortInUse(), 0, 0);
    m_module.m_bRunning = false;
    m_pListener.reset();
    FoldDirectCounts();
    Record(m_module.m_strBoxSn, "停止虚拟网卡", nullptr);
    ReleaseLink();
    RestartS7();
    m_nLinkState = 0;
    m_nClients = 0;
    SetControlText(IDC_LINK_STATE, {});
    SetControlText(IDC_CLIENTS, {});
    SetRunButtons(false);
    Control(IDC_REMAIN_LABEL)->hide();
    Control(IDC_REMAIN)->hide();
    SetControlText(IDC_REMAIN, {});
}

void CPPClientRunWnd::StopMapping()
{
    m_pPing->Stop();
    Stop();
}

void CPPClientRunWnd::OnUnattendedQuit()
{
    m_pPing->Stop();
    Stop();
    SetTimer(kTimerQuit, 3000);
}

void CPPClientRunWnd::Test()
{
    if (!RequireServer())
        return;
    ReportOpen7();
    SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_TEST);
}

void CPPClientRunWnd::BeforeReconnect()
{
    m_pPing->SetActive(true);
    if (m_pListener)
        m_pListener->DropClient();
}

} // namespace qvporthub
