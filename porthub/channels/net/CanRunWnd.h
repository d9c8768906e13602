#pragma once
// CCanRunWnd: the run window of the CAN channel. Datagrams from the local program (only from
// lclientip) go whole to the gateway as port data 33, the gateway's go to
// lclientip:lclientport; always over TCP to the server's RT port. It also shows how one CAN
// frame is laid out in a datagram (TCanFrame).
#include "porthub/channels/net/DatagramRunWnd.h"

#include <array>
#include <memory>

namespace qvporthub {

class CModuleCan;
class CVLCanUdpSocket;

// FE FE | 0 | length | identifier (LE) | 8 data bytes
using TCanFrame = std::array<std::uint8_t, 16>;

class CCanRunWnd final : public CDatagramRunWnd {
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

    void OnCommand(int id) override;

    // The converter: fills 1061 from 1060, 1062 and 1063, or shows why it cannot.
    void Convert(bool spaced);

    CVLCanUdpSocket* Socket() const;

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override;
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnStarted() override;
    void OnSettings() override;

private:
    CModuleCan& Can() const;
    void SelectSpeed();
};

} // namespace qvporthub
