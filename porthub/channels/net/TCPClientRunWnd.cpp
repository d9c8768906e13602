/*
 * Bridges local TCP clients to one gateway channel: what a client sends goes out through
 * ForwardLocalData, and what the gateway sends is broadcast to the clients. OpenEndpoint must
 * succeed before data can reach a client, and CloseEndpoint undoes it. The client count and the
 * check boxes together give the conflict flags, which are kept in the module and sent with the
 * open requests. Flow control runs both ways: full client queues hold the link, and a held link
 * stops reading from the clients.
 */
#include "porthub/channels/net/TCPClientRunWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "porthub/channels/net/TCPClientSetDlg.h"
#include "porthub/channels/net/VLSocketListen.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/ServiceHelpers.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>

#include <vector>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

TRTKindTraits Kind1Traits()
{
    TRTKindTraits t;
    t.kind = kModuleTcpClient;
    t.templateId = 319;
    t.hubSocket = true;
    t.rebuildButton = true;
    t.showLinkButton = true;
    t.linkEcho = true;
    t.lockSettingsUnattended = true;
    t.rebuildOnLinkLoss = true;
    t.timer1Ms = 1000;
    t.defaultTunnelLevel = 0;
    return t;
}

} // namespace

CTCPClientRunWnd::CTCPClientRunWnd(CModuleTCPClient& module) : CRTRunWnd(module, Kind1Traits()) {}

CTCPClientRunWnd::~CTCPClientRunWnd()
{
    // The listener's clients call back into this window while they go.
    m_pListener.reset();
}

CModuleTCPClient& CTCPClientRunWnd::Tcp() const { return static_cast<CModuleTCPClient&>(m_module); }

void CTCPClientRunWnd::BuildControls()
{
    CRTRunWnd::BuildControls();
    QFormLayout* form = SettingsForm();
    AddCheck(form, IDC_S7_SERVICE, "西门子Step7同步启停管理");
    AddCheck(form, IDC_CLOSE_SAME, "关闭数据通道的相同连接");
    AddCheck(form, IDC_ACTIVATE_ON_CLIENT, "访问客户端激活连接模式");
    AddValue(CounterForm(), IDC_ACTIVE_CLIENTS, "活动连接:");
    AddList(MainLayout(), IDC_LIST_2);
    connect(Ctl<QListWidget>(IDC_LOG_LIST), &QListWidget::itemDoubleClicked, this, [this] { ClearList(IDC_LOG_LIST); });
}

void CTCPClientRunWnd::OnInitDialog()
{
    CRTRunWnd::OnInitDialog();
    // Only bit 0 of the stored flags comes back as a tick. The activation box starts unticked
    // whatever bit 2 of the module holds.
    SetControlChecked(IDC_CLOSE_SAME, (Tcp().m_nConflict & TCP_CONFLICT_CLOSE_SAME) != 0);
    SetControlChecked(IDC_ACTIVATE_ON_CLIENT, false);
}

void CTCPClientRunWnd::EnableInputs(bool stopped)
{
    CRTRunWnd::EnableInputs(stopped);
    for (int id : {IDC_S7_SERVICE, IDC_CLOSE_SAME, IDC_ACTIVATE_ON_CLIENT})
        EnableControl(id, stopped);
}

void CTCPClientRunWnd::DeleteListener()
{
    m_pListener.reset();
}

// DropAllClients gives the number dropped and fills one entry per loss, so without a listener or
// clients nothing is logged, not even the line. The client count is not touched here: each caller
// zeroes m_nClients itself afterwards.
void CTCPClientRunWnd::DropClients(const char* line)
{
    std::vector<std::uint64_t> lost;
    if (!m_pListener || m_pListener->DropAllClients(&lost) == 0)
        return;
    if (line)
        PostLinkLog("本地服务", line);
    for (std::uint64_t bytes : lost)
        TellUndelivered(bytes);
}

void CTCPClientRunWnd::TellUndelivered(std::uint64_t bytes)
{
    if (bytes == 0)
        return;
    PostLinkLog("本地服务", FormatStdString("客户端访问记录:未送达数据%llu字节,已丢弃!",
                                            static_cast<unsigned long long>(bytes)));
}

