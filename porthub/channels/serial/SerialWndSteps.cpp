/*
 * Carries what a CVspcPort reports into the run window and its channel. Port notices arrive as
 * window messages and end in refreshed counters or an error box; the result of closing a port ends
 * in a notice, an error box or nothing. The channel object holds the values, and the window's
 * controls are filled from it.
 */
#include "porthub/channels/serial/SerialWndSteps.h"

#include "common/sys/MessageBox.h"
#include "common/sys/VirtualSerial.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/frame/RunWndBase.h"
#include "porthub/channels/serial/VspcPort.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/ComboHelpers.h"

#include <QComboBox>

#include <string>

namespace qvporthub {

bool OnVspcNotice(CRunWndBase& wnd, CModule& module, CVspcPort& port, std::uint32_t code,
                  qvsys::WPARAM wParam)
{
    if (code == WM_VSPC_EVENT) {
        // Cleared before the counters are read: an event that comes in between posts a new notice,
        // so its bytes are still shown.
        port.TakeEventNotice();
        ShowSentCounters(wnd, module, port);
        return true;
    }
    if (code == WM_VSPC_ERROR) {
        CVspcPort::ShowVspcError(static_cast<std::uint32_t>(wParam));
        return true;
    }
    return false;
}

void ShowSentCounters(CRunWndBase& wnd, CModule& module, const CVspcPort& port)
{
    module.m_nTxPackets = port.SentPackets();
    module.m_nTxBytes = port.SentBytes();
    wnd.ShowCountersSoon();
}

void ShowPortCloseResult(std::uint32_t error, CRunWndBase& wnd)
{
    // A code of 0, which Close also returns when no port was attached, shows nothing.
    if (error == qvsys::VSPC_ERROR_IN_USE)
        qvsys::QvMessageBox("有程序正在使用该端口,请注意释放端口!", "CorvletPH",
                            qvsys::MB_OK | qvsys::MB_ICONINFORMATION, &wnd);
    else if (error != 0)
        CVspcPort::ShowVspcError(error);
}

void RefreshAfterSettings(CRunWndBase& wnd, CModule& module)
{
    if (module.m_pOwner)
        module.m_pOwner->SetDirty();
    wnd.setWindowTitle(qvtext::GbkToQString(module.Describe()));
    if (auto* speed = wnd.Ctl<QComboBox>(IDC_SPEED))
        SelectComboByData(speed, module.m_params.m_nSpeed);
    wnd.SetControlChecked(IDC_HOTLINK, module.m_bHotlink);
    wnd.SetControlText(IDC_TIMEOUT, std::to_string(module.m_nTimeout));
    // The message carries the channel's bare address, which does not keep the channel alive.
    qvsys::PostMsg(PortHubApp().m_hNaviWnd, WM_CHANNEL_NOTIFY, 1, reinterpret_cast<qvsys::LPARAM>(&module));
}

} // namespace qvporthub
