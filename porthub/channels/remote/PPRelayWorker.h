#pragma once
// CPPRelayWorker: writes what the gateway sends to the adapter's local client, on a thread
// of its own so that a slow client never blocks the UI thread. It sleeps until data, a new
// socket, a reset or stop wakes it, and waits for the socket to take more when it is full.
// While it sleeps with nothing queued, Enqueue writes what the socket takes at once without
// blocking (a thread hand-off less per reply) and queues only the rest.
// Packed gateway data are unpacked here too, in order, so that the thread reading the link
// does not spend its time inflating.
// Only this thread closes the descriptors it writes to (its own duplicates), so a socket
// closed by the listener can never be written after its number was reused.
#include "common/sys/ThreadOwner.h"
#include "common/sys/WakeEvent.h"
#include "porthub/channels/remote/PPChunk.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qvporthub {

class CPPRelayWorker {
public:
    // How long a full socket may take no bytes before the sender gives the chunk up for
    // this pass (it is resumed at the same offset later).
    static constexpr int kSendPatienceMs = 1024;

    CPPRelayWorker();
    ~CPPRelayWorker();
    CPPRelayWorker(const CPPRelayWorker&) = delete;
    CPPRelayWorker& operator=(const CPPRelayWorker&) = delete;

    void Start();
    // Ends the thread and joins it, however long that takes.
    void Stop();

    // Every client gets a number of its own; kAnyClient stands for whichever client is there.
    static constexpr std::uint32_t kAnyClient = 0;

    // Drops everything queued for the previous client and writes to this one from now on
    // (-1: to none). The descriptor is duplicated; the caller keeps its own.
    void SetSocket(int fd);
    // Ends the client now (fd: the caller's descriptor of the socket last set) and writes to
    // none from then on; returns the bytes taken for it that it never got: what waits here
    // and what its socket has not sent. With any, its connection is reset in the same step,
    // whoever else holds the socket, so that none of them arrive after the count.
    std::uint64_t DropSocket(int fd);
    // The number of the client written to now (never kAnyClient).
    std::uint32_t Client() const { return m_nClient.load(); }
    // Gateway bytes for the client; ignored below 1 byte, while there is no client or when
    // they were received for another client than the one there now.
    void Enqueue(const std::uint8_t* bytes, std::int32_t length, std::uint32_t client = kAnyClient);

    // Packed gateway bytes (see TPPChunk), always queued: the worker unpacks them before they
    // are written. The unpacker turns a chunk into its data, or returns false to drop it.
    using Unpacker = std::function<bool(TPPChunk&)>;
    void SetUnpacker(Unpacker unpacker);
    void EnqueuePacked(const std::uint8_t* bytes, std::int32_t length, std::int32_t rawLength,
                       std::uint32_t client = kAnyClient);
    // notice is called once, from the worker's thread, when no more than `low` chunks wait
    // after ArmDrainNotice (from the caller's, at once, when that is so already).
    void SetDrainNotice(std::function<void()> notice);
    void ArmDrainNotice(std::size_t low);
    bool HasSocket() const { return m_bHasSocket.load(); }
    std::size_t QueuedChunks() const;
    // Bytes taken for the client and not yet written (packed ones as they unpack), those a
    // failed socket dropped among them until the client is dropped too.
    std::uint64_t QueuedBytes() const { return m_nQueuedBytes.load(); }

private:
    // Worker thread from here to SendAhead.
    void Loop();
    // Chunks written with one call at most.
    static constexpr std::size_t kGather = 16;
    // Unpacks the packed chunks among the first kGather; one that does not unpack is dropped.
    void UnpackAhead(const Unpacker* unpacker);
    // Writes what the socket takes of the first chunks (waiting for room while it takes
    // nothing); whole: how many went out whole. 0, -9 the socket took nothing since
    // lastProgress for too long (or the client changed), -1 the socket failed.
    int SendAhead(int fd, std::chrono::steady_clock::time_point& lastProgress, std::size_t& whole);
    // Under the lock: whether bytes for that client are wanted now.
    bool Admit(std::uint32_t client) const;
    // Under the lock: the next client's socket (a duplicate, or -1); what waits for the old
    // one leaves the count at once and is never written.
    void ChangeSocket(int dup);
    // Under the lock: the drain notice to call now (disarmed), or none.
    std::function<void()> TakeDrainNotice();
    void CallDrainNotice();

    mutable std::mutex m_lock;                       // guards the next nine and the send list's length
    std::deque<std::unique_ptr<TPPChunk>> m_incoming;
    std::shared_ptr<const Unpacker> m_pUnpacker;
    std::function<void()> m_drainNotice;
    static constexpr std::size_t kNotArmed = ~std::size_t{0};
    std::size_t m_nDrainLow = kNotArmed;
    bool m_bSocketChanged = false;
    int m_nPendingSocket = -1;
    bool m_bStop = false;
    bool m_bIdle = false;                            // the worker sleeps with nothing to send
    std::atomic<bool> m_bHasSocket{false};
    std::atomic<std::uint32_t> m_nClient{1};         // changed under m_lock only
    std::atomic<std::size_t> m_nQueued{0};           // changed under m_lock only
    // What the client's chunks still hold, changed under m_lock only: a write to the socket
    // takes its bytes off in the same step, so a count never finds them in both or neither.
    std::atomic<std::uint64_t> m_nQueuedBytes{0};

    // Worker thread only (m_nSocket changes under m_lock: Enqueue writes to it while idle).
    // While m_bSocketChanged is set the list belongs to the old client: it is out of the
    // count and is not written.
    std::deque<std::unique_ptr<TPPChunk>> m_sendList;
    std::size_t m_nOffset = 0;                       // bytes of the first chunk already out
    int m_nSocket = -1;

    qvsys::CWakeEvent m_wake;
    qvsys::CThreadOwner m_workerThread;              // taken over by Loop
    std::thread m_thread;
};

} // namespace qvporthub
