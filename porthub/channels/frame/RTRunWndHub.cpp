// The run window's steps on the hub socket: its open, which may wait for the server's name
// (the Start goes on from the answer), and the dynamic port's negotiation.
#include "porthub/channels/frame/RTRunWnd.h"

#include "common/sys/MessageBox.h"
#include "porthub/core/links/JTunHubSocket.h"

#include <QComboBox>

#include <algorithm>
#include <functional>

namespace qvporthub {

void CRTRunWnd::OpenHubThen(std::function<void()> next)
{
    CJTunHubSocket* hub = HubSocket();
    // Open's result is not looked at: a hub socket that did not open fails the steps that use it.
    const auto opened = [next](int) { next(); };
    if (!hub || hub->Open(m_server->m_strAddr, m_server->m_nHubPort, opened) != CJTunHubSocket::kOpenLookingUp)
        next();
}

bool CRTRunWnd::IsStartWaiting() const
{
    return HubSocket() && HubSocket()->IsLookingUp();
}

bool CRTRunWnd::DropWaitingStart()
{
    if (!IsStartWaiting())
        return false;
    HubSocket()->Close();
    return true;
}

bool CRTRunWnd::NegotiateDynamic()
{
    if (m_hubLink.NegotiatePort() != 0) {
        qvsys::QvMessageBox("动态端口申请失败!", "错误", qvsys::MB_OK, this);
        return false;
    }
    if (auto* tunnel = Ctl<QComboBox>(IDC_TUNNEL_SPEED))
        m_hubLink.SetTunnelLevel(std::max(0, tunnel->currentIndex()));
    return true;
}

} // namespace qvporthub
