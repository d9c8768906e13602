#include "porthub/core/links/JTunnel.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

const char* const kSource = "链路服务";

// Window and MTU fix the largest message; they are set again by the worker with the speed
// profile, and the profile does not change them.
int FixMessageSize(qvwire::CKcp& kcp)
{
    kcp.SetWndSize(kTunnelWindow, kTunnelWindow);
    kcp.SetMtu(kTunnelMtu);
    return kcp.MaxMessageSize();
}

std::uint64_t SteadyMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CJTunnel::CJTunnel(IJTunnelOwner& owner)
    : m_owner(owner),
      m_pAssembler(std::make_unique<qvwire::CRPFrameAssembler>(
          this, qvwire::PortHubReader(qvwire::RP_MARKERS_RT))),
      m_pKcp(std::make_unique<qvwire::CKcp>(kTunnelConv, this)),
      m_nMaxFrame(FixMessageSize(*m_pKcp)),
      m_buffer(kBufferSize),
      m_sender(*this, *m_pKcp, m_kcpLock, m_sendWake, m_nMaxFrame)
{
}

CJTunnel::~CJTunnel()
{
    Stop();
    // The assembler hands queued frames back through ReleaseFrame: it goes first.
    m_pAssembler.reset();
}

std::uint32_t CJTunnel::KcpClock()
{
    // KCP measures round trips on this clock, so it is the real monotonic one, not the
    // injectable pacing clock (a frozen test clock would stall retransmission).
    static const std::int64_t offset = [] {
        using namespace std::chrono;
        const auto wall = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        return static_cast<std::int64_t>(wall) - static_cast<std::int64_t>(SteadyMs());
    }();
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(SteadyMs()) + offset);
}

void CJTunnel::ApplySettings(qvwire::CKcp& kcp, int linkSpeed)
{
    kcp.SetWndSize(kTunnelWindow, kTunnelWindow);
    kcp.SetMtu(kTunnelMtu);
    // A 1024-segment window sent at once into a line of a few KiB/s is mostly dropped in
    // front of it, the segment the stream waits for with the rest: keep in flight what the
    // path delivers. The segments stay those of the profile.
    kcp.SetPathSender(true);
    switch (linkSpeed) {
    case 0:
        kcp.SetNoDelay(1, 10, 2, 1);
        kcp.SetMinRto(20);
        break;
    case 1:
        kcp.SetNoDelay(1, 20, 2, 1);
        kcp.SetMinRto(60);
        break;
    case 2:
        kcp.SetNoDelay(1, 40, 2, 1);
        break;
    case 3:
        kcp.SetNoDelay(0, 200, 0, 0);
        break;
    default:
        kcp.SetNoDelay(0, 40, 0, 0);
        break;
    }
}

int CJTunnel::Start(const std::string& host, int port, int linkSpeed)
{
    if (m_worker.joinable())
        return -1;
    m_strHost = host;
    m_nPort = port;
    m_nLinkSpeed = linkSpeed;
    m_bStop = false;
    m_bRunning = true;  // set before the thread runs, so Stop never misses it
    m_worker = std::thread([this] { WorkerProc(); });
    return 0;
}

void CJTunnel::Stop()
{
    m_bStop = true;
    m_sendWake.Signal();
    if (m_worker.joinable()) {
        m_worker.join();
        m_undelivered = m_sender.CountUndelivered();
    }
}

int CJTunnel::SendFrame(std::uint16_t command, const void* payload, int length)
{
    if (!m_bOpen.load())
        return -1;
    return m_sender.SendFrame(command, payload, length);
}

void CJTunnel::SetReceiveHeld(bool hold)
{
    m_bReceiveHeld = hold;
    if (!hold)
        m_sendWake.Signal();  // what KCP kept meanwhile goes out without waiting for a datagram
}

qvwire::IQVRPFrame* CJTunnel::CreateFrame()
{
    return new CRTFrame;
}

void CJTunnel::ReleaseFrame(qvwire::IQVRPFrame* frame)
{
    delete static_cast<CRTFrame*>(frame);
}

