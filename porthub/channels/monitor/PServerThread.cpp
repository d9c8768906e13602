#include "porthub/channels/monitor/PServerThread.h"

#include "common/sys/Clock.h"
#include "porthub/channels/monitor/PServerSocket.h"

#include <poll.h>

#include <algorithm>

namespace qvporthub {

namespace {

// The longest sleep between passes: a wall clock set back or forward is noticed by then.
constexpr int kMaxSleepMs = 1000;

} // namespace

CPServerThread::CPServerThread(IPServerStatusSink* owner, const std::string& name,
                               const std::string& host, int port)
    : m_pOwner(owner),
      m_strName(name),
      m_strHost(host),
      m_nPort(port < 1 ? kDefaultPort : port),
      m_pSocket(std::make_unique<CPServerSocket>(host, m_nPort)),
      m_pQuery(std::make_unique<qvwire::CBinArchive>(4096))
{
}

CPServerThread::~CPServerThread()
{
    Stop();
    m_pSocket.reset(); // before m_wake, which its name lookup may signal
}

void CPServerThread::Start()
{
    if (m_thread.joinable())
        return;
    m_bStop = false;
    m_bRunning = true;
    m_thread = std::thread([this] { Loop(); });
}

void CPServerThread::RequestStop()
{
    m_bStop = true;
    m_wake.Signal();
}

void CPServerThread::Stop()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void CPServerThread::Loop()
{
    m_worker.Rebind();
    m_pSocket->Rebind();
    while (!m_bStop.load()) {
        const int sleepMs = PollPass();
        if (sleepMs <= 0 || m_bStop.load())
            continue;
        pollfd fds[2] = {{m_wake.Fd(), POLLIN, 0}, {m_pSocket->Fd(), POLLIN, 0}};
        const nfds_t count = m_pSocket->IsOpen() ? 2 : 1;
        ::poll(fds, count, sleepMs);
        m_wake.Clear();
    }
    m_pSocket->Close();
    m_bRunning = false;
}

int CPServerThread::PollPass()
{
    m_worker.Check("CPServerThread::PollPass");
    const std::int64_t now = qvsys::Time64();
    if (!m_pSocket->IsOpen()) {
        if (m_pSocket->Open([this] { m_wake.Signal(); }) == 0)
            return 0;
        return kMaxSleepMs;
    }
    ReceiveStep();
    RequestStep(now);
    if (qvsys::SecondsSince(m_tmLastReply, now) > kOfflineAfter) {
        m_tmLastReply = now;
        m_pOwner->PostStatus(NewRecord(0));
    }
    // Until the next query or offline verdict, unless a datagram comes first.
    const std::int64_t due = std::min(m_tmLastRequest + kQueryEvery, m_tmLastReply + kOfflineAfter + 1);
    const std::int64_t waitMs = due * 1000 - qvsys::CurrentClock().WallMs();
    return static_cast<int>(std::clamp<std::int64_t>(waitMs, 1, kMaxSleepMs));
}

void CPServerThread::RequestStep(std::int64_t now)
{
    m_worker.Check("CPServerThread::RequestStep");
    if (!qvsys::DueEvery(m_tmLastRequest, now, kQueryEvery))
        return;
    ++m_nSeq;
    THubHeader header;
    header.wCommand = PSERVER_STATUS_QUERY;
    header.dwWord1 = m_nSeq;
    header.dwWord3 = qvsys::GetTickCount();
    std::uint8_t bytes[16];
    header.ToBytes(bytes);
    m_pQuery->Reset();
    m_pQuery->WriteUInt32(kPServerQueryBody);
    (void)m_pSocket->Send(bytes, m_pQuery->Buffer(), m_pQuery->Length());
}

void CPServerThread::ReceiveStep()
{
    m_worker.Check("CPServerThread::ReceiveStep");
    THubDatagram datagram;
    if (m_pSocket->Receive(datagram) != 0)
        return;
    if (datagram.m_header.wCommand != PSERVER_STATUS_REPLY || datagram.PayloadLength() <= 0)
        return;
    std::unique_ptr<TPServerStatus> status = NewRecord(1);
    ReadPServerStatusBody(datagram.m_header.wExtension, datagram.Payload(), datagram.PayloadLength(), *status);
    // The query carries the 32-bit tick: compared by its difference, as it wraps.
    const auto elapsed = static_cast<std::int32_t>(qvsys::GetTickCount() - datagram.m_header.dwWord3);
    if ((datagram.m_header.dwWord1 & 0xFFFFu) == m_nSeq && elapsed > 0)
        status->m_nResponseMs = elapsed;
    m_pOwner->PostStatus(std::move(status));
    m_tmLastReply = qvsys::Time64();
}

std::unique_ptr<TPServerStatus> CPServerThread::NewRecord(std::int32_t online) const
{
    auto status = std::make_unique<TPServerStatus>();
    status->m_nRow = m_nRow;
    status->m_time = qvsys::GetLocalTime();
    status->m_nOnline = online;
    return status;
}

} // namespace qvporthub
