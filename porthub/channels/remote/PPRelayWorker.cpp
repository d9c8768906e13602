#include "porthub/channels/remote/PPRelayWorker.h"

#include "common/sys/TcpKernelQueue.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qvporthub {

namespace {

// Resets the connection now, though another descriptor still names the socket (a close with
// a zero linger resets only as the last one): what the kernel holds for it is dropped.
void ResetConnection(int fd)
{
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    ::connect(fd, &none, sizeof none);
}

} // namespace

CPPRelayWorker::CPPRelayWorker() = default;

CPPRelayWorker::~CPPRelayWorker()
{
    Stop();
    if (m_nSocket >= 0)
        ::close(m_nSocket);
    std::lock_guard guard(m_lock);
    if (m_nPendingSocket >= 0)
        ::close(m_nPendingSocket);
}

void CPPRelayWorker::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Loop(); });
}

void CPPRelayWorker::Stop()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_wake.Signal();
    if (m_thread.joinable())
        m_thread.join();
}

void CPPRelayWorker::SetSocket(int fd)
{
    const int dup = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    {
        std::lock_guard guard(m_lock);
        ChangeSocket(dup);
    }
    m_wake.Signal();
}

std::uint64_t CPPRelayWorker::DropSocket(int fd)
{
    std::uint64_t lost = 0;
    {
        // Nothing is halfway into the socket: every write and its count happen under the lock.
        std::lock_guard guard(m_lock);
        std::size_t unsent = 0;
        if (!qvsys::ReadTcpUnsent(fd, unsent))
            unsent = 0;
        lost = m_nQueuedBytes.load() + unsent;
        // The worker's duplicate may stay open a while yet: the kernel would send on.
        if (lost > 0)
            ResetConnection(fd);
        ChangeSocket(-1);
    }
    m_wake.Signal();
    return lost;
}

void CPPRelayWorker::ChangeSocket(int dup)
{
    if (m_nPendingSocket >= 0)
        ::close(m_nPendingSocket);   // never handed to the worker
    m_nPendingSocket = dup;
    m_bSocketChanged = true;
    std::uint32_t next = m_nClient.load() + 1;
    m_nClient = next == kAnyClient ? next + 1 : next;
    m_nQueued -= m_incoming.size();
    m_incoming.clear();
    // All that was counted was the old client's, the send list's too (the worker drops it
    // unwritten): the next client's count starts from nothing even before the worker wakes.
    m_nQueuedBytes = 0;
    m_bHasSocket = dup >= 0;
}

void CPPRelayWorker::Enqueue(const std::uint8_t* bytes, std::int32_t length, std::uint32_t client)
{
    if (length < 1 || !bytes)
        return;
    {
        std::lock_guard guard(m_lock);
        if (!Admit(client))
            return;
        std::size_t done = 0;
        // With nothing waiting before them, the bytes go to the socket at once, without
        // blocking, and the worker is not woken for them. Its socket cannot be closed or
        // replaced while the lock is held.
        if (m_bIdle && !m_bStop && !m_bSocketChanged && m_nSocket >= 0 && m_incoming.empty()) {
            const ssize_t n = ::send(m_nSocket, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == length)
                return;
            if (n > 0)
                done = static_cast<std::size_t>(n);
        }
        // The rest (or a failure, which the worker finds for itself) goes the usual way.
        auto chunk = std::make_unique<TPPChunk>();
        chunk->m_bytes.assign(bytes + done, bytes + length);
        m_nQueuedBytes += chunk->m_bytes.size();
        m_incoming.push_back(std::move(chunk));
        ++m_nQueued;
    }
    m_wake.Signal();
}

bool CPPRelayWorker::Admit(std::uint32_t client) const
{
    // Nobody to deliver to, or meant for a client that has gone: dropped, never piled up.
    return m_bHasSocket.load() && (client == kAnyClient || client == m_nClient.load());
}

void CPPRelayWorker::SetUnpacker(Unpacker unpacker)
{
    auto shared = unpacker ? std::make_shared<const Unpacker>(std::move(unpacker)) : nullptr;
    std::lock_guard guard(m_lock);
    m_pUnpacker = std::move(shared);
}

