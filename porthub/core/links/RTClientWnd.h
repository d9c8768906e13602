#pragma once
// CRTClientWnd: the RT link session of one channel, from its run window to a programming
// server or, through the UDP tunnel, to the gateway. It keeps the session: pacing, logon,
// dispatch of what is received, counters, and the link's one up/down state. The transport
// that carries its frames (CRTTcpTransport or CRTTunnelTransport, chosen once when it
// connects) and the flow gate (CRTFlowGate) are objects of their own.
//
// TCP: login (101) every 12 s until answered, heartbeat (100) after 61 s without a frame.
// Tunnel: handshake (55) once a second from 6 s after the connect until the gateway answers
// (33 or 22), then keep-alives (11) every 11 s, and link state 0 to the owner after each
// 31 s without an answer, or 3 s after the system reports the server's port closed with
// nothing heard since. One 100 ms timer paces everything on the injectable clock. The
// owner (the run window) hears WM_CHANNEL_NOTIFY: CHANNEL_NOTIFY_LOG when log lines wait
// (TakeLogItems), CHANNEL_NOTIFY_LINK with the link state, and CHANNEL_NOTIFY_TRANSPORT when
// the link starts or stops carrying port data (both transports alike; while it is down the
// local side is held). Widget-free: the run window's "?" shows the counters and ListLines()
// in a window of its own (CRTClientView).
//
// Flow: every frame goes out whole from the transport's queue; the flow gate holds the
// channel's local side above its high-water mark. A queue that does not move for the stall
// limit, or a transport that fails while carrying port data, loses the link: it is logged,
// the transport is closed (and redialled) and the lost handler closes the local side, so a
// local stream ends instead of going on with a gap.
#include "common/sys/Guid.h"
#include "common/sys/LogMgr.h"
#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/PortDataPacker.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/RTDirectReceive.h"
#include "porthub/core/links/RTDirectSend.h"
#include "porthub/core/links/RTFlowGate.h"
#include "porthub/core/links/RTFrame.h"
#include "porthub/core/links/RTLinkLog.h"
#include "porthub/core/links/RTTransport.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvporthub {

class CRTClientSocket;
struct TModuleParams;

class CRTClientWnd final : public qvsys::CMsgTarget, public IJTunnelOwner, private IRTTransportOwner {
public:
    static constexpr std::uint32_t kTimerId = 1;
    static constexpr std::uint32_t kTimerMs = 100;
    static constexpr int kDefaultPort = 6182;
    static constexpr int kRequestArchiveSize = 2097152;
    static constexpr std::size_t kMaxListLines = CRTLinkLog::kMaxListLines;
    static constexpr std::size_t kMaxLogItems = CRTLinkLog::kMaxLogItems;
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

    static constexpr std::size_t kHighWater = CRTFlowGate::kHighWater;
    static constexpr std::size_t kLowWater = CRTFlowGate::kLowWater;
    static constexpr std::uint64_t kDefaultStallMs = CRTFlowGate::kDefaultStallMs;
    // Port data of at least this many bytes is packed on the packer's threads (in the
    // order of the link's requests), smaller data on the caller's.
    static constexpr std::int32_t kOffloadBytes = 8192;
    // Packed replies of at least this many raw bytes are unpacked on the packer's threads,
    // those of one read of the link handed over together, and dispatched in the order they
    // came.
    static constexpr std::int32_t kUnpackAheadBytes = 4096;
    // Received bytes waiting for dispatch above which the transport is not read.
    static constexpr std::size_t kHeldFramesLimit = 1u << 20;
    // Packing text costs about as much CPU as the rest of the path together, and the same
    // threads unpack the replies: three keep a text stream from waiting on them.
    static constexpr int kPackThreads = 3;

    // Port replies (102, and 202 in tunnel mode): command and payload, for reply routing.
    using PortReplyHandler = std::function<void(std::uint16_t command, const std::uint8_t* body, int length)>;

    // owner: the run window's message target (0: nobody is told).
    explicit CRTClientWnd(qvsys::MsgTargetId owner);
    ~CRTClientWnd() override;

    void Connect(bool useTunnel, int linkSpeed, const std::string& host, int port,
                 const std::string& gatewaySn, const qvsys::TGuid& guid);
    void Disconnect();
    void Reconnect();

