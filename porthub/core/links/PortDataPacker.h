#pragma once
// CPortDataPacker: packs port-data request bodies on worker threads, so a link carrying
// text is not bound by one thread's compressor, and hands the finished bodies back in the
// order they were submitted. Bodies that need no packing can be queued behind the others
// (SubmitReady), so every request of a link keeps its place. The owner is told by the
// ready callback (from a worker thread) and takes the bodies on its own thread. The same
// threads also run the link's other heavy steps (Run: unpacking replies), outside that
// order; such a task reports back by itself.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvporthub {

class CPortDataPacker {
public:
    struct TBody {
        std::uint16_t command = 0;
        std::vector<std::uint8_t> bytes;
        std::size_t counted = 0;  // what it adds to WaitingBytes
        // Of SubmitChunks: the lengths of the bodies that lie back to back in bytes, each
        // sent as a frame of its own (empty: bytes is one body).
        std::vector<std::uint32_t> parts;
        // Port data, whose refusal the channel is told of; false: the session's own frame or
        // a port operation, only lost when refused.
        bool portData = true;
    };

    CPortDataPacker(std::function<void()> onReady, int threads);
    ~CPortDataPacker();
    CPortDataPacker(const CPortDataPacker&) = delete;
    CPortDataPacker& operator=(const CPortDataPacker&) = delete;

    // head: the request's bytes before its PortDataBody; the body packs n bytes of data.
    void Submit(std::uint16_t command, std::vector<std::uint8_t> head, const void* data, std::int32_t n,
                std::int32_t threshold, std::string_view key);
    // The same for several reads of a link's receive size at once: the data is cut into
    // pieces of at most `most` bytes, each packed as a body of its own behind the same head,
    // all in one job (one hand-off and one wake-up for the lot); the result's parts give the
    // bodies' lengths, so that the link can write their frames with one send.
    void SubmitChunks(std::uint16_t command, std::vector<std::uint8_t> head, const void* data, std::int32_t n,
                      std::int32_t most, std::int32_t threshold, std::string_view key);
    // A finished body that waits its turn (parts and portData: as TBody's).
    void SubmitReady(std::uint16_t command, const void* body, int length, std::vector<std::uint32_t> parts = {},
                     bool portData = true);
    // Runs the task on a worker thread before any packing that waits (a task unblocks the
    // link's other direction); Clear does not drop it.
    void Run(std::function<void()> task);
    // The bodies ready at the head of the order.
    std::vector<TBody> TakeReady();
    // Bodies submitted and not yet taken, and the bytes they hold: the data until it is
    // packed, then the finished body (a text chunk shrinks to a quarter while it waits for
    // an earlier one).
    std::size_t Waiting() const;
    std::size_t WaitingBytes() const;
    // Drops everything submitted; results still being made are thrown away.
    void Clear();
    // Waits until every body submitted so far is ready (the caller then takes them): for a
    // request that must not overtake data still being packed.
    void WaitReady();

private:
    struct TJob {
        std::uint64_t seq = 0;
        std::uint64_t generation = 0;
        std::uint16_t command = 0;
        std::vector<std::uint8_t> head;
        std::vector<std::uint8_t> data;
        std::int32_t threshold = 0;
        std::int32_t most = 0;  // SubmitChunks: the largest piece; 0: one body
        std::string key;
    };
    void Work();
    static TBody Pack(const TJob& job);

    std::function<void()> m_onReady;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_madeOne;  // of WaitReady
    std::deque<TJob> m_todo;
    std::deque<std::function<void()>> m_tasks;  // of Run, taken first
    std::map<std::uint64_t, TBody> m_done;
    std::uint64_t m_nextSeq = 0;
    std::uint64_t m_nextOut = 0;
    std::uint64_t m_generation = 0;
    std::size_t m_waitingBytes = 0;
    bool m_bStop = false;
    std::vector<std::thread> m_workers;
};

} // namespace qvporthub
