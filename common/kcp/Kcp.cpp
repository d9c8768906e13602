#include "common/kcp/Kcp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qvwire {
namespace {

constexpr std::uint32_t RTO_MAX = 60000;
constexpr std::uint32_t MIN_RTO_NORMAL = 100;
constexpr std::uint32_t MIN_RTO_NODELAY = 30;
constexpr std::size_t SPARE_BUFFERS = 256;

bool KnownCommand(std::uint8_t cmd)
{
    return cmd >= KCP_CMD_PUSH && cmd <= KCP_CMD_WINS;
}

} // namespace

CKcp::CKcp(std::uint32_t conv, void* user) : m_conv(conv), m_user(user)
{
    m_out.reserve(m_mtu);
    // One segment may go in the very first flush.
    m_cwnd = 1;
    m_incr = m_mss;
    m_path.SetSegmentBytes(m_mss);
}

int CKcp::MaxMessageSize() const
{
    const auto frags = std::min<std::uint32_t>(m_rcvWnd, MAX_FRAGMENTS);
    const std::uint64_t size = static_cast<std::uint64_t>(frags) * m_mss;
    return static_cast<int>(std::min<std::uint64_t>(size, INT_MAX));
}

int CKcp::Send(const char* buf, int len)
{
    return Queue(buf, len, false);
}

int CKcp::SendFirst(const char* buf, int len)
{
    return Queue(buf, len, true);
}

int CKcp::Queue(const char* buf, int len, bool ahead)
{
    if (len <= 0 || buf == nullptr)
        return KCP_SEND_BAD_LENGTH;
    // Integer division in 64 bits: len + mss - 1 may pass INT_MAX.
    const auto count = static_cast<std::uint32_t>((static_cast<std::uint64_t>(len) + m_mss - 1) / m_mss);
    // The receiver can only reassemble what fits its queue, and frg is one byte.
    if (count > std::min<std::uint32_t>(m_rcvWnd, MAX_FRAGMENTS))
        return KCP_SEND_TOO_LARGE;
    auto at = m_sndQueue.end();
    if (ahead) {
        // Never inside a message: past the rest of one that started going out, then past what
        // was queued ahead before.
        at = m_sndQueue.begin();
        if (m_bSndMidMessage) {
            while (at != m_sndQueue.end() && at->frg != 0)
                ++at;
            if (at != m_sndQueue.end())
                ++at;
        }
        while (at != m_sndQueue.end() && at->ahead)
            ++at;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(buf);
    std::uint32_t left = static_cast<std::uint32_t>(len);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t n = std::min(left, m_mss);
        TKcpSegment seg;
        seg.data = TakeBuffer();
        seg.data.assign(p, p + n);
        seg.frg = static_cast<std::uint8_t>(count - 1 - i);
        seg.ahead = ahead;
        at = std::next(m_sndQueue.insert(at, std::move(seg)));
        p += n;
        left -= n;
    }
    return 0;
}

TKcpBacklog CKcp::Unacknowledged() const
{
    // Fragments of one message have consecutive numbers and count down to 0; what is acked
    // leaves holes, so a segment continues the one before when the numbers and the counts
    // agree. Queued segments have no number yet: they follow m_sndNxt in order.
    TKcpBacklog backlog;
    bool havePrev = false;
    std::uint32_t prevSn = 0;
    std::uint8_t prevFrg = 0;
    const auto visit = [&](std::uint32_t sn, const TKcpSegment& seg) {
        const bool continues = havePrev && prevFrg != 0 && seg.frg < prevFrg &&
                               sn - prevSn == static_cast<std::uint32_t>(prevFrg - seg.frg);
        if (!continues)
            ++backlog.messages;
        backlog.bytes += seg.data.size();
        havePrev = true;
        prevSn = sn;
        prevFrg = seg.frg;
    };
    for (const TKcpSegment& seg : m_sndBuf)
        visit(seg.sn, seg);
    std::uint32_t sn = m_sndNxt;
    for (const TKcpSegment& seg : m_sndQueue)
        visit(sn++, seg);
    return backlog;
}

int CKcp::PeekSize() const
{
    if (m_rcvQueue.empty())
        return -1;
    const TKcpSegment& first = m_rcvQueue.front();
    if (first.frg == 0)
        return static_cast<int>(first.data.size());
    if (m_rcvQueue.size() < static_cast<std::size_t>(first.frg) + 1)
        return -1;
    std::uint64_t size = 0;
    for (const TKcpSegment& seg : m_rcvQueue) {
        size += seg.data.size();
        if (seg.frg == 0)
            return size > INT_MAX ? -1 : static_cast<int>(size);
    }
    return -1;
}

