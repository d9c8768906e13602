#pragma once
// CDatagramRunWnd: what the UDP and CAN channels' run windows share, a local datagram
// endpoint: it is opened at Start (a failure shows the bind address), closed at Stop, fed
// with the gateway's data and read on WM_LOCAL_UDP_SOCKET.
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/net/LocalSocketDefs.h"

#include <memory>

namespace qvporthub {

class CVLUdpBase;

class CDatagramRunWnd : public CRTRunWnd, public IVLUdpOwner {
public:
    CDatagramRunWnd(CModule& module, TRTKindTraits traits);
    ~CDatagramRunWnd() override;

    int OnLocalData(const std::uint8_t* data, int length) override;
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

protected:
    // Takes the kind's endpoint and opens it; false (with the message shown) when it cannot.
    bool OpenDatagram(std::unique_ptr<CVLUdpBase> socket);
    bool CloseEndpoint() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override;
    void OnLinkFlow(bool hold) override;

    std::unique_ptr<CVLUdpBase> m_pSocket;
    // Datagrams dropped while the RT link was held (a datagram path drops, never queues).
    std::uint32_t m_nHeldDrops = 0;
    bool m_bHeld = false;
};

} // namespace qvporthub