    // Sends one request over the transport: its result, or -1 when there is none (the
    // request is dropped). Counted either way. With parts, body holds several bodies back
    // to back, each its own frame, all written with one send.
    int SendRequest(std::uint16_t command, const void* body, int length,
                    const std::vector<std::uint32_t>& parts = {});
    // The same, with the body written into the reused request archive by the caller.
    qvwire::CBinArchive& RequestArchive();
    int SendArchive(std::uint16_t command);
    // Port data: as SendRequest, but not counted when there is no transport.
    int SendPortPayload(const void* body, int length);
    // Port data that another thread may write straight to the TCP socket while nothing of
    // the link's own waits (the channel allows it and the link opens and shuts its gate).
    CRTDirectSend& DirectSend() { return *m_pDirect; }
    // The TCP socket's reading, lent to another thread while the link holds nothing received
    // and the channel set a taker (its own port data); everything else comes back here.
    CRTDirectReceive& DirectReceive() { return *m_pLend; }
    // Replaces the default routing of port replies (to the channel of that kind and GUID).
    void SetPortReplyHandler(PortReplyHandler handler) { m_portReplyHandler = std::move(handler); }
    // Offered each port reply this thread dispatches before it is read and routed (not those
    // read ahead): true when it took the reply (the channel's own data, say) as it came.
    using PortReplyTaker = std::function<bool(std::uint16_t command, const std::uint8_t* body, int length)>;
    void SetPortReplyTaker(PortReplyTaker taker) { m_portReplyTaker = std::move(taker); }
    // Marks every frame as it is received with the channel's current local client (0 or
    // unset: none); DispatchMark() gives the mark of the frame being dispatched, 0 outside.
    using ReceiveMark = std::function<std::uint32_t()>;
    void SetReceiveMark(ReceiveMark mark) { m_receiveMark = std::move(mark); }
    std::uint32_t DispatchMark() const { return m_nDispatchMark; }
    // Told before (true) and after (false) several received frames are dispatched at once:
    // the channel may gather what they give its local side and write it in one go.
    using BatchHandler = std::function<void(bool begin)>;
    void SetBatchHandler(BatchHandler handler) { m_batchHandler = std::move(handler); }

    // Back-pressure for the channel (UI thread), through the flow gate; lost(reason) when
    // queued or sent data were lost or a send was refused.
    using FlowHandler = CRTFlowGate::FlowHandler;
    using LostHandler = std::function<void(const std::string& reason)>;
    void SetFlowHandler(FlowHandler handler) { m_gate.SetHandler(std::move(handler)); }
    void SetLostHandler(LostHandler handler) { m_lostHandler = std::move(handler); }
    // The channel's local side cannot take more: stop reading the link (the server waits).
    void HoldReceive(bool hold);
    bool IsReceiveHeld() const { return m_bReceiveHeld; }
    // Held: readable from any thread (the remote-programming relay's listener).
    bool IsHeld() const { return m_gate.IsHeld(); }
    // Bytes waiting to be packed or in the transport.
    std::size_t PendingBytes() const;
    static std::uint64_t SetStallLimitMs(std::uint64_t ms) { return CRTFlowGate::SetStallLimitMs(ms); }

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
    // Port data as PortDataBody (sub-command 43: the session head first); nothing without a
    // transport. -1 when not sent.
    int SendPortData(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                     const void* data, std::int32_t length, std::int32_t uid = 0, std::int32_t closeFlag = 0);
    // Several reads of at most `most` bytes each that came at once (uid as SendPortData's):
    // each its own frame, in order. Reads under the offload size that are worth packing are
    // packed together on the packer's threads and their frames leave with one send; those
    // that are not go raw, their frames also in one send; larger reads go each as SendPortData.
    // -1 when a piece was not sent (nothing after it is), else 0.
    int SendPortDataChunks(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                           const void* data, std::int32_t length, std::int32_t most, std::int32_t uid = 0);
    // A port reply (102, or 202 over the tunnel): to the handler, or read and routed.
    void OnPortReply(std::uint16_t command, const std::uint8_t* body, int length);

    // Log lines for the owner (UI thread); QueueLinkLog from any thread.
    void PostLinkLog(const std::string& source, const std::string& text) { m_log.Post(source, text); }
    void ShowLinkLine(const std::string& source, const std::string& text) { m_log.Show(source, text); }
    void QueueLinkLog(const std::string& source, const std::string& text) override { m_log.Queue(source, text); }
    // The owner takes the waiting lines (on CHANNEL_NOTIFY_LOG).
    std::vector<std::unique_ptr<qvsys::TLogItem>> TakeLogItems() { return m_log.TakeItems(); }
    const std::deque<std::string>& ListLines() const { return m_log.Lines(); }

