/*
 * Runs a TCP listener whose clients share one gateway channel reached through the hub. Start
 * resolves the local bind address, if it is a name, and goes on to Listen, which opens the port,
 * marks the module running and sends the first open through the platform session. After that,
 * joins, leaves and client data go through the hub, while Test and the reopen timer use the
 * platform session again. Both kinds of open carry the conflict flags kept in the module, so these
 * are set before sending.
 */
#include "porthub/channels/net/TCPPnPRunWnd.h"

#include "common/sys/AsyncSocket.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/net/TCPPnPSetDlg.h"
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/ServiceHelpers.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include <netinet/in.h>

#include <cstdlib>
#include <utility>

namespace qvporthub {

namespace {

// Can be null, so callers test it before use.
CRMClientWnd* Session() { return PortHubApp().m_pRMClientWnd; }

constexpr std::int32_t kOpen = PORTOP_TCP_PNP + PORTOP_OPEN_TEST;      // 60
constexpr std::int32_t kFirstOpen = PORTOP_TCP_PNP + PORTOP_OPEN_LINK; // 61
constexpr std::int32_t kClose = PORTOP_TCP_PNP + PORTOP_CLOSE;         // 62
constexpr std::int32_t kData = PORTOP_TCP_PNP + PORTOP_DATA;           // 63

} // namespace

CTCPPnPRunWnd::CTCPPnPRunWnd(CModuleTCPPnP& module) : CPnPRunWnd(module, kTemplate) {}

CTCPPnPRunWnd::~CTCPPnPRunWnd() = default;

CModuleTCPPnP& CTCPPnPRunWnd::Tcp() const { return static_cast<CModuleTCPPnP&>(m_module); }

void CTCPPnPRunWnd::BuildControls()
{
    QHBoxLayout* row = ButtonRow();
    AddButton(row, IDC_SETTINGS, "参数修改");
    AddButton(row, IDC_START, "启动");
    AddButton(row, IDC_STOP, "停止");
    AddButton(row, IDC_TEST, "链路测试");
    AddButton(row, IDC_LATENCY, "网络延迟测试");
    QFormLayout* form = SettingsForm();
    AddEdit(form, IDC_TIMEOUT, "链路超时:(秒)");
    AddCheck(form, IDC_HOTLINK, "虚拟链路异常自动重建");
    AddCheck(form, IDC_CLOSE_SAME, "关闭数据通道的相同连接");
    AddCheck(form, IDC_STEP7, "西门子Step7同步启停管理");
    AddHubCounters();
    AddValue(CounterForm(), IDC_CLIENTS, "活动连接:");
    AddNoticeAndLog(kNotice);
}

void CTCPPnPRunWnd::OnInitDialog()
{
    CPnPRunWnd::OnInitDialog();
    SetControlText(IDC_TIMEOUT, std::to_string(m_module.m_nTimeout));
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    SetControlChecked(IDC_CLOSE_SAME, (Tcp().m_nConflict & kCloseSame) != 0);
    SetControlChecked(IDC_STEP7, false);
}

void CTCPPnPRunWnd::SetRunButtons(bool running)
{
    EnableControl(IDC_STOP, running);
    EnableControl(IDC_TEST, running);
    EnableControl(IDC_LATENCY, running);
    for (int id : {int(IDC_START), int(IDC_TIMEOUT), int(IDC_STEP7), int(IDC_CLOSE_SAME), int(IDC_HOTLINK)})
        EnableControl(id, !running);
}

void CTCPPnPRunWnd::ShowClients() { SetControlText(IDC_CLIENTS, std::to_string(m_nClients)); }

// Rewrites only the close-same and client-present bits and keeps any others. The close-same box is
// read anew on each call; whether a client is present is for the caller to say.
void CTCPPnPRunWnd::SetConflict(bool clientPresent)
{
    std::int32_t& conflict = Tcp().m_nConflict;
    conflict = (conflict & ~(kCloseSame | kClientPresent)) | (IsControlChecked(IDC_CLOSE_SAME) ? kCloseSame : 0) |
               (clientPresent ? kClientPresent : 0);
}

// Without a platform session the request is skipped silently, and the caller is not told.
void CTCPPnPRunWnd::SendPlatformOpen(std::int32_t subCommand)
{
    if (CRMClientWnd* session = Session())
        session->RequestTcpOpen(m_module, subCommand, Tcp().m_nConflict, m_module.m_nTimeout);
}

void CTCPPnPRunWnd::DropListener() { m_pListen.reset(); }

void CTCPPnPRunWnd::DropClients()
{
    const int dropped = m_pListen ? m_pListen->DropAllClients() : 0;
    if (dropped > 0)
        AddLog("客户端访问记录:网络异常,清理访问客户端!");
    // Zeroed even when there was no listener or nobody to drop, so the count shown always restarts
    // from 0.
    m_nClients = 0;
    ShowClients();
}

// Goes on to Listen at once for an empty or dotted address; for a name it returns first, and the
// answer calls Listen later from the loop. A second Start while that lookup is pending does
// nothing.
void CTCPPnPRunWnd::Start()
{
    if (IsRunning() || m_bindLookup.IsStarted())
        return;
    const std::string bindAddr = qvtext::TrimStdString(Tcp().m_strBindAddr);
    auto answered = [this](bool found, const in_addr& looked) {
        // Start and Stop both take IsStarted() to mean a start still waiting, so the lookup is
        // ended before Listen can make the channel run.
        m_bindLookup.Cancel();
        // Listen takes the address as text, so the resolved one is wrapped in a sockaddr_in just
        // to be formatted.
        sockaddr_in bound{};
        bound.sin_addr = looked;
        // A name not found fails as a bind to it does.
        Listen(found, qvsys::CAsyncSocket::AddressText(bound));
    };
    in_addr address{};
    // A bind address given by name is looked up off this thread; a Stop or the window's end drops it.
    if (bindAddr.empty() || m_bindLookup.StartOnLoopUnlessDotted(bindAddr, address, std::move(answered)))
        Listen(true, bindAddr);
}

// Does the second half of Start. The channel counts as running only after the socket listens and,
// where the Step7 service was stopped for it, that service is up again; until then each failure
// shows a message, drops the listener and returns. `bindable` false stands for a name that was not
// found and skips the first Create.
void CTCPPnPRunWnd::Listen(bool bindable, const std::string& bindAddr)
{
    const CPortHubState& app = PortHubApp();
    CModuleTCPPnP& tcp = Tcp();
    const bool step7 = IsControlChecked(IDC_STEP7);
    m_bStep7Stopped = false;
    if (!m_pListen) {
        m_pListen = std::make_unique<CVLSocketPnPListen>(*this);
        m_pListen->SetShortageLog([this](const std::string& line) { AddLog(line); });
    }
    const auto port = static_cast<unsigned>(tcp.m_nListenPort);
    const std::string failedCreate = qvtext::FormatStdString("Create Listen Object Failed! Port=%d", tcp.m_nListenPort);
    if (!bindable || !m_pListen->Create(port, SOCK_STREAM, qvsys::FD_ALL_EVENTS, bindAddr)) {
        if (!step7) {
            qvsys::QvMessageBox(failedCreate, "错误", qvsys::MB_OK, this);
            DropListener();
            return;
        }
        if (!StopServiceByName(app.m_strS7Service)) {
            qvsys::QvMessageBox("Step7通讯服务停止失败!", "错误", qvsys::MB_OK, this);
            DropListener();
            return;
        }
        if (!m_pListen->Create(port, SOCK_STREAM, qvsys::FD_ALL_EVENTS)) {
            qvsys::QvMessageBox(failedCreate, "错误", qvsys::MB_OK, this);
            DropListener();
            return;
        }
        // Remembers that this start took the service down, for the Listen failure below and for
        // Stop.
        m_bStep7Stopped = true;
    }
    if (!m_pListen->Listen(kBacklog)) {
        qvsys::QvMessageBox(qvtext::FormatStdString("Start Listen Failed! Port=%d", tcp.m_nListenPort), "错误",
                            qvsys::MB_OK, this);
        DropListener();
        // The service this start stopped runs again.
        if (m_bStep7Stopped)
            StartServiceByName(app.m_strS7Service);
        m_bStep7Stopped = false;
        return;
    }
    if (m_bStep7Stopped && !StartServiceByName(app.m_strS7Service)) {
        qvsys::QvMessageBox("Step7通讯服务启动失败!", "错误", qvsys::MB_OK, this);
        m_pListen->DropAllClients();
        DropListener();
        return;
    }

    // The run begins with no clients, so that the listener and m_nClients agree from the start.
    m_pListen->DropAllClients();
    m_nClients = 0;
    m_module.m_bRunning = true;
    ResetRunState();
    SetRunButtons(true);
    // Timeout and flags are copied from the window before the open below, which sends both. atoi
    // turns text that is not a number into 0.
    m_module.m_nTimeout = std::atoi(qvtext::TrimStdString(ControlText(IDC_TIMEOUT)).c_str());
    SetConflict(false);
    m_module.m_bHotlink = IsControlChecked(IDC_HOTLINK);

    AnnounceStart();
    // The only place that sends subcommand 61; every later open uses 60.
    SendPlatformOpen(kFirstOpen);

    ZeroCounters();
    SetControlText(IDC_LOST, {});
    SetControlText(IDC_CLIENTS, {});
    ClearLog();
}

void CTCPPnPRunWnd::Stop()
{
    if (m_bindLookup.IsStarted()) {
        m_bindLookup.Cancel();  // the Start that waited for it is dropped
        return;
    }
    if (!IsRunning())
        return;
    // The gateway is told first, while the channel still counts as running; the local clients and
    // the listener go after that.
    if (CRMClientWnd* session = Session())
        session->RequestTcpClose(m_module, kClose);
    m_module.m_bRunning = false;
    if (m_pListen) {
        DropClients();
        m_pListen->Close();
        DropListener();
    }
    // Done after the listener is dropped, so the restarted service finds the port no longer held
    // by this window.
    if (m_bStep7Stopped) {
        m_bStep7Stopped = false;
        const std::string& service = PortHubApp().m_strS7Service;
        if (StopServiceByName(service))
            StartServiceByName(service);
    }
    m_nClients = 0;
    ShowClients();
    SetRunButtons(false);
}

void CTCPPnPRunWnd::Test()
{
    // With no local client there is nothing to test for, and the request is not sent.
    if (m_nClients < 1)
        return;
    Tcp().m_nConflict |= kClientPresent;
    SendPlatformOpen(kOpen);
}

void CTCPPnPRunWnd::OnReopenTimer()
{
    if (ReopenDue()) {
        // The count may have changed since the last open, so the client-present bit is worked out
        // again before the reopen.
        SetConflict(m_nClients > 0);
        SendPlatformOpen(kOpen);
    }
}

// The order of the writes is the layout of the body, so it must not change: subcommand, flags,
// timeout, a constant 0, then target address and port, then bind address and port. The bind
// address sent is the one in m_params, not the m_strBindAddr that Start uses for the local
// listener.
void CTCPPnPRunWnd::SendHubOpen(std::int32_t subCommand)
{
    const CModuleTCPPnP& tcp = Tcp();
    qvwire::CBinArchive& ar = BeginHubBody();
    ar.WriteInt32(subCommand);
    ar.WriteInt32(tcp.m_nConflict);
    ar.WriteInt32(m_module.m_nTimeout);
    ar.WriteInt32(0);
    ar.WriteString(tcp.m_params.m_strTcpTarAddr);
    ar.WriteInt32(tcp.m_params.m_nTcpTarPort);
    ar.WriteString(tcp.m_params.m_strTcpBindAddr);
    ar.WriteInt32(tcp.m_params.m_nTcpBindPort);
    SendHubData();
}

void CTCPPnPRunWnd::SendPortData(const std::uint8_t* data, int length)
{
    SendDataChunk(kData, data, length);
}

// Returns -1 when stopped, otherwise the full length, as the chunk is handed over whole. The
// counters take the client's bytes only: a chunk of 100 adds 100 bytes and one packet.
int CTCPPnPRunWnd::OnLocalData(const std::uint8_t* data, int length)
{
    if (!IsRunning())
        return -1;
    m_module.m_tmLastRenew = Now();
    SendPortData(data, length);
    m_module.m_nTxBytes += static_cast<std::uint32_t>(length);
    ++m_module.m_nTxPackets;
    ShowCountersSoon();
    return length;
}

// Each join sends an open over the hub, even when other clients are already there.
void CTCPPnPRunWnd::OnLocalClientJoined()
{
    ++m_nClients;
    SetConflict(true);
    SendHubOpen(kOpen);
    AddLog("客户端访问记录:接入!");
    ShowClients();
}

void CTCPPnPRunWnd::OnLocalClientLeft()
{
    --m_nClients;
    // While other clients remain the flags still hold, so only the last one to leave sends an open
    // with the client-present bit cleared.
    if (m_nClients == 0) {
        SetConflict(false);
        SendHubOpen(kOpen);
    }
    AddLog("客户端访问记录:断开!");
    ShowClients();
}

std::int32_t CTCPPnPRunWnd::DataSubCommand() const { return kData; }

void CTCPPnPRunWnd::OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code)
{
    // Code 1 matters only as the answer to subcommand 60; a negative code drops the clients
    // whatever it answers.
    if ((subCmd == static_cast<std::uint32_t>(kOpen) && code == 1) || code < 0)
        DropClients();
}

