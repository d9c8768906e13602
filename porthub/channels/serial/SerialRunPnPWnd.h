#pragma once
// CSerialRunPnPWnd: the run window of a serial channel through the platform (kind 5). A
// virtual COM port as kind 0 has, but no programming server: the open (51 at Start, 50 on
// Test and every timeout), the close (52) and the link request (100) go through the
// platform session; the program's bytes go as hub datagrams (53 in HUB_CMD_PNP_DATA).
#include "porthub/channels/frame/PnPRunWnd.h"
#include "porthub/channels/serial/VspcPort.h"

namespace qvporthub {

class CModuleSerialPnP;

class CSerialRunPnPWnd : public CPnPRunWnd {
public:
    static constexpr int kTemplate = 332;
    static constexpr int kMinTimeout = 30;
    static constexpr const char* kNotice =
        "特别提示: 本模式可提高网络传输的速度，适用于对串口响应时间要求高的情况，但在网络状况不好的情况下，会出现丢包，请适时选用。";

    explicit CSerialRunPnPWnd(CModuleSerialPnP& module);
    ~CSerialRunPnPWnd() override;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    void Start() override;
    void Stop() override;
    void Test() override;
    void OnSettings() override;
    // One chunk of the program's bytes as HUB_CMD_PNP_DATA.
    void SendPortData(const TVSerialReadData& chunk);

    CVspcPort& Port() { return m_port; }

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    void OnReopenTimer() override;
    std::int32_t DataSubCommand() const override;
    void OnGatewayData(std::uint16_t seq, const std::uint8_t* data, std::int32_t length) override;

private:
    void SendOpen(std::int32_t subCommand);
    void SetRunButtons(bool running);
    void OnVspcData();

    CVspcPort m_port;
};

} // namespace qvporthub
