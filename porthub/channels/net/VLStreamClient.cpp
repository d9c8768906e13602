#include "porthub/channels/net/VLStreamClient.h"

#include "common/sys/Clock.h"
#include "common/sys/TcpKernelQueue.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

namespace qvporthub {

namespace {

std::uint32_t NextClientId()
{
    static std::uint32_t id = 0;
    if (++id == 0)
        ++id;
    return id;
}

std::atomic<std::uint64_t> g_stallLimitMs{CVLStreamClient::kStallMs};

} // namespace

void CVLStreamClient::SetStallLimitMs(std::uint64_t ms) { g_stallLimitMs = ms; }

std::uint64_t CVLStreamClient::StallLimitMs() { return g_stallLimitMs.load(); }

CVLStreamClient::CVLStreamClient(IVLStreamOwner& listener) : m_listener(listener), m_id(NextClientId())
{
    // Its read notices are read in batches (or held): the end of the stream shows there.
    SetCloseFromReads(true);
}

CVLStreamClient::~CVLStreamClient() = default;

int CVLStreamClient::SendPiece(const std::uint8_t* data, std::size_t n)
{
    // The whole rest in one call: a piece limit would only wake the local program more often
    // (the pauses it once paced are gone; what the socket does not take waits in the queue).
    const int sent = Send(data, static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF)));
    if (sent > 0)
        m_nWritten += static_cast<std::uint64_t>(sent);
    return sent;
}

bool CVLStreamClient::Acknowledged(std::uint64_t& bytes) const
{
    std::size_t unacked = 0;
    if (!IsOpen() || !qvsys::ReadTcpUnacked(Handle(), unacked))
        return false;
    bytes = m_nWritten - std::min<std::uint64_t>(m_nWritten, unacked);
    return true;
}

std::uint64_t CVLStreamClient::Undelivered() const
{
    std::size_t unsent = 0;
    if (!IsOpen() || !qvsys::ReadTcpUnsent(Handle(), unsent))
        unsent = 0;
    return Queued() + unsent;
}

std::uint64_t CVLStreamClient::Abandon()
{
    m_thread.Check("CVLStreamClient::Abandon");
    // The reset takes all the kernel holds, what it sent unacknowledged too: a byte the
    // program's kernel dropped (its buffer full, taken back by a window it had shown) and that
    // waits to go again is lost with the rest; what it acknowledged stays the program's.
    std::size_t unacked = 0;
    if (!IsOpen() || !qvsys::ReadTcpUnacked(Handle(), unacked))
        unacked = 0;
    const std::uint64_t lost = Queued() + unacked;
    if (lost > 0 && IsOpen()) {
        // What the kernel holds would otherwise still go out after the close.
        const linger reset{1, 0};
        SetSockOpt(SO_LINGER, &reset, sizeof reset);
    }
    return lost;
}

bool CVLStreamClient::Drain()
{
    while (m_head < m_queue.size()) {
        const int n = SendPiece(m_queue.data() + m_head, m_queue.size() - m_head);
        if (n > 0) {
            m_head += static_cast<std::size_t>(n);
            m_tmLastProgress = qvsys::GetTickCount64();
            continue;
        }
        if (GetLastError() == qvsys::WSAEWOULDBLOCK)
            break;
        return false;
    }
    if (m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    } else if (m_head > m_queue.size() / 2) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    return true;
}