void CJTunnel::OnParseResult(int /*code*/)
{
    // Bytes that are no valid frame are dropped by the assembler; nothing more to do.
}

void CJTunnel::Log(const std::string& text)
{
    m_owner.QueueLinkLog(kSource, text);
}

int CJTunnel::Output(const char* buf, int len)
{
    return m_udp.SendTo(buf, len);
}

void CJTunnel::WorkerProc()
{
    m_workerThread.Rebind();
    m_sender.BindWorker();
    m_udp.BindWorker();
    m_bRunning = true;
    {
        std::lock_guard<std::mutex> kcp(m_kcpLock);
        ApplySettings(*m_pKcp, m_nLinkSpeed);
        m_pKcp->SetOutput([this](const char* buf, int len, qvwire::CKcp&, void*) { return Output(buf, len); });
    }
    Log("加速器初始化完成.");
    while (!m_bStop.load()) {
        const int waitMs = Cycle();
        // Sleep until a datagram, a frame to send, a stop or KCP's next timer, whichever is
        // first: nothing waits for a fixed cycle. The socket is the worker's to change.
        pollfd pfd[2] = {{m_udp.Handle(), POLLIN, 0}, {m_sendWake.Fd(), POLLIN, 0}};
        if (::poll(pfd, 2, waitMs) > 0) {
            if ((pfd[1].revents & POLLIN) != 0)
                m_sendWake.Clear();
            // Reported while the error queue holds anything: read it only then.
            if ((pfd[0].revents & POLLERR) != 0)
                m_bErrorsWaiting = true;
        }
    }
    if (m_udp.IsOpen()) {
        m_udp.Shutdown();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            std::lock_guard<std::mutex> kcp(m_kcpLock);
            m_udp.Close();
        }
        Log("加速器关闭端口.");
    }
    m_bOpen = false;
    Log("加速器停止.");
    m_bRunning = false;
}

void CJTunnel::WantDrainNotice(std::size_t lowWater)
{
    m_nDrainMark = lowWater > 0 ? lowWater : 1;
    m_sendWake.Signal();  // it may have drained already
}

int CJTunnel::Cycle()
{
    m_workerThread.Check("CJTunnel::Cycle");
    if (!m_bOpen.load()) {
        // A failure is tried again a second later: a host that cannot be reached must not
        // fill the log a thousand times a second.
        const std::uint64_t now = qvsys::GetTickCount64();
        // The pacing clock may be a test's, which moves without real time passing: look
        // again every few ms rather than sleeping out the second. An attempt waiting for its
        // host's name looks for the answer at every cycle.
        if (!m_udp.IsLookingUp()) {
            if (m_bOpenTried && now - m_tmLastOpen < kOpenRetryMs)
                return kClosedWaitMs;
            m_bOpenTried = true;
            m_tmLastOpen = now;
        }
        return OpenSocket() == 0 ? 0 : kClosedWaitMs;
    }
    ReceiveStep();
    int waitMs = 0;
    {
        std::lock_guard<std::mutex> kcp(m_kcpLock);
        m_sender.SendStep();
        FlushAcksWhenDue();
        m_sender.NoteKcpState();
        waitMs = WaitMs();
    }
    const std::size_t mark = m_nDrainMark.load();
    if (mark != 0 && PendingBytes() <= mark && m_nDrainMark.exchange(0) != 0)
        m_owner.OnTunnelDrained();
    return waitMs;
}

void CJTunnel::FlushAcksWhenDue()
{
    m_workerThread.Check("CJTunnel::FlushAcksWhenDue");
    const std::size_t owed = m_pKcp->AcksOwed();
    if (owed == 0) {
        m_bAckWaiting = false;
        return;
    }
    // One ack waits a moment: the next frame sent, usually the answer to what just arrived,
    // carries it, and the peer is woken once rather than twice. More go at once, as in a
    // stream, where the peer's window waits for them.
    const std::uint32_t now = KcpClock();
    if (owed >= 2) {
        m_pKcp->Flush();
        m_bAckWaiting = false;
    } else if (!m_bAckWaiting) {
        m_bAckWaiting = true;
        m_tmAckDue = now + kAckDelayMs;
    } else if (static_cast<std::int32_t>(now - m_tmAckDue) >= 0) {
        m_pKcp->Flush();
        m_bAckWaiting = false;
    }
}

