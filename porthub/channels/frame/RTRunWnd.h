#pragma once
// CRTRunWnd: the run window of a channel whose data go over an RT link to a programming
// server (kinds 0-4 and 7). It chooses the server, has its hub link ask for a dynamic port
// when the kind has one, brings the RT link up, reports the port state through the platform
// session, re-opens on its timer, and hands gateway data to the kind's endpoint. How the link
// comes back after a loss (open request, rebuild, the port asked for again) is CRTComeback's
// decision; this window carries it out. The kind supplies the endpoint and its requests
// through the hooks below.
#include "porthub/channels/frame/RTComeback.h"
#include "porthub/channels/frame/RTHubLink.h"
#include "porthub/channels/frame/RunWndBase.h"
#include "porthub/core/codec/ProgServer.h"
#include "porthub/core/model/PortHubState.h"

#include <functional>
#include <memory>
#include <optional>

namespace qvporthub {

class CJTunHubSocket;
class CRTClientView;
class CRTClientWnd;

// Port states reported through the platform session (sub-command 101).
inline constexpr std::int32_t PORT_STATE_STOP = 0;
inline constexpr std::int32_t PORT_STATE_OPEN = 1;
inline constexpr std::int32_t PORT_STATE_GW_INFO = 2;
inline constexpr std::int32_t PORT_STATE_OPEN_DYNAMIC = 3;
inline constexpr std::int32_t PORT_STATE_REBUILD = 5;

struct TRTKindTraits {
    std::int32_t kind = 0;
    int templateId = 0;
    bool hubSocket = false;        // hub socket, dynamic port and tunnel (1054, 1055)
    bool rebuildButton = false;    // 1044
    bool showLinkButton = false;   // 1056
    bool linkEcho = false;         // receives link-speed echoes
    std::uint32_t timer1Ms = 0;    // 0: no timer 1
    int defaultTunnelLevel = 0;
    std::vector<TCompInfo> speeds; // items of 1019; empty: no 1019
    bool rebuildOnLinkLoss = true; // a lost link in dynamic mode is rebuilt
    bool rebuildFixedOnLinkLoss = false; // ...and in fixed mode
    bool clearLogAtStart = true;   // Start empties list 1000
    bool lockSettingsUnattended = false; // 1018 off when the unattended-start settings are complete
};

class CRTRunWnd : public CRunWndBase, private IRTComebackHost {
public:
    static constexpr std::uint32_t kTimer0 = 0;
    static constexpr std::uint32_t kTimer1 = 1;
    static constexpr std::uint32_t kTimer0Ms = 5000;

    // The pause between negotiation reads (default: until the hub socket is readable, at
    // most 100 ms) and the pause of the stop; tests install their own.
    using WaitFn = CRTHubLink::WaitFn;
    static WaitFn SetWait(WaitFn fn) { return CRTHubLink::SetWait(std::move(fn)); }

    CRTRunWnd(CModule& module, TRTKindTraits traits);
    ~CRTRunWnd() override;

    // IChannelRunWnd.
    void StopMapping() override { Stop(); }
    void OnPortReply(std::uint16_t seq, const std::string& sn, const qvsys::TGuid& guid, std::uint32_t subCmd,
                     std::int32_t code, const std::string& text, std::int32_t length,
                     const std::uint8_t* data) override;
    void OnGatewayText(std::int32_t code, const std::string& text) override;
    void OnLatencyEcho(const std::string& sn, const qvsys::TGuid& guid, std::uint32_t subCmd,
                       std::uint32_t count) override;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;
    void OnCommand(int id) override;

    // The buttons (a kind with steps of its own replaces them).
    virtual void Start();
    virtual void Stop();
    virtual void Test();
    void Rebuild();

    // Log line through the RT link window's queue (shown on its notice).
    void PostLinkLog(const std::string& source, const std::string& text);

