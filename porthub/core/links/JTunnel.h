#pragma once
// CJTunnel: the RT link's second transport. RPFrames (RP_MARKERS_RT) travel as a KCP byte
// stream (conversation 0x51900001) over UDP to the programming server, driven by a worker
// thread in 1 ms cycles. The user-interface thread hands frames to send through a locked
// list; the worker hands received frames, log lines, counters and the busy flag to its
// owner (the RT link window). The worker sleeps until a datagram, a queued frame or KCP's
// next timer; a frame of one segment sent while nothing waits ahead of it and the worker is
// not inside KCP goes straight into KCP and out on the caller's thread, saving the hop to the
// worker. A single ack owed waits up to a millisecond for a frame going out to carry it.
// KCP's segments go paced at the rate the path delivers (CKcpPathSender), so a narrow line
// is not flooded with the whole window; the sending half (the send list, the direct path,
// the worker's send step, what is left at Stop) is CJTunnelSender.
//
// Hardening beside the protocol: a frame needing more KCP fragments than one message may
// have is refused at once with one log line; received messages of any size are taken with a
// buffer sized by ikcp_peeksize; datagrams from any source but the peer are dropped; Stop
// (and the destructor) join the worker, so it never outlives the tunnel.
//
// Refusals: the socket (CJTunnelSocket) asks the system for the errors of what it sent, so a
// peer whose port is closed (ICMP port unreachable) is seen at once, not only after a long
// silence; only refusals of datagrams to the peer count. PeerRefuses holds from such a
// refusal until the next datagram from the peer.
//
// Threads: the worker runs the cycle (checked where thread checks are on); senders on other
// threads meet it only under the KCP lock and the send-list lock.
#include "common/kcp/Kcp.h"
#include "common/sys/ThreadOwner.h"
#include "common/sys/WakeEvent.h"
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrameAssembler.h"
#include "porthub/core/links/JTunnelSender.h"
#include "porthub/core/links/JTunnelSocket.h"
#include "porthub/core/links/RTFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvporthub {

// What the tunnel's worker hands to its owner. Called on the worker thread.
class IJTunnelOwner {
public:
    // One whole received frame; the owner takes it.
    virtual void AddTunnelFrame(std::unique_ptr<CRTFrame> frame) = 0;
    // One log line; may be called from any thread.
    virtual void QueueLinkLog(const std::string& source, const std::string& text) = 0;
    // Bytes KCP delivered ("接收字节:") and UDP datagram bytes received ("Bus接收:").
    virtual void AddTunnelBytesReceived(std::uint32_t n) = 0;
    virtual void AddTunnelDatagramBytes(std::uint32_t n) = 0;
    // Set while KCP holds back frames, cleared when it takes one.
    virtual void SetTunnelBusy(bool busy) = 0;
    // The queue fell to the low mark after WantDrainNotice.
    virtual void OnTunnelDrained() {}

protected:
    ~IJTunnelOwner() = default;
};

class CJTunnel final : public qvwire::IQVSocket, private IJTunnelSendHost {
public:
    static constexpr int kBufferSize = 65536;
    static constexpr std::size_t kMaxQueuedFrames = CJTunnelSender::kMaxQueuedFrames;
    static constexpr int kMaxDatagramsPerCycle = 33;
    static constexpr int kMaxMessagesPerCycle = 33;
    // Segments waiting in KCP from which it refuses the next frame (the busy state).
    static constexpr int kBusyWaitSnd = CJTunnelSender::kBusyWaitSnd;
    // A failed open (no such host, no port) waits this long before the next try.
    static constexpr std::uint64_t kOpenRetryMs = 1000;
    // How long acks owed wait for a frame going out to carry them.
    static constexpr std::uint32_t kAckDelayMs = 1;
    // How often a worker without a socket looks at the clock and the stop flag.
    static constexpr int kClosedWaitMs = 10;

    explicit CJTunnel(IJTunnelOwner& owner);
    ~CJTunnel() override;
    CJTunnel(const CJTunnel&) = delete;
    CJTunnel& operator=(const CJTunnel&) = delete;

    // Stores the peer and profile and starts the worker. 0; -1 when started before.
    int Start(const std::string& host, int port, int linkSpeed);
    // Asks the worker to end and waits for it; the socket is closed by then. What was still
    // on its way is counted (Undelivered); the link tells it.
    void Stop();
    // Queues one RPFrame for the worker: length + 28, -1 when the socket is not open, -2
    // when the frame is larger than one KCP message may be (nothing queued). The keep-alive
    // and the handshake go ahead of the frames that wait: they carry no port data, and a
    // narrow path must not hold them behind seconds of it.
    int SendFrame(std::uint16_t command, const void* payload, int length);
    // After Stop: what never reached the peer.
    TTunnelUndelivered Undelivered() const { return m_undelivered; }