int CJTunnel::WaitMs()
{
    m_workerThread.Check("CJTunnel::WaitMs");
    // Whole messages left over by the per-cycle limit go on at once.
    if (!m_bReceiveHeld.load() && m_pKcp->PeekSize() > 0)
        return 0;
    const std::uint32_t now = KcpClock();
    auto due = static_cast<std::int32_t>(m_pKcp->Check(now) - now);
    if (m_bAckWaiting)
        due = std::min(due, static_cast<std::int32_t>(m_tmAckDue - now));
    return std::clamp(due, 1, std::max(1, m_pKcp->Interval()));
}

int CJTunnel::OpenSocket()
{
    m_workerThread.Check("CJTunnel::OpenSocket");
    // An attempt that waited for its host's name goes on without a second first line.
    if (!m_udp.IsLookingUp())
        Log("加速器开启端口...");
    const int rc = m_udp.Open(m_strHost, m_nPort);
    if (rc == CJTunnelSocket::kLookingUp)
        return rc;
    if (rc != 0) {
        Log(FormatStdString("加速器开启端口...失败.Err=%d", rc));
        return rc;
    }
    {
        std::lock_guard<std::mutex> kcp(m_kcpLock);
        m_udp.Adopt();
        // The clock starts with the socket, so that a direct send's flush is not held back.
        m_pKcp->Update(KcpClock());
    }
    Log("加速器开启端口...成功.");
    m_bOpen = true;
    return 0;
}

void CJTunnel::ReceiveStep()
{
    m_workerThread.Check("CJTunnel::ReceiveStep");
    std::uint32_t datagramBytes = 0;
    bool fromPeer = false;
    {
        std::lock_guard<std::mutex> kcp(m_kcpLock);
        m_pKcp->Update(KcpClock());
        // Refusals first: a datagram read after them shows the peer is back.
        if (std::exchange(m_bErrorsWaiting, false) && m_udp.TakeRefusals(kMaxDatagramsPerCycle))
            m_bRefused = true;
        for (int i = 0; i < kMaxDatagramsPerCycle; ++i) {
            std::size_t n = 0;
            const CJTunnelSocket::Read read = m_udp.ReadOne(m_buffer.data(), kBufferSize, n);
            if (read == CJTunnelSocket::Read::None)
                break;
            if (read == CJTunnelSocket::Read::Skipped)
                continue;
            m_pKcp->Input(m_buffer.data(), static_cast<long>(n));
            datagramBytes += static_cast<std::uint32_t>(n);
            fromPeer = true;
        }
    }
    if (fromPeer)
        m_bRefused = false;
    if (datagramBytes > 0)
        m_owner.AddTunnelDatagramBytes(datagramBytes);
    // Frames go to the owner outside the KCP lock, so that a direct send meanwhile is not
    // turned away to the queue.
    for (int i = 0; i < kMaxMessagesPerCycle && !m_bReceiveHeld.load(); ++i) {
        int n = 0;
        {
            std::lock_guard<std::mutex> kcp(m_kcpLock);
            const int size = m_pKcp->PeekSize();
            if (size <= 0)
                break;
            if (static_cast<std::size_t>(size) > m_buffer.size())
                m_buffer.resize(static_cast<std::size_t>(size));
            n = m_pKcp->Recv(m_buffer.data(), static_cast<int>(m_buffer.size()));
        }
        if (n > 0) {
            m_pAssembler->Feed(m_buffer.data(), static_cast<std::size_t>(n));
            m_owner.AddTunnelBytesReceived(static_cast<std::uint32_t>(n));
        }
        while (m_pAssembler->FrameCount() > 0) {
            std::unique_ptr<CRTFrame> frame(static_cast<CRTFrame*>(m_pAssembler->TakeFrame()));
            if (frame)
                m_owner.AddTunnelFrame(std::move(frame));
        }
        m_pAssembler->ClearFramesReady();
        if (n <= 0)
            break;
    }
}

} // namespace qvporthub