int CKcp::Recv(char* buf, int len)
{
    if (m_rcvQueue.empty())
        return KCP_RECV_EMPTY;
    const int size = PeekSize();
    if (size < 0)
        return KCP_RECV_INCOMPLETE;
    if (size > len || (buf == nullptr && size > 0))
        return KCP_RECV_BUFFER_SMALL;

    // A full queue has told the peer a zero window; once room opens, tell it again at once
    // rather than leaving it to its slow probe timer.
    const bool wasFull = m_rcvQueue.size() >= m_rcvWnd;
    char* out = buf;
    for (;;) {
        TKcpSegment seg = std::move(m_rcvQueue.front());
        m_rcvQueue.pop_front();
        if (!seg.data.empty()) {
            std::memcpy(out, seg.data.data(), seg.data.size());
            out += seg.data.size();
        }
        const bool last = seg.frg == 0;
        Recycle(std::move(seg.data));
        if (last)
            break;
    }
    MoveReadyToQueue();
    if (wasFull && m_rcvQueue.size() < m_rcvWnd)
        m_probe |= PROBE_ASK_TELL;
    return size;
}

int CKcp::Input(const char* data, long size)
{
    if (data == nullptr || size < static_cast<long>(KCP_OVERHEAD))
        return KCP_INPUT_SHORT_OR_CONV;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    const auto total = static_cast<std::uint64_t>(size);

    // Check the whole datagram first, so that a damaged one changes nothing.
    std::uint64_t off = 0;
    while (off < total) {
        if (total - off < KCP_OVERHEAD)
            return KCP_INPUT_TRUNCATED;
        TKcpSegment hdr;
        const std::uint32_t len = DecodeKcpHeader(p + off, hdr);
        if (hdr.conv != m_conv)
            return KCP_INPUT_SHORT_OR_CONV;
        if (len > total - off - KCP_OVERHEAD)
            return KCP_INPUT_TRUNCATED;
        if (!KnownCommand(hdr.cmd))
            return KCP_INPUT_BAD_CMD;
        off += KCP_OVERHEAD + len;
    }

    const std::uint32_t prevUna = m_sndUna;
    const std::size_t inFlight = m_sndBuf.size();
    const std::uint32_t rtoBefore = m_rxRto;
    bool gotAck = false;
    std::uint32_t maxAck = 0;
    std::uint32_t maxAckTs = 0;
    for (off = 0; off < total;) {
        TKcpSegment seg;
        const std::uint32_t len = DecodeKcpHeader(p + off, seg);
        const std::uint8_t* body = p + off + KCP_OVERHEAD;
        off += KCP_OVERHEAD + len;
        ++m_stats.segmentsIn;

        m_rmtWnd = seg.wnd;
        if (seg.cmd == KCP_CMD_ACK) {
            // The ack echoes the send time of the copy it answers: the round trip is that
            // copy's. Taken before its una, which usually covers the same segment.
            std::int64_t rtt = -1;
            if (KcpDiff(m_current, seg.ts) >= 0) {
                rtt = KcpDiff(m_current, seg.ts);
                AckRtt(static_cast<std::int32_t>(rtt));
            }
            DropAcknowledged(seg.sn, rtt);
        }
        DropAcknowledgedBelow(seg.una);
        UpdateSndUna();

        switch (seg.cmd) {
        case KCP_CMD_ACK: {
            if (!gotAck || KcpDiff(seg.sn, maxAck) > 0) {
                maxAck = seg.sn;
                maxAckTs = seg.ts;
            }
            gotAck = true;
            break;
        }
        case KCP_CMD_PUSH:
            if (KcpDiff(seg.sn, m_rcvNxt + m_rcvWnd) < 0) {
                // Acknowledge even a duplicate: our earlier ack may have been lost.
                m_ackList.emplace_back(seg.sn, seg.ts);
                if (KcpDiff(seg.sn, m_rcvNxt) >= 0) {
                    seg.data = TakeBuffer();
                    seg.data.assign(body, body + len);
                    AcceptData(std::move(seg));
                }
            }
            break;
        case KCP_CMD_WASK:
            m_probe |= PROBE_ASK_TELL;
            break;
        default:  // KCP_CMD_WINS: the window was taken from the header above
            break;
        }
    }
    if (gotAck)
        MarkSkipped(maxAck, maxAckTs);
    if (m_sndBuf.size() < inFlight) {
        // The first answer after a silence longer than the RTO (the peer was paused):
        // the back-off grown while it was away is dropped. While it answers steadily, a
        // segment lost again and again keeps its back-off, as TCP's does; capping it at every
        // ack would resend it every round trip into the loss. The late answers in this input
        // may have raised the estimate; the wait is the lower of before and after.
        if (KcpDiff(m_current, m_lastAckAt) > static_cast<std::int32_t>(rtoBefore))
            CapWaits(std::min(rtoBefore, m_rxRto));
        m_lastAckAt = m_current;
    }
    GrowWindow(prevUna);
    if (m_bPathSender)
        m_path.OnInputDone(m_current, m_sndBufBytes);
    // Acknowledged segments free the window: what waits for it goes out now rather than at the
    // next interval, so the sender keeps pace with the acks. With nothing waiting the acks owed
    // stay for the owner's next flush: a reply that follows carries them, one datagram not two.
    if (m_sndBuf.size() < inFlight && !m_sndQueue.empty())
        Flush();
    return 0;
}

