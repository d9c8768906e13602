#pragma once
// CUdpRunWnd: the run window of the UDP channel. Datagrams from the local program (only
// from lclientip) go to the gateway as port data 23; the gateway's data go back as one
// datagram each, to lclientport or, with port 0, to the last sender.
#include "porthub/channels/net/DatagramRunWnd.h"

#include <memory>

namespace qvporthub {

class CModuleUdp;
class CVLUdpSocket;

class CUdpRunWnd final : public CDatagramRunWnd {
public:
    enum : int { IDC_CLOSE_SAME = 1051, IDC_ANY_SOURCE = 1053 };

    explicit CUdpRunWnd(CModuleUdp& module);
    ~CUdpRunWnd() override;


    CVLUdpSocket* Socket() const;

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override;
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void EnableInputs(bool stopped) override;
    void OnStarted() override;
    void OnSettings() override;

private:
    CModuleUdp& Udp() const;
    void TakeFlags();
};

} // namespace qvporthub
