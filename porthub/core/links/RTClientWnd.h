#pragma once
// CRTClientWnd: the RT link of one channel, from its run window to a programming server.
// TCP mode: CRTClientSocket, login (101) every 12 s until answered, heartbeat (100) after
// 61 s without a frame. Tunnel mode: CJTunnel with KCP, handshake (55) once a second from
// 6 s after the connect until the gateway answers (33 or 22), then keep-alives (11) every
// 11 s, and link state 0 to the owner after each 31 s without an answer. One 100 ms timer
// paces everything on the injectable clock. The owner (the run window) hears
// WM_CHANNEL_NOTIFY: CHANNEL_NOTIFY_LOG when log lines wait (TakeLogItems),
// CHANNEL_NOTIFY_LINK with the link state, and CHANNEL_NOTIFY_TRANSPORT when the link starts
// or stops carrying port data (both modes alike; while it is down the local side is held). Widget-free: the run window's "?" shows the
// counters and ListLines() in a window of its own (CRTClientView).
//
// Flow: every frame goes out whole from the transport's queue. While the queue holds more
// than kHighWater bytes the flow handler is told to hold the channel's local side, and to
// let it go again at kLowWater. A queue that does not move for the stall limit, or a
// transport that fails while carrying port data, loses the link: it is logged, the
// transport is closed (and redialled) and the lost handler closes the local side, so a
// local stream ends instead of going on with a gap.
#include "common/sys/MsgTarget.h"
#include "common/sys/Guid.h"
#include "common/wire/BinArchive.h"
#include "common/sys/LogMgr.h"
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/LogRepeats.h"
#include "porthub/core/links/PortDataPacker.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/RTDirectReceive.h"
#include "porthub/core/links/RTClientSocket.h"
#include "porthub/core/links/RTDirectSend.h"
#include "porthub/core/links/RTFrame.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvporthub {

struct TModuleParams;

class CRTClientWnd final : public qvsys::CMsgTarget, public IJTunnelOwner, public IRTClientSocketOwner {
public:
    static constexpr std::uint32_t kTimerId = 1;
    static constexpr std::uint32_t kTimerMs = 100;
    static constexpr int kDefaultPort = 6182;
    static constexpr int kRequestArchiveSize = 2097152;
    static constexpr std::size_t kMaxListLines = 128;
    // Log lines waiting for the owner (and for the window thread) at most; the oldest go.
    static constexpr std::size_t kMaxLogItems = 256;
    // Pacing, in seconds.
    static constexpr std::int64_t kLoginEvery = 12;
    static constexpr std::int64_t kHeartbeatIdle = 61;
    static constexpr std::int64_t kHeartbeatEvery = 60;
    static constexpr std::int64_t kKeepAliveEvery = 11;
    static constexpr std::int64_t kLinkCheckEvery = 31;
    static constexpr std::int64_t kHandshakeDelay = 6;
    static constexpr std::int64_t kHandshakeEvery = 1;

    static constexpr std::size_t kHighWater = 1u << 20;
    static constexpr std::size_t kLowWater = 256u << 10;
    static constexpr std::uint64_t kDefaultStallMs = 30000;
    // Port data of at least this many bytes is packed on the packer's threads (in the
    // order of the link's requests), smaller data on the caller's; packed replies of as
    // many raw bytes are unpacked there too, and dispatched in the order they came.
    static constexpr std::int32_t kOffloadBytes = 8192;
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

    // Sends one request in the current mode: the transport's result, or -1 when there is
    // no transport (the request is dropped). Counted either way.
    int SendRequest(std::uint16_t command, const void* body, int length);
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
    // Marks every frame as it is received with the channel's current local client (0 or
    // unset: none); DispatchMark() gives the mark of the frame being dispatched, 0 outside.
    using ReceiveMark = std::function<std::uint32_t()>;
    void SetReceiveMark(ReceiveMark mark) { m_receiveMark = std::move(mark); }
    std::uint32_t DispatchMark() const { return m_nDispatchMark; }

