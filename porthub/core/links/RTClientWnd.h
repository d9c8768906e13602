#pragma once
// CRTClientWnd: the RT link session of one channel, from its run window to a programming
// server or, through the UDP tunnel, to the gateway. It keeps the session: pacing, logon,
// dispatch of its own (control) frames, counters, and the link's one up/down state. The
// transport that carries its frames (CRTTcpTransport or CRTTunnelTransport, chosen once when
// it connects), the flow gate (CRTFlowGate) and the port-data path, sending (CRTPortSender:
// the one way channels send port data) and receiving (CRTPortReceiver: held frames, port
// replies, the reply taker), are objects of their own. Link's thread only (the window's
// thread that made it), but Log().Queue and IsHeld from any thread.
//
// TCP: login (101) every 12 s until answered, heartbeat (100) after 61 s without a frame.
// Tunnel: handshake (55) once a second from 6 s after the connect until the gateway answers
// (33 or 22), then keep-alives (11) every 11 s, and link state 0 to the owner after each
// 31 s without an answer (counted from the connect while no answer came yet), or 3 s after
// the system reports the server's port closed with nothing heard since: a tunnel that never
// completes its handshake is taken down as one that stopped answering. One 100 ms timer
// paces everything on the injectable clock; the pacing clock (CRTLinkPacer) keeps the times
// and says what is due, the session sends it. The owner (the run window) hears
// WM_CHANNEL_NOTIFY: CHANNEL_NOTIFY_LOG when log lines wait (Log().TakeItems),
// CHANNEL_NOTIFY_LINK with the link state, and CHANNEL_NOTIFY_TRANSPORT when the link starts
// or stops carrying port data (both transports alike; while it is down the local side is
// held). Widget-free: the run window's "?" shows the counters and ListLines() in a window of
// its own (CRTClientView).
//
// Flow: every frame goes out whole from the transport's queue; the flow gate holds the
// channel's local side above its high-water mark. A queue that does not move for the stall
// limit, or a transport that fails while carrying port data, loses the link: it is logged,
// the transport is closed (and redialled) and the lost handler closes the local side, so a
// local stream ends instead of going on with a gap. While the link is down the local side is
// held; the unavailable handler tells the channel when waiting is no use: an attempt to bring
// the link back failed, or it stayed down for kUnavailableMs.
#include "common/sys/Guid.h"
#include "common/sys/LogMgr.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/PortDataPacker.h"
#include "porthub/core/links/RTFlowGate.h"
#include "porthub/core/links/RTLinkLog.h"
#include "porthub/core/links/RTLinkPacer.h"
#include "porthub/core/links/RTPortPathOwner.h"
#include "porthub/core/links/RTPortReceiver.h"
#include "porthub/core/links/RTPortSender.h"
#include "porthub/core/links/RTTransport.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvporthub {

class CRTClientSocket;
struct TModuleParams;

// What the link counted; sent and received include what went by the direct doors.
struct TRTLinkCounters {
    std::uint32_t framesSent = 0;
    std::uint32_t framesReceived = 0;
    std::uint32_t bytesSent = 0;
    std::uint32_t bytesReceived = 0;
    std::uint32_t datagramBytes = 0;
};

class CRTClientWnd final : public qvsys::CMsgTarget, private IRTTransportOwner, private IRTPortPathOwner {
public:
    static constexpr std::uint32_t kTimerId = 1;
    static constexpr std::uint32_t kTimerMs = 100;
    static constexpr int kDefaultPort = 6182;
    // Pacing, in seconds.
    static constexpr std::int64_t kLoginEvery = 12;
    static constexpr std::int64_t kHeartbeatIdle = 61;
    static constexpr std::int64_t kHeartbeatEvery = 60;
    static constexpr std::int64_t kKeepAliveEvery = 11;
    static constexpr std::int64_t kLinkCheckEvery = 31;
    static constexpr std::int64_t kHandshakeDelay = 6;
    static constexpr std::int64_t kHandshakeEvery = 1;
    // The system reports the tunnel's datagrams refused (the server's port is closed) and
    // nothing came from the server for this long: the link counts as down at once, as after
    // the silence check. A server that only stops answering still takes the silence check.
    static constexpr std::uint64_t kRefusedDownMs = 3000;
    // A local client waits at most this long for a link that is down (since it went down or
    // was last redialled): longer than a tunnel takes to shake hands with a gateway that answers.
    static constexpr std::uint64_t kUnavailableMs = 10000;

    // Packing text costs about as much CPU as the rest of the path together, and the same
    // threads unpack the replies: three keep a text stream from waiting on them.
    static constexpr int kPackThreads = CRTPortReceiver::kUnpackRuns;

    // owner: the run window's message target (0: nobody is told).
    explicit CRTClientWnd(qvsys::MsgTargetId owner);
    ~CRTClientWnd() override;

    void Connect(bool useTunnel, int linkSpeed, const std::string& host, int port,
                 const std::string& gatewaySn, const qvsys::TGuid& guid);
    // Ends the transport; one line tells the local program's bytes it did not deliver.
    void Disconnect();
    // With the stored link values; port: another port of the same server (a dynamic port
    // granted anew), 0 the last one.
    void Reconnect(int port = 0);
    int Port() const { return m_nPort; }

