#include "porthub/core/links/RTTcpTransport.h"

#include "common/sys/AsyncSocket.h"
#include "common/text/StringFormat.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/FlowMarks.h"
#include "porthub/core/links/RTDirectReceive.h"
#include "porthub/core/links/RTDirectSend.h"
#include "porthub/core/links/RTFrame.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

std::uint64_t RateClockMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CRTTcpTransport::CRTTcpTransport(IRTTransportOwner& owner, IRTFrameSink& frames, qvsys::MsgTargetId notices,
                                 CRTDirectSend& direct, CRTDirectReceive& lend, const std::string& host, int port)
    : m_owner(owner), m_frames(frames), m_notices(notices), m_direct(direct), m_lend(lend),
      m_pSocket(std::make_unique<CRTClientSocket>(static_cast<IRTClientSocketOwner&>(*this)))
{
    m_pSocket->SetServer(host, port);
    m_pSocket->SetLastAttempt(0);
}

CRTTcpTransport::~CRTTcpTransport() = default;

bool CRTTcpTransport::Tick(std::int64_t now)
{
    if (m_pSocket->IsConnected()) {
        MeasureRate();
        return true;
    }
    m_pSocket->Connect(now);
    return false;
}

qvsys::TTcpKernelQueue CRTTcpTransport::KernelQueue() const
{
    qvsys::TTcpKernelQueue queue;
    if (m_pSocket->IsOpen())
        qvsys::ReadTcpKernelQueue(m_pSocket->Handle(), queue);
    return queue;
}

std::uint64_t CRTTcpTransport::Progress() const
{
    m_thread.Check("CRTTcpTransport::Progress");
    return m_pSocket->Written() + KernelQueue().acked;
}

std::uint64_t CRTTcpTransport::StreamQueued() const
{
    m_thread.Check("CRTTcpTransport::StreamQueued");
    return m_pSocket->Written() + m_pSocket->Pending() + m_direct.StreamBytes();
}

std::uint64_t CRTTcpTransport::StreamConfirmed() const
{
    m_thread.Check("CRTTcpTransport::StreamConfirmed");
    // What the kernel took, from the queue and the direct send, less what it still holds
    // unacknowledged.
    return m_direct.StreamConfirmed(m_pSocket->Written(), m_pSocket->IsOpen() ? m_pSocket->Handle() : -1);
}

std::size_t CRTTcpTransport::InFlight() const
{
    m_thread.Check("CRTTcpTransport::InFlight");
    return KernelQueue().unacked;
}

bool CRTTcpTransport::PeerAnswers() const
{
    m_thread.Check("CRTTcpTransport::PeerAnswers");
    const qvsys::TTcpKernelQueue queue = KernelQueue();
    return queue.unacked > 0 && queue.peerAnswers;
}

void CRTTcpTransport::MeasureRate()
{
    m_thread.Check("CRTTcpTransport::MeasureRate");
    const qvsys::TTcpKernelQueue queue = KernelQueue();
    // On the real clock: it measures the network, which a frozen test clock does not stop.
    m_rate.Sample(RateClockMs(), queue.acked, queue.unacked > 0);
    LimitUnsent(false);
}

void CRTTcpTransport::LimitUnsent(bool force)
{
    m_thread.Check("CRTTcpTransport::LimitUnsent");
    // A few seconds of what the peer acknowledges; on a fast link the bound lies above the
    // socket's buffer and changes nothing. A guess until a rate is measured: the floor.
    const double span = m_rate.BytesPerSecond() * static_cast<double>(kLinkQueueMs) / 1000.0;
    const std::size_t ceiling = 4u * CRTClientSocket::kSocketBufferSize;
    const std::size_t limit = static_cast<std::size_t>(
        std::clamp(span, static_cast<double>(kLinkUnsentFloor), static_cast<double>(ceiling)));
    // Set again only when it moved by an eighth: a syscall per tick for nothing otherwise.
    const std::size_t diff = limit > m_nUnsentLimit ? limit - m_nUnsentLimit : m_nUnsentLimit - limit;
    if (!force && m_nUnsentLimit != 0 && diff < m_nUnsentLimit / 8)
        return;
    if (m_pSocket->IsOpen() && qvsys::SetTcpUnsentLimit(m_pSocket->Handle(), limit))
        m_nUnsentLimit = limit;
}

