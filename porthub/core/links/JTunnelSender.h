#pragma once
// CJTunnelSender: the tunnel's sending half. Frames wait in a locked send list until the
// tunnel's worker moves them into KCP (SendStep); a frame of one segment sent while nothing
// waits ahead of it and the worker is not inside KCP goes straight into KCP and out on the
// caller's thread, saving the hop to the worker. Keep-alives and handshakes go ahead of the
// waiting frames. It keeps the figures of what waits (pending bytes, progress, the path's
// delivery rate) and, after the stop, counts what never left.
//
// It shares KCP and its lock with the tunnel that owns it and reports through
// IJTunnelSendHost. Senders on other threads meet the worker only under the KCP lock and the
// send-list lock, and only try the KCP lock: a caller never waits on the worker.
#include "common/kcp/Kcp.h"
#include "common/sys/ThreadOwner.h"
#include "common/sys/WakeEvent.h"
#include "porthub/core/links/FlowMarks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qvporthub {

// What the sender needs of the tunnel that owns it.
class IJTunnelSendHost {
public:
    // One line for the link's log; any thread.
    virtual void SenderLog(const std::string& text) = 0;
    // The owner's busy flag: set while KCP refuses frames, cleared when it takes one.
    virtual void SetSenderBusy(bool busy) = 0;
    // The caller is the tunnel's worker, which never takes the direct path.
    virtual bool OnWorkerThread() const = 0;
    // KCP lock held: the socket is open and no stop was asked.
    virtual bool CanSendNow() const = 0;
    // KCP's millisecond clock.
    virtual std::uint32_t KcpNow() const = 0;

protected:
    ~IJTunnelSendHost() = default;
};

// What a tunnel still held toward the peer when it stopped: queued frames and the messages KCP
// had not had acknowledged (whole or their rest).
struct TTunnelUndelivered {
    std::uint32_t frames = 0;
    std::uint64_t bytes = 0;
};

class CJTunnelSender {
public:
    static constexpr std::size_t kMaxQueuedFrames = kTunnelQueuedFrames;
    // Segments waiting in KCP from which it refuses the next frame (the busy state).
    static constexpr int kBusyWaitSnd = 4 * 1024;
    static constexpr int kRefused = -1000;
    // KCP refuses a frame every cycle while it is full: its line at most this often.
    static constexpr std::uint64_t kRefusedLogEveryMs = 1000;

    // maxFrame: the largest frame (payload + 28) one KCP message carries. wake ends the
    // worker's wait when the send list fills.
    CJTunnelSender(IJTunnelSendHost& host, qvwire::CKcp& kcp, std::mutex& kcpLock,
                   qvsys::CWakeEvent& wake, int maxFrame);
    CJTunnelSender(const CJTunnelSender&) = delete;
    CJTunnelSender& operator=(const CJTunnelSender&) = delete;

    // Builds one RPFrame and sends or queues it: length + 28, -2 when it is larger than one
    // KCP message may be (nothing queued). The tunnel answers -1 itself while not open.
    int SendFrame(std::uint16_t command, const void* payload, int length);

    // The worker takes the sender's thread checks when it starts.
    void BindWorker() { m_workerThread.Rebind(); }
    // Worker, KCP lock held: the frames ahead and the queue into KCP, flushed when any went in.
    void SendStep();
    // KCP lock held, on either thread: the pending-byte, progress and rate figures after KCP
    // changed.
    void NoteKcpState();
    // After the worker ended: what was still on its way.
    TTunnelUndelivered CountUndelivered();

    // Bytes waiting: frames not yet in KCP plus KCP's unacknowledged segments.
    std::size_t PendingBytes() const { return m_nQueuedBytes.load() + m_nKcpBytes.load(); }
    // Bytes of the frames taken and neither acknowledged by the peer nor dropped, exactly:
    // one count that a frame stays in from SendFrame to its acknowledgement, wherever it
    // waits, so a reader on another thread never misses one on its way into KCP.
    std::uint64_t HeldBytes() const { return m_nHeldBytes.load(); }
    // Grows whenever KCP takes a frame or gets an acknowledgement.
    std::uint64_t Progress() const { return m_nProgress.load(); }
    // Data bytes per second the peer acknowledged lately (0 until measured).
    std::uint32_t DeliveryRate() const { return m_nDeliveryRate.load(); }

private:
    // KCP lock held, on the caller's thread: the caller's frame goes into KCP and out at
    // once; false when it must queue.
    bool SendDirect(const std::vector<std::uint8_t>& frame);
    // KCP lock held: a keep-alive or handshake into KCP ahead of the waiting frames.
    void SendAhead(const std::vector<std::uint8_t>& frame);
    // Worker: a refused frame; its line at most once per kRefusedLogEveryMs.
    void NoteRefused();

    IJTunnelSendHost& m_host;
    qvwire::CKcp& m_kcp;
    // Guards KCP and the worker queue; the owner's, shared with its worker.
    std::mutex& m_kcpLock;
    qvsys::CWakeEvent& m_wake;
    const int m_nMaxFrame;

    std::mutex m_lock;  // guards the send list, the frames ahead and send pending
    bool m_bSendPending = false;
    std::deque<std::vector<std::uint8_t>> m_sendList;
    std::deque<std::vector<std::uint8_t>> m_aheadList;    // keep-alives and handshakes
    std::deque<std::vector<std::uint8_t>> m_workerQueue;  // under the KCP lock

    std::atomic<int> m_nRefused{0};
    std::uint64_t m_tmRefusedLog = 0;  // worker: tick of the last refusal line
    bool m_bRefusedLogged = false;     // worker
    std::atomic<std::uint32_t> m_nDeliveryRate{0};
    std::atomic<std::size_t> m_nQueuedBytes{0};
    std::atomic<std::size_t> m_nKcpBytes{0};
    std::atomic<std::uint64_t> m_nProgress{0};
    std::atomic<std::uint64_t> m_nHeldBytes{0};
    std::uint64_t m_nAckedNoted = 0;      // under the KCP lock: KCP's acknowledged bytes, last noted
    int m_nLastWaitSnd = 0;               // under the KCP lock
    qvsys::CThreadOwner m_workerThread;  // taken by the worker when it starts
};

} // namespace qvporthub
