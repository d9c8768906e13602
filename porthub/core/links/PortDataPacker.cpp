/*
 * Turns port data into request bodies on a pool of threads and releases them strictly in
 * submission order. Submitting gives a body its sequence number under m_lock; workers pack without
 * the lock and file the result in m_done by that number, and TakeReady hands out the unbroken run
 * starting at m_nextOut. The ready callback tells the owner that a packed body has reached that
 * position. Clear abandons the numbers given so far by raising the generation, which workers
 * compare before they file a result.
 */
#include "porthub/core/links/PortDataPacker.h"

#include "common/wire/BinArchive.h"
#include "porthub/core/links/PortOpData.h"

#include <algorithm>
#include <memory>

namespace qvporthub {

CPortDataPacker::CPortDataPacker(std::function<void()> onReady, int threads) : m_onReady(std::move(onReady))
{
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { Work(); });
}

// Queued jobs and tasks are dropped, but one already running is finished first, so the callback
// and whatever a task uses must stay usable until the joins return.
CPortDataPacker::~CPortDataPacker()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void CPortDataPacker::Submit(std::uint16_t command, std::vector<std::uint8_t> head, const void* data,
                             std::int32_t n, std::int32_t threshold, std::string_view key)
{
    SubmitChunks(command, std::move(head), data, n, 0, threshold, key);
}

void CPortDataPacker::SubmitChunks(std::uint16_t command, std::vector<std::uint8_t> head, const void* data,
                                   std::int32_t n, std::int32_t most, std::int32_t threshold, std::string_view key)
{
    // The data is copied, so the caller may reuse its buffer on return; copying before the lock is
    // taken keeps workers from being held up.
    TJob job;
    job.most = most;
    job.command = command;
    job.head = std::move(head);
    if (n > 0)
        job.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
    job.threshold = threshold;
    job.key.assign(key);
    {
        std::lock_guard guard(m_lock);
        job.seq = m_nextSeq++;
        job.generation = m_generation;
        m_waitingBytes += job.data.size();
        m_todo.push_back(std::move(job));
    }
    m_wake.notify_one();
}

// Takes a sequence number but neither raises the callback nor adds to m_waitingBytes (counted
// stays 0), so with nothing ahead of it the owner has to call TakeReady itself.
void CPortDataPacker::SubmitReady(std::uint16_t command, const void* body, int length,
                                  std::vector<std::uint32_t> parts, bool portData)
{
    TBody ready;
    ready.command = command;
    ready.parts = std::move(parts);
    ready.portData = portData;
    if (length > 0)
        ready.bytes.assign(static_cast<const std::uint8_t*>(body), static_cast<const std::uint8_t*>(body) + length);
    std::lock_guard guard(m_lock);
    m_done.emplace(m_nextSeq++, std::move(ready));
}

void CPortDataPacker::Run(std::function<void()> task)
{
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

std::vector<CPortDataPacker::TBody> CPortDataPacker::TakeReady()
{
    std::vector<TBody> out;
    std::lock_guard guard(m_lock);
    // Stops at the first gap: with m_nextOut at 7 and bodies 7 and 9 finished, only 7 is returned
    // and 9 stays until 8 is done.
    for (auto it = m_done.find(m_nextOut); it != m_done.end(); it = m_done.find(m_nextOut)) {
        m_waitingBytes -= it->second.counted;
        out.push_back(std::move(it->second));
        m_done.erase(it);
        ++m_nextOut;
    }
    return out;
}

std::size_t CPortDataPacker::Waiting() const
{
    std::lock_guard guard(m_lock);
    return static_cast<std::size_t>(m_nextSeq - m_nextOut);
}

std::size_t CPortDataPacker::WaitingBytes() const
{
    std::lock_guard guard(m_lock);
    return m_waitingBytes;
}

void CPortDataPacker::Clear()
{
    std::lock_guard guard(m_lock);
    // A worker still packing an older job finds the generation changed and discards its result, so
    // it cannot disturb the byte count reset below.
    ++m_generation;
    m_todo.clear();  // tasks stay: each answers whoever still waits for it
    m_done.clear();
    m_nextOut = m_nextSeq;
    m_waitingBytes = 0;
    m_madeOne.notify_all();
}

void CPortDataPacker::WaitReady()
{
    std::unique_lock lock(m_lock);
    m_madeOne.wait(lock, [this] { return m_done.size() == m_nextSeq - m_nextOut; });
}

CPortDataPacker::TBody CPortDataPacker::Pack(const TJob& job)
{
    TBody body;
    body.command = job.command;
    const std::size_t n = job.data.size();
    const std::size_t most = job.most > 0 ? static_cast<std::size_t>(job.most) : std::max<std::size_t>(n, 1);
    // Rounds up, with at least one piece so that a request without data still gets a body: 2500
    // bytes with most at 1000 give pieces of 1000, 1000 and 500.
    const std::size_t pieces = std::max<std::size_t>(1, (n + most - 1) / most);
    // Reused per thread up to a size worth keeping; a larger piece gets one of its own.
    constexpr int kKeptRoom = 256 << 10;
    thread_local std::unique_ptr<qvwire::CBinArchive> kept;
    std::unique_ptr<qvwire::CBinArchive> own;
    // The 128 leaves room for the three int32 fields of the data part; the stored bytes never
    // exceed the raw ones, as Write packs only when that shrinks them.
    const int room = static_cast<int>(job.head.size() + std::min(n, most)) + 128;
    if (room <= kKeptRoom && (!kept || kept->Capacity() < room))
        kept = std::make_unique<qvwire::CBinArchive>(kKeptRoom);
    if (room > kKeptRoom)
        own = std::make_unique<qvwire::CBinArchive>(room);
    qvwire::CBinArchive* ar = own ? own.get() : kept.get();
    body.bytes.reserve(pieces * (job.head.size() + 12) + n);
    for (std::size_t off = 0, i = 0; i < pieces; ++i) {
        const std::size_t len = std::min(most, n - off);
        ar->Reset();
        ar->WriteRaw(job.head.data(), static_cast<int>(job.head.size()));
        PortDataBody::Write(*ar, job.data.data() + off, static_cast<std::int32_t>(len), job.threshold, job.key);
        body.bytes.insert(body.bytes.end(), ar->Buffer(), ar->Buffer() + ar->Length());
        if (job.most > 0)
            body.parts.push_back(static_cast<std::uint32_t>(ar->Length()));
        off += len;
    }
    body.counted = body.bytes.size();
    return body;
}

void CPortDataPacker::Work()
{
    for (;;) {
        TJob job;
        std::function<void()> task;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_bStop || !m_todo.empty() || !m_tasks.empty(); });
            if (m_bStop)
                return;
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            } else {
                job = std::move(m_todo.front());
                m_todo.pop_front();
            }
        }
        if (task) {
            task();
            continue;
        }
        TBody body = Pack(job);
        bool ready = false;
        {
            std::lock_guard guard(m_lock);
            if (job.generation != m_generation) {
                continue;  // cleared meanwhile
            }
            m_waitingBytes = m_waitingBytes - job.data.size() + body.counted;
            // Only the head of the order is announced: if 6 finishes before 5 it stays silent, and
            // the call for 5 lets TakeReady return both.
            ready = job.seq == m_nextOut;
            m_done.emplace(job.seq, std::move(body));
        }
        m_madeOne.notify_all();
        // Called without m_lock, since a callback that calls TakeReady would otherwise block on a
        // mutex its own thread holds.
        if (ready && m_onReady)
            m_onReady();
    }
}

} // namespace qvporthub