bool CRTTcpTransport::Redial(bool now)
{
    m_thread.Check("CRTTcpTransport::Redial");
    // The link is lost: what the kernel still holds is dropped with it (and was told as not
    // delivered), not sent on after the loss was reported.
    if (m_pSocket->IsOpen()) {
        const linger drop{1, 0};
        m_pSocket->SetSockOpt(SO_LINGER, &drop, sizeof drop);
    }
    m_pSocket->Close();
    if (now)
        m_pSocket->SetLastAttempt(0);  // the server is there: redial at once (the floor keeps a second)
    return true;
}

int CRTTcpTransport::SendFrame(std::uint16_t command, const void* body, int length)
{
    m_thread.Check("CRTTcpTransport::SendFrame");
    ShutDirect();
    return m_pSocket->SendFrame(command, body, length);
}

int CRTTcpTransport::SendFrames(std::uint16_t command, const std::uint8_t* bodies,
                                const std::vector<std::uint32_t>& lengths)
{
    m_thread.Check("CRTTcpTransport::SendFrames");
    ShutDirect();
    return m_pSocket->SendFrames(command, bodies, lengths);
}

void CRTTcpTransport::ShutDirect()
{
    m_thread.Check("CRTTcpTransport::ShutDirect");
    // The rest passes from the direct send's count of the stream to the queue's: nothing reads
    // that count between (a queue that fails here tells its loss, which reads what was written).
    const std::vector<std::uint8_t> rest = m_direct.Shut();
    if (!rest.empty())
        m_pSocket->SendRest(rest.data(), rest.size());
}

void CRTTcpTransport::Settle(bool idle)
{
    m_thread.Check("CRTTcpTransport::Settle");
    m_direct.Reopen(idle && m_pSocket->IsConnected() && m_pSocket->Pending() == 0,
                    m_pSocket->Written() + m_pSocket->Pending());
}

void CRTTcpTransport::LendReading(bool drained)
{
    m_thread.Check("CRTTcpTransport::LendReading");
    if (!drained || !m_pSocket->IsConnected() || m_pSocket->IsReceiveLent())
        return;
    const qvwire::CRPFrameAssembler& reader = m_pSocket->Assembler();
    if (reader.Buffered() > 0 || reader.FrameCount() > 0)
        return;
    // The other thread may read from here on: this thread's read notices stop before it
    // returns to its loop.
    if (m_lend.Lend())
        m_pSocket->LendReceive(true);
}

void CRTTcpTransport::TakeBackReceive()
{
    m_thread.Check("CRTTcpTransport::TakeBackReceive");
    if (!m_lend.IsLent())
        return;
    const std::vector<std::uint8_t> rest = m_lend.TakeBack();
    if (!m_pSocket->IsReceiveLent())
        return;
    m_pSocket->LendReceive(false);
    if (!rest.empty())
        m_pSocket->Assembler().Feed(rest.data(), rest.size());
}

void CRTTcpTransport::HoldReceive(bool hold)
{
    m_thread.Check("CRTTcpTransport::HoldReceive");
    if (hold)
        TakeBackReceive();
    m_pSocket->HoldReceive(hold);
}

void CRTTcpTransport::OnNotice(std::uint32_t code)
{
    m_thread.Check("CRTTcpTransport::OnNotice");
    switch (code) {
    case qvwire::WM_RP_FRAME:
        m_bNoticePending = false;
        DrainFrames();
        break;
    case WM_RT_DIRECT:
        ShutDirect();
        break;
    case WM_RT_LENT_BACK:
        TakeBackReceive();
        DrainFrames();
        break;
    default:
        break;
    }
}

void CRTTcpTransport::NoteSocketFrames()
{
    m_thread.Check("CRTTcpTransport::NoteSocketFrames");
    if (m_bNoticePending || m_bDrainingInline)
        return;
    m_bNoticePending = true;
    qvsys::PostMsg(m_notices, qvwire::WM_RP_FRAME);
}

void CRTTcpTransport::DrainFrames()
{
    m_thread.Check("CRTTcpTransport::DrainFrames");
    qvwire::CRPFrameAssembler& assembler = m_pSocket->Assembler();
    while (assembler.FrameCount() > 0)
        if (auto* frame = static_cast<CRTFrame*>(assembler.TakeFrame()))
            m_frames.OnTransportFrame(std::unique_ptr<CRTFrame>(frame));
    assembler.ClearFramesReady();
    m_frames.OnTransportFramesTaken();
}