void CPPRelayWorker::EnqueuePacked(const std::uint8_t* bytes, std::int32_t length, std::int32_t rawLength,
                                   std::uint32_t client)
{
    if (length < 1 || !bytes || rawLength < 1)
        return;
    auto chunk = std::make_unique<TPPChunk>();
    chunk->m_bytes.assign(bytes, bytes + length);
    chunk->m_nPackedRaw = rawLength;
    {
        std::lock_guard guard(m_lock);
        if (!Admit(client))
            return;
        m_nQueuedBytes += static_cast<std::uint64_t>(rawLength);
        m_incoming.push_back(std::move(chunk));
        ++m_nQueued;
    }
    m_wake.Signal();
}

void CPPRelayWorker::SetDrainNotice(std::function<void()> notice)
{
    std::lock_guard guard(m_lock);
    m_drainNotice = std::move(notice);
}

void CPPRelayWorker::ArmDrainNotice(std::size_t low)
{
    {
        std::lock_guard guard(m_lock);
        m_nDrainLow = low;
    }
    CallDrainNotice();
}

std::function<void()> CPPRelayWorker::TakeDrainNotice()
{
    if (m_nDrainLow == kNotArmed || m_nQueued.load() > m_nDrainLow)
        return {};
    m_nDrainLow = kNotArmed;
    return m_drainNotice;
}

void CPPRelayWorker::CallDrainNotice()
{
    std::function<void()> notice;
    {
        std::lock_guard guard(m_lock);
        notice = TakeDrainNotice();
    }
    if (notice)
        notice();
}

std::size_t CPPRelayWorker::QueuedChunks() const
{
    return m_nQueued.load();
}

void CPPRelayWorker::Loop()
{
    m_workerThread.Rebind();
    for (;;) {
        m_wake.Clear();
        std::shared_ptr<const Unpacker> unpacker;
        {
            std::lock_guard guard(m_lock);
            m_bIdle = false;
            unpacker = m_pUnpacker;
            if (m_bStop)
                break;
            if (m_bSocketChanged) {
                // A new client (or none): what was meant for the old one goes with it.
                if (m_nSocket >= 0)
                    ::close(m_nSocket);
                m_nSocket = m_nPendingSocket;
                m_nPendingSocket = -1;
                m_bSocketChanged = false;
                // Its bytes left the count with the change.
                m_nQueued -= m_sendList.size();
                m_sendList.clear();
                m_nOffset = 0;
            }
            for (auto& chunk : m_incoming)
                m_sendList.push_back(std::move(chunk));
            m_incoming.clear();
        }
        int result = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        while (!m_sendList.empty() && m_nSocket >= 0) {
            UnpackAhead(unpacker.get());
            if (m_sendList.empty())
                break;
            std::size_t whole = 0;
            result = SendAhead(m_nSocket, lastProgress, whole);
            if (whole > 0) {
                std::function<void()> notice;
                {
                    std::lock_guard guard(m_lock);
                    m_sendList.erase(m_sendList.begin(), m_sendList.begin() + static_cast<std::ptrdiff_t>(whole));
                    m_nQueued -= whole;
                    notice = TakeDrainNotice();
                }
                if (notice)
                    notice();
            }
            if (result != 0)
                break;
        }
        if (result == -1) {
            // The client is gone for good: nothing more is queued for it. What it never got
            // stays counted until the listener, which finds its end too, drops it.
            std::lock_guard guard(m_lock);
            ::close(m_nSocket);
            m_nSocket = -1;
            m_nQueued -= m_sendList.size();
            m_sendList.clear();
            // What waits already belongs to a new client when one was handed over meanwhile.
            if (!m_bSocketChanged) {
                m_bHasSocket = false;
                m_nQueued -= m_incoming.size();
                m_incoming.clear();
            }
            m_nOffset = 0;
        }
        // Chunks may also have gone with a client or a failure.
        CallDrainNotice();
        {
            std::lock_guard guard(m_lock);
            if (m_bStop || m_bSocketChanged || (!m_incoming.empty() && m_nSocket >= 0))
                continue;
            m_bIdle = m_sendList.empty();
        }
        // Sleep until woken; with bytes still waiting, also until the socket takes more.
        pollfd fds[2] = {{m_wake.Fd(), POLLIN, 0}, {m_nSocket, POLLOUT, 0}};
        const bool waitSocket = !m_sendList.empty() && m_nSocket >= 0;
        ::poll(fds, waitSocket ? 2 : 1, -1);
    }
}

