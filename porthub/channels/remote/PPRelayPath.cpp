#include "porthub/channels/remote/PPRelayPath.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "porthub/channels/remote/PPVSocketListen.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/shell/PortHubApp.h"

#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace qvporthub {

using qvtext::FormatStdString;

CPPRelayPath::CPPRelayPath(IPPRelayHost& owner, CModule& module, qvsys::MsgTargetId window)
    : m_owner(owner), m_module(module), m_window(window)
{
}

CPPRelayPath::~CPPRelayPath()
{
    std::lock_guard guard(m_localLock);
    m_localChunks.clear();
}

void CPPRelayPath::Reset(std::int32_t fullChunk)
{
    m_uiThread.Check("CPPRelayPath::Reset");
    m_nQueuedChunks = 0;
    m_bLocalPosted = false;
    m_nFullChunk = fullChunk;
    m_nDirectBytes = 0;
    m_nDirectPackets = 0;
    m_nDirectRxBytes = 0;
    m_nDirectRxPackets = 0;
}

void CPPRelayPath::QueueLocalChunk(std::unique_ptr<TPPChunk> chunk)
{
    // A short read (the client has nothing more to say for now) goes straight to the link
    // when nothing waits before it here; the link keeps that way shut while its packer holds
    // earlier data. Otherwise, or when the link cannot take it now, the usual way.
    if (chunk->Length() < m_nFullChunk.load() && m_nQueuedChunks.load() == 0 && m_pRTClient &&
        m_pRTClient->PortSender().Direct().SendPortData(chunk->m_bytes.data(), chunk->Length())) {
        m_nDirectBytes += static_cast<std::uint32_t>(chunk->Length());
        ++m_nDirectPackets;
        return;
    }
    ++m_nQueuedChunks;
    {
        std::lock_guard guard(m_localLock);
        m_localChunks.push_back(std::move(chunk));
    }
    if (!m_bLocalPosted.exchange(true))
        Post(WM_PP_LOCAL_DATA);
}

void CPPRelayPath::OnLinkFlow(bool hold)
{
    m_uiThread.Check("CPPRelayPath::OnLinkFlow");
    CPPVSocketListen* const listener = m_owner.RelayListener();
    m_bLinkHeld = hold;
    if (!hold && listener)
        listener->Wake();
}

bool CPPRelayPath::IsTunnelBusy() const
{
    return m_pRTClient && m_pRTClient->PortReceiver().IsTunnelBusy();
}

void CPPRelayPath::OnGatewayData(const std::uint8_t* data, std::int32_t length)
{
    m_uiThread.Check("CPPRelayPath::OnGatewayData");
    CPPVSocketListen* const listener = m_owner.RelayListener();
    if (!listener || !m_owner.IsRelayRunning())
        return;
    // Received for a client that has been replaced since: the new one starts clean.
    listener->Enqueue(data, length, m_pRTClient->PortReceiver().DispatchMark());
    // A client slower than the gateway holds the link back instead of piling its bytes up.
    if (listener->Worker().QueuedChunks() > kRelayHighChunks && !m_pRTClient->PortReceiver().IsReceiveHeld()) {
        m_pRTClient->PortReceiver().HoldReceive(true);
        SetTimer(kRelayTimer, kRelayTimerMs);
        listener->Worker().ArmDrainNotice(kRelayLowChunks);
    }
}

