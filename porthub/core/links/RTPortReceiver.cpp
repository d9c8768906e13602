/*
 * Takes frames in on the link's thread or from the tunnel's worker, queues them in arrival order
 * and hands them out one at a time. Tunnel frames cross threads through a locked list and a posted
 * notice; from there both transports share HoldFrame, which queues, and DispatchFrames, which
 * empties the queue. Packer threads fill a shared read-ahead record that the queue entry also
 * points to, so order depends on the queue and not on which thread finishes first. Each dispatch
 * pass ends by telling the transport whether to keep reading and whether its reading may be lent.
 */
#include "porthub/core/links/RTPortReceiver.h"

#include "common/text/StringFormat.h"
#include "porthub/core/links/PortDataPacker.h"
#include "porthub/core/links/PortOpRouter.h"
#include "porthub/core/links/RTFrame.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/links/RTLinkLog.h"
#include "porthub/core/links/RTPortPathOwner.h"
#include "porthub/core/links/RTPortReplyTaker.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"

#include <algorithm>
#include <string_view>

namespace qvporthub {

// The callback captures only the message target id, not this, so it touches no member of the
// receiver from whichever thread runs it.
CRTPortReceiver::CRTPortReceiver(IRTPortPathOwner& owner, CRTLinkLog& log, qvsys::MsgTargetId notices)
    : m_owner(owner),
      m_log(log),
      m_notices(notices),
      m_pLend(std::make_unique<CRTDirectReceive>([notices] { qvsys::PostMsg(notices, WM_RT_LENT_BACK); }))
{
}

// Defined here because the header only forward-declares CRTFrame, and destroying the queued
// unique_ptrs needs the complete type.
CRTPortReceiver::~CRTPortReceiver() = default;

// --- the channel's side ---------------------------------------------------------------------

void CRTPortReceiver::SetReplyTaker(IRTPortReplyTaker* taker)
{
    m_thread.Check("CRTPortReceiver::SetReplyTaker");
    m_pTaker = taker;
    if (!taker) {
        m_pLend->Forbid();
        return;
    }
    // The lambda keeps the raw taker pointer and runs on the thread the reading is lent to, which
    // is why a null taker has to end in Forbid above.
    m_pLend->Allow([taker](std::uint16_t command, const std::uint8_t* body, int length) {
        return taker->TakeLentReply(command, body, length);
    });
}

void CRTPortReceiver::SetBatchHandler(BatchHandler handler)
{
    m_thread.Check("CRTPortReceiver::SetBatchHandler");
    m_batchHandler = std::move(handler);
}

void CRTPortReceiver::SetPortReplyHandler(PortReplyHandler handler)
{
    m_thread.Check("CRTPortReceiver::SetPortReplyHandler");
    m_portReplyHandler = std::move(handler);
}

void CRTPortReceiver::HoldReceive(bool hold)
{
    m_thread.Check("CRTPortReceiver::HoldReceive");
    m_bReceiveHeld = hold;
    // The flag is already cleared here, or the dispatch loop would not move. A handler called in
    // that loop may set it again, and DispatchFrames has then already passed the new state to the
    // transport.
    if (!hold) {
        DispatchFrames();
        if (m_bReceiveHeld)
            return;  // full again on what waited
    }
    UpdateReceiveHold();
}

bool CRTPortReceiver::ReadingHeld() const
{
    m_thread.Check("CRTPortReceiver::ReadingHeld");
    return m_bReceiveHeld || m_nHeldBytes > kHeldFramesLimit;
}

void CRTPortReceiver::UpdateReceiveHold()
{
    m_thread.Check("CRTPortReceiver::UpdateReceiveHold");
    if (IRTTransport* transport = m_owner.PathTransport())
        transport->HoldReceive(ReadingHeld());
}

// --- frames in ------------------------------------------------------------------------------

void CRTPortReceiver::AddTunnelFrame(std::unique_ptr<CRTFrame> frame)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_tunnelFrames.push_back(std::move(frame));
        // One notice covers all frames added until the link's thread drains them: three frames
        // added in a row post a single WM_RT_FRAMES.
        if (!m_bNoticePending) {
            m_bNoticePending = true;
            post = true;
        }
    }
    if (post)
        qvsys::PostMsg(m_notices, WM_RT_FRAMES);
}

void CRTPortReceiver::QueueLinkLog(const std::string& source, const std::string& text)
{
    m_log.Queue(source, text);
}