int CVLStreamClient::SendAll(const void* data, int length)
{
    m_thread.Check("CVLStreamClient::SendAll");
    if (m_bClosed || m_bEnding)
        return -1;
    if (length <= 0)
        return length < 0 ? -1 : 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    const bool corked = m_listener.IsCorked();
    if (Queued() == 0 && corked)
        m_tmLastProgress = qvsys::GetTickCount64();  // written once the listener uncorks
    if (Queued() == 0 && !corked) {
        // Straight to the socket while it takes everything.
        while (done < static_cast<std::size_t>(length)) {
            const int n = SendPiece(bytes + done, static_cast<std::size_t>(length) - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (GetLastError() != qvsys::WSAEWOULDBLOCK) {
                FailSend();
                return -1;
            }
            m_tmLastProgress = qvsys::GetTickCount64();
            break;
        }
        if (done == static_cast<std::size_t>(length))
            return length;
    }
    m_queue.insert(m_queue.end(), bytes + done, bytes + length);
    m_listener.ArmWatchdog();
    m_listener.CheckQueueFlow();
    return length;
}

void CVLStreamClient::Flush()
{
    m_thread.Check("CVLStreamClient::Flush");
    if (m_bClosed || Queued() == 0)
        return;
    if (!Drain()) {
        FailSend();
        return;
    }
    if (m_bEnding && Queued() == 0 && m_whenSent) {
        const std::function<void()> sent = std::move(m_whenSent);
        m_whenSent = nullptr;
        sent();
    }
}

void CVLStreamClient::EndWhenSent(std::function<void()> sent)
{
    m_thread.Check("CVLStreamClient::EndWhenSent");
    m_bEnding = true;
    m_whenSent = std::move(sent);
}

void CVLStreamClient::OnSend(int /*errorCode*/)
{
    m_thread.Check("CVLStreamClient::OnSend");
    if (m_bClosed || Queued() == 0)
        return;
    // A flush that fails may end this client (CVLListenBase's walks): the listener is kept.
    IVLStreamOwner& listener = m_listener;
    Flush();
    listener.CheckQueueFlow();
}

bool CVLStreamClient::DeferReadWhileHeld()
{
    m_thread.Check("CVLStreamClient::DeferReadWhileHeld");
    if (!m_listener.IsReadingHeld() && !m_bOwnHold && !m_bEnding)
        return false;
    m_bReadDeferred = true;
    return true;
}

void CVLStreamClient::ResumeReading()
{
    m_thread.Check("CVLStreamClient::ResumeReading");
    if (!m_bReadDeferred || !IsOpen() || m_bOwnHold || m_bEnding || m_listener.IsReadingHeld())
        return;
    m_bReadDeferred = false;
    AsyncSelect(qvsys::FD_ALL_EVENTS);  // what waits is reported again
}

void CVLStreamClient::HoldOwnReading(bool hold)
{
    m_thread.Check("CVLStreamClient::HoldOwnReading");
    if (hold == m_bOwnHold)
        return;
    m_bOwnHold = hold;
    if (!hold)
        ResumeReading();
}

int CVLStreamClient::ReadBatch()
{
    m_thread.Check("CVLStreamClient::ReadBatch");
    // At most ReadsPerNotice reads, each asking for all the room left in the batch: a fast
    // program's bytes come in one call instead of one per read size, and a short read has
    // emptied the socket, so no call is spent on finding that out.
    const IVLStreamOwner& listener = m_listener;
    const int most = listener.BatchSize();
    int have = 0;
    for (int i = 0; i < listener.ReadsPerNotice() && have < most; ++i) {
        const int want = most - have;
        const int n = Receive(m_listener.Buffer() + have, want);
        if (n <= 0)
            break;
        have += n;
        if (n < want)
            break;
    }
    return have;
}

void CVLStreamClient::ReadChunks(const std::function<void(const std::uint8_t*, int, int)>& hand)
{
    const int have = ReadBatch();
    if (have > 0)
        hand(m_listener.Buffer(), have, m_listener.BufferSize());
}

void CVLStreamClient::NoteProgress(std::uint64_t nowMs)
{
    m_thread.Check("CVLStreamClient::NoteProgress");
    // A program that reads slowly moves the kernel's queue while ours waits for room.
    if (std::uint64_t acked = 0; Acknowledged(acked) && acked > m_nAcked) {
        m_nAcked = acked;
        m_tmLastProgress = std::max(m_tmLastProgress, nowMs);
    }
}

bool CVLStreamClient::IsStalled(std::uint64_t nowMs) const
{
    return !m_bClosed && Queued() > 0 && nowMs >= m_tmLastProgress + StallLimitMs();
}

void CVLStreamClient::FailSend()
{
    m_thread.Check("CVLStreamClient::FailSend");
    m_queue.clear();
    m_queue.shrink_to_fit();
    m_head = 0;
    if (!m_bClosed)
        OnSendFailed();
    m_listener.CheckQueueFlow();
}

} // namespace qvporthub
