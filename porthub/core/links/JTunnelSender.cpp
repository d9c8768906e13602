#include "porthub/core/links/JTunnelSender.h"

#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

// Largest frame sent on the caller's thread: one that fits one segment. Larger ones are bulk,
// where handing them to the worker paces the bursts the peer's receive buffer must take.
constexpr std::size_t kDirectMaxBytes = kTunnelMtu - qvwire::KCP_OVERHEAD;

} // namespace

CJTunnelSender::CJTunnelSender(IJTunnelSendHost& host, qvwire::CKcp& kcp, std::mutex& kcpLock,
                               qvsys::CWakeEvent& wake, int maxFrame)
    : m_host(host), m_kcp(kcp), m_kcpLock(kcpLock), m_wake(wake), m_nMaxFrame(maxFrame)
{
}

TTunnelUndelivered CJTunnelSender::CountUndelivered()
{
    TTunnelUndelivered left;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto* list : {&m_aheadList, &m_sendList}) {
            left.frames += static_cast<std::uint32_t>(list->size());
            for (const auto& frame : *list)
                left.bytes += frame.size();
        }
    }
    {
        std::lock_guard<std::mutex> kcp(m_kcpLock);
        left.frames += static_cast<std::uint32_t>(m_workerQueue.size());
        for (const auto& frame : m_workerQueue)
            left.bytes += frame.size();
        const qvwire::TKcpBacklog backlog = m_kcp.Unacknowledged();
        left.frames += backlog.messages;
        left.bytes += backlog.bytes;
    }
    return left;
}

int CJTunnelSender::SendFrame(std::uint16_t command, const void* payload, int length)
{
    if (length < 0 || payload == nullptr)
        length = 0;
    const std::size_t frameSize = qvwire::RPFrameSize(static_cast<std::size_t>(length));
    if (frameSize > static_cast<std::size_t>(m_nMaxFrame)) {
        // KCP would refuse it on every try; it would block every later frame forever.
        m_host.SenderLog(FormatStdString("发送包过大,已丢弃. 长度:%d 上限:%d",
                                         static_cast<int>(frameSize), m_nMaxFrame));
        return -2;
    }
    qvwire::RPFrameHeader header;
    header.command = command;
    std::vector<std::uint8_t> frame = qvwire::BuildRPFrame(qvwire::RP_MARKERS_RT, header, payload, length);
    if (command == RT_CMD_KEEPALIVE || command == RT_CMD_HANDSHAKE) {
        if (!m_host.OnWorkerThread()) {
            std::unique_lock<std::mutex> kcp(m_kcpLock, std::try_to_lock);
            if (kcp.owns_lock() && m_host.CanSendNow()) {
                SendAhead(frame);
                return static_cast<int>(frameSize);
            }
        }
        m_nHeldBytes.fetch_add(frameSize);
        m_nQueuedBytes.fetch_add(frameSize);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_aheadList.push_back(std::move(frame));
            m_bSendPending = true;
        }
        m_wake.Signal();
        return static_cast<int>(frameSize);
    }
    if (frameSize <= kDirectMaxBytes && !m_host.OnWorkerThread()) {
        // Only tried: while the worker is inside KCP the frame queues as before.
        std::unique_lock<std::mutex> kcp(m_kcpLock, std::try_to_lock);
        if (kcp.owns_lock() && SendDirect(frame))
            return static_cast<int>(frameSize);
    }
    m_nHeldBytes.fetch_add(frameSize);
    m_nQueuedBytes.fetch_add(frameSize);
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sendList.push_back(std::move(frame));
        wake = !m_bSendPending;
        m_bSendPending = true;
    }
    if (wake)
        m_wake.Signal();
    return static_cast<int>(frameSize);
}

bool CJTunnelSender::SendDirect(const std::vector<std::uint8_t>& frame)
{
    // Frames ahead of this one, a refused frame or KCP at its limit: the worker keeps the order
    // and the busy state.
    if (!m_host.CanSendNow() || !m_workerQueue.empty() || m_kcp.WaitSnd() >= kBusyWaitSnd)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bSendPending)
            return false;
    }
    // The clock first: the segments carry it for the round-trip estimate.
    m_kcp.Update(m_host.KcpNow());
    if (m_kcp.Send(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())) < 0)
        return false;
    m_nHeldBytes.fetch_add(frame.size());
    m_kcp.Flush();
    m_nProgress.fetch_add(1);
    NoteKcpState();
    return true;
}