// Tries to create the socket on the port, and only if that fails and the Step7 option is ticked
// stops the service and tries once more. The service is started again after Listen has succeeded,
// when this listener already holds the port. True means the listener is accepting; the failure
// paths delete it, so the next start builds a new one.
bool CTCPClientRunWnd::OpenEndpoint()
{
    const CPortHubState& app = PortHubApp();
    const int port = Tcp().m_nListenPort;
    m_bServiceStopped = false;
    // The handlers are set once, together with the listener they serve; a listener still there
    // keeps those it has.
    if (!m_pListener) {
        m_pListener = std::make_unique<CVLSocketListen>(*this);
        // Back pressure towards the gateway: while the clients' queues are full the link stops
        // receiving, and it resumes when they drain. OnLinkFlow is the same for the other
        // direction.
        m_pListener->SetQueueFlowHandler([this](bool full) { m_pRTClient->PortReceiver().HoldReceive(full); });
        // The gateway's frames of one read of the link reach the clients in one send each.
        m_pRTClient->PortReceiver().SetBatchHandler([this](bool begin) {
            // DeleteListener does not take this handler back from the port receiver, so a batch
            // can begin or end when no listener is left.
            if (m_pListener)
                m_pListener->Cork(begin);
        });
        m_pListener->SetStallHandler([this](const CVLStreamClient&, std::uint64_t lost) {
            PostLinkLog("本地服务", "客户端访问记录:30秒未接收数据,关闭访问客户端!");
            TellUndelivered(lost);
        });
        m_pListener->SetShortageLog([this](const std::string& line) { PostLinkLog("本地服务", line); });
    }
    const std::string createFailed = FormatStdString("Create Listen Object Failed! Port=%d", port);
    if (!m_pListener->Create(static_cast<unsigned>(port), SOCK_STREAM, qvsys::FD_ALL_EVENTS)) {
        if (!IsControlChecked(IDC_S7_SERVICE)) {
            qvsys::QvMessageBox(createFailed, "错误", qvsys::MB_OK, this);
            DeleteListener();
            return false;
        }
        // A result of 0 from StopServiceByName counts as failure. The port is then taken as still
        // unavailable and no second Create is tried.
        if (StopServiceByName(app.m_strS7Service) == 0) {
            qvsys::QvMessageBox("Step7通讯服务停止失败!", "错误", qvsys::MB_OK, this);
            DeleteListener();
            return false;
        }
        if (!m_pListener->Create(static_cast<unsigned>(port), SOCK_STREAM, qvsys::FD_ALL_EVENTS)) {
            qvsys::QvMessageBox(createFailed, "错误", qvsys::MB_OK, this);
            DeleteListener();
            // The service this start stopped is started again.
            StartServiceByName(app.m_strS7Service);
            return false;
        }
        // Set only once the second Create has worked. The Listen failure below and CloseEndpoint
        // read it to know that the service has to be dealt with.
        m_bServiceStopped = true;
    }
    if (!m_pListener->Listen(kListenBacklog)) {
        qvsys::QvMessageBox(FormatStdString("Start Listen Failed! Port=%d", port), "错误", qvsys::MB_OK, this);
        DeleteListener();
        // Not left stopped: the service this start stopped is started again.
        if (m_bServiceStopped) {
            m_bServiceStopped = false;
            StartServiceByName(app.m_strS7Service);
        }
        return false;
    }
    if (m_bServiceStopped && StartServiceByName(app.m_strS7Service) == 0) {
        qvsys::QvMessageBox("Step7通讯服务启动失败!", "错误", qvsys::MB_OK, this);
        DeleteListener();
        return false;
    }
    return true;
}

void CTCPClientRunWnd::OnStarted()
{
    // Zeroed before RebuildFlags, which reads it: a count left from an earlier run would set the
    // client-present bit with no client there.
    m_nClients = 0;
    RebuildFlags();
    SetControlText(IDC_ACTIVE_CLIENTS, {});
    ClearList(IDC_LIST_2);
}

bool CTCPClientRunWnd::CloseEndpoint()
{
    m_module.m_bRunning = false;
    // A client stopped with bytes still meant for it is reset and told, not closed as if
    // its stream had ended.
    DropClients(nullptr);
    DeleteListener();
    m_nClients = 0;
    // The listener is gone by now, so the service is restarted with the port no longer held here.
    // If it cannot be stopped, it is not started either.
    if (m_bServiceStopped) {
        m_bServiceStopped = false;
        const std::string& service = PortHubApp().m_strS7Service;
        if (StopServiceByName(service) != 0)
            StartServiceByName(service);
    }
    return true;
}

// Example with close-same ticked: without activation the result is 1 | 2 = 3 even with no clients.
// With activation it is 1 | 4 = 5 while nobody is connected and 7 once a client is. The result is
// also stored in the module, where SendOpenRequest picks it up.
std::int32_t CTCPClientRunWnd::RebuildFlags()
{
    const bool activate = IsControlChecked(IDC_ACTIVATE_ON_CLIENT);
    std::int32_t flags = IsControlChecked(IDC_CLOSE_SAME) ? TCP_CONFLICT_CLOSE_SAME : 0;
    if (activate)
        flags |= TCP_CONFLICT_ACTIVATE_ON_CLIENT;
    if (!activate || m_nClients > 0)
        flags |= TCP_CONFLICT_CLIENT_PRESENT;
    Tcp().m_nConflict = flags;
    return flags;
}

void CTCPClientRunWnd::SendOpen(std::int32_t subCommand, std::int32_t flags)
{
    m_pRTClient->RequestTcpOpen(m_module.m_strBoxSn, m_module.m_guid, subCommand, flags, m_module.m_nTimeout,
                                m_module.m_params);
}

void CTCPClientRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    // Only the open-test subcommand takes a fresh look at the boxes and the count; other opens
    // send the flags as last stored.
    if (subCommand == Base() + PORTOP_OPEN_TEST)
        RebuildFlags();
    SendOpen(subCommand, Tcp().m_nConflict);
}