void CPPRelayWorker::UnpackAhead(const Unpacker* unpacker)
{
    m_workerThread.Check("CPPRelayWorker::UnpackAhead");
    // Unpacked once: a chunk the socket did not take whole is resumed as data.
    const std::size_t n = std::min(m_sendList.size(), kGather);
    for (std::size_t i = 0; i < n && i < m_sendList.size();) {
        TPPChunk& chunk = *m_sendList[i];
        if (chunk.m_nPackedRaw <= 0) {
            ++i;
            continue;
        }
        const std::int32_t raw = chunk.m_nPackedRaw;
        const bool unpacked = unpacker && (*unpacker)(chunk);
        chunk.m_nPackedRaw = 0;
        std::lock_guard guard(m_lock);
        // Counted as it unpacks in one step; a chunk of a client that has gone is not counted.
        if (!m_bSocketChanged)
            m_nQueuedBytes += (unpacked ? chunk.m_bytes.size() : 0) - static_cast<std::uint64_t>(raw);
        if (unpacked) {
            ++i;
            continue;
        }
        // Nothing of a packed chunk has been written: the offset into the first stays 0.
        m_sendList.erase(m_sendList.begin() + static_cast<std::ptrdiff_t>(i));
        --m_nQueued;
    }
}

int CPPRelayWorker::SendAhead(int fd, std::chrono::steady_clock::time_point& lastProgress, std::size_t& whole)
{
    m_workerThread.Check("CPPRelayWorker::SendAhead");
    // The first chunks in one call: a call per chunk costs more than the bytes it carries.
    iovec parts[kGather];
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_sendList.size() && count < kGather; ++i) {
        const std::vector<std::uint8_t>& bytes = m_sendList[i]->m_bytes;
        const std::size_t skip = i == 0 ? m_nOffset : 0;
        if (m_sendList[i]->m_nPackedRaw > 0)
            break;  // not unpacked yet: the next pass unpacks it
        parts[count++] = iovec{const_cast<std::uint8_t*>(bytes.data()) + skip, bytes.size() - skip};
    }
    whole = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += parts[i].iov_len;
    if (total == 0) {
        whole = count;  // nothing left to write of these
        return 0;
    }
    for (;;) {
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = count;
        ssize_t n = 0;
        int err = 0;
        {
            // The bytes leave the count as the socket takes them; a client dropped or replaced
            // meanwhile gets none (its bytes left the count with it).
            std::lock_guard guard(m_lock);
            if (m_bSocketChanged)
                return -9;
            n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            err = errno;
            if (n > 0)
                m_nQueuedBytes -= static_cast<std::uint64_t>(n);
        }
        if (n > 0) {
            lastProgress = std::chrono::steady_clock::now();
            auto left = static_cast<std::size_t>(n);
            for (std::size_t i = 0; i < count && left > 0; ++i) {
                if (left < parts[i].iov_len) {
                    m_nOffset = (i == 0 ? m_nOffset : 0) + left;
                    return 0;
                }
                left -= parts[i].iov_len;
                ++whole;
                m_nOffset = 0;
            }
            return 0;
        }
        if (n < 0 && err == EINTR)
            continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - lastProgress);
            if (waited.count() >= kSendPatienceMs)
                return -9;
            // Wakes for more room, or for a stop, reset or new socket.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wake.Fd(), POLLIN, 0}};
            ::poll(fds, 2, kSendPatienceMs - static_cast<int>(waited.count()));
            if (fds[1].revents & POLLIN) {
                std::lock_guard guard(m_lock);
                if (m_bStop || m_bSocketChanged)
                    return -9;
                // Only more data: the loop takes it on its next pass anyway.
                m_wake.Clear();
            }
            continue;
        }
        return -1;
    }
}

} // namespace qvporthub
