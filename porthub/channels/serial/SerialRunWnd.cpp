#include "porthub/channels/serial/SerialRunWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/sys/VirtualSerial.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/serial/SerialSetDlg.h"
#include "porthub/channels/serial/SerialWndSteps.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTDirectSend.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/shell/ComboHelpers.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/PortHubApp.h"

#include <algorithm>
#include <cstdint>
#include <QComboBox>

namespace qvporthub {

namespace {

TRTKindTraits SerialTraits()
{
    TRTKindTraits traits;
    traits.kind = kModuleSerial;
    traits.templateId = CSerialRunWnd::kTemplate;
    traits.hubSocket = true;
    traits.rebuildButton = true;
    traits.showLinkButton = true;
    traits.linkEcho = true;
    traits.lockSettingsUnattended = true;
    traits.timer1Ms = 1000;
    traits.defaultTunnelLevel = 1;
    traits.speeds = CSerialSetDlg::SpeedItems(kModuleSerial);
    return traits;
}

void Record(const CModuleSerial& module, const char* action)
{
    if (CPortHubApp* app = ThePortHubApp()) {
        const std::string detail = qvtext::FormatStdString("网关串口:%d", module.m_params.m_nPort);
        app->ReportEvent(module.m_strBoxSn, 0, "操作", action, detail.c_str());
    }
}

} // namespace

CSerialRunWnd::CSerialRunWnd(CModuleSerial& module)
    : CRTRunWnd(module, SerialTraits()), m_port(TargetId(), true)
{
}

CSerialRunWnd::~CSerialRunWnd() = default;

CModuleSerial& CSerialRunWnd::Serial() const { return static_cast<CModuleSerial&>(m_module); }

void CSerialRunWnd::OnCommand(int id)
{
    if (id == IDC_START && !IsRunning() && !PortHubApp().m_bVspcReady) {
        qvsys::QvMessageBox("未安装驱动包!", "提示", qvsys::MB_OK, this);
        return;
    }
    CRTRunWnd::OnCommand(id);
}

void CSerialRunWnd::Stop()
{
    // Port data sent from here on would follow the close request.
    SetDirectData(false);
    CRTRunWnd::Stop();
    if (IsRunning())
        SetDirectData(true);
}

void CSerialRunWnd::SetDirectData(bool allow)
{
    CRTPortSender& sender = RTClient()->PortSender();
    if (!allow) {
        m_port.SetDirect(nullptr);
        sender.ForbidDirect();
        return;
    }
    m_port.SetDirect(&sender.AllowDirect(m_module.m_strBoxSn, m_module.m_guid, PORTOP_SERIAL + PORTOP_DATA));
}

bool CSerialRunWnd::OpenEndpoint()
{
    if (const std::uint32_t error = m_port.Open(Serial().m_strLocalPort)) {
        CVspcPort::ShowVspcError(error);
        return false;
    }
    m_port.ZeroCounters();
    return true;
}

bool CSerialRunWnd::CloseEndpoint()
{
    // A failed detach or removal is shown, and the channel still ends.
    const std::uint32_t error = m_port.Close();
    ShowPortCloseResult(error, *this);
    return true;
}

void CSerialRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    if (CRTClientWnd* rt = RTClient())
        rt->RequestSerialOpen(m_module.m_strBoxSn, m_module.m_guid, subCommand, m_module.m_nTimeout, m_module.m_params);
}

void CSerialRunWnd::SendCloseRequest()
{
    if (CRTClientWnd* rt = RTClient())
        rt->RequestSerialClose(m_module.m_strBoxSn, m_module.m_guid, PORTOP_SERIAL + PORTOP_CLOSE);
}

void CSerialRunWnd::OnGatewayData(const std::uint8_t* data, std::int32_t length)
{
    if (!m_port.IsAttached() || !IsRunning())
        return;
    if (const std::uint32_t error = m_port.Write(data, length)) {
        CVspcPort::ShowVspcError(error);
        return;
    }
    // A program that reads slower than the gateway sends holds the link back.
    if (m_port.OutQueueBytes() > kOutHighWater && !m_pRTClient->PortReceiver().IsReceiveHeld()) {
        m_pRTClient->PortReceiver().HoldReceive(true);
        m_bOutWatched = false;
        SetTimer(kOutTimer, kOutTimerMs);
    }
}