void CTCPPnPRunWnd::OnGatewayData(std::uint16_t seq, const std::uint8_t* data, std::int32_t length)
{
    if (m_pListen && IsRunning())
        m_pListen->Broadcast(data, length);
    // Counted even when there was no listener to pass the bytes to.
    CountGatewayData(seq, length);
}

void CTCPPnPRunWnd::OnSettings()
{
    CTCPPnPSetDlg dlg(IsRunning() ? 1 : 0, &Tcp(), this);
    // Asked again after the dialog closes: if the channel is running by then, the window's
    // controls are left alone.
    if (RunModal(dlg) != QDialog::Accepted || IsRunning())
        return;
    if (m_module.m_pOwner)
        m_module.m_pOwner->SetDirty();
    setWindowTitle(qvtext::GbkToQString(m_module.Describe()));
    SetControlText(IDC_TIMEOUT, std::to_string(m_module.m_nTimeout));
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    SetControlChecked(IDC_CLOSE_SAME, (Tcp().m_nConflict & kCloseSame) != 0);
    // Only the module's address is posted, so the module must still exist when the navigation
    // window handles the message.
    qvsys::PostMsg(PortHubApp().m_hNaviWnd, WM_CHANNEL_NOTIFY, 1, reinterpret_cast<qvsys::LPARAM>(&m_module));
}

void CTCPPnPRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    // The listener may have been dropped before this arrives, hence the test; lParam carries the
    // id of the client to remove.
    if (code == WM_LOCAL_CLIENT_CLOSED && m_pListen && wParam == 0)
        m_pListen->RemoveClient(static_cast<std::uint32_t>(lParam));
}

} // namespace qvporthub
