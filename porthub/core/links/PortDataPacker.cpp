#include "porthub/core/links/PortDataPacker.h"

#include "common/wire/BinArchive.h"
#include "porthub/core/links/PortOpData.h"

namespace qvporthub {

CPortDataPacker::CPortDataPacker(std::function<void()> onReady, int threads) : m_onReady(std::move(onReady))
{
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { Work(); });
}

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
    TJob job;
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

void CPortDataPacker::SubmitReady(std::uint16_t command, const void* body, int length)
{
    TBody ready;
    ready.command = command;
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
    ++m_generation;
    m_todo.clear();  // tasks stay: each answers whoever still waits for it
    m_done.clear();
    m_nextOut = m_nextSeq;
    m_waitingBytes = 0;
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
        const auto n = static_cast<std::int32_t>(job.data.size());
        qvwire::CBinArchive ar(static_cast<int>(job.head.size() + job.data.size()) + 128);
        ar.WriteRaw(job.head.data(), static_cast<int>(job.head.size()));
        PortDataBody::Write(ar, job.data.data(), n, job.threshold, job.key);
        TBody body;
        body.command = job.command;
        body.bytes.assign(ar.Buffer(), ar.Buffer() + ar.Length());
        body.counted = body.bytes.size();
        bool ready = false;
        {
            std::lock_guard guard(m_lock);
            if (job.generation != m_generation) {
                continue;  // cleared meanwhile
            }
            m_waitingBytes = m_waitingBytes - job.data.size() + body.counted;
            ready = job.seq == m_nextOut;
            m_done.emplace(job.seq, std::move(body));
        }
        if (ready && m_onReady)
            m_onReady();
    }
}

} // namespace qvporthub
