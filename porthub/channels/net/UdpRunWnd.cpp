/*
 * Fits the shared datagram run window to the UDP channel by supplying its traits, its socket, two
 * option boxes and the open and close requests sent through m_pRTClient. The options live as bits
 * in the module's m_dwFlags: the boxes are filled from there, and TakeFlags copies them back.
 */
#include "porthub/channels/net/UdpRunWnd.h"

#include "common/text/StringFormat.h"
#include "porthub/channels/net/UdpSetDlg.h"
#include "porthub/channels/net/VLUdpSocket.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleUdp.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QFormLayout>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

TRTKindTraits Kind2Traits()
{
    TRTKindTraits t;
    t.kind = kModuleUdp;
    t.templateId = 320;
    t.hubSocket = true;
    t.timer1Ms = 1000;
    t.rebuildOnLinkLoss = false;
    return t;
}

} // namespace

CUdpRunWnd::CUdpRunWnd(CModuleUdp& module) : CDatagramRunWnd(module, Kind2Traits()) {}

CUdpRunWnd::~CUdpRunWnd() = default;

// The cast holds because OpenEndpoint creates a CVLUdpSocket; the result is null while m_pSocket
// is empty.
CVLUdpSocket* CUdpRunWnd::Socket() const { return static_cast<CVLUdpSocket*>(m_pSocket.get()); }

CModuleUdp& CUdpRunWnd::Udp() const { return static_cast<CModuleUdp&>(m_module); }

void CUdpRunWnd::BuildControls()
{
    CRTRunWnd::BuildControls();
    AddCheck(SettingsForm(), IDC_ANY_SOURCE, "接收来自任何目标IP的报文");
    AddCheck(SettingsForm(), IDC_CLOSE_SAME, "关闭数据通道的相同连接");
}

void CUdpRunWnd::OnInitDialog()
{
    CRTRunWnd::OnInitDialog();
    SetControlChecked(IDC_CLOSE_SAME, (Udp().m_dwFlags & 1u) != 0);
    SetControlChecked(IDC_ANY_SOURCE, (Udp().m_dwFlags & 2u) != 0);
    EnableControl(IDC_STOP, true);
    EnableControl(IDC_TEST, true);
}

void CUdpRunWnd::EnableInputs(bool stopped)
{
    CRTRunWnd::EnableInputs(stopped);
    EnableControl(IDC_CLOSE_SAME, stopped);
    EnableControl(IDC_ANY_SOURCE, stopped);
}

// Replaces bits 0 and 1 and keeps the rest: flags 5 with only the any-source box ticked become (5
// & ~3) | 2 = 6.
void CUdpRunWnd::TakeFlags()
{
    std::uint32_t& flags = Udp().m_dwFlags;
    flags = (flags & ~3u) | (IsControlChecked(IDC_CLOSE_SAME) ? 1u : 0u) | (IsControlChecked(IDC_ANY_SOURCE) ? 2u : 0u);
}

// Builds a new socket from the module's present addresses and ports, so changed settings need
// another open to take effect.
bool CUdpRunWnd::OpenEndpoint()
{
    CModuleUdp& m = Udp();
    return OpenDatagram(
        std::make_unique<CVLUdpSocket>(m.m_strBindAddr, m.m_nBindPort, m.m_strClientAddr, m.m_nClientPort, *this));
}

void CUdpRunWnd::OnStarted() { TakeFlags(); }

void CUdpRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    // A test takes the boxes as they stand now, since it need not follow a start; other
    // subcommands send the flags already stored.
    if (subCommand == Base() + PORTOP_OPEN_TEST)
        TakeFlags();
    m_pRTClient->RequestUdpOpen(m_module.m_strBoxSn, m_module.m_guid, subCommand,
                                static_cast<std::int32_t>(Udp().m_dwFlags), m_module.m_nTimeout, m_module.m_params);
}

void CUdpRunWnd::SendCloseRequest()
{
    m_pRTClient->RequestUdpClose(m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_CLOSE);
}

void CUdpRunWnd::OnSettings()
{
    // Read once before the modal dialog, so the refresh below matches the mode the dialog was
    // opened in even if the channel stops or starts meanwhile.
    const bool running = IsRunning();
    CUdpSetDlg dlg(running ? 1 : 0, Udp(), this);
    if (RunModal(dlg) != QDialog::Accepted)
        return;
    if (!running) {
        AfterSettingsChanged();
        // Start reads the timeout from the window: it shows what the dialog stored.
        SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    }
    // The window has its own copies of these boxes, and TakeFlags reads them; left stale, they
    // would overwrite the flags the dialog stored.
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    SetControlChecked(IDC_CLOSE_SAME, (Udp().m_dwFlags & 1u) != 0);
    SetControlChecked(IDC_ANY_SOURCE, (Udp().m_dwFlags & 2u) != 0);
}

} // namespace qvporthub
