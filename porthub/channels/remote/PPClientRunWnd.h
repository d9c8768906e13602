#pragma once
// CPPClientRunWnd: the run window of the remote-programming channel (kind 7). On the RT
// frame it brings up a virtual network adapter through the edge runtime's launcher, relays
// the stream of the adapter's tunnel (CPPVSocketListen) to the gateway over the RT link,
// watches the gateway's LAN address with echoes (CPPClientThreadPing), stops the VPN
// services around every start and stop, can pause the Siemens online service while the
// adapter comes up, limits a run to a set number of minutes and asks the platform every
// 60 s for the gateway's network cards.
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/remote/PPChunk.h"
#include "porthub/core/links/RTPortReplyTaker.h"

#include <deque>
#include <filesystem>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvporthub {

class CModulePPClient;
class CPPClientThreadPing;
class CPPVSocketListen;

struct TNetCard {
    std::string m_strName, m_strAddr, m_strMask, m_strGateway, m_strMac;
};

struct TGatewayInfo {
    std::int64_t m_tmParsed = 0;     // 0: never
    std::int32_t m_nOsKind = 0;
    std::int32_t m_nPType = 0;
    std::string m_strSver;
    std::vector<TNetCard> m_cards;
};

class CPPClientRunWnd : public CRTRunWnd, public IPPRelayOwner, public IPPPingOwner, private IRTPortReplyTaker {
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
    static constexpr std::int64_t kGatewayQueryEvery = 60;
    static constexpr std::int64_t kGatewayInfoMaxAge = 3600;
    static constexpr int kAutostartAttempts = 10;
    static constexpr std::int32_t kDataSubCommand = 13;   // local data go as the TCP channel's
    // The edge runtime's launcher (Windows names; the file-name table maps them).
    static constexpr const char* kLauncherFolder = "orvane";
    static constexpr const char* kLauncher = "startorvane.exe";

    explicit CPPClientRunWnd(CModule& module);
    ~CPPClientRunWnd() override;

    // The listen port of the relay: 665 bridge, 666 router, or the setting that moves it
    // for tests (environment QVPORTHUB_RELAY_PORT); the open request keeps 665/666.
    static std::int32_t RelayListenPort(std::int32_t modePort);

    void StopMapping() override;
    void OnGatewayText(std::int32_t code, const std::string& text) override;
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;
    void OnCommand(int id) override;

    void Start() override;
    void Stop() override;
    void Test() override;

    // IPPRelayOwner (listener thread) and IPPPingOwner (ping thread).
    void QueueLocalChunk(std::unique_ptr<TPPChunk> chunk) override;
    bool IsTunnelBusy() const override;
    bool IsLinkHeld() const override { return m_bLinkHeld.load(); }

    // Gateway chunks waiting for the local client above which the RT link is not read, and
    // at or below which it is again: the worker says so, and a 5 ms check stands behind it.
    static constexpr std::size_t kRelayHighChunks = 64;
    static constexpr std::size_t kRelayLowChunks = 16;
    static constexpr std::uint32_t kRelayTimer = 8;
    static constexpr std::uint32_t kRelayTimerMs = 5;
    qvsys::MsgTargetId RelayTarget() const override { return TargetId(); }
    void QueuePingResult(std::int32_t kind, const std::string& text) override;

    // 0, or -2 "缺少文件!" / -3 "启动失败! Orvane已经运行..." with the text.
    int LaunchEdgeRuntime(const std::string& addr, const std::string& mask, const std::string& gateway,
                          std::string& failure);

    CModulePPClient& Channel() const;
    const TGatewayInfo& GatewayInfo() const { return m_info; }
    CPPVSocketListen* Listener() const { return m_pListener.get(); }
    CPPClientThreadPing& PingThread() const { return *m_pPing; }
    std::int32_t ClientCount() const { return m_nClients; }
    std::int32_t RemainingSeconds() const { return m_nRemain; }

protected:
    void OnLinkFlow(bool hold) override;
    void OnLinkLost() override;
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override { return true; }
    bool CloseEndpoint() override { return true; }
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override;
    void OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code, const std::vector<std::string>& lines) override;
    void EnableInputs(bool stopped) override;
    void BeforeReconnect() override;
    void OnSettings() override;
    void OnUnattendedQuit() override;
    std::int32_t OpenDynamicValue() const override { return m_nTunnelLevel; }

private:
    std::atomic<bool> m_bLinkHeld{false};
    void ApplyAdapterMode();
    void StopVpnServices();
    void ReportOpen7();
    void OnLinkNotice(std::int32_t state);
    void OnLocalData();
    void FoldDirectCounts();
    void AllowDirectData();
    // A reply carrying this channel's data goes to the client (marked for that client) through
    // the relay worker (true); anything else goes the link's way. Called on the listener's
    // thread while the link's reading is lent to it, else on the window's as the link
    // dispatches.
    bool TakeLinkReply(CPPVSocketListen& listener, std::uint16_t command, const std::uint8_t* body, int length,
                       const qvsys::TGuid& guid, std::uint32_t client);
    // IRTPortReplyTaker, registered with the link's receiver while the channel runs: the
    // link's thread, TakeLentReply the listener's.
    std::uint32_t ReceiveMark() override;
    bool TakePortReply(std::uint16_t command, const std::uint8_t* body, int length, std::uint32_t mark) override;
    bool TakeLentReply(std::uint16_t command, const std::uint8_t* body, int length) override;
    // Relay worker: unpacks a reply's data that TakeLinkReply left packed; false drops it.
    bool UnpackLinkReply(TPPChunk& chunk, const std::string& key);
    void OnPingResults();
    void OnClientJoined();
    void OnClientLeft();
    void OnModeChanged();
    void OnRefreshGatewayInfo();
    void ReportGatewayInfoQuery();
    void ShowGatewayCards();
    void ShowClients();
    void FillGatewayLine();
    void LogLocal(const std::string& text);
    void RestartS7();

    std::unique_ptr<CPPVSocketListen> m_pListener;
    std::unique_ptr<CPPClientThreadPing> m_pPing;
    bool m_bS7Paused = false;
    std::int32_t m_nClients = 0;
    TGatewayInfo m_info;
    std::string m_strMode = "bridge";
    std::int64_t m_tmLastQuery = 0;
    std::int32_t m_nRunLimit = 0;
    std::int32_t m_nRemain = 0;
    std::int32_t m_nPingCounter = 0;
    std::int32_t m_nAutostartAttempts = 0;
    std::mutex m_pingLock;
    std::deque<std::pair<std::int32_t, std::string>> m_pingResults;
    std::mutex m_localLock;
    std::deque<std::unique_ptr<TPPChunk>> m_localChunks;
    // Chunks handed to the window thread and not yet sent: while there are any, later chunks
    // follow them that way instead of overtaking them on the direct one.
    std::atomic<std::size_t> m_nQueuedChunks{0};
    // A chunk as long as the listener's read takes more likely has more behind it: such
    // chunks take the window's way, which joins them into larger frames.
    std::atomic<std::int32_t> m_nFullChunk{0};
    // Set while a notice for the waiting chunks is on its way: one wakes the window for all.
    std::atomic<bool> m_bLocalPosted{false};
    // What the listener sent straight to the link, for the counters (the window adds it).
    std::atomic<std::uint32_t> m_nDirectBytes{0};
    std::atomic<std::uint32_t> m_nDirectPackets{0};
    // What the listener took from the link and gave the client, likewise.
    std::atomic<std::uint32_t> m_nDirectRxBytes{0};
    std::atomic<std::uint32_t> m_nDirectRxPackets{0};
};

} // namespace qvporthub
