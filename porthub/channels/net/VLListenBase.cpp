#include "porthub/channels/net/VLListenBase.h"

#include "common/sys/Clock.h"
#include "porthub/channels/frame/ListenShortage.h"
#include "porthub/channels/net/VLStreamClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>

namespace qvporthub {

CVLListenBase::CVLListenBase(int bufferSize, int readsPerNotice, const TVLQueueMarks& marks)
    : m_nBufferSize(bufferSize),
      m_nBatchSize(std::max(bufferSize, kBatchBytes)),
      m_nReads(readsPerNotice),
      m_marks(marks),
      m_buffer(new std::uint8_t[static_cast<std::size_t>(m_nBatchSize)])
{
}

CVLListenBase::~CVLListenBase()
{
    DeleteAll();
    Close();
}

CVLStreamClient* CVLListenBase::FindClient(std::uint32_t id) const
{
    m_thread.Check("CVLListenBase::FindClient");
    for (const auto& client : m_clients)
        if (client->Id() == id)
            return client.get();
    return nullptr;
}

void CVLListenBase::Append(std::unique_ptr<CVLStreamClient> client)
{
    m_thread.Check("CVLListenBase::Append");
    m_clients.push_back(std::move(client));
}

void CVLListenBase::ForEachClient(const std::function<bool(const CVLStreamClient&)>& pick,
                                  const std::function<bool(CVLStreamClient&)>& step)
{
    m_thread.Check("CVLListenBase::ForEachClient");
    std::vector<std::uint32_t> ids;
    ids.reserve(m_clients.size());
    for (const auto& client : m_clients)
        if (pick(*client))
            ids.push_back(client->Id());
    for (std::uint32_t id : ids) {
        CVLStreamClient* client = FindClient(id);
        if (client && !step(*client))
            break;
    }
}

std::unique_ptr<CVLStreamClient> CVLListenBase::Unlist(const CVLStreamClient* client)
{
    m_thread.Check("CVLListenBase::Unlist");
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return nullptr;
    std::unique_ptr<CVLStreamClient> out = std::move(*it);
    m_clients.erase(it);
    CheckQueueFlow();
    return out;
}

int CVLListenBase::DeleteAll(std::vector<std::uint64_t>* undelivered)
{
    m_thread.Check("CVLListenBase::DeleteAll");
    const int n = static_cast<int>(m_clients.size());
    if (undelivered) {
        undelivered->clear();
        for (const auto& client : m_clients)
            undelivered->push_back(client->Abandon());
    }
    // Taken out first: a client's destructor must not find itself still listed.
    std::vector<std::unique_ptr<CVLStreamClient>> gone;
    gone.swap(m_clients);
    gone.clear();
    CheckQueueFlow();
    return n;
}

bool CVLListenBase::AcceptInto(CVLStreamClient& client, bool bigBuffers)
{
    m_thread.Check("CVLListenBase::AcceptInto");
    if (!Accept(client)) {
        // Out of descriptors the socket is left alone for a moment (Accept): logged once.
        if (IsAcceptPaused() && m_shortage.Failed() && m_shortageLog)
            m_shortageLog(AcceptPausedLine(GetLastError()));
        return false;
    }
    if (const std::uint64_t failures = m_shortage.Accepted(); failures > 0 && m_shortageLog)
        m_shortageLog(AcceptResumedLine(failures));
    // Replies go to the local program as they arrive: the last piece of a burst must not
    // wait for the program's delayed acknowledgement of the one before.
    const int one = 1;
    client.SetSockOpt(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP);
    if (bigBuffers) {
        const int size = kBigSocketBuffer;
        client.SetSockOpt(SO_SNDBUF, &size, sizeof size);
        client.SetSockOpt(SO_RCVBUF, &size, sizeof size);
    }
    return true;
}

void CVLListenBase::HoldReading(bool hold)
{
    m_thread.Check("CVLListenBase::HoldReading");
    m_bHeld = hold;
    if (hold)
        return;
    // Resuming may hand data to the owner, who may hold again.
    ForEachClient([](const CVLStreamClient&) { return true; },
                  [this](CVLStreamClient& client) {
                      if (m_bHeld)
                          return false;
                      client.ResumeReading();
                      return true;
                  });
}

void CVLListenBase::CheckQueueFlow()
{
    m_thread.Check("CVLListenBase::CheckQueueFlow");
    std::size_t most = 0;
    std::size_t total = 0;
    for (const auto& client : m_clients) {
        if (client->m_bClosed)
            continue;
        const std::size_t queued = client->Queued();
        most = std::max(most, queued);
        total += queued;
        if (m_marks.oneStream)
            continue;
        // Each session's own way over its mark and back. Past it, that session alone is not
        // read: what it sends drives what it is sent, so it stops feeding its own queue, and
        // the replies it already asked for wait within the common bound. The others go on.
        bool& over = client->m_bOverMark;
        over = over ? queued > m_marks.clientLow : queued > m_marks.clientHigh;
        client->HoldOwnReading(over);
    }
    // One stream for all: the slowest client holds the link until every queue is back.
    const bool clientHigh =
        m_marks.oneStream && (m_bQueuesFull ? most > m_marks.clientLow : most > m_marks.clientHigh);
    m_bTotalHigh = m_bTotalHigh ? total > m_marks.totalLow : total > m_marks.totalHigh;
    const bool full = clientHigh || m_bTotalHigh;
    if (full == m_bQueuesFull)
        return;
    m_bQueuesFull = full;
    if (m_queueFlow)
        m_queueFlow(full);
}

void CVLListenBase::Cork(bool on)
{
    m_thread.Check("CVLListenBase::Cork");
    if (on == m_bCorked)
        return;
    m_bCorked = on;
    if (on)
        return;
    // A flush that fails may let the link dispatch what it held (see the header).
    ForEachClient([](const CVLStreamClient& client) { return client.Queued() > 0; },
                  [](CVLStreamClient& client) {
                      client.Flush();
                      return true;
                  });
    CheckQueueFlow();
}

void CVLListenBase::ArmWatchdog()
{
    m_thread.Check("CVLListenBase::ArmWatchdog");
    if (!HasTimer(kWatchTimer))
        SetTimer(kWatchTimer, kWatchMs);
}

void CVLListenBase::OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) {}

void CVLListenBase::OnTimer(std::uint32_t timerId)
{
    m_thread.Check("CVLListenBase::OnTimer");
    if (timerId != kWatchTimer)
        return;
    const std::uint64_t now = qvsys::GetTickCount64();
    for (const auto& client : m_clients)
        client->NoteProgress(now);
    // Failing a client may let the link dispatch what it held (see the header): it is told
    // first, while it is certainly there.
    ForEachClient([now](const CVLStreamClient& client) { return client.IsStalled(now); },
                  [this](CVLStreamClient& client) {
                      const std::uint64_t lost = client.Abandon();
                      if (m_stalled)
                          m_stalled(client, lost);
                      client.FailSend();
                      return true;
                  });
    // Weighed after the walk: a reply dispatched meanwhile may have queued more.
    const bool waiting = std::any_of(m_clients.begin(), m_clients.end(), [](const auto& client) {
        return !client->m_bClosed && client->Queued() > 0;
    });
    if (!waiting)
        KillTimer(kWatchTimer);
}

} // namespace qvporthub