void CJTunnelSender::SendAhead(const std::vector<std::uint8_t>& frame)
{
    m_kcp.Update(m_host.KcpNow());
    if (m_kcp.SendFirst(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())) == 0)
        m_nHeldBytes.fetch_add(frame.size());
    m_kcp.Flush();
    NoteKcpState();
}

void CJTunnelSender::NoteRefused()
{
    m_workerThread.Check("CJTunnelSender::NoteRefused");
    m_host.SetSenderBusy(true);
    const int count = m_nRefused.fetch_add(1) + 1;
    // Refused once a cycle, up to a thousand times a second: the count says how many.
    const std::uint64_t now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    if (m_bRefusedLogged && now - m_tmRefusedLog < kRefusedLogEveryMs)
        return;
    m_bRefusedLogged = true;
    m_tmRefusedLog = now;
    m_host.SenderLog(FormatStdString("推送延迟. CT:%u", static_cast<unsigned>(count)));
}

void CJTunnelSender::SendStep()
{
    m_workerThread.Check("CJTunnelSender::SendStep");
    int lost = 0;
    std::deque<std::vector<std::uint8_t>> ahead;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ahead.swap(m_aheadList);
    }
    // A frame joins KCP's figure before it leaves the queue's: PendingBytes never misses it.
    for (const auto& frame : ahead) {
        if (m_kcp.SendFirst(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())) != 0)
            m_nHeldBytes.fetch_sub(frame.size());
        NoteKcpState();
        m_nQueuedBytes.fetch_sub(frame.size());
    }
    if (m_workerQueue.empty()) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bSendPending) {
            while (!m_sendList.empty()) {
                m_workerQueue.push_back(std::move(m_sendList.front()));
                m_sendList.pop_front();
                if (m_workerQueue.size() > kMaxQueuedFrames) {
                    m_nQueuedBytes.fetch_sub(m_workerQueue.front().size());
                    m_nHeldBytes.fetch_sub(m_workerQueue.front().size());
                    m_workerQueue.pop_front();
                    ++lost;
                }
            }
            m_bSendPending = false;
        }
    }
    if (lost > 0)
        m_host.SenderLog(FormatStdString("发送包丢失. 丢失数量:%d", lost));
    bool taken = !ahead.empty();
    while (!m_workerQueue.empty()) {
        const std::vector<std::uint8_t>& frame = m_workerQueue.front();
        // KCP holding its limit of segments refuses the frame, like a send it cannot take.
        const int rc = m_kcp.WaitSnd() >= kBusyWaitSnd
                           ? kRefused
                           : m_kcp.Send(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
        if (rc == qvwire::KCP_SEND_TOO_LARGE || rc == qvwire::KCP_SEND_BAD_LENGTH) {
            // Not a matter of waiting: this frame can never be sent, and must not block the rest.
            m_host.SenderLog(FormatStdString("发送包过大,已丢弃. 长度:%d 上限:%d",
                                             static_cast<int>(frame.size()), m_nMaxFrame));
            m_nQueuedBytes.fetch_sub(frame.size());
            m_nHeldBytes.fetch_sub(frame.size());
            m_workerQueue.pop_front();
            continue;
        }
        if (rc < 0) {
            // Refused: the frame stays first for the next cycle; the relay holds back meanwhile.
            NoteRefused();
            break;
        }
        m_host.SetSenderBusy(false);
        NoteKcpState();
        m_nQueuedBytes.fetch_sub(frame.size());
        m_nProgress.fetch_add(1);
        m_workerQueue.pop_front();
        taken = true;
    }
    // What KCP just took goes out now rather than at its next interval (10 to 200 ms): a
    // request does not wait for the clock, and the window refills as soon as acks free it.
    if (taken)
        m_kcp.Flush();
}

void CJTunnelSender::NoteKcpState()
{
    // What KCP still holds counts against the link's high-water mark; fewer segments
    // waiting means the peer acknowledged some.
    const int waiting = m_kcp.WaitSnd();
    if (waiting < m_nLastWaitSnd)
        m_nProgress.fetch_add(1);
    m_nLastWaitSnd = waiting;
    m_nKcpBytes = static_cast<std::size_t>(waiting) * static_cast<std::size_t>(kTunnelMtu - 24);
    const std::uint64_t acked = m_kcp.Stats().bytesAcknowledged;
    m_nHeldBytes.fetch_sub(acked - m_nAckedNoted);
    m_nAckedNoted = acked;
    m_nDeliveryRate = static_cast<std::uint32_t>(m_kcp.PathSender().DeliveryRate());
}

} // namespace qvporthub
