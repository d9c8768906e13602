#pragma once
// CRTPortReceiver: the receiving side of one RT link, owned by the session (CRTClientWnd).
// Frames the transport reads (or the tunnel's worker hands over) are held here until their
// turn; a large packed port reply is unpacked ahead on the shared packer's threads while the
// frames before it are dispatched. At its turn a frame goes to the session first (its receive
// time, its own control frames); a port reply then goes to the registered reply taker (the
// remote-programming channel), else it is read and routed to its channel. The channel's
// local side may hold the receiving (HoldReceive): frames then wait here, and above
// kHeldFramesLimit held bytes the transport is not read. The TCP socket's reading may be
// lent to another thread (DirectReceive) while nothing waits here.
// Link's thread only, but the tunnel's reports (IJTunnelOwner) come from its worker and a
// lent reading's replies from the thread it is lent to.
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/FlowMarks.h"
#include "porthub/core/links/JTunnel.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/RTDirectReceive.h"
#include "porthub/core/links/RTTransport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvporthub {

class CRTFrame;
class CRTLinkLog;
class IRTPortPathOwner;
class IRTPortReplyTaker;

class CRTPortReceiver final : public IRTFrameSink, public IJTunnelOwner {
public:
    // Packed replies of at least this many raw bytes are unpacked on the packer's threads,
    // those of one read of the link handed over together, and dispatched in the order they
    // came.
    static constexpr std::int32_t kUnpackAheadBytes = 4096;
    // Received bytes waiting for dispatch above which the transport is not read.
    static constexpr std::size_t kHeldFramesLimit = kLinkHeldBytes;
    // The packer's threads, which unpack a run of replies each.
    static constexpr int kUnpackRuns = 3;

    // notices: the session's message target (tunnel frames, unpacked replies, lent reading
    // back, the tunnel's queue drained).
    CRTPortReceiver(IRTPortPathOwner& owner, CRTLinkLog& log, qvsys::MsgTargetId notices);
    ~CRTPortReceiver();
    CRTPortReceiver(const CRTPortReceiver&) = delete;
    CRTPortReceiver& operator=(const CRTPortReceiver&) = delete;

    // The channel that takes its own replies (null: none). Registered once, cleared before the
    // taker goes; it is offered each port reply this thread dispatches (not those read ahead)
    // and what the lent reading cuts.
    void SetReplyTaker(IRTPortReplyTaker* taker);
    // The mark the frame being dispatched got when it came (0 outside a dispatch).
    std::uint32_t DispatchMark() const { return m_nDispatchMark; }
    // Told before (true) and after (false) several received frames are dispatched at once:
    // the channel may gather what they give its local side and write it in one go.
    using BatchHandler = std::function<void(bool begin)>;
    void SetBatchHandler(BatchHandler handler);
    // Replaces the default routing of port replies (to the channel of that kind and GUID).
    using PortReplyHandler = std::function<void(std::uint16_t command, const std::uint8_t* body, int length)>;
    void SetPortReplyHandler(PortReplyHandler handler);
    // The TCP socket's reading, lent to another thread while nothing waits here.
    CRTDirectReceive& DirectReceive() { return *m_pLend; }

    // The channel's local side cannot take more: stop reading the link (the server waits).
    void HoldReceive(bool hold);
    bool IsReceiveHeld() const { return m_bReceiveHeld; }
    // Held by the channel, or too much received waits for dispatch.
    bool ReadingHeld() const;
    // Nothing received waits here and the channel does not hold: reading may be lent.
    bool Drained() const { return !m_bReceiveHeld && m_heldFrames.empty(); }

    // The session's notices: tunnel frames waiting (WM_RT_FRAMES), replies unpacked ahead
    // (WM_RT_UNPACKED).
    void DrainTunnelFrames();
    void DispatchFrames();
    // The transport goes: what it delivered goes with it (tunnel frames too when all).
    void DropHeld(bool all);

    // Counters: frames dispatched or taken by the lent reading, bytes received, and the
    // tunnel's datagram bytes. Busy: readable from any thread (the relay's listener).
    std::uint32_t FramesReceived() const { return m_nFramesReceived + m_pLend->FramesTaken(); }
    std::uint32_t BytesReceived() const { return m_nBytesReceived.load() + m_pLend->BytesRead(); }
    std::uint32_t DatagramBytes() const { return m_nDatagramBytes.load(); }
    bool IsTunnelBusy() const { return m_bTunnelBusy.load() != 0; }

    // IRTFrameSink (the TCP transport)
    void OnTransportFrame(std::unique_ptr<CRTFrame> frame) override { HoldFrame(std::move(frame)); }
    void OnTransportFramesTaken() override { DispatchFrames(); }
    void OnTransportBytes(std::uint32_t n) override { m_nBytesReceived.fetch_add(n); }
    bool ChannelHoldsReceive() const override { return m_bReceiveHeld; }

    // IJTunnelOwner (the tunnel's worker)
    void AddTunnelFrame(std::unique_ptr<CRTFrame> frame) override;
    void QueueLinkLog(const std::string& source, const std::string& text) override;
    void AddTunnelBytesReceived(std::uint32_t n) override { m_nBytesReceived.fetch_add(n); }
    void AddTunnelDatagramBytes(std::uint32_t n) override { m_nDatagramBytes.fetch_add(n); }
    void SetTunnelBusy(bool busy) override { m_bTunnelBusy.store(busy ? 1 : 0); }
    void OnTunnelDrained() override;

private:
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
    bool IsPortReply(const CRTFrame& frame) const;
    // Queues a received frame for dispatch; a large packed port reply waits to be unpacked.
    void HoldFrame(std::unique_ptr<CRTFrame> frame);
    // Hands the replies held since the last call to the packer's threads, in a few runs.
    void StartUnpacking();
    void Dispatch(const THeldFrame& held);
    // A port reply: to the handler, or read and routed.
    void OnPortReply(std::uint16_t command, const std::uint8_t* body, int length);
    void RouteReply(const TPortReply& reply, PortReplyStatus status);
    // Stops reading the transport while the channel holds it or received frames pile up.
    void UpdateReceiveHold();

    qvsys::CThreadOwner m_thread;
    IRTPortPathOwner& m_owner;
    CRTLinkLog& m_log;
    qvsys::MsgTargetId m_notices;

    std::mutex m_frameLock;  // guards the tunnel frames and the pending notice
    bool m_bNoticePending = false;
    std::deque<std::unique_ptr<CRTFrame>> m_tunnelFrames;

    IRTPortReplyTaker* m_pTaker = nullptr;
    PortReplyHandler m_portReplyHandler;
    BatchHandler m_batchHandler;
    std::uint32_t m_nDispatchMark = 0;
    bool m_bReceiveHeld = false;
    std::deque<THeldFrame> m_heldFrames;  // received, not yet dispatched
    std::vector<THeldFrame> m_toUnpack;   // of them, the replies not yet handed over
    std::size_t m_nHeldBytes = 0;         // their bodies

    std::uint32_t m_nFramesReceived = 0;
    std::atomic<std::uint32_t> m_nBytesReceived{0};
    std::atomic<std::uint32_t> m_nDatagramBytes{0};
    std::atomic<std::uint8_t> m_bTunnelBusy{0};
    std::unique_ptr<CRTDirectReceive> m_pLend;
};

} // namespace qvporthub