    // Called by the tunnel's worker.
    void AddTunnelFrame(std::unique_ptr<CRTFrame> frame) override;
    void AddTunnelBytesReceived(std::uint32_t n) override { m_nBytesReceived.fetch_add(n); }
    void AddTunnelDatagramBytes(std::uint32_t n) override { m_nDatagramBytes.fetch_add(n); }
    void SetTunnelBusy(bool busy) override { m_bTunnelBusy.store(busy ? 1 : 0); }
    void OnTunnelDrained() override;

    // The connection is ready to send (not logged in yet), or was reset: linked 0.
    void OnLinkWritable() override;
    void OnLinkReset() override;
    // The transport's queue moved on.
    void OnSendProgress() { OnTransportProgress(); }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    // Whether the tunnel carries the link now.
    bool UseTunnel() const { return Tunnel() != nullptr; }
    bool IsLinked() const { return m_bLinked; }
    bool IsTransportUp() const { return m_bTransportUp; }
    bool IsTunnelBusy() const { return m_bTunnelBusy.load() != 0; }
    // The transport's own objects, for views and tests; null when the other one carries.
    CRTClientSocket* Socket() const;
    CJTunnel* Tunnel() const;
    std::uint32_t FramesSent() const { return m_nFramesSent + m_pDirect->FramesSent(); }
    std::uint32_t FramesReceived() const { return m_nFramesReceived + m_pLend->FramesTaken(); }
    std::uint32_t BytesSent() const { return m_nBytesSent + m_pDirect->BytesSent(); }
    std::uint32_t BytesReceived() const { return m_nBytesReceived.load() + m_pLend->BytesRead(); }
    std::uint32_t DatagramBytes() const { return m_nDatagramBytes.load(); }

    // Read by the remote-programming relay without a lock.
    std::atomic<std::uint8_t> m_bTunnelBusy{0};

private:
    // IRTTransportOwner
    void OnTransportFrame(std::unique_ptr<CRTFrame> frame) override { HoldFrame(std::move(frame)); }
    void OnTransportFramesTaken() override { DispatchFrames(); }
    void OnTransportBytes(std::uint32_t n) override { m_nBytesReceived.fetch_add(n); }
    void OnTransportProgress() override;
    void OnTransportLost(const std::string& reason, bool redialNow) override { LoseLink(reason, redialNow); }
    bool TransportCarried() override { return Carried(); }
    bool ChannelHoldsReceive() const override { return m_bReceiveHeld; }
    void LogTransportLine(const std::string& text) override { LogBoth("映射服务", "链路", text); }

