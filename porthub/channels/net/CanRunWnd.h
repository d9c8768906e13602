#pragma once
// CCanRunWnd: the run window of the CAN channel. Datagrams from the local program (only from
// lclientip) go whole to the gateway as port data 33, the gateway's go to
// lclientip:lclientport; always over TCP to the server's RT port. It also shows how one CAN
// frame is laid out in a datagram (TCanFrame).
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/net/LocalSocketDefs.h"

#include <array>
#include <memory>

namespace qvporthub {

class CModuleCan;
class CVLCanUdpSocket;

// FE FE | 0 | length | identifier (LE) | 8 data bytes
using TCanFrame = std::array<std::uint8_t, 16>;

class CCanRunWnd final : public CRTRunWnd, public IVLUdpOwner {
public:
    enum : int {
        IDC_CAN_ID = 1060,
        IDC_CAN_CODE = 1061,
        IDC_CAN_LEN = 1062,
        IDC_CAN_DATA = 1063,
        IDC_CONVERT_PLAIN = 1064,
        IDC_CONVERT_SPACED = 1065,
    };

    explicit CCanRunWnd(CModuleCan& module);
    ~CCanRunWnd() override;

    int OnLocalData(const std::uint8_t* data, int length) override;
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnCommand(int id) override;

    // The converter: fills 1061 from 1060, 1062 and 1063, or shows why it cannot.
    void Convert(bool spaced);

    CVLCanUdpSocket* Socket() const { return m_pSocket.get(); }

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override;
    bool CloseEndpoint() override;
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override;
    void OnStarted() override;
    void OnSettings() override;

private:
    CModuleCan& Can() const;
    void SelectSpeed();

    std::unique_ptr<CVLCanUdpSocket> m_pSocket;
};

} // namespace qvporthub
