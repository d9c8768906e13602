#pragma once
// CUdpRunWnd: the run window of the UDP channel. Datagrams from the local program (only
// from lclientip) go to the gateway as port data 23; the gateway's data go back as one
// datagram each, to lclientport or, with port 0, to the last sender.
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/net/LocalSocketDefs.h"

#include <memory>

namespace qvporthub {

class CModuleUdp;
class CVLUdpSocket;

class CUdpRunWnd final : public CRTRunWnd, public IVLUdpOwner {
public:
    enum : int { IDC_CLOSE_SAME = 1051, IDC_ANY_SOURCE = 1053 };

    explicit CUdpRunWnd(CModuleUdp& module);
    ~CUdpRunWnd() override;

    int OnLocalData(const std::uint8_t* data, int length) override;
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    CVLUdpSocket* Socket() const { return m_pSocket.get(); }

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override;
    bool CloseEndpoint() override;
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override;
    void EnableInputs(bool stopped) override;
    void OnStarted() override;
    void OnSettings() override;

private:
    CModuleUdp& Udp() const;
    void TakeFlags();

    std::unique_ptr<CVLUdpSocket> m_pSocket;
};

} // namespace qvporthub
