#pragma once
// CPPClientRunWnd: the run window of the remote-programming channel (kind 7). On the RT
// frame it brings up a virtual network adapter through the edge runtime's launcher, relays
// the stream of the adapter's tunnel (CPPVSocketListen) to the gateway over the RT link,
// watches the gateway's LAN address with echoes (CPPClientThreadPing), stops the VPN
// services around every start and stop, can pause the Siemens online service while the
// adapter comes up, limits a run to a set number of minutes and asks the platform every
// 60 s for the gateway's network cards. The bytes go through CPPRelayPath, the adapter's
// client and its listener are CPPLocalClients', the gateway's answer is kept by
// CPPGatewayInfo, its echoes are CPPGatewayPing's, the run's limit and the unattended
// start count on CPPRunClock and the steps on this PC are CPPLocalRuntime's.
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/remote/PPChunk.h"
#include "porthub/channels/remote/PPGatewayInfo.h"
#include "porthub/channels/remote/PPGatewayPing.h"
#include "porthub/channels/remote/PPLocalClients.h"
#include "porthub/channels/remote/PPLocalRuntime.h"
#include "porthub/channels/remote/PPRelayPath.h"
#include "porthub/channels/remote/PPRunClock.h"

#include <string>
#include <vector>

namespace qvporthub {

class CModulePPClient;
class CPPClientThreadPing;
class CPPVSocketListen;

class CPPClientRunWnd : public CRTRunWnd, public IPPRelayHost, private IPPClientsHost, private IPPPingHost {
public:
    enum : int {
        IDC_MODE_BRIDGE = 1039, IDC_MODE_ROUTER = 1040, IDC_RUN_MINUTES = 1036, IDC_REMAIN_LABEL = 1069,
        IDC_REMAIN = 1068, IDC_ADAPTER_ADDR = 1045, IDC_ADAPTER_MASK = 1046, IDC_GATEWAY_ADDR = 1047,
        IDC_GATEWAY = 1048, IDC_PING = 1049, IDC_ADDR_LABEL = 1050, IDC_S7 = 1030, IDC_REFRESH = 1026,
        IDC_CLIENTS = 1029,
    };
    static constexpr std::uint32_t kTimerAutostart = 2;
    static constexpr std::uint32_t kTimerQuit = 3;
    static constexpr std::uint32_t kTimerRunLimit = 4;
    static constexpr std::int32_t kMinTimeout = 180;
    static constexpr int kAutostartAttempts = CPPRunClock::kAutostartAttempts;

    explicit CPPClientRunWnd(CModule& module);
    ~CPPClientRunWnd() override;

    void StopMapping() override;
    void OnGatewayText(std::int32_t code, const std::string& text) override;
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;
    void OnCommand(int id) override;

    void Start() override;
    void Stop() override;
    void Test() override;

    // As the ping thread reports (any thread).
    void QueuePingResult(std::int32_t kind, const std::string& text) { m_ping.QueuePingResult(kind, text); }

    CModulePPClient& Channel() const;
    // The byte path between the adapter's client and the RT link (the listener's owner).
    CPPRelayPath& Relay() { return m_relay; }
    const TGatewayInfo& GatewayInfo() const { return m_gateway.Info(); }
    CPPVSocketListen* Listener() const { return m_clients.Listener(); }
    CPPClientThreadPing& PingThread() const { return m_ping.Thread(); }
    std::int32_t ClientCount() const { return m_clients.Count(); }
    std::int32_t RemainingSeconds() const { return m_clock.Remaining(); }

protected:
    void OnLinkFlow(bool hold) override { m_relay.OnLinkFlow(hold); }
    void OnLinkLost() override { m_clients.OnLinkLost(); }
    // The relay takes clients only while the link is up.
    void OnLinkNotice(bool up) override { m_clients.SetGate(up); }
    void OnTransportNotice(bool up) override
    {
        if (!up)
            m_clients.SetGate(false);  // reopened by the next link-up notice
    }
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override { return true; }
    bool CloseEndpoint() override { return true; }
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override { m_relay.OnGatewayData(data, length); }
    void OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code, const std::vector<std::string>& lines) override;
    void EnableInputs(bool stopped) override;
    void BeforeReconnect() override;
    void OnSettings() override;
    void OnUnattendedQuit() override;
    std::int32_t OpenDynamicValue() const override { return TunnelLevel(); }

private:
    // IPPRelayHost.
    bool IsRelayRunning() const override { return IsRunning(); }
    CPPVSocketListen* RelayListener() const override { return m_clients.Listener(); }
    void ShowRelayCounters() override { ShowCountersSoon(); }
    // IPPClientsHost.
    bool AreClientsServed() const override { return IsRunning(); }
    void ReportClients() override;
    void LogClients(const std::string& text) override { LogLocal(text); }
    void ShowClients(const std::string& text) override { SetControlText(IDC_CLIENTS, text); }
    // IPPPingHost.
    void ShowPing(const std::string& text) override { SetControlText(IDC_PING, text); }
    void LogPing(const std::string& text) override { LogLocal(text); }
    void OnGatewayAnswered() override { m_runtime.ForgetS7Pause(); }

    // Start's steps once the hub socket's open has its answer, with the adapter's checked
    // addresses and whether the run is limited.
    void StartOnHub(const std::string& addr, const std::string& mask, const std::string& gateway, bool limited);
    void ApplyAdapterMode();
    void StopVpnServices();
    void OnModeChanged();
    void FillGatewayLine();
    void LogLocal(const std::string& text) { PostLinkLog("本地服务", text); }
    void RestartS7();

    // Declared before the listener's owner, as the listener calls it, so that it goes after it.
    CPPRelayPath m_relay;
    CPPLocalClients m_clients;
    CPPGatewayPing m_ping;
    CPPLocalRuntime m_runtime;
    CPPGatewayInfo m_gateway;
    CPPRunClock m_clock;
};

} // namespace qvporthub