void CKcp::AckRtt(std::int32_t rtt)
{
    if (m_rxSrtt == 0) {
        m_rxSrtt = rtt;
        m_rxRttVal = rtt / 2;
    } else {
        const std::int64_t delta = std::abs(static_cast<std::int64_t>(rtt) - m_rxSrtt);
        m_rxRttVal = static_cast<std::int32_t>((3 * static_cast<std::int64_t>(m_rxRttVal) + delta) / 4);
        m_rxSrtt = static_cast<std::int32_t>((7 * static_cast<std::int64_t>(m_rxSrtt) + rtt) / 8);
        if (m_rxSrtt < 1)
            m_rxSrtt = 1;
    }
    const std::uint64_t rto = static_cast<std::uint64_t>(m_rxSrtt) +
                              std::max<std::uint64_t>(m_interval, 4 * static_cast<std::uint64_t>(m_rxRttVal));
    m_rxRto = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rto, m_minRto, RTO_MAX));
}

void CKcp::Acknowledged(TKcpSegment& seg, std::int64_t rtt)
{
    const auto bytes = static_cast<std::uint32_t>(seg.data.size());
    m_sndBufBytes -= bytes;
    m_stats.bytesAcknowledged += bytes;
    // The stamp is the latest copy's: an answer to an earlier one (the echoed send time
    // tells, and for an una only a segment sent once is sure) says nothing of the rate.
    const bool latest = rtt >= 0 ? static_cast<std::uint32_t>(m_current - rtt) == seg.ts : seg.xmit <= 1;
    if (m_bPathSender)
        m_path.OnAcked(m_current, bytes, seg.stamp, rtt, latest);
    Recycle(std::move(seg.data));
}

void CKcp::DropAcknowledgedBelow(std::uint32_t una)
{
    while (!m_sndBuf.empty() && KcpDiff(m_sndBuf.front().sn, una) < 0) {
        Acknowledged(m_sndBuf.front(), -1);
        m_sndBuf.pop_front();
    }
}

void CKcp::DropAcknowledged(std::uint32_t sn, std::int64_t rtt)
{
    if (KcpDiff(sn, m_sndUna) < 0 || KcpDiff(sn, m_sndNxt) >= 0)
        return;
    for (auto it = m_sndBuf.begin(); it != m_sndBuf.end(); ++it) {
        if (it->sn == sn) {
            Acknowledged(*it, rtt);
            m_sndBuf.erase(it);
            return;
        }
        if (KcpDiff(sn, it->sn) < 0)
            return;
    }
}

void CKcp::MarkSkipped(std::uint32_t maxAck, std::uint32_t maxAckTs)
{
    // Segments sent no later than the newest acknowledged one but still unacknowledged were
    // probably lost; count that towards fast retransmission.
    for (TKcpSegment& seg : m_sndBuf) {
        if (KcpDiff(maxAck, seg.sn) <= 0)
            break;
        if (KcpDiff(maxAckTs, seg.ts) >= 0)
            ++seg.fastack;
    }
}