void CSerialRunWnd::FoldDirectData()
{
    if (!m_port.TakeDirectCarried())
        return;
    m_module.m_tmLastRenew = Now();
    ShowSentCounters(*this, m_module, m_port);
}

void CSerialRunWnd::OnTimer(std::uint32_t timerId)
{
    // Chunks that went straight to the link woke no window: they are shown here, and the
    // channel's idle clock is renewed before the reopen check looks at it.
    FoldDirectData();
    if (timerId != kOutTimer) {
        CRTRunWnd::OnTimer(timerId);
        return;
    }
    if (m_port.IsAttached()) {
        const std::uint32_t waiting = m_port.OutQueueBytes();
        const std::uint64_t now = qvsys::GetTickCount64();
        // What the program read is what the pty took: a write between two looks does not
        // hide it, as it would hide a queue's shrinking.
        const std::uint64_t taken = m_port.OutTaken();
        if (!m_bOutWatched || taken > m_nOutTaken)
            m_tmOutMoved = now;
        m_bOutWatched = true;
        m_nOutTaken = taken;
        if (waiting > kOutLowWater) {
            if (now - m_tmOutMoved < kOutStallMs)
                return;
            m_port.PurgeOutput();
            PostLinkLog("本地服务", "串口程序30秒未读取数据,丢弃待收数据!");
        }
    }
    KillTimer(kOutTimer);
    m_bOutWatched = false;
    m_pRTClient->PortReceiver().HoldReceive(false);
}

void CSerialRunWnd::OnStartRecord() { Record(Serial(), "启动串口映射"); }

void CSerialRunWnd::OnStopRecord() { Record(Serial(), "停止串口映射"); }

void CSerialRunWnd::OnSettings()
{
    CSerialSetDlg dlg(IsRunning() ? 1 : 0, &Serial(), this);
    if (RunModal(dlg) != QDialog::Accepted || IsRunning())
        return;
    RefreshAfterSettings(*this, m_module);
}

void CSerialRunWnd::OnVspcData()
{
    m_module.m_tmLastRenew = Now();
    const std::deque<TVSerialReadData> chunks = m_port.TakeQueue();
    // A refused piece has been logged and told (OnLinkLost): the rest of what waited would
    // follow a gap, so it is dropped with it.
    bool refused = false;
    for (const TVSerialReadData& chunk : chunks) {
        // Chunks that find the channel stopped were counted as sent and are dropped.
        if (refused || !IsRunning() || !RTClient())
            continue;
        for (std::uint32_t at = 0; at < chunk.m_nLength && !refused; at += kChunkMost)
            refused = RTClient()->PortSender().Send(
                          {m_module.m_strBoxSn, m_module.m_guid, PORTOP_SERIAL + PORTOP_DATA, chunk.m_pData.get() + at,
                           static_cast<std::int32_t>(std::min(kChunkMost, chunk.m_nLength - at))}) < 0;
    }
    m_port.Handed(chunks.size());
}

void CSerialRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_VSPC_EVENT)
        FoldDirectData();
    if (OnVspcNotice(*this, m_module, m_port, code, wParam))
        return;
    switch (code) {
    case WM_VSPC_DATA:
        OnVspcData();
        break;
    default:
        CRTRunWnd::OnMessage(code, wParam, lParam);
        break;
    }
}

void CSerialRunWnd::OnLinkFlow(bool hold)
{
    m_port.Hold(hold);
}

void CSerialRunWnd::OnLinkLost()
{
    // A serial port has no end of stream to give: the program is told through the log.
    PostLinkLog("本地服务", "链路中断,串口数据可能丢失,请重新打开端口!");
}

} // namespace qvporthub
