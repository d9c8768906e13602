// CPPClientRunWnd, its window side: the controls, the commands, the settings and the timers.
#include "porthub/channels/remote/PPClientRunWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/remote/PPClientSetDlg.h"
#include "porthub/channels/remote/PPClientThreadPing.h"
#include "porthub/channels/remote/PPVSocketListen.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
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


#include <cstdlib>
#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

CPPClientRunWnd::CPPClientRunWnd(CModule& module)
    : CRTRunWnd(module, TRTKindTraits{kModulePPClient, 338, true, true, true, true, 500, 0, {}}),
      m_pPing(std::make_unique<CPPClientThreadPing>(this))
{
}

CPPClientRunWnd::~CPPClientRunWnd()
{
    KillAllTimers();
    if (m_pRTClient) {
        m_pRTClient->PortReceiver().SetReplyTaker(nullptr);
    }
    m_pListener.reset();
    m_pPing->Stop();
    std::lock_guard guard(m_localLock);
    m_localChunks.clear();
}

CModulePPClient& CPPClientRunWnd::Channel() const
{
    return static_cast<CModulePPClient&>(m_module);
}

std::int32_t CPPClientRunWnd::RelayListenPort(std::int32_t modePort)
{
    if (const char* text = std::getenv("QVPORTHUB_RELAY_PORT")) {
        const int port = std::atoi(text);
        if (port > 0 && port <= 65535)
            return port;
    }
    return modePort;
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
    if (m_module.m_nTimeout < kMinTimeout)
        m_module.m_nTimeout = kMinTimeout;
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    if (IsUnattended()) {
        EnableControl(IDC_SETTINGS, false);
        SetControlText(IDC_ADAPTER_ADDR, Channel().m_strPresetAddr);
    }
    SetControlChecked(IDC_MODE_BRIDGE, true);
    if (auto* r = Ctl<QRadioButton>(IDC_MODE_BRIDGE))
        r->setChecked(true);
    SetTimer(kTimerRunLimit, 1000);
    SetControlText(IDC_RUN_MINUTES, "60");
    Control(IDC_REMAIN_LABEL)->hide();
    Control(IDC_REMAIN)->hide();
    FillGatewayLine();
    m_pPing->Start();
    if (IsUnattended() && Channel().m_bAutoStart && !Channel().m_strPresetAddr.empty())
        SetTimer(kTimerAutostart, 1000);
    setWindowFlag(Qt::Window, true);
}

void CPPClientRunWnd::FillGatewayLine()
{
    SetControlText(IDC_GATEWAY, FormatStdString("SN:%s (%s) %s", m_module.m_strBoxSn.c_str(),
                                                m_module.m_strBoxName.c_str(), m_module.m_strBoxDesc.c_str()));
}

void CPPClientRunWnd::EnableInputs(bool stopped)
{
    for (int id : std::initializer_list<int>{IDC_SERVER, IDC_TIMEOUT, IDC_DYNLINK, IDC_MODE_BRIDGE, IDC_MODE_ROUTER, IDC_ADAPTER_ADDR,
                   IDC_ADAPTER_MASK, IDC_GATEWAY_ADDR, IDC_S7})
        EnableControl(id, stopped);
    EnableControl(IDC_TUNNEL_SPEED, stopped && IsControlChecked(IDC_DYNLINK));
}

void CPPClientRunWnd::LogLocal(const std::string& text)
{
    PostLinkLog("本地服务", text);
}

void CPPClientRunWnd::OnCommand(int id)
{
    switch (id) {
    case IDC_REFRESH:
        OnRefreshGatewayInfo();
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

void CPPClientRunWnd::OnModeChanged()
{
    const bool bridge = Ctl<QRadioButton>(IDC_MODE_BRIDGE)->isChecked();
    SetControlText(IDC_ADDR_LABEL, bridge ? "分配虚拟网卡IP地址:" : "分配虚拟网卡网段:");
}

void CPPClientRunWnd::OnSettings()
{
    CPPClientSetDlg dlg(IsRunning(), Channel(), this);
    if (RunModal(dlg) != QDialog::Accepted || IsRunning())
        return;
    if (PortHubApp().m_pModuleMgr)
        PortHubApp().m_pModuleMgr->SetDirty();
    setWindowTitle(qvtext::GbkToQString(m_module.Describe()));
    FillGatewayLine();
    qvsys::PostMsg(PortHubApp().m_hNaviWnd, WM_CHANNEL_NOTIFY, 1, reinterpret_cast<qvsys::LPARAM>(&m_module));
    m_tmLastQuery = 0;
}

void CPPClientRunWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId == kRelayTimer) {
        if (m_pListener && m_pListener->Worker().QueuedChunks() > kRelayLowChunks)
            return;
        KillTimer(kRelayTimer);
        m_pRTClient->PortReceiver().HoldReceive(false);
        return;
    }
    const std::int64_t now = Now();
    switch (timerId) {
    case kTimer0: {
        FoldDirectCounts();
        if (!IsRunning() || !m_module.m_bHotlink)
            return;
        if (HotlinkReopenDue(now) && m_server) {
            ReportOpen7();
            SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_TEST);
        }
        break;
    }
    case kTimer1: {
        if (Since(m_tmLastQuery, now) > kGatewayQueryEvery) {
            m_tmLastQuery = now;
            CRMClientWnd* session = PortHubApp().m_pRMClientWnd;
            if (session && session->m_bLoggedOn)
                ReportGatewayInfoQuery();
        }
        FoldDirectCounts();
        OnTimer1();
        break;
    }
    case kTimerAutostart: {
        auto* servers = Ctl<QComboBox>(IDC_SERVER);
        if (m_info.m_tmParsed != 0 && servers && servers->currentIndex() >= 0) {
            KillTimer(kTimerAutostart);
            Post(WM_PP_AUTOSTART);
        } else if (++m_nAutostartAttempts >= kAutostartAttempts) {
            m_nAutostartAttempts = 0;
            KillTimer(kTimerAutostart);
        }
        break;
    }
    case kTimerQuit:
        KillTimer(kTimerQuit);
        qvsys::PostMsg(PortHubApp().m_hMainWnd, WM_APP_QUIT);
        break;
    case kTimerRunLimit:
        if (!IsRunning() || m_nRunLimit <= 0)
            return;
        if (--m_nRemain <= 0) {
            m_nRemain = 0;
            SetControlText(IDC_REMAIN, "00:00");
            Stop();
        } else {
            SetControlText(IDC_REMAIN, FormatStdString("%02d:%02d", m_nRemain / 60, m_nRemain % 60));
        }
        break;
    default:
        break;
    }
}

} // namespace qvporthub