void CTCPClientRunWnd::SendCloseRequest()
{
    m_pRTClient->RequestTcpClose(m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_CLOSE);
}

void CTCPClientRunWnd::ShowClientCount() { SetControlText(IDC_ACTIVE_CLIENTS, FormatStdString("%d", m_nClients)); }

// Every join sends an open-test, not just the first. A client is certainly there, so bit 1 is set
// without asking the count; with both boxes ticked the flags are 1 | 2 | 4 = 7.
void CTCPClientRunWnd::OnLocalClientJoined()
{
    ++m_nClients;
    std::int32_t flags = TCP_CONFLICT_CLIENT_PRESENT;
    if (IsControlChecked(IDC_CLOSE_SAME))
        flags |= TCP_CONFLICT_CLOSE_SAME;
    if (IsControlChecked(IDC_ACTIVATE_ON_CLIENT))
        flags |= TCP_CONFLICT_ACTIVATE_ON_CLIENT;
    Tcp().m_nConflict = flags;
    SendOpen(Base() + PORTOP_OPEN_TEST, flags);
    PostLinkLog("本地服务", "客户端访问记录:接入!");
    ShowClientCount();
}

void CTCPClientRunWnd::OnLocalClientLeft()
{
    --m_nClients;
    // Only the last client's leaving changes what the gateway must know. With activation ticked
    // the client-present bit goes, 7 becoming 5; without it the bit stays set, since it then does
    // not depend on clients.
    if (m_nClients == 0) {
        const bool activate = IsControlChecked(IDC_ACTIVATE_ON_CLIENT);
        std::int32_t flags = IsControlChecked(IDC_CLOSE_SAME) ? TCP_CONFLICT_CLOSE_SAME : 0;
        if (activate)
            flags |= TCP_CONFLICT_ACTIVATE_ON_CLIENT;
        else
            flags |= TCP_CONFLICT_CLIENT_PRESENT;
        Tcp().m_nConflict = flags;
        SendOpen(Base() + PORTOP_OPEN_TEST, flags);
    }
    PostLinkLog("本地服务", "客户端访问记录:断开!");
    ShowClientCount();
}

int CTCPClientRunWnd::OnLocalData(const std::uint8_t* data, int length)
{
    return ForwardLocalData(data, length);
}

void CTCPClientRunWnd::OnLocalBatch(const std::uint8_t* data, int length, int most)
{
    ForwardLocalData(data, length, most);
}

// Bytes that arrive after a stop, or with no listener, are dropped here.
void CTCPClientRunWnd::OnGatewayData(const std::uint8_t* data, std::int32_t length)
{
    if (m_pListener && IsRunning())
        m_pListener->Broadcast(data, length);
}

void CTCPClientRunWnd::OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code, const std::vector<std::string>& lines)
{
    // An open-test answered with code 1, or a negative code on any subcommand, ends all local
    // clients; other codes leave them connected.
    if ((subCmd == static_cast<std::uint32_t>(Base() + PORTOP_OPEN_TEST) && code == 1) || code < 0) {
        DropClients("客户端访问记录:网络异常,清理访问客户端!");
        m_nClients = 0;
        ShowClientCount();
    }
    // The indices are not checked, so `lines` must hold at least five entries.
    for (std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{4}})
        AddListLine(IDC_LIST_2, lines[i], kLogListMax, false);
}

void CTCPClientRunWnd::BeforeReconnect()
{
    // No general line is logged here, but DropClients still reports each client's undelivered
    // bytes.
    DropClients(nullptr);
    m_nClients = 0;
    ShowClientCount();
}

void CTCPClientRunWnd::OnLinkFlow(bool hold)
{
    if (m_pListener)
        m_pListener->HoldReading(hold);
}

void CTCPClientRunWnd::OnLinkLost()
{
    DropClients("客户端访问记录:链路中断,关闭访问客户端!");
    m_nClients = 0;
    ShowClientCount();
}

void CTCPClientRunWnd::OnSettings()
{
    const bool running = IsRunning();
    CTCPClientSetDlg dlg(running ? 1 : 0, Tcp(), this);
    // A dialog opened on a running channel is read-only, so even when accepted there is nothing to
    // copy back to the window.
    if (RunModal(dlg) != QDialog::Accepted || running)
        return;
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    SetControlChecked(IDC_CLOSE_SAME, (Tcp().m_nConflict & TCP_CONFLICT_CLOSE_SAME) != 0);
    AfterSettingsChanged();
}

void CTCPClientRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_LOCAL_CLIENT_CLOSED) {
        // The listener may already be gone when this message is handled. lParam carries the
        // client's id; the message is consumed in either case and does not reach the base class.
        if (m_pListener && wParam == 0)
            m_pListener->RemoveClient(static_cast<std::uint32_t>(lParam));
        return;
    }
    CRTRunWnd::OnMessage(code, wParam, lParam);
}

} // namespace qvporthub