    // Makes the transport of the stored mode and starts pacing (Connect, Reconnect).
    void Start();
    std::unique_ptr<IRTTransport> MakeTransport();
    void LoginTick(std::int64_t now);
    void HandshakeTick(std::int64_t now);
    // True once per run of refusals, when they have gone on for kRefusedDownMs (pacing clock).
    bool PeerRefusedTooLong();
    void SendEmpty(std::uint16_t command);
    void CountSent(int bodyLength);
    // A port reply read ahead on a packer thread: done once reply and status are filled.
    struct TReadAhead {
        std::atomic<bool> done{false};
        PortReplyStatus status = PortReplyStatus::Empty;
        TPortReply reply;
    };
    struct THeldFrame {
        std::shared_ptr<const CRTFrame> frame;
        std::shared_ptr<TReadAhead> readAhead;  // null: read when dispatched
        std::uint32_t mark = 0;                  // the receive mark when it came
    };
    void Dispatch(const CRTFrame& frame, const TReadAhead* readAhead);
    bool CarriesGatewayCommands() const { return m_pTransport && m_pTransport->CarriesGatewayCommands(); }
    // Queues a received frame for dispatch; a large packed port reply waits to be unpacked.
    void HoldFrame(std::unique_ptr<CRTFrame> frame);
    // Hands the replies held since the last call to the packer's threads, in a few runs.
    void StartUnpacking();
    void EnsurePacker();
    void RouteReply(const TPortReply& reply, PortReplyStatus status);
    // Stops reading the transport while the channel holds it or received frames pile up.
    void UpdateReceiveHold();
    bool ReadingHeld() const;
    void DrainTunnelFrames();
    void DispatchFrames();
    void NotifyOwner(std::uintptr_t what, std::intptr_t value);
    void DropTransport();
    int SendNow(std::uint16_t command, const void* body, int length);
    void FlushPacked();
    // SendPortData packing above the given threshold (0: raw).
    int SendPortDataPacked(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                           const void* data, std::int32_t length, std::int32_t uid, std::int32_t closeFlag,
                           std::int32_t threshold);
    // Bodies that lie back to back: one frame each, one send for the lot (SendFrames' result).
    int SendPieces(std::uint16_t command, const std::uint8_t* bodies, const std::vector<std::uint32_t>& parts);
    // Reads cut into raw pieces of at most `most` bytes, their frames in one send.
    int SendRawPieces(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand, const void* data,
                      std::int32_t length, std::int32_t most, std::int32_t uid);
    // Hands data to the packer behind what the link already queued; false without a transport.
    bool SubmitToPacker(const qvwire::CBinArchive& head, const void* data, std::int32_t length,
                        std::int32_t most, std::int32_t threshold);
    // Another thread may write for the channel while nothing of the session's waits.
    void ReopenDirect();
    bool Carried();
    void UpdateFlow();
    // The one place the link's up/down state changes; the owner hears every change.
    void SetTransportUp(bool up);
    // A port-data send the transport refused: the channel's local side is told, never silence.
    void OnPortSendRefused();
    void CheckStall();
    void LoseLink(const std::string& reason, bool redialNow);
    void LogBoth(const std::string& source, const std::string& listSource, const std::string& text);
    void SendPortOp(const std::string& logText);
    void RequestClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand, const char* logText);

    qvsys::MsgTargetId m_owner;
    CRTLinkLog m_log;
    // Set by Connect; read only where the transport is made.
    bool m_bUseTunnel = false;
    using Pacing = void (CRTClientWnd::*)(std::int64_t now);
    Pacing m_pacing = nullptr;  // login and heartbeat, or handshake and keep-alive

    std::mutex m_frameLock;  // guards the tunnel frames and the pending notice
    bool m_bNoticePending = false;
    std::deque<std::unique_ptr<CRTFrame>> m_tunnelFrames;

    bool m_bLinked = false;
    std::int64_t m_tmLastLogin = 0;  // also the handshake pacing in tunnel mode
    std::int64_t m_tmLastHeartbeat = 0;
    std::int64_t m_tmLastReceive = 0;
    std::int64_t m_tmLastKeepAlive = 0;
    std::int64_t m_tmLastLinkCheck = 0;
    std::int64_t m_tmConnect = 0;
    std::optional<std::uint64_t> m_refusedSinceMs;  // tick when the refusals were first seen
    bool m_bRefusalReported = false;

    std::uint32_t m_nFramesSent = 0;
    std::uint32_t m_nFramesReceived = 0;
    std::uint32_t m_nBytesSent = 0;
    std::atomic<std::uint32_t> m_nBytesReceived{0};
    std::atomic<std::uint32_t> m_nDatagramBytes{0};

    std::string m_strHost;
    int m_nPort = kDefaultPort;
    std::string m_strGatewaySn;
    qvsys::TGuid m_guid;
    int m_nLinkSpeed = 0;
    qvwire::CBinArchive m_requestArchive;
    std::vector<std::uint32_t> m_rawParts;  // SendRawPieces' body lengths, kept for reuse
    PortReplyHandler m_portReplyHandler;
    PortReplyTaker m_portReplyTaker;
    ReceiveMark m_receiveMark;
    BatchHandler m_batchHandler;
    std::uint32_t m_nDispatchMark = 0;

    CRTFlowGate m_gate;
    LostHandler m_lostHandler;
    bool m_bTransportUp = false;
    bool m_bCarried = false;            // port data went over the current transport
    bool m_bReceiveHeld = false;
    std::deque<THeldFrame> m_heldFrames;  // received, not yet dispatched
    std::vector<THeldFrame> m_toUnpack;   // of them, the replies not yet handed over
    std::size_t m_nHeldBytes = 0;         // their bodies
    std::unique_ptr<CRTDirectSend> m_pDirect;
    std::unique_ptr<CRTDirectReceive> m_pLend;
    std::unique_ptr<IRTTransport> m_pTransport;
    // Last member: its threads end before anything they report to goes.
    std::unique_ptr<CPortDataPacker> m_pPacker;
};

} // namespace qvporthub
