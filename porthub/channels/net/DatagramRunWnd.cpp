/*
 * Carries datagrams between a local UDP endpoint and the RT link for the windows derived from it.
 * Socket notices reach OnMessage, which has the socket read or marked writable; local data comes
 * in through OnLocalData, and gateway data goes out through OnGatewayData. While the link of a
 * running channel is held, local datagrams are counted and dropped.
 */
#include "porthub/channels/net/DatagramRunWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "porthub/channels/net/VLUdpSocket.h"

namespace qvporthub {

CDatagramRunWnd::CDatagramRunWnd(CModule& module, TRTKindTraits traits) : CRTRunWnd(module, traits) {}

CDatagramRunWnd::~CDatagramRunWnd() { m_pSocket.reset(); }

bool CDatagramRunWnd::OpenDatagram(std::unique_ptr<CVLUdpBase> socket)
{
    m_pSocket = std::move(socket);
    if (m_pSocket->Open() != 0) {
        qvsys::QvMessageBox(qvtext::FormatStdString("Create Udp Object Failed! LocalAddr=%s:%d",
                                                    m_pSocket->m_strLocalAddr.c_str(), m_pSocket->m_nLocalPort),
                            "错误", qvsys::MB_OK, this);
        m_pSocket.reset();
        return false;
    }
    return true;
}

bool CDatagramRunWnd::CloseEndpoint()
{
    // The running flag is cleared before the socket closes, so the module is no longer marked as
    // running during the teardown.
    m_module.m_bRunning = false;
    if (m_pSocket)
        m_pSocket->Close();
    m_pSocket.reset();
    return true;
}

int CDatagramRunWnd::OnLocalData(const std::uint8_t* data, int length)
{
    if (m_bHeld && IsRunning()) {
        ++m_nHeldDrops;
        return -1;
    }
    return ForwardLocalData(data, length);
}

void CDatagramRunWnd::OnLinkFlow(bool hold)
{
    m_bHeld = hold;
    // One line sums up the whole hold: three drops give a single line with 3 when the link is
    // released.
    if (!hold && m_nHeldDrops > 0) {
        PostLinkLog("本地服务", qvtext::FormatStdString("链路拥塞,丢弃本地报文 %u 个", m_nHeldDrops));
        m_nHeldDrops = 0;
    }
}

void CDatagramRunWnd::OnGatewayData(const std::uint8_t* data, std::int32_t length)
{
    if (m_pSocket && IsRunning())
        m_pSocket->SendDatagram(data, length);
}

void CDatagramRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_LOCAL_UDP_SOCKET) {
        // A notice can still be queued when its socket has been closed or replaced; comparing the
        // handle discards it.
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