void CRTPortReceiver::OnTunnelDrained()
{
    qvsys::PostMsg(m_notices, WM_RT_FLOW);
}

void CRTPortReceiver::DrainTunnelFrames()
{
    m_thread.Check("CRTPortReceiver::DrainTunnelFrames");
    std::deque<std::unique_ptr<CRTFrame>> frames;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        frames.swap(m_tunnelFrames);
        // Cleared under the same lock as the swap: a frame added before it is in this batch, and
        // one added after it posts a notice of its own.
        m_bNoticePending = false;
    }
    for (auto& frame : frames)
        HoldFrame(std::move(frame));
    DispatchFrames();
}

// Replies already handed to the packer keep their frame and record alive through their own shared
// pointers; their results are simply not dispatched. The pending-notice flag is left alone, since
// DrainTunnelFrames clears it even when it finds no frames.
void CRTPortReceiver::DropHeld(bool all)
{
    m_thread.Check("CRTPortReceiver::DropHeld");
    m_heldFrames.clear();
    m_toUnpack.clear();
    m_nHeldBytes = 0;
    if (!all)
        return;
    std::lock_guard<std::mutex> guard(m_frameLock);
    m_tunnelFrames.clear();
}

bool CRTPortReceiver::IsPortReply(const CRTFrame& frame) const
{
    m_thread.Check("CRTPortReceiver::IsPortReply");
    if (frame.Command() == RT_CMD_PORT)
        return true;
    const IRTTransport* transport = m_owner.PathTransport();
    // The tunnel port command counts as a port reply only while the current transport carries
    // gateway commands; with no transport it does not.
    return frame.Command() == RT_CMD_TUNNEL_PORT && transport && transport->CarriesGatewayCommands();
}

void CRTPortReceiver::HoldFrame(std::unique_ptr<CRTFrame> frame)
{
    m_thread.Check("CRTPortReceiver::HoldFrame");
    const int length = frame->BodyLength();
    m_nHeldBytes += static_cast<std::size_t>(length);
    THeldFrame held;
    // The mark is taken on arrival because the local client may change while the frame waits.
    held.mark = m_pTaker ? m_pTaker->ReceiveMark() : 0;
    const bool portReply = IsPortReply(*frame);
    // Unpacking a large reply here would hold the window's thread for as long: a packer
    // thread does it while the frames before it are dispatched.
    held.frame = std::move(frame);
    // A registered handler wants the raw body, so reading ahead would be wasted work.
    if (portReply && !m_portReplyHandler &&
        PortReplyBody::PackedRawLength(held.frame->Body(), static_cast<std::size_t>(length)) >= kUnpackAheadBytes) {
        held.readAhead = std::make_shared<TReadAhead>();
        // This copy shares the frame and the read-ahead record with the queue entry, so what the
        // packer thread fills in shows up there.
        m_toUnpack.push_back(held);
    }
    m_heldFrames.push_back(std::move(held));
}

void CRTPortReceiver::StartUnpacking()
{
    m_thread.Check("CRTPortReceiver::StartUnpacking");
    if (m_toUnpack.empty())
        return;
    CPortDataPacker& packer = *m_owner.PathPacker(true);
    // A run per packer thread at most, each a stretch of the replies in order: one hand-off
    // and one notice for several replies, and the first stretch is ready first.
    const std::size_t n = m_toUnpack.size();
    const std::size_t runs = std::min<std::size_t>(n, kUnpackRuns);
    for (std::size_t run = 0, at = 0; run < runs; ++run) {
        // Rounds up what is left over the runs left, so earlier runs take the surplus. Seven
        // replies in three runs: (7+2)/3 = 3, then (4+1)/2 = 2, then 2, giving 0-3, 3-5 and 5-7.
        // As runs never exceeds n, no stretch is empty.
        const std::size_t end = at + (n - at + (runs - run) - 1) / (runs - run);
        std::vector<THeldFrame> stretch(m_toUnpack.begin() + static_cast<std::ptrdiff_t>(at),
                                        m_toUnpack.begin() + static_cast<std::ptrdiff_t>(end));
        // The job owns its stretch and a copy of the key and does not refer to the receiver, so it
        // can outlast both the queue and this call.
        packer.Run([stretch = std::move(stretch), key = std::string(PortHubApp().ScrambleKey()), self = m_notices] {
            for (const THeldFrame& held : stretch) {
                TReadAhead& ahead = *held.readAhead;
                ahead.status = PortReplyBody::Read(held.frame->Body(), static_cast<std::size_t>(held.frame->BodyLength()),
                                                   key, PortReplyBody::kRTSlack, ahead.reply);
                // Release pairs with the acquire load in DispatchFrames: whoever sees done also
                // sees the reply and status written before it.
                ahead.done.store(true, std::memory_order_release);
            }
            qvsys::PostMsg(self, WM_RT_UNPACKED);
        });
        at = end;
    }
    m_toUnpack.clear();
}