    // Back-pressure for the channel (UI thread): hold(true) above the high-water mark or while
    // the link cannot carry port data, hold(false) below the low one with the link up;
    // lost(reason) when queued or sent data were lost or a send was refused.
    using FlowHandler = std::function<void(bool hold)>;
    using LostHandler = std::function<void(const std::string& reason)>;
    void SetFlowHandler(FlowHandler handler) { m_flowHandler = std::move(handler); }
    void SetLostHandler(LostHandler handler) { m_lostHandler = std::move(handler); }
    // The channel's local side cannot take more: stop reading the link (the server waits).
    void HoldReceive(bool hold);
    bool IsReceiveHeld() const { return m_bReceiveHeld; }
    // Held: readable from any thread (the remote-programming relay's listener).
    bool IsHeld() const { return m_bHeld.load(); }
    // Bytes waiting in the transport of the current mode.
    std::size_t PendingBytes() const;
    // How long a queue may stand still before the link counts as lost (tests shorten it).
    static std::uint64_t SetStallLimitMs(std::uint64_t ms);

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
    int SendLinkSpeedTest(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                          std::int32_t a, std::int32_t b);
    // A port reply (102, or 202 over the tunnel): to the handler, or read and routed.
    void OnPortReply(std::uint16_t command, const std::uint8_t* body, int length);

    // Log lines for the owner (UI thread); QueueLinkLog from any thread.
    void PostLinkLog(const std::string& source, const std::string& text);
    void ShowLinkLine(const std::string& source, const std::string& text);
    void QueueLinkLog(const std::string& source, const std::string& text) override;
    // The owner takes the waiting lines (on CHANNEL_NOTIFY_LOG).
    std::vector<std::unique_ptr<qvsys::TLogItem>> TakeLogItems();
    const std::deque<std::string>& ListLines() const { return m_listLines; }

    // Called by the tunnel's worker.
    void AddTunnelFrame(std::unique_ptr<CRTFrame> frame) override;
    void AddTunnelBytesReceived(std::uint32_t n) override { m_nBytesReceived.fetch_add(n); }
    void AddTunnelDatagramBytes(std::uint32_t n) override { m_nDatagramBytes.fetch_add(n); }
    void SetTunnelBusy(bool busy) override { m_bTunnelBusy.store(busy ? 1 : 0); }

    void OnTunnelDrained() override;

    // Socket owner operations.
    void OnSendFailed(CRTClientSocket& socket, int error) override;
    void OnSendProgress() override;
    void OnLinkReset() override;
    void OnLinkWritable();
    void OnSocketNotice(CRTClientSocket& socket, long event, int error) override;
    void AddBytesReceived(std::uint32_t n) override { m_nBytesReceived.fetch_add(n); }
    // The socket's assembler queued a frame: WM_RP_FRAME is posted unless one is waiting.
    void NoteSocketFrames() override;
    void LogSocketLine(const std::string& text) override;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    const std::string& Host() const { return m_strHost; }
    int Port() const { return m_nPort; }
    bool UseTunnel() const { return m_bUseTunnel; }
    bool IsLinked() const { return m_bLinked; }
    bool IsTransportUp() const { return m_bTransportUp; }
    bool IsTunnelBusy() const { return m_bTunnelBusy.load() != 0; }
    CRTClientSocket* Socket() const { return m_pSocket.get(); }
    CJTunnel* Tunnel() const { return m_pTunnel.get(); }
    std::uint32_t FramesSent() const { return m_nFramesSent + m_pDirect->FramesSent(); }
    std::uint32_t FramesReceived() const { return m_nFramesReceived + m_pLend->FramesTaken(); }
    std::uint32_t BytesSent() const { return m_nBytesSent + m_pDirect->BytesSent(); }
    std::uint32_t BytesReceived() const { return m_nBytesReceived.load() + m_pLend->BytesRead(); }
    std::uint32_t DatagramBytes() const { return m_nDatagramBytes.load(); }