void CPPRelayPath::OnLocalData()
{
    m_uiThread.Check("CPPRelayPath::OnLocalData");
    // Cleared first: a chunk queued from here on posts a notice of its own.
    m_bLocalPosted = false;
    std::deque<std::unique_ptr<TPPChunk>> chunks;
    {
        std::lock_guard guard(m_localLock);
        chunks.swap(m_localChunks);
    }
    // Counted off once they are sent (or dropped): the listener's next chunk may then go
    // straight to the link behind them.
    struct Done {
        std::atomic<std::size_t>& queued;
        std::size_t n;
        ~Done() { queued -= n; }
    } done{m_nQueuedChunks, chunks.size()};
    if (!m_owner.IsRelayRunning() || !m_pRTClient)
        return;  // arrived after Stop: dropped
    // What waited together goes to the link in calls as large as the listener's read, which
    // the link cuts into frames of one receive size (a gateway sized for the relay takes no
    // larger one), packing them together where they shrink, their frames in one send.
    const std::int32_t most = std::max(1, m_nFullChunk.load());
    const std::size_t join = static_cast<std::size_t>(most) * CPPVSocketListen::kReceivesPerRead;
    // Counted once the link took them. A refused batch ends the pass: what follows would
    // leave a gap in the stream, whose client the lost handler has already dropped.
    std::uint32_t batchPackets = 0;
    bool refused = false;
    const auto send = [&](const std::uint8_t* data, std::size_t n, std::uint32_t packets) {
        refused = m_pRTClient->PortSender().Send({m_module.m_strBoxSn, m_module.m_guid, kDataSubCommand, data,
                                                  static_cast<std::int32_t>(n), most}) < 0;
        if (refused)
            return;
        m_module.m_nTxBytes += static_cast<std::uint32_t>(n);
        m_module.m_nTxPackets += packets;
    };
    thread_local std::vector<std::uint8_t> batch;
    batch.clear();
    for (const auto& chunk : chunks) {
        if (!batch.empty() && batch.size() + chunk->m_bytes.size() > join) {
            send(batch.data(), batch.size(), std::exchange(batchPackets, 0));
            batch.clear();
            if (refused)
                break;
        }
        // One packet per frame it makes, as when every read was one receive size.
        const auto packets = static_cast<std::uint32_t>((chunk->Length() + most - 1) / most);
        // A read of the join's size goes as it came, without a copy.
        if (batch.empty() && chunk->m_bytes.size() >= join) {
            send(chunk->m_bytes.data(), chunk->m_bytes.size(), packets);
            if (refused)
                break;
        } else {
            batch.insert(batch.end(), chunk->m_bytes.begin(), chunk->m_bytes.end());
            batchPackets += packets;
        }
    }
    if (!batch.empty() && !refused)
        send(batch.data(), batch.size(), batchPackets);
    m_module.m_tmLastRenew = qvsys::Time64();
    FoldDirectCounts();
    m_owner.ShowRelayCounters();
}

void CPPRelayPath::FoldDirectCounts()
{
    m_uiThread.Check("CPPRelayPath::FoldDirectCounts");
    if (const std::uint32_t packets = m_nDirectRxPackets.exchange(0)) {
        m_module.m_nRxPackets += packets;
        m_module.m_nRxBytes += m_nDirectRxBytes.exchange(0);
        m_module.m_tmLastReply = qvsys::Time64();
        m_owner.ShowRelayCounters();
    }
    const std::uint32_t packets = m_nDirectPackets.exchange(0);
    if (packets == 0)
        return;
    m_module.m_nTxPackets += packets;
    m_module.m_nTxBytes += m_nDirectBytes.exchange(0);
    m_module.m_tmLastRenew = qvsys::Time64();
    m_owner.ShowRelayCounters();
}

void CPPRelayPath::AllowDirectData()
{
    m_uiThread.Check("CPPRelayPath::AllowDirectData");
    const std::string key(PortHubApp().ScrambleKey());
    m_pRTClient->PortSender().AllowDirect(m_module.m_strBoxSn, m_module.m_guid, kDataSubCommand);
    CPPRelayWorker& worker = m_owner.RelayListener()->Worker();
    worker.SetDrainNotice([self = TargetId()] { qvsys::PostMsg(self, WM_PP_RELAY_DRAINED); });
    worker.SetUnpacker([this, key](TPPChunk& chunk) { return UnpackLinkReply(chunk, key); });
    // The listener outlives the registration: it is cleared before the listener goes. Each
    // reply is marked with the client there when it came, so a new client gets none of what
    // came for the one before; what the lent reading cuts goes the same way.
    m_pRTClient->PortReceiver().SetReplyTaker(this);
}

