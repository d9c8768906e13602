/*
 * Runs a virtual COM port against a remote serial port through the platform session. Start
 * attaches the local port, stores the window's settings in the module and then asks the session to
 * open the far end. After that, port notices enter through OnMessage, queued chunks leave through
 * SendPortData, and gateway datagrams come back through OnGatewayData into the port. Window, port
 * and requests all work on the same m_module, so its fields must be up to date before a request is
 * built from them.
 */
#include "porthub/channels/serial/SerialRunPnPWnd.h"

#include "common/sys/MessageBox.h"
#include "common/sys/VirtualSerial.h"
#include "common/text/TextCase.h"
#include "porthub/channels/serial/SerialSetDlg.h"
#include "porthub/channels/serial/SerialWndSteps.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/shell/ComboHelpers.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>

#include <cstdlib>

namespace qvporthub {

namespace {

// May be null, so both users test it before sending.
CRMClientWnd* Session() { return PortHubApp().m_pRMClientWnd; }

} // namespace

CSerialRunPnPWnd::CSerialRunPnPWnd(CModuleSerialPnP& module)
    : CPnPRunWnd(module, kTemplate), m_port(TargetId(), false)
{
}

CSerialRunPnPWnd::~CSerialRunPnPWnd() = default;

void CSerialRunPnPWnd::BuildControls()
{
    AddRunButtons();
    QHBoxLayout* row = ButtonRow();
    AddButton(row, IDC_SETTINGS, "参数修改");
    AddButton(row, IDC_LATENCY, "网络延迟测试");
    QFormLayout* form = SettingsForm();
    AddEdit(form, IDC_TIMEOUT, "链路超时:(秒)");
    AddCheck(form, IDC_HOTLINK, "虚拟链路异常自动重建");
    AddCombo(form, IDC_SPEED, "速度:");
    AddHubCounters();
    AddNoticeAndLog(kNotice);
}

void CSerialRunPnPWnd::OnInitDialog()
{
    CPnPRunWnd::OnInitDialog();
    EnableControl(IDC_STOP, false);
    EnableControl(IDC_TEST, false);
    EnableControl(IDC_LATENCY, false);
    // The stored timeout, so that Start keeps what the settings dialog stored.
    SetControlText(IDC_TIMEOUT, std::to_string(m_module.m_nTimeout));
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    FillComboFromList(Ctl<QComboBox>(IDC_SPEED), CSerialSetDlg::SpeedItems(kModuleSerialPnP));
    SelectComboByData(Ctl<QComboBox>(IDC_SPEED), m_module.m_params.m_nSpeed);
}

// The inputs are locked while the channel runs because Start reads them only once. IDC_SETTINGS is
// left alone here: its dialog opens read-only during a run.
void CSerialRunPnPWnd::SetRunButtons(bool running)
{
    EnableControl(IDC_TEST, running);
    EnableControl(IDC_LATENCY, running);
    EnableControl(IDC_STOP, running);
    EnableControl(IDC_START, !running);
    for (int id : {IDC_SPEED, IDC_TIMEOUT, IDC_HOTLINK})
        EnableControl(id, !running);
}

// Takes the timeout from the module, not from the edit, so Start must store it first. Without a
// session the request is dropped silently.
void CSerialRunPnPWnd::SendOpen(std::int32_t subCommand)
{
    if (CRMClientWnd* session = Session())
        session->RequestSerialOpen(m_module, subCommand, m_module.m_nTimeout);
}

void CSerialRunPnPWnd::Start()
{
    if (IsRunning())
        return;
    if (!PortHubApp().m_bVspcReady) {
        qvsys::QvMessageBox("未安装驱动包!", "提示", qvsys::MB_OK, this);
        return;
    }
    const auto& module = static_cast<const CModuleSerial&>(m_module);
    // Zero means success. A failure returns before the running flag or any button changes, so the
    // window stays ready for another Start.
    if (const std::uint32_t error = m_port.Open(module.m_strLocalPort)) {
        CVspcPort::ShowVspcError(error);
        return;
    }
    m_module.m_bRunning = true;
    ResetRunState();
    SetRunButtons(true);
    // atoi gives 0 for empty or non-numeric text, and the floor then lifts it: "" and "12" both
    // become 30, "45" stays 45. The edit is rewritten to show the value in force.
    m_module.m_nTimeout = std::atoi(qvtext::TrimStdString(ControlText(IDC_TIMEOUT)).c_str());
    if (m_module.m_nTimeout < kMinTimeout)
        m_module.m_nTimeout = kMinTimeout;
    SetControlText(IDC_TIMEOUT, std::to_string(m_module.m_nTimeout));
    // A negative result means nothing is selected, and the stored speed is kept.
    if (SelectedComboData(Ctl<QComboBox>(IDC_SPEED)) >= 0)
        m_module.m_params.m_nSpeed = SelectedComboData(Ctl<QComboBox>(IDC_SPEED));
    m_module.m_bHotlink = IsControlChecked(IDC_HOTLINK);

    AnnounceStart();
    ClearLog();
    SendOpen(PORTOP_SERIAL_PNP + PORTOP_OPEN_LINK);
    ZeroCounters();
    m_port.ZeroCounters();
    SetControlText(IDC_LOST, {});
}

// The far end is asked to close before the local port goes. Without a session only the local side
// ends.
void CSerialRunPnPWnd::Stop()
{
    if (!IsRunning())
        return;
    if (CRMClientWnd* session = Session())
        session->RequestSerialClose(m_module, PORTOP_SERIAL_PNP + PORTOP_CLOSE);
    // A failed detach or removal is shown, and the channel still ends.
    const std::uint32_t error = m_port.Close();
    m_module.m_bRunning = false;
    SetRunButtons(false);
    ShowPortCloseResult(error, *this);
}

void CSerialRunPnPWnd::Test() { SendOpen(PORTOP_SERIAL_PNP + PORTOP_OPEN_TEST); }

void CSerialRunPnPWnd::OnReopenTimer()
{
    if (ReopenDue())
        SendOpen(PORTOP_SERIAL_PNP + PORTOP_OPEN_TEST);
}

void CSerialRunPnPWnd::SendPortData(const TVSerialReadData& chunk)
{
    SendDataChunk(PORTOP_SERIAL_PNP + PORTOP_DATA, chunk.m_pData.get(), static_cast<std::int32_t>(chunk.m_nLength));
}

// The idle clock is renewed even if the queue turns out empty. The local deque keeps the chunk
// buffers alive until the last one is sent, and only then is the port told how many were handled.
void CSerialRunPnPWnd::OnVspcData()
{
    m_module.m_tmLastRenew = Now();
    // This kind sends whether or not the channel runs.
    const std::deque<TVSerialReadData> chunks = m_port.TakeQueue();
    for (const TVSerialReadData& chunk : chunks)
        SendPortData(chunk);
    m_port.Handed(chunks.size());
}

std::int32_t CSerialRunPnPWnd::DataSubCommand() const { return PORTOP_SERIAL_PNP + PORTOP_DATA; }

void CSerialRunPnPWnd::OnGatewayData(std::uint16_t seq, const std::uint8_t* data, std::int32_t length)
{
    // Counted before the check, so datagrams that arrive while the port is detached or the channel
    // stopped still show in the counters, though their bytes are not written.
    CountGatewayData(seq, length);
    if (m_port.IsAttached() && IsRunning()) {
        if (const std::uint32_t error = m_port.Write(data, length))
            CVspcPort::ShowVspcError(error);
    }
}

void CSerialRunPnPWnd::OnSettings()
{
    auto& module = static_cast<CModuleSerialPnP&>(m_module);
    CSerialSetPnPDlg dlg(IsRunning() ? 1 : 0, &module, this);
    // The running state is asked again because the modal loop handles events, so it can differ
    // from what the dialog was opened with.
    if (RunModal(dlg) != QDialog::Accepted || IsRunning())
        return;
    RefreshAfterSettings(*this, m_module);
}

void CSerialRunPnPWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM /*lParam*/)
{
    // The shared step sees each message first; what it reports as handled must not reach the
    // switch.
    if (OnVspcNotice(*this, m_module, m_port, code, wParam))
        return;
    switch (code) {
    case WM_VSPC_DATA:
        OnVspcData();
        break;
    default:
        break;
    }
}

} // namespace qvporthub
