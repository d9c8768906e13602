#pragma once
// CTCPClientRunWnd: the run window of the TCP channel. A local TCP listener whose clients
// share the channel: their bytes go to the gateway as port data 13, the gateway's bytes go
// to every client. The open requests carry the conflict flags, rebuilt from the window's
// check boxes and the number of local clients. When the listen port is taken and option
// 1030 is set, the engineering tool's online service is stopped around the listener.
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/net/LocalSocketDefs.h"

#include <cstdint>
#include <memory>

namespace qvporthub {

class CModuleTCPClient;
class CVLSocketListen;

class CTCPClientRunWnd final : public CRTRunWnd, public IVLSocketOwner {
public:
    enum : int {
        IDC_ACTIVE_CLIENTS = 1029,
        IDC_S7_SERVICE = 1030,
        IDC_CLOSE_SAME = 1051,
        IDC_ACTIVATE_ON_CLIENT = 1053,
    };
    static constexpr std::int32_t TCP_CONFLICT_CLOSE_SAME = 1;
    static constexpr std::int32_t TCP_CONFLICT_CLIENT_PRESENT = 2;
    static constexpr std::int32_t TCP_CONFLICT_ACTIVATE_ON_CLIENT = 4;
    static constexpr int kListenBacklog = 32;

    explicit CTCPClientRunWnd(CModuleTCPClient& module);
    ~CTCPClientRunWnd() override;

    // IVLSocketOwner.
    int OnLocalData(const std::uint8_t* data, int length) override;
    void OnLocalBatch(const std::uint8_t* data, int length, int most) override;
    void OnLocalClientJoined() override;
    void OnLocalClientLeft() override;
    bool IsChannelRunning() const override { return IsRunning(); }
    qvsys::MsgTargetId LocalTarget() const override { return TargetId(); }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    CVLSocketListen* Listener() const { return m_pListener.get(); }
    std::int32_t ClientCount() const { return m_nClients; }

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override;
    bool CloseEndpoint() override;
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override;
    void OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code, const std::vector<std::string>& lines) override;
    void EnableInputs(bool stopped) override;
    void OnStarted() override;
    void BeforeReconnect() override;
    void OnLinkFlow(bool hold) override;
    void OnLinkLost() override;
    // Clients waiting for a link that stays down are closed as on a loss, with the same line.
    void OnLinkUnavailable() override { OnLinkLost(); }
    void OnSettings() override;

private:
    CModuleTCPClient& Tcp() const;
    // Bits 0 and 2 from the check boxes, bit 1 set (with 1053: only while clients are there).
    std::int32_t RebuildFlags();
    void SendOpen(std::int32_t subCommand, std::int32_t flags);
    void ShowClientCount();
    void DeleteListener();
    // Drops every client; the line (when there were any), then one for each client that lost
    // bytes meant for it.
    void DropClients(const char* line);
    // A client lost `bytes` meant for it: its line (nothing when 0). They were received, and
    // stay counted.
    void TellUndelivered(std::uint64_t bytes);

    std::unique_ptr<CVLSocketListen> m_pListener;
    std::int32_t m_nClients = 0;
    bool m_bServiceStopped = false;
};

} // namespace qvporthub
