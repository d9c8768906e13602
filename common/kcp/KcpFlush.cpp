// The timed half of CKcp: the update clock, and flushing acks, probes and data segments.
#include "common/kcp/Kcp.h"

#include <algorithm>
#include <climits>

namespace qvwire {
namespace {

constexpr std::uint32_t PROBE_INIT = 7000;    // first window probe after a zero window
constexpr std::uint32_t PROBE_LIMIT = 120000;
constexpr std::uint32_t THRESH_MIN = 2;
constexpr std::int32_t CLOCK_JUMP = 10000;    // a clock step beyond this resets the schedule

} // namespace

void CKcp::Update(std::uint32_t current)
{
    m_current = current;
    if (!m_updated) {
        m_updated = true;
        m_tsFlush = current;
    }
    std::int32_t slap = KcpDiff(current, m_tsFlush);
    if (slap >= CLOCK_JUMP || slap < -CLOCK_JUMP) {
        m_tsFlush = current;
        slap = 0;
    }
    if (slap >= 0) {
        m_tsFlush += m_interval;
        if (KcpDiff(current, m_tsFlush) >= 0)
            m_tsFlush = current + m_interval;
        Flush();
    } else if (m_bPathSender && !m_sndQueue.empty() && m_path.PaceWait(current) == 0) {
        // Paced segments go when the pace allows, not a whole interval's worth at once.
        Flush();
    }
}

std::uint32_t CKcp::Check(std::uint32_t current) const
{
    if (!m_updated)
        return current;
    std::uint32_t tsFlush = m_tsFlush;
    const std::int32_t slap = KcpDiff(current, tsFlush);
    if (slap >= CLOCK_JUMP || slap < -CLOCK_JUMP)
        tsFlush = current;
    if (KcpDiff(current, tsFlush) >= 0)
        return current;

    std::int32_t wait = KcpDiff(tsFlush, current);
    for (const TKcpSegment& seg : m_sndBuf) {
        const std::int32_t due = KcpDiff(seg.resendts, current);
        if (due <= 0)
            return current;
        wait = std::min(wait, due);
    }
    if (m_bPathSender && !m_sndQueue.empty())
        wait = std::min(wait, static_cast<std::int32_t>(std::max<std::uint32_t>(m_path.PaceWait(current), 1)));
    wait = std::min(wait, static_cast<std::int32_t>(m_interval));
    return current + static_cast<std::uint32_t>(wait);
}

void CKcp::Flush()
{
    // Nothing goes out before the first Update has set the clock.
    if (!m_updated)
        return;
    const std::uint16_t wnd = WndUnused();

    TKcpSegment ctl;
    ctl.conv = m_conv;
    ctl.wnd = wnd;
    ctl.una = m_rcvNxt;
    ctl.cmd = KCP_CMD_ACK;
    for (const auto& [sn, ts] : m_ackList) {
        ctl.sn = sn;
        ctl.ts = ts;
        Emit(ctl);
    }
    m_ackList.clear();

    ProbeWindow();
    // Before any answer the resend timer allows for the slowest line and an unknown round
    // trip, seconds: a lost datagram of acks would stall a wide line that long. A window ask
    // costs one header, and the peer's answer carries its una, which acknowledges what arrived.
    constexpr auto askMs = static_cast<std::int32_t>(CKcpPathSender::kFirstAskMs);
    if (m_bPathSender && !m_path.RoundTripSeen() && !m_sndBuf.empty() && m_sndBuf.front().xmit > 0 &&
        KcpDiff(m_current, m_lastAckAt) >= askMs && (!m_bFirstAsked || KcpDiff(m_current, m_firstAskAt) >= askMs)) {
        m_bFirstAsked = true;
        m_firstAskAt = m_current;
        m_probe |= PROBE_ASK_SEND;
    }
    ctl.sn = 0;
    ctl.ts = 0;
    if (m_probe & PROBE_ASK_SEND) {
        ctl.cmd = KCP_CMD_WASK;
        Emit(ctl);
        ++m_stats.probesSent;
    }
    if (m_probe & PROBE_ASK_TELL) {
        ctl.cmd = KCP_CMD_WINS;
        Emit(ctl);
        ++m_stats.windowTells;
    }
    m_probe = 0;

    std::uint32_t cwnd = std::min(m_sndWnd, m_rmtWnd);
    // With the path sender, congestion is its to judge: KCP's own window, grown once per
    // input and cut to one segment by a timeout, would be a second view of the same path.
    if (!m_nocwnd && !m_bPathSender)
        cwnd = std::min(m_cwnd, cwnd);
    // The path sender gives the pace to copies first: a lost segment holds up the stream.
    if (!m_bPathSender)
        MoveQueueToBuf(cwnd, wnd);

    const std::uint32_t resent = m_fastResend > 0 ? m_fastResend : UINT32_MAX;
    const std::uint32_t rtoExtra = m_nodelay == 0 ? (m_rxRto >> 3) : 0;
    // Nothing answered for a while (a stop): only the oldest segment is resent, and often
    // enough that the first answer after the stop comes soon; the rest wait for it.
    const bool silent = m_bPathSender && !m_sndBuf.empty() &&
                        KcpDiff(m_current, m_lastAckAt) >
                            static_cast<std::int32_t>(std::max(CKcpPathSender::kSilentResendMs, m_rxRto));
    bool lost = false;
    bool fastSent = false;
    std::uint64_t ahead = 0;  // data bytes sent before this segment and not acknowledged
    const std::uint32_t answerBehindAll = m_bPathSender ? m_path.AnswerWait(m_sndBufBytes) : 0;
    const auto sendDue = [&](TKcpSegment& seg) {
        ahead += seg.data.size();
        const bool oldest = &seg == &m_sndBuf.front();
        bool send = false;
        // A segment queued on a narrow line is answered only after what goes ahead of it.
        const std::uint32_t answer = m_bPathSender ? m_path.AnswerWait(ahead) : 0;
        if (seg.xmit == 1 && seg.rto > m_rxRto) {
            // Sent once while the estimate was higher than it is now: late answers (a peer
            // back from a pause answers what it held long after it was sent) had raised it,
            // fresh ones brought it down. The segment waits what the estimate now allows, as
            // one sent now would; otherwise a burst's lost tail, which no later ack hastens,
            // waits out the seconds the late answers spoke of.
            seg.rto = m_rxRto;
            const std::uint32_t due = seg.ts + std::max(seg.rto + rtoExtra, answer);
            if (KcpDiff(due, seg.resendts) < 0)
                seg.resendts = due;
        }
        if (silent && oldest && seg.xmit > 0 && m_path.RoundTripSeen()) {
            // Nothing answered for a second: the oldest goes again a second (two round trips
            // on a long line) after its last copy, whatever its timer said when the path
            // still answered.
            const std::uint32_t due = seg.ts + std::max(CKcpPathSender::kSilentResendMs, 2 * m_path.MinRtt());
            if (KcpDiff(due, seg.resendts) < 0)
                seg.resendts = due;
        }
        if (seg.xmit > 1 && m_bPathSender) {
            // A copy's back-off is bounded as one made now would be: a copy made while late
            // answers held the estimate at seconds would otherwise keep those seconds.
            seg.rto = std::min(seg.rto, std::max(CKcpPathSender::kSilentResendMs, 4 * m_rxRto));
        }
        if (seg.xmit > 0 && m_bPathSender) {
            // Its timer was set by what the path showed then; answers since may show a shorter
            // wait (late answers from a pause outvoted by fresh ones). Waiting as one sent now
            // would, behind what is still ahead of it and with its back-off, never resends what
            // is only queued. A copy went behind all that was in flight then.
            const std::uint32_t wait = seg.xmit == 1 ? answer : answerBehindAll;
            const std::uint32_t due = m_current + std::max(seg.rto + rtoExtra, wait);
            if (KcpDiff(due, seg.resendts) < 0)
                seg.resendts = due;
        }
        if (seg.xmit == 0) {
            send = true;
            seg.rto = m_rxRto;
            seg.resendts = m_current + std::max(seg.rto + rtoExtra, answer);
        } else if (KcpDiff(m_current, seg.resendts) >= 0) {
            if (m_bPathSender && ((silent && !oldest) || !m_path.MayResend(m_current)))
                return;
            send = true;
            // Back off: double the timeout normally, half again in no-delay mode.
            if (m_nodelay == 0)
                seg.rto += std::max(seg.rto, m_rxRto);
            else
                seg.rto += (m_nodelay < 2 ? seg.rto : m_rxRto) / 2;
            if (!m_bPathSender) {
                seg.rto = std::min(seg.rto, RESEND_WAIT_MAX);
                seg.resendts = m_current + seg.rto;
            } else if (silent) {
                // Nothing in flight is answered: the copy finds an empty path.
                seg.rto = std::min(seg.rto, CKcpPathSender::kSilentResendMs);
                seg.resendts = m_current + seg.rto;
            } else {
                // The copy joins the path's queue behind all that is in flight.
                seg.rto = std::min(seg.rto, std::max(CKcpPathSender::kSilentResendMs, 4 * m_rxRto));
                seg.resendts = m_current + std::max(seg.rto, m_path.AnswerWait(m_sndBufBytes));
            }
            lost = true;
            ++m_stats.retransmitsTimeout;
        } else if (seg.fastack >= resent && (seg.xmit <= m_fastLimit || m_fastLimit == 0)) {
            if (m_bPathSender && !m_path.MayResend(m_current))
                return;
            send = true;
            seg.fastack = 0;
            seg.resendts = m_current + std::max(seg.rto, m_bPathSender ? m_path.AnswerWait(m_sndBufBytes) : 0);
            fastSent = true;
            ++m_stats.retransmitsFast;
        }
        if (!send)
            return;
        if (m_bPathSender && seg.xmit > 0)
            seg.stamp = m_path.OnResend(m_current, static_cast<std::uint32_t>(seg.data.size()));
        ++seg.xmit;
        seg.ts = m_current;
        seg.wnd = wnd;
        seg.una = m_rcvNxt;
        Emit(seg);
        if (seg.xmit >= m_deadLink)
            m_state = -1;
    };
    std::size_t i = 0;
    for (; i < m_sndBuf.size(); ++i)
        sendDue(m_sndBuf[i]);
    if (m_bPathSender) {
        MoveQueueToBuf(cwnd, wnd);
        for (; i < m_sndBuf.size(); ++i)
            sendDue(m_sndBuf[i]);
    }
    FlushOut();

    // Congestion control: halve on fast retransmit, restart slow start on a timeout.
    if (fastSent) {
        const std::uint32_t inflight = m_sndNxt - m_sndUna;
        m_ssthresh = std::max(inflight / 2, THRESH_MIN);
        m_cwnd = m_ssthresh + resent;
        m_incr = static_cast<std::uint64_t>(m_cwnd) * m_mss;
    }
    if (lost) {
        m_ssthresh = std::max(cwnd / 2, THRESH_MIN);
        m_cwnd = 1;
        m_incr = m_mss;
    }
    if (m_cwnd < 1) {
        m_cwnd = 1;
        m_incr = m_mss;
    }
}

void CKcp::ProbeWindow()
{
    if (m_rmtWnd != 0) {
        m_tsProbe = 0;
        m_probeWait = 0;
        return;
    }
    if (m_probeWait == 0) {
        m_probeWait = PROBE_INIT;
        m_tsProbe = m_current + m_probeWait;
    } else if (KcpDiff(m_current, m_tsProbe) >= 0) {
        m_probeWait = std::min(std::max(m_probeWait + m_probeWait / 2, PROBE_INIT), PROBE_LIMIT);
        m_tsProbe = m_current + m_probeWait;
        m_probe |= PROBE_ASK_SEND;
    }
}

void CKcp::MoveQueueToBuf(std::uint32_t cwnd, std::uint16_t wnd)
{
    while (!m_sndQueue.empty() && KcpDiff(m_sndNxt, m_sndUna + cwnd) < 0) {
        if (m_bPathSender && !m_path.MaySend(m_current, m_sndBufBytes))
            break;
        TKcpSegment seg = std::move(m_sndQueue.front());
        m_sndQueue.pop_front();
        const auto bytes = static_cast<std::uint32_t>(seg.data.size());
        if (m_bPathSender)
            seg.stamp = m_path.OnSend(m_current, bytes, m_sndBufBytes, m_sndQueue.empty());
        m_sndBufBytes += bytes;
        seg.conv = m_conv;
        seg.cmd = KCP_CMD_PUSH;
        seg.wnd = wnd;
        seg.ts = m_current;
        seg.sn = m_sndNxt++;
        seg.una = m_rcvNxt;
        seg.resendts = m_current;
        seg.rto = m_rxRto;
        seg.fastack = 0;
        seg.xmit = 0;
        seg.ahead = false;
        m_bSndMidMessage = seg.frg != 0;
        if (m_sndBuf.empty())
            m_lastAckAt = m_current;  // the wait for an answer starts now
        m_sndBuf.push_back(std::move(seg));
    }
}

void CKcp::Emit(const TKcpSegment& seg)
{
    const std::size_t need = KCP_OVERHEAD + seg.data.size();
    if (!m_out.empty() && m_out.size() + need > m_mtu)
        FlushOut();
    const std::size_t at = m_out.size();
    m_out.resize(at + KCP_OVERHEAD);
    EncodeKcpHeader(m_out.data() + at, seg, static_cast<std::uint32_t>(seg.data.size()));
    m_out.insert(m_out.end(), seg.data.begin(), seg.data.end());
}

void CKcp::FlushOut()
{
    if (m_out.empty())
        return;
    if (m_output)
        m_output(reinterpret_cast<const char*>(m_out.data()), static_cast<int>(m_out.size()), *this, m_user);
    ++m_stats.datagramsOut;
    m_out.clear();
}

} // namespace qvwire
