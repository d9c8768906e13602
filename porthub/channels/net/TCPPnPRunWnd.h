#pragma once
// CTCPPnPRunWnd: the run window of a TCP channel through the platform (kind 6). Local
// programs connect to its listener; their bytes go as hub datagrams (63), and so does the
// open request 60 when the first program connects or the last one leaves. The open at
// Start (61), the periodic re-open and the test (60) and the close (62) go through the
// platform session; every gateway packet goes to every local program.
#include "common/sys/NameLookup.h"
#include "porthub/channels/frame/PnPRunWnd.h"
#include "porthub/channels/net/LocalSocketDefs.h"

#include <memory>
#include <string>

namespace qvporthub {

class CModuleTCPPnP;
class CVLSocketPnPListen;

class CTCPPnPRunWnd : public CPnPRunWnd, public IVLSocketOwner {
public:
    static constexpr int kTemplate = 333;
    static constexpr int kBacklog = 32;
    enum : int { IDC_STEP7 = 1030, IDC_CLIENTS = 1029, IDC_CLOSE_SAME = 1051 };
    static constexpr std::int32_t kCloseSame = 0x1;      // conflict bit 0
    static constexpr std::int32_t kClientPresent = 0x2;  // conflict bit 1
    static constexpr const char* kNotice =
        "特别提示: 本模式可提高网络传输的速度，适用于对目标响应时间要求高的情况，但在网络状况不好的情况下，会出现丢包，请适时选用。";

    explicit CTCPPnPRunWnd(CModuleTCPPnP& module);
    ~CTCPPnPRunWnd() override;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // IVLSocketOwner.
    int OnLocalData(const std::uint8_t* data, int length) override;
    void OnLocalClientJoined() override;
    void OnLocalClientLeft() override;
    bool IsChannelRunning() const override { return IsRunning(); }
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }

    void Start() override;
    void Stop() override;
    void Test() override;
    void OnSettings() override;
    // The two hub writers: an open request (60) and one chunk of local data (63).
    void SendHubOpen(std::int32_t subCommand);
    void SendPortData(const std::uint8_t* data, int length);

    CVLSocketPnPListen* Listener() const { return m_pListen.get(); }
    std::int32_t ClientCount() const { return m_nClients; }

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    void OnReopenTimer() override;
    std::int32_t DataSubCommand() const override;
    void OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code) override;
    void OnGatewayData(std::uint16_t seq, const std::uint8_t* data, std::int32_t length) override;

private:
    CModuleTCPPnP& Tcp() const;
    // Start's steps once the bind address is known: bindable false when its name was not found.
    void Listen(bool bindable, const std::string& bindAddr);
    // conflict with bit 0 from 1051 and bit 1 as given.
    void SetConflict(bool clientPresent);
    void SendPlatformOpen(std::int32_t subCommand);
    // Deletes the listener (its clients with it).
    void DropListener();
    void ShowClients();
    void SetRunButtons(bool running);
    // Drops every local client; logs when there were any.
    void DropClients();

    std::unique_ptr<CVLSocketPnPListen> m_pListen;
    std::int32_t m_nClients = 0;
    bool m_bStep7Stopped = false;
    qvsys::CNameLookup m_bindLookup;  // a Start's bind address given by name
};

} // namespace qvporthub