void CRTTcpTransport::AddBytesReceived(std::uint32_t n)
{
    m_thread.Check("CRTTcpTransport::AddBytesReceived");
    m_nBytesRead += n;
    m_frames.OnTransportBytes(n);
}

void CRTTcpTransport::OnSendFailed(CRTClientSocket&, int error)
{
    m_thread.Check("CRTTcpTransport::OnSendFailed");
    m_owner.OnTransportLost(error == 0 ? std::string("发送队列已满,链路关闭!")
                                       : FormatStdString("发送失败,链路关闭! ErrCode=%d", error),
                            true);
}

void CRTTcpTransport::OnSendProgress()
{
    m_thread.Check("CRTTcpTransport::OnSendProgress");
    MeasureRate();
    m_owner.OnTransportProgress();
}

void CRTTcpTransport::OnLinkReset()
{
    m_thread.Check("CRTTcpTransport::OnLinkReset");
    m_direct.Attach(-1);
    m_lend.Attach(-1);
    m_rate.Restart();
    m_nUnsentLimit = 0;
    m_owner.OnLinkReset();
}

void CRTTcpTransport::OnReadable()
{
    m_thread.Check("CRTTcpTransport::OnReadable");
    // Read by read, the frames dispatched at once (a round trip waits on every loop turn),
    // and no further once the channel's local side is full: what one read unpacks is all
    // that can overshoot. A read that did not fill the buffer found the socket empty: asking
    // again would only cost a call (later data is reported anew). The frames are drained
    // right here, so no notice is posted for them.
    const bool wasDraining = std::exchange(m_bDrainingInline, true);
    const std::weak_ptr<bool> alive = m_pAlive;
    for (int i = 0; i < CRTClientSocket::kMaxReadsPerNotice && m_pSocket->IsOpen(); ++i) {
        const std::uint32_t before = m_nBytesRead;
        m_pSocket->Receive(1);  // while held it only notes that data waits
        DrainFrames();
        if (alive.expired())
            return;  // a frame's handler ended the connection and this transport with it
        if (m_nBytesRead - before < static_cast<std::uint32_t>(CRTClientSocket::kReceiveBufferSize) ||
            m_frames.ChannelHoldsReceive())
            break;
    }
    m_bDrainingInline = wasDraining;
    // After the replies went on: the acknowledgement is off their way.
    m_pSocket->AcknowledgeNow();
}

void CRTTcpTransport::OnWritable(int error)
{
    m_thread.Check("CRTTcpTransport::OnWritable");
    m_pSocket->SetWritable(true);
    LimitUnsent(true);
    // A lost link is redialled at once; a server that closes every connection at once still
    // gets no more than one attempt a second (the socket's floor).
    m_pSocket->SetLastAttempt(0);
    m_direct.Attach(m_pSocket->Handle());
    m_lend.Attach(m_pSocket->Handle());
    m_owner.OnLinkWritable();
    LogSocketLine(FormatStdString("网络通讯准备就绪 ErrCode=%d", error));
}

void CRTTcpTransport::OnSocketNotice(CRTClientSocket& socket, long event, int error)
{
    m_thread.Check("CRTTcpTransport::OnSocketNotice");
    if (&socket != m_pSocket.get()) {
        LogSocketLine("收到一个未决的SOCKET回调,忽略之!");
        return;
    }
    switch (event) {
    case qvsys::FD_READ:
        OnReadable();
        break;
    case qvsys::FD_WRITE:
        OnWritable(error);
        break;
    case qvsys::FD_CONNECT:
        if (error != 0) {
            m_pSocket->Close();
            // The next attempt comes a second after this one: a refusal on this machine is
            // immediate, and the line that says the link was lost must stay readable.
            m_pSocket->SetLastAttempt(m_pSocket->LastAttempt() - (CRTClientSocket::kRedialSeconds - 1));
            LogSocketLine("网络连接断开!");
            m_owner.OnAttemptFailed();
        } else {
            m_pSocket->SetConnected(true);
            LogSocketLine("网络连接成功!");
        }
        break;
    case qvsys::FD_CLOSE:
        if (m_owner.TransportCarried()) {
            // Port data may have been lost with the connection.
            m_owner.OnTransportLost(FormatStdString("设备关闭网络连接 ErrCode=%d", error), false);
            break;
        }
        m_pSocket->Close();
        LogSocketLine(FormatStdString("设备关闭网络连接 ErrCode=%d", error));
        m_owner.OnAttemptFailed();
        break;
    default:
        break;
    }
}

} // namespace qvporthub