void CPPRelayPath::ForbidDirectData()
{
    m_uiThread.Check("CPPRelayPath::ForbidDirectData");
    if (!m_pRTClient)
        return;
    m_pRTClient->PortSender().ForbidDirect();
    m_pRTClient->PortReceiver().SetReplyTaker(nullptr);
}

std::uint32_t CPPRelayPath::ReceiveMark()
{
    CPPVSocketListen* const listener = m_owner.RelayListener();
    return listener ? listener->Worker().Client() : 0;
}

bool CPPRelayPath::TakePortReply(std::uint16_t command, const std::uint8_t* body, int length, std::uint32_t mark)
{
    CPPVSocketListen* const listener = m_owner.RelayListener();
    return listener && TakeLinkReply(*listener, command, body, length, mark);
}

bool CPPRelayPath::TakeLentReply(std::uint16_t command, const std::uint8_t* body, int length)
{
    CPPVSocketListen* const listener = m_owner.RelayListener();
    return listener && TakeLinkReply(*listener, command, body, length, CPPRelayWorker::kAnyClient);
}

bool CPPRelayPath::TakeLinkReply(CPPVSocketListen& listener, std::uint16_t command, const std::uint8_t* body,
                                 int length, std::uint32_t client)
{
    if (command != RT_CMD_PORT || length <= 0 || listener.Worker().QueuedChunks() > kRelayHighChunks)
        return false;
    thread_local TPortReply reply;
    // Large packed replies go to the link's packers, which unpack several at once; smaller
    // ones to the relay worker, which unpacks them in order while this thread reads on.
    if (PortReplyBody::ReadLeavingPacked(body, static_cast<std::size_t>(length), reply) != PortReplyStatus::Ok ||
        reply.packedRaw >= CRTPortSender::kOffloadBytes || PortOpBody::KindOf(reply.subCommand) != kModulePPClient ||
        reply.guid != m_module.m_guid || reply.data.empty())
        return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(reply.data.data());
    const auto n = static_cast<std::int32_t>(reply.data.size());
    if (reply.packedRaw > 0) {
        listener.Worker().EnqueuePacked(data, n, reply.packedRaw, client);
        return true;
    }
    listener.Enqueue(data, n, client);
    m_nDirectRxBytes += static_cast<std::uint32_t>(n);
    ++m_nDirectRxPackets;
    return true;
}

bool CPPRelayPath::UnpackLinkReply(TPPChunk& chunk, const std::string& key)
{
    thread_local std::string data;
    const int rc = PortReplyBody::Unpack(chunk.m_bytes.data(), chunk.m_bytes.size(), chunk.m_nPackedRaw, key,
                                         PortReplyBody::kRTSlack, data);
    if (rc != Z_OK) {
        // As the link says of a reply it cannot unpack itself.
        if (m_pRTClient)
            m_pRTClient->Log().Queue("映射服务", FormatStdString("解码错误! Err:%d", rc));
        return false;
    }
    chunk.m_bytes.assign(data.begin(), data.end());
    m_nDirectRxBytes += static_cast<std::uint32_t>(data.size());
    ++m_nDirectRxPackets;
    return true;
}

void CPPRelayPath::OnMessage(std::uint32_t code, qvsys::WPARAM /*wParam*/, qvsys::LPARAM /*lParam*/)
{
    switch (code) {
    case WM_PP_LOCAL_DATA:
        OnLocalData();
        break;
    case WM_PP_RELAY_DRAINED:
        OnTimer(kRelayTimer);
        break;
    default:
        break;
    }
}

void CPPRelayPath::OnTimer(std::uint32_t timerId)
{
    m_uiThread.Check("CPPRelayPath::OnTimer");
    if (timerId != kRelayTimer)
        return;
    CPPVSocketListen* const listener = m_owner.RelayListener();
    if (listener && listener->Worker().QueuedChunks() > kRelayLowChunks)
        return;
    KillTimer(kRelayTimer);
    m_pRTClient->PortReceiver().HoldReceive(false);
}

} // namespace qvporthub