    // The port-data path: every channel's port data goes out through PortSender().Send;
    // port replies come in through PortReceiver().
    CRTPortSender& PortSender() { return m_sender; }
    CRTPortReceiver& PortReceiver() { return m_receiver; }

    // Back-pressure for the channel (UI thread), through the flow gate; lost(reason) when
    // queued or sent data were lost or a send was refused.
    using FlowHandler = CRTFlowGate::FlowHandler;
    using LostHandler = std::function<void(const std::string& reason)>;
    void SetFlowHandler(FlowHandler handler);
    void SetLostHandler(LostHandler handler);
    // The link is down and will not carry soon: a connection was refused or ended before it
    // carried port data, or the link stayed down for kUnavailableMs (again each time while it
    // stays down). Local clients waiting for it had better be closed. (A tunnel taken down by
    // refusal or silence tells the owner through CHANNEL_NOTIFY_LINK 0.)
    using UnavailableHandler = std::function<void()>;
    void SetUnavailableHandler(UnavailableHandler handler);
    // Held: readable from any thread (the remote-programming relay's listener).
    bool IsHeld() const { return m_gate.IsHeld(); }

    // Port requests (bodies as the platform session's; log "端口操作... Cmd=%d" and the
    // close texts). Sent once, never awaited.
    void RequestSerialOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                           std::int32_t timeout, const TModuleParams& params);
    void RequestTcpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                        std::int32_t flags, std::int32_t timeout, const TModuleParams& params);
    void RequestUdpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                        std::int32_t flags, std::int32_t timeout, const TModuleParams& params);
    void RequestCanOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                        std::int32_t timeout, const TModuleParams& params);
    void RequestProgLinkOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                             std::int32_t b, std::int32_t c, const TModuleParams& params,
                             const std::string& text);
    void RequestSerialClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand);
    void RequestTcpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand);
    void RequestUdpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand);
    void RequestCanClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand);
    void RequestProgLinkClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand);

    // The link's log: lines for the owner (Post; it takes them on CHANNEL_NOTIFY_LOG with
    // TakeItems) and for the "?" view (Show, Lines); Queue from any thread.
    CRTLinkLog& Log() const { return *m_pLog; }

    // IRTTransportOwner: the connection is ready to send (not logged in yet), or was reset:
    // linked 0; the transport's queue moved on.
    void OnLinkWritable() override;
    void OnLinkReset() override;
    void OnTransportProgress() override;
    void OnAttemptFailed() override;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    bool IsLinked() const { return m_bLinked; }
    bool IsTransportUp() const { return m_bTransportUp; }
    // The transport's own objects, for views and tests; null when the other one carries
    // (Tunnel() also says whether the tunnel carries the link now).
    CRTClientSocket* Socket() const;
    CJTunnel* Tunnel() const;
    TRTLinkCounters Counters() const
    {
        m_thread.Check("CRTClientWnd::Counters");
        return {m_sender.FramesSent(), m_receiver.FramesReceived(), m_sender.BytesSent(), m_receiver.BytesReceived(),
                m_receiver.DatagramBytes()};
    }

private:
    // IRTTransportOwner
    // Also the session's own verdict on a queue that stalled.
    void OnTransportLost(const std::string& reason, bool redialNow) override;
    bool TransportCarried() override { return m_sender.Carried(); }
    void LogTransportLine(const std::string& text) override { m_pLog->PostAndShow("映射服务", "链路", text); }
    // IRTPortPathOwner
    IRTTransport* PathTransport() const override { return m_pTransport.get(); }
    CPortDataPacker* PathPacker(bool make) override;
    bool PathUp() const override { return m_bTransportUp; }
    void OnPathFrame(const CRTFrame& frame) override;
    void OnPortDataLost(const std::string& reason) override;

    // Makes the transport of the stored mode and starts pacing (Connect, Reconnect).
    void Start();
    // One tick of pacing on a transport that is up to it: login and heartbeat on TCP,
    // handshake, keep-alive and the link check on the tunnel.
    void Pace(std::int64_t now);
    void NotifyOwner(std::uintptr_t what, std::intptr_t value);
    // The one place the link's up/down state changes; the owner hears every change.
    void SetTransportUp(bool up);
    // The unavailable handler, and the wait for the next one starts again.
    void TellUnavailable();
    // Sends the port request written into the control archive, and logs it.
    void SendPortOp(const std::string& logText);

    qvsys::CThreadOwner m_thread;
    qvsys::MsgTargetId m_owner;
    std::unique_ptr<CRTLinkLog> m_pLog;
    // Set by Connect; read where the transport is made and where it is paced.
    bool m_bUseTunnel = false;
    bool m_bLinked = false;
    CRTLinkPacer m_pacer;

    std::string m_strHost;
    int m_nPort = kDefaultPort;
    std::string m_strGatewaySn;
    qvsys::TGuid m_guid;
    int m_nLinkSpeed = 0;

    CRTFlowGate m_gate;
    LostHandler m_lostHandler;
    UnavailableHandler m_unavailableHandler;
    bool m_bTransportUp = false;
    std::uint64_t m_tmDownSinceMs = 0;  // tick: the link went down, was redialled or told so
    CRTPortReceiver m_receiver;
    CRTPortSender m_sender;
    std::unique_ptr<IRTTransport> m_pTransport;
    // Last member: its threads end before anything they report to goes.
    std::unique_ptr<CPortDataPacker> m_pPacker;
};

} // namespace qvporthub