    // Read by the remote-programming relay without a lock.
    std::atomic<std::uint8_t> m_bTunnelBusy{0};

private:
    void SocketTick(std::int64_t now);
    void TunnelTick(std::int64_t now);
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
    // Queues a received frame for dispatch; a large packed port reply starts unpacking now.
    void HoldFrame(std::unique_ptr<CRTFrame> frame);
    void EnsurePacker();
    void RouteReply(const TPortReply& reply, PortReplyStatus status);
    // Stops reading the transport while the channel holds it or received frames pile up.
    void UpdateReceiveHold();
    bool ReadingHeld() const;
    void DrainSocketFrames();
    void DrainTunnelFrames();
    void DispatchFrames();
    void DrainLogQueue();
    void NotifyOwner(std::uintptr_t what, std::intptr_t value);
    void DropTransports();
    int SendNow(std::uint16_t command, const void* body, int length);
    void FlushPacked();
    void ShutDirect();
    // Lends the socket's reading when nothing received waits here; takes it back (its
    // bytes into the reader, ahead of anything read later).
    void LendReceive();
    void TakeBackReceive();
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
    qvwire::CBinArchive& BeginPortOp(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand);
    void SendPortOp(const std::string& logText);
    void RequestClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand, const char* logText);
    static void WriteAddressPair(qvwire::CBinArchive& ar, const std::string& tarAddr, std::int32_t tarPort,
                                 const std::string& bindAddr, std::int32_t bindPort);

    qvsys::MsgTargetId m_owner;
    std::unique_ptr<CRTClientSocket> m_pSocket;
    bool m_bUseTunnel = false;
    std::unique_ptr<CJTunnel> m_pTunnel;

    std::mutex m_frameLock;  // guards the tunnel frames and the pending notice
    bool m_bNoticePending = false;
    bool m_bSocketNoticePending = false;  // a WM_RP_FRAME is posted and not yet handled
    bool m_bDrainingInline = false;       // a read handler drains the frames it reads itself
    std::deque<std::unique_ptr<CRTFrame>> m_tunnelFrames;

    std::deque<std::unique_ptr<qvsys::TLogItem>> m_logList;  // UI thread
    std::mutex m_logLock;                              // guards the log queue
    std::deque<std::unique_ptr<qvsys::TLogItem>> m_logQueue;

    bool m_bLinked = false;
    std::int64_t m_tmLastLogin = 0;  // also the handshake pacing in tunnel mode
    std::int64_t m_tmLastHeartbeat = 0;
    std::int64_t m_tmLastReceive = 0;
    std::int64_t m_tmLastKeepAlive = 0;
    std::int64_t m_tmLastLinkCheck = 0;
    std::int64_t m_tmConnect = 0;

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
    std::deque<std::string> m_listLines;
    CLogRepeats m_logRepeats;   // of the owner's lines
    CLogRepeats m_listRepeats;  // of ListLines()
    PortReplyHandler m_portReplyHandler;
    ReceiveMark m_receiveMark;
    std::uint32_t m_nDispatchMark = 0;

    FlowHandler m_flowHandler;
    LostHandler m_lostHandler;
    std::atomic<bool> m_bHeld{false};
    bool m_bQueueHigh = false;          // the queue passed the high-water mark
    bool m_bTransportUp = false;
    bool m_bCarried = false;            // port data went over the current transport
    bool m_bReceiveHeld = false;
    std::deque<THeldFrame> m_heldFrames;  // received, not yet dispatched
    std::size_t m_nHeldBytes = 0;         // their bodies
    std::uint64_t m_nLastProgress = 0;  // transport progress at the last stall check
    std::uint64_t m_tmProgress = 0;     // tick of the last progress (ms)
    std::unique_ptr<CRTDirectSend> m_pDirect;
    std::unique_ptr<CRTDirectReceive> m_pLend;
    // Last member: its threads end before anything they report to goes.
    std::unique_ptr<CPortDataPacker> m_pPacker;
};

} // namespace qvporthub
