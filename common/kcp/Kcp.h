#pragma once
// KCP: reliable, ordered message delivery over an unreliable datagram path. The object does no
// I/O and reads no clock: the owner feeds received datagrams to Input, calls Update with a
// 32-bit millisecond clock, and receives outgoing datagrams (at most Mtu() bytes) through the
// output callback. Not thread-safe: one thread owns it, and the output callback must not call
// back into the same object. Set the MTU before the first Send: queued segments keep their size.
#include "common/kcp/KcpPathSender.h"
#include "common/kcp/KcpSegment.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace qvwire {

// Results of Input.
inline constexpr int KCP_INPUT_SHORT_OR_CONV = -1;  // shorter than a header, or another conversation
inline constexpr int KCP_INPUT_TRUNCATED = -2;      // a segment's len runs past the datagram
inline constexpr int KCP_INPUT_BAD_CMD = -3;        // not one of the four commands
// Results of Send.
inline constexpr int KCP_SEND_BAD_LENGTH = -1;
inline constexpr int KCP_SEND_TOO_LARGE = -2;       // needs more fragments than a message may have
// Results of Recv (PeekSize returns -1 for both of the first two).
inline constexpr int KCP_RECV_EMPTY = -1;
inline constexpr int KCP_RECV_INCOMPLETE = -2;
inline constexpr int KCP_RECV_BUFFER_SMALL = -3;

// What was given to Send and is not yet acknowledged: whole messages or their rest.
struct TKcpBacklog {
    std::uint32_t messages = 0;
    std::uint64_t bytes = 0;
};

struct TKcpStats {
    std::uint64_t datagramsOut = 0;
    std::uint64_t segmentsIn = 0;
    std::uint64_t retransmitsTimeout = 0;
    std::uint64_t retransmitsFast = 0;
    std::uint64_t probesSent = 0;    // window asks
    std::uint64_t windowTells = 0;
    std::uint64_t bytesAcknowledged = 0;  // data bytes the peer acknowledged, all told
};

class CKcp {
public:
    // buf/len: one datagram to send; kcp: this object; user: the user data given at creation.
    using OutputFn = std::function<int(const char* buf, int len, CKcp& kcp, void* user)>;

    static constexpr int DEFAULT_MTU = 1400;
    static constexpr int DEFAULT_SND_WND = 32;
    static constexpr int DEFAULT_RCV_WND = 128;
    static constexpr int DEFAULT_INTERVAL = 100;
    // frg is one byte counting down to 0; a standard peer keeps the count in one byte too, so
    // a first fragment numbered 255 would wrap to 0 there and the message arrive in pieces.
    static constexpr int MAX_FRAGMENTS = 255;

    CKcp(std::uint32_t conv, void* user);
    CKcp(const CKcp&) = delete;
    CKcp& operator=(const CKcp&) = delete;

    void SetOutput(OutputFn fn) { m_output = std::move(fn); }

    // Queues one message; 0 or a KCP_SEND_* code.
    int Send(const char* buf, int len);
    // The same, ahead of every message that has not started going out (behind those queued
    // ahead before it): for short control messages that must not wait behind a stream.
    int SendFirst(const char* buf, int len);
    // Takes the next whole message into buf; its size, or a KCP_RECV_* code.
    int Recv(char* buf, int len);
    // Size of the next whole message, -1 when none is complete.
    int PeekSize() const;
    // Takes one received datagram; 0 or a KCP_INPUT_* code (a refused datagram changes nothing).
    // When it acknowledges segments while others wait for the window it flushes at once (clock
    // of the last Update); acks it owes wait for the next Flush (AcksOwed).
    int Input(const char* data, long size);

    // Drives timers; flushes when the interval has passed.
    void Update(std::uint32_t current);
    // The clock value at which Update should next be called (at most one interval ahead).
    std::uint32_t Check(std::uint32_t current) const;
    // Sends pending acks, probes and every segment due now.
    void Flush();

    // Acks owed for received segments: the next Flush sends them.
    std::size_t AcksOwed() const { return m_ackList.size(); }

    // Segments queued or in flight, not yet acknowledged.
    int WaitSnd() const { return static_cast<int>(m_sndBuf.size() + m_sndQueue.size()); }
    TKcpBacklog Unacknowledged() const;

    // Data segments go when the path takes them (CKcpPathSender: paced at the measured rate,
    // in flight what it delivers, resend timers that allow for the data ahead), besides the
    // windows and the congestion window of the settings. Off by default: the segments are the
    // same, only when they go differs.
    void SetPathSender(bool on) { m_bPathSender = on; }
    const CKcpPathSender& PathSender() const { return m_path; }

    int SetMtu(int mtu);                           // 0, or -1 below 50 bytes
    int SetWndSize(int sndwnd, int rcvwnd);        // a value <= 0 keeps the current one
    int SetNoDelay(int nodelay, int interval, int resend, int nc);  // a value < 0 keeps it
    void SetMinRto(int ms) { m_minRto = ms > 0 ? static_cast<std::uint32_t>(ms) : 1; }
    void SetDeadLink(int xmit) { m_deadLink = xmit > 0 ? static_cast<std::uint32_t>(xmit) : 1; }