    std::int32_t Base() const { return m_traits.kind * 10; }
    CRTClientWnd* RTClient() const { return m_pRTClient.get(); }
    // The RT link's window, once "?" has shown it.
    CRTClientView* LinkView() const { return m_pLinkView.get(); }
    CJTunHubSocket* HubSocket() const { return m_hubLink.Socket(); }
    const TProgServer* Server() const { return m_server ? &*m_server : nullptr; }
    bool IsRunning() const;
    bool IsDynamic() const;
    std::int32_t LinkState() const { return m_comeback.LinkState(); }
    const CRTComeback& Comeback() const { return m_comeback; }
    std::int32_t DynamicPort() const { return m_hubLink.DynamicPort(); }
    // The port the gateway uses: the dynamic port in dynamic mode, else the server's.
    std::int32_t PortInUse() const;

protected:
    // --- what the kind supplies ---------------------------------------------------------
    // Opens the local endpoint at Start; false (after the kind's message) ends the Start.
    virtual bool OpenEndpoint() = 0;
    // Closes it at Stop, before anything else is stopped; false (after the kind's message)
    // leaves the window as it was.
    virtual bool CloseEndpoint() = 0;
    // The open request base+0 or base+1, and the close base+2.
    virtual void SendOpenRequest(std::int32_t subCommand) = 0;
    virtual void SendCloseRequest() = 0;
    // Gateway data for the endpoint (after the counters).
    virtual void OnGatewayData(const std::uint8_t* data, std::int32_t length) = 0;
    // A reply without data, after the response block.
    virtual void OnReplyWithoutData(std::uint32_t /*subCmd*/, std::int32_t /*code*/,
                                    const std::vector<std::string>& /*lines*/) {}
    // The inputs that are locked while running (the kind adds its own).
    virtual void EnableInputs(bool stopped);
    // After the running state is set at Start, before the link is brought up.
    virtual void OnStarted() {}
    // The last step of a Start that set the channel running, after the link was asked up: for
    // a server given by name it runs from the lookup's answer, after Start has returned.
    virtual void AfterStart() {}
    // The operation record of Start and Stop (kinds 0 and 7).
    virtual void OnStartRecord() {}
    virtual void OnStopRecord() {}
    // Just before the RT link is rebuilt.
    virtual void BeforeReconnect() {}
    // The settings button.
    virtual void OnSettings() {}
    // Value a of a PORT_STATE_OPEN_DYNAMIC report (kind 7 reports its tunnel speed level).
    virtual std::int32_t OpenDynamicValue() const { return 0; }
    // Timer 1 (default: the comeback's turn: the dynamic port's keep-alive and request).
    virtual void OnTimer1();
    // The RT link's queue passed its high-water mark (hold) or fell to the low one: the kind
    // stops and resumes reading its local side.
    virtual void OnLinkFlow(bool /*hold*/) {}
    // The RT link lost port data: the kind ends its local streams (the reason is logged).
    virtual void OnLinkLost() {}
    // The RT link is down and will not carry soon (CRTClientWnd's unavailable handler, and
    // before a rebuild to a port granted anew): a kind whose local clients wait for it closes
    // them with its line.
    virtual void OnLinkUnavailable() {}
    // A link-state notice: up (every one), or down while running (default: a link whose
    // transport is down loses its local side, OnLinkLost).
    virtual void OnLinkNotice(bool up);
    // The link's transport started or stopped carrying port data.
    virtual void OnTransportNotice(bool /*up*/) {}
    // The RT link's log lines (default: list 1000, 64 lines, last selected).
    virtual void ShowLinkLog(const std::string& line);

    // --- shared steps ----------------------------------------------------------------------
    void BuildControls() override;
    void OnInitDialog() override;
    // The buttons of a running / stopped channel.
    void SetRunButtons(bool running);
    // After a settings dialog changed the channel: the channel list is marked changed, the
    // title retaken and the navigation pane told.
    void AfterSettingsChanged();
    // PORT_STATE_OPEN_DYNAMIC (value a: OpenDynamicValue) or PORT_STATE_OPEN as at Start.
    void ReportOpenState();
    // Local bytes to the gateway as port data, counted and shown; -1 while stopped or when the
    // link refused them (nothing counted; the lost handler has run). most > 0:
    // several reads at once, in chunks of at most that many bytes; uid: the session's.
    int ForwardLocalData(const std::uint8_t* data, int length, int most = 0, std::int32_t uid = 0);
    void ReportState(std::int32_t state, std::int32_t port, std::int32_t a, std::int32_t b);
    // The tunnel speed level the RT link is brought up with in dynamic mode.
    std::int32_t TunnelLevel() const { return m_hubLink.TunnelLevel(); }
    void OnChannelNotify(qvsys::WPARAM what, qvsys::LPARAM value);
    void OnHubSocket(qvsys::WPARAM socket, qvsys::LPARAM event);
    void ShowServerError();
    // The server chosen in 1033 into m_server; false after the message when none is.
    bool SelectServer();
    // False after the message while no server has been chosen.
    bool RequireServer();
    // The hub socket (kinds that have one) opened to the chosen server, then next: at once, or
    // from the loop once the server's name has been looked up off this thread.
    void OpenHubThen(std::function<void()> next);
    // A Start waits for its server's name.
    bool IsStartWaiting() const;
    // The Start that waits for its server's name is dropped (a Stop meanwhile): true when one was.
    bool DropWaitingStart();
    // The dynamic port and the tunnel level; false after the message when it was refused.
    bool NegotiateDynamic();
    // The RT link to the dynamic port with the tunnel level, or to the server's port.
    void ConnectLink();
    // At stop: the dynamic port released at the hub after a pause, and the RT link down.
    void ReleaseLink();
    static std::int64_t Now();

private:
    // Start's steps once the hub socket's open has its answer.
    void StartOnHub();
    // IRTComebackHost.
    bool IsLinkServed() const override { return IsRunning() && m_server; }
    bool IsOnDynamicPort() const override { return IsDynamic() && HubSocket(); }
    std::int32_t DialledPort() const override;
    void LinkCameUp(bool opening) override;
    void LinkWentDown() override { OnLinkNotice(false); }
    void ReportPortAgain() override { ReportOpenState(); }
    void RebuildLinkTo(std::int32_t port) override;
    void CloseWaitingClients() override { OnLinkUnavailable(); }

protected:
    TRTKindTraits m_traits;
    std::unique_ptr<CRTClientWnd> m_pRTClient;
    std::unique_ptr<CRTClientView> m_pLinkView;  // reads m_pRTClient: goes first
    CRTHubLink m_hubLink;
    CRTComeback m_comeback;
    std::optional<TProgServer> m_server;
    std::int32_t m_nLastTestNo = 0;
    std::uint32_t m_dwTestTick = 0;
};

} // namespace qvporthub