    // Bytes waiting: frames not yet in KCP plus KCP's unacknowledged segments.
    std::size_t PendingBytes() const { return m_sender.PendingBytes(); }
    std::uint64_t HeldBytes() const { return m_sender.HeldBytes(); }
    // Grows whenever KCP takes a frame or gets an acknowledgement (stall checks).
    std::uint64_t Progress() const { return m_sender.Progress(); }
    // Data bytes per second the peer acknowledged lately (0 until measured): what the path
    // delivers, to bound by time what may wait in front of it.
    std::uint32_t DeliveryRate() const { return m_sender.DeliveryRate(); }
    // While held, KCP keeps what arrives (its window then stops the peer) and nothing is
    // handed to the owner.
    void SetReceiveHeld(bool hold);
    // OnTunnelDrained once PendingBytes falls to lowWater.
    void WantDrainNotice(std::size_t lowWater);

    bool IsOpen() const { return m_bOpen.load(); }
    bool IsRunning() const { return m_bRunning.load(); }
    int ServerPort() const { return m_nPort; }
    // The local UDP port once open (0 before).
    unsigned LocalPort() const { return m_udp.LocalPort(); }
    // Largest frame (payload + 28) one KCP message carries with this tunnel's settings.
    int MaxFrameBytes() const { return m_nMaxFrame; }
    std::uint32_t ForeignDatagrams() const { return m_udp.ForeignDatagrams(); }
    // The system reported a datagram to the peer refused (its port is closed), and nothing
    // came from the peer since.
    bool PeerRefuses() const { return m_bRefused.load(); }

    // Applies the KCP settings of a link speed profile (window, MTU, no-delay, minimum RTO).
    static void ApplySettings(qvwire::CKcp& kcp, int linkSpeed);
    // KCP's millisecond clock: monotonic, offset at first use to the wall clock.
    static std::uint32_t KcpClock();

    // IQVSocket
    qvwire::IQVRPFrame* CreateFrame() override;
    void ReleaseFrame(qvwire::IQVRPFrame* frame) override;
    void OnParseResult(int code) override;

private:
    // Worker thread only, down to WaitMs.
    void WorkerProc();
    // One round; how long the worker may then sleep (ms).
    int Cycle();
    int OpenSocket();
    void ReceiveStep();
    // KCP lock held: sends the acks owed once they waited kAckDelayMs.
    void FlushAcksWhenDue();
    // KCP lock held: how long the worker may sleep before KCP's next timer (ms).
    int WaitMs();
    void Log(const std::string& text);
    int Output(const char* buf, int len);

    // IJTunnelSendHost
    void SenderLog(const std::string& text) override { Log(text); }
    void SetSenderBusy(bool busy) override { m_owner.SetTunnelBusy(busy); }
    bool OnWorkerThread() const override { return m_worker.get_id() == std::this_thread::get_id(); }
    bool CanSendNow() const override { return m_udp.IsOpen() && !m_bStop.load(); }
    std::uint32_t KcpNow() const override { return KcpClock(); }

    IJTunnelOwner& m_owner;
    std::string m_strHost;
    int m_nPort = 0;
    int m_nLinkSpeed = 0;
    CJTunnelSocket m_udp;  // its handle under the KCP lock
    std::atomic<bool> m_bOpen{false};
    bool m_bOpenTried = false;
    std::uint64_t m_tmLastOpen = 0;  // tick of the last open attempt
    std::unique_ptr<qvwire::CRPFrameAssembler> m_pAssembler;
    std::unique_ptr<qvwire::CKcp> m_pKcp;
    // Guards KCP, the sender's worker queue and the socket's handle between the worker and a
    // direct send. Senders only try it: the user-interface thread never waits on the worker.
    std::mutex m_kcpLock;
    int m_nMaxFrame = 0;
    std::vector<char> m_buffer;  // datagrams and KCP messages; grows to the largest message

    qvsys::CWakeEvent m_sendWake;  // ends the worker's wait: send list filled, stop, release

    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_worker;
    TTunnelUndelivered m_undelivered;  // set by Stop
    std::atomic<std::size_t> m_nDrainMark{0};  // 0: nobody waits
    std::atomic<bool> m_bReceiveHeld{false};
    bool m_bAckWaiting = false;                 // under the KCP lock
    std::uint32_t m_tmAckDue = 0;               // KCP clock; under the KCP lock
    std::atomic<bool> m_bRefused{false};
    bool m_bErrorsWaiting = false;  // worker only: the last wait saw the error queue filled
    qvsys::CThreadOwner m_workerThread;  // taken by the worker when it starts
    CJTunnelSender m_sender;  // last: it refers to KCP, its lock and the wake event
};

} // namespace qvporthub
