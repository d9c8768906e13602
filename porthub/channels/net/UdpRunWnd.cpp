#include "porthub/channels/net/UdpRunWnd.h"

#include "common/sys/MessageBox.h"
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

CUdpRunWnd::CUdpRunWnd(CModuleUdp& module) : CRTRunWnd(module, Kind2Traits()) {}

CUdpRunWnd::~CUdpRunWnd() { m_pSocket.reset(); }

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

void CUdpRunWnd::TakeFlags()
{
    std::uint32_t& flags = Udp().m_dwFlags;
    flags = (flags & ~3u) | (IsControlChecked(IDC_CLOSE_SAME) ? 1u : 0u) | (IsControlChecked(IDC_ANY_SOURCE) ? 2u : 0u);
}

bool CUdpRunWnd::OpenEndpoint()
{
    CModuleUdp& m = Udp();
    m_pSocket = std::make_unique<CVLUdpSocket>(m.m_strBindAddr, m.m_nBindPort, m.m_strClientAddr, m.m_nClientPort, *this);
    if (m_pSocket->Open() != 0) {
        qvsys::QvMessageBox(FormatStdString("Create Udp Object Failed! LocalAddr=%s:%d", m.m_strBindAddr.c_str(),
                                            m.m_nBindPort),
                            "错误", qvsys::MB_OK, this);
        m_pSocket.reset();
        return false;
    }
    return true;
}

void CUdpRunWnd::OnStarted() { TakeFlags(); }

bool CUdpRunWnd::CloseEndpoint()
{
    m_module.m_bRunning = false;
    if (m_pSocket)
        m_pSocket->Close();
    m_pSocket.reset();
    return true;
}

void CUdpRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    if (subCommand == Base() + PORTOP_OPEN_TEST)
        TakeFlags();
    m_pRTClient->RequestUdpOpen(m_module.m_strBoxSn, m_module.m_guid, subCommand,
                                static_cast<std::int32_t>(Udp().m_dwFlags), m_module.m_nTimeout, m_module.m_params);
}

void CUdpRunWnd::SendCloseRequest()
{
    m_pRTClient->RequestUdpClose(m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_CLOSE);
}

int CUdpRunWnd::OnLocalData(const std::uint8_t* data, int length)
{
    return ForwardLocalData(data, length);
}

void CUdpRunWnd::OnGatewayData(const std::uint8_t* data, std::int32_t length)
{
    if (m_pSocket && IsRunning())
        m_pSocket->SendDatagram(data, length);
}

void CUdpRunWnd::OnSettings()
{
    const bool running = IsRunning();
    CUdpSetDlg dlg(running ? 1 : 0, Udp(), this);
    if (RunModal(dlg) != QDialog::Accepted)
        return;
    if (!running) {
        AfterSettingsChanged();
        // Start reads the timeout from the window: it shows what the dialog stored.
        SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    }
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    SetControlChecked(IDC_CLOSE_SAME, (Udp().m_dwFlags & 1u) != 0);
    SetControlChecked(IDC_ANY_SOURCE, (Udp().m_dwFlags & 2u) != 0);
}

void CUdpRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_LOCAL_UDP_SOCKET) {
        if (!m_pSocket || static_cast<int>(wParam) != m_pSocket->Handle())
            return;
        if ((lParam & 0xFFFF) == qvsys::FD_WRITE)
            m_pSocket->SetWritable();
        else if ((lParam & 0xFFFF) == qvsys::FD_READ)
            m_pSocket->ReadDatagram();
        return;
    }
    CRTRunWnd::OnMessage(code, wParam, lParam);
}

} // namespace qvporthub