void CKcp::CapWaits(std::uint32_t rto)
{
    // The peer is back: no segment waits more than one RTO from now. A back-off grown while it
    // was silent (paused), or a timeout taken while late answers held the estimate high, would
    // otherwise hold the segment back for seconds after it is back.
    // What is still queued on a narrow line ahead of a segment lengthens its wait.
    std::uint64_t ahead = 0;
    for (TKcpSegment& seg : m_sndBuf) {
        ahead += seg.data.size();
        const std::uint32_t latest =
            m_current + (m_bPathSender ? std::max(rto, m_path.AnswerWait(ahead)) : rto);
        if (seg.xmit == 0 || KcpDiff(seg.resendts, latest) <= 0)
            continue;
        seg.rto = rto;
        seg.resendts = latest;
    }
}

void CKcp::UpdateSndUna()
{
    m_sndUna = m_sndBuf.empty() ? m_sndNxt : m_sndBuf.front().sn;
}

void CKcp::AcceptData(TKcpSegment&& seg)
{
    // Usually the newest: search from the back.
    auto it = m_rcvBuf.end();
    while (it != m_rcvBuf.begin()) {
        auto prev = std::prev(it);
        if (prev->sn == seg.sn) {
            Recycle(std::move(seg.data));
            return;
        }
        if (KcpDiff(prev->sn, seg.sn) < 0)
            break;
        it = prev;
    }
    m_rcvBuf.insert(it, std::move(seg));
    MoveReadyToQueue();
}

void CKcp::MoveReadyToQueue()
{
    while (!m_rcvBuf.empty() && m_rcvBuf.front().sn == m_rcvNxt && m_rcvQueue.size() < m_rcvWnd) {
        m_rcvQueue.push_back(std::move(m_rcvBuf.front()));
        m_rcvBuf.pop_front();
        ++m_rcvNxt;
    }
}

void CKcp::GrowWindow(std::uint32_t prevUna)
{
    if (KcpDiff(m_sndUna, prevUna) <= 0 || m_cwnd >= m_rmtWnd)
        return;
    const std::uint64_t mss = m_mss;
    if (m_cwnd < m_ssthresh) {
        ++m_cwnd;
        m_incr += mss;
    } else {
        if (m_incr < mss)
            m_incr = mss;
        m_incr += (mss * mss) / m_incr + (mss / 16);
        if ((m_cwnd + 1ull) * mss <= m_incr)
            m_cwnd = static_cast<std::uint32_t>(std::min<std::uint64_t>((m_incr + mss - 1) / mss, UINT32_MAX));
    }
    if (m_cwnd > m_rmtWnd) {
        m_cwnd = m_rmtWnd;
        m_incr = m_rmtWnd * mss;  // mss is 64-bit here
    }
}

std::uint16_t CKcp::WndUnused() const
{
    if (m_rcvQueue.size() >= m_rcvWnd)
        return 0;
    return static_cast<std::uint16_t>(m_rcvWnd - m_rcvQueue.size());
}

int CKcp::SetMtu(int mtu)
{
    if (mtu < 50)
        return -1;
    m_mtu = static_cast<std::uint32_t>(mtu);
    m_mss = m_mtu - static_cast<std::uint32_t>(KCP_OVERHEAD);
    m_path.SetSegmentBytes(m_mss);
    m_out.reserve(m_mtu);
    return 0;
}

int CKcp::SetWndSize(int sndwnd, int rcvwnd)
{
    if (sndwnd > 0)
        m_sndWnd = static_cast<std::uint32_t>(sndwnd);
    if (rcvwnd > 0)  // the window travels in 16 bits
        m_rcvWnd = static_cast<std::uint32_t>(std::min(rcvwnd, 65535));
    return 0;
}

int CKcp::SetNoDelay(int nodelay, int interval, int resend, int nc)
{
    if (nodelay >= 0) {
        m_nodelay = nodelay;
        m_minRto = nodelay ? MIN_RTO_NODELAY : MIN_RTO_NORMAL;
    }
    if (interval >= 0)
        m_interval = static_cast<std::uint32_t>(std::clamp(interval, 10, 5000));
    if (resend >= 0)
        m_fastResend = static_cast<std::uint32_t>(resend);
    if (nc >= 0)
        m_nocwnd = nc != 0;
    return 0;
}

std::vector<std::uint8_t> CKcp::TakeBuffer()
{
    if (m_spare.empty())
        return {};
    std::vector<std::uint8_t> buf = std::move(m_spare.back());
    m_spare.pop_back();
    return buf;
}

void CKcp::Recycle(std::vector<std::uint8_t>&& buf)
{
    if (buf.capacity() == 0 || m_spare.size() >= SPARE_BUFFERS || buf.capacity() > 2 * m_mtu)
        return;
    buf.clear();
    m_spare.push_back(std::move(buf));
}

} // namespace qvwire