    void* User() const { return m_user; }
    int Mtu() const { return static_cast<int>(m_mtu); }
    int Mss() const { return static_cast<int>(m_mss); }
    int Interval() const { return static_cast<int>(m_interval); }
    int NoDelay() const { return m_nodelay; }
    int MinRto() const { return static_cast<int>(m_minRto); }
    int Rto() const { return static_cast<int>(m_rxRto); }
    int SndWnd() const { return static_cast<int>(m_sndWnd); }
    int RcvWnd() const { return static_cast<int>(m_rcvWnd); }
    int RemoteWnd() const { return static_cast<int>(m_rmtWnd); }
    int MaxMessageSize() const;
    // -1 once a segment was sent dead-link times without an acknowledgement, else 0.
    int State() const { return m_state; }
    const TKcpStats& Stats() const { return m_stats; }

private:
    static constexpr std::uint32_t PROBE_ASK_SEND = 1;  // send a window ask
    static constexpr std::uint32_t PROBE_ASK_TELL = 2;  // send a window tell

    int Queue(const char* buf, int len, bool ahead);
    void AckRtt(std::int32_t rtt);
    void DropAcknowledgedBelow(std::uint32_t una);
    void DropAcknowledged(std::uint32_t sn, std::int64_t rtt);
    void Acknowledged(TKcpSegment& seg, std::int64_t rtt);
    void MarkSkipped(std::uint32_t maxack, std::uint32_t latestTs);
    void UpdateSndUna();
    void CapWaits(std::uint32_t rto);
    // The longest a resent segment's timer backs off to, however often it was resent.
    static constexpr std::uint32_t RESEND_WAIT_MAX = 8 * 60000;
    void AcceptData(TKcpSegment&& seg);
    void MoveReadyToQueue();
    void GrowWindow(std::uint32_t prevUna);
    std::uint16_t WndUnused() const;

    void Emit(const TKcpSegment& seg);  // appends to the datagram under construction
    void FlushOut();
    void ProbeWindow();
    void MoveQueueToBuf(std::uint32_t cwnd, std::uint16_t wnd);

    std::vector<std::uint8_t> TakeBuffer();
    void Recycle(std::vector<std::uint8_t>&& buf);

    std::uint32_t m_conv;
    void* m_user;
    OutputFn m_output;

    std::uint32_t m_mtu = DEFAULT_MTU;
    std::uint32_t m_mss = DEFAULT_MTU - KCP_OVERHEAD;
    int m_state = 0;

    std::uint32_t m_sndUna = 0;
    std::uint32_t m_sndNxt = 0;
    std::uint32_t m_rcvNxt = 0;

    std::uint32_t m_ssthresh = 2;
    std::int32_t m_rxRttVal = 0;
    std::int32_t m_rxSrtt = 0;
    std::uint32_t m_rxRto = 200;
    std::uint32_t m_minRto = 100;

    std::uint32_t m_sndWnd = DEFAULT_SND_WND;
    std::uint32_t m_rcvWnd = DEFAULT_RCV_WND;
    std::uint32_t m_rmtWnd = DEFAULT_RCV_WND;
    std::uint32_t m_cwnd = 0;
    std::uint64_t m_incr = 0;  // bytes; wide so cwnd * mss cannot wrap
    std::uint32_t m_probe = 0;

    std::uint32_t m_current = 0;
    std::uint32_t m_lastAckAt = 0;  // the last input that acknowledged a segment in flight
    bool m_bFirstAsked = false;
    std::uint32_t m_firstAskAt = 0;  // the last window ask sent while no answer had come
    std::uint32_t m_interval = DEFAULT_INTERVAL;
    std::uint32_t m_tsFlush = DEFAULT_INTERVAL;
    bool m_updated = false;

    std::uint32_t m_tsProbe = 0;
    std::uint32_t m_probeWait = 0;
    std::uint32_t m_deadLink = 20;

    int m_nodelay = 0;
    std::uint32_t m_fastResend = 0;
    std::uint32_t m_fastLimit = 5;
    bool m_nocwnd = false;

    bool m_bPathSender = false;
    CKcpPathSender m_path;
    std::uint64_t m_sndBufBytes = 0;  // data bytes in m_sndBuf
    bool m_bSndMidMessage = false;  // the last segment moved to m_sndBuf was not a message's last

    std::deque<TKcpSegment> m_sndQueue;  // waiting for the window
    std::deque<TKcpSegment> m_sndBuf;    // sent, awaiting acknowledgement; ascending sn
    std::deque<TKcpSegment> m_rcvBuf;    // received out of order; ascending sn
    std::deque<TKcpSegment> m_rcvQueue;  // in order, ready for Recv
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_ackList;  // (sn, ts) to acknowledge

    std::vector<std::uint8_t> m_out;  // datagram under construction, capacity m_mtu
    std::vector<std::vector<std::uint8_t>> m_spare;  // recycled segment payload buffers
    TKcpStats m_stats;
};

} // namespace qvwire