// --- dispatch ---------------------------------------------------------------------------------

void CRTPortReceiver::DispatchFrames()
{
    m_thread.Check("CRTPortReceiver::DispatchFrames");
    // One at a time, and no further while the channel's local side is full: the rest wait
    // here for HoldReceive(false). A reply still being unpacked holds up those behind it
    // until its WM_RT_UNPACKED.
    StartUnpacking();
    // Decided once before the loop, so the closing call matches the opening one even if a hold or
    // an unfinished reply stops the loop early.
    const bool batch = m_batchHandler && m_heldFrames.size() > 1 && !m_bReceiveHeld;
    if (batch)
        m_batchHandler(true);
    while (!m_heldFrames.empty() && !m_bReceiveHeld) {
        const THeldFrame& front = m_heldFrames.front();
        if (front.readAhead && !front.readAhead->done.load(std::memory_order_acquire))
            break;
        // Taken off the queue and out of the byte count before Dispatch, so a handler that calls
        // DropHeld or HoldReceive meanwhile finds the two in agreement.
        const THeldFrame held = std::move(m_heldFrames.front());
        m_heldFrames.pop_front();
        m_nHeldBytes -= static_cast<std::size_t>(held.frame->BodyLength());
        m_nDispatchMark = held.mark;
        Dispatch(held);
        m_nDispatchMark = 0;
        ++m_nFramesReceived;
    }
    if (batch)
        m_batchHandler(false);
    UpdateReceiveHold();
    if (IRTTransport* transport = m_owner.PathTransport())
        transport->LendReading(Drained());
}

void CRTPortReceiver::Dispatch(const THeldFrame& held)
{
    m_thread.Check("CRTPortReceiver::Dispatch");
    const CRTFrame& frame = *held.frame;
    // The session first: the receive time, and the frames that are its own.
    m_owner.OnPathFrame(frame);
    if (!IsPortReply(frame))
        return;
    const TReadAhead* readAhead = held.readAhead.get();
    // If a handler was registered after the reply was queued, the read-ahead result is ignored and
    // the raw body takes the ordinary way.
    if (readAhead && !m_portReplyHandler)
        RouteReply(readAhead->reply, readAhead->status);
    else if (!(m_pTaker && m_pTaker->TakePortReply(frame.Command(), frame.Body(), frame.BodyLength(), held.mark)))
        OnPortReply(frame.Command(), frame.Body(), frame.BodyLength());
}

void CRTPortReceiver::OnPortReply(std::uint16_t command, const std::uint8_t* body, int length)
{
    m_thread.Check("CRTPortReceiver::OnPortReply");
    if (m_portReplyHandler) {
        m_portReplyHandler(command, body, length);
        return;
    }
    TPortReply reply;
    // A zero or negative length is passed as 0, since the cast alone would turn -1 into a huge
    // size.
    const PortReplyStatus status = PortReplyBody::Read(body, length > 0 ? static_cast<std::size_t>(length) : 0,
                                                       PortHubApp().ScrambleKey(), PortReplyBody::kRTSlack, reply);
    RouteReply(reply, status);
}

void CRTPortReceiver::RouteReply(const TPortReply& reply, PortReplyStatus status)
{
    m_thread.Check("CRTPortReceiver::RouteReply");
    if (status != PortReplyStatus::Ok) {
        // Only a stream that does not inflate is worth a line; other bad replies just go.
        if (status == PortReplyStatus::InflateFailed)
            m_log.Post("映射服务", qvtext::FormatStdString("解码错误! Err:%d", reply.zlibError));
        return;
    }
    PortOpRouter::Route(PortHubApp().m_pModuleMgr.get(), PortOpRouter::Link::RT, reply);
}

} // namespace qvporthub
