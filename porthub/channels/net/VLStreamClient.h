#pragma once
// CVLStreamClient: one accepted local TCP connection, the common part of the three client
// classes. SendAll never waits: what the socket cannot take now waits in a queue that drains
// on send-ready. The queue needs no bound of its own: past the listener's marks the link's
// reading, or this client's own, is held (CheckQueueFlow), so it grows by at most what was
// already on its way, and all the queues together stay within the listener's bound. A send
// has failed on a hard error or when the program took nothing for 30 s (a program that only
// pauses is slowed, not cut): what the program took is what its kernel acknowledged, so one
// that reads slowly moves the socket's queue along between our writes, which Linux allows
// only once a third of the 2 MiB buffer has drained. The kind decides what a failure does
// (OnSendFailed). A client given up with bytes it never got (Abandon) is reset, not ended:
// the program must not take a cut stream for a whole one. A client whose far end is done
// (EndWhenSent) is neither read nor given more, but still written to until its queue is
// empty, under the same stall watch. UI thread only, as its listener (checked).
//
//   queue:  [ sent ... | m_head -> waiting bytes ... ]   compacted once half is sent
#include "common/sys/AsyncSocket.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/channels/net/VLStreamOwner.h"
#include "porthub/core/links/FlowMarks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvporthub {

class CVLListenBase;

class CVLStreamClient : public qvsys::CAsyncSocket {
public:
    // A link held for a client stops its own send stall watch, so a client that takes nothing
    // is ended here, as long after as the link's own stall would end the link.
    static constexpr std::uint64_t kStallMs = qvporthub::kStallMs;
    // Tests shorten the limit (every client, from its next look).
    static void SetStallLimitMs(std::uint64_t ms);
    static std::uint64_t StallLimitMs();

    explicit CVLStreamClient(IVLStreamOwner& listener);
    ~CVLStreamClient() override;

    // length when every byte was sent or queued; -1 when closed or the send failed.
    int SendAll(const void* data, int length);
    // Called by the listener's watchdog: what the program's kernel acknowledged since the
    // last look is progress, as our own writes are.
    void NoteProgress(std::uint64_t nowMs);
    // Queued bytes, and nothing the program took (of ours or of the kernel's queue) for the
    // stall limit, as of the last NoteProgress.
    bool IsStalled(std::uint64_t nowMs) const;
    void FailSend();
    // Bytes for the program it has not got: our queue and what the kernel has not sent yet.
    std::uint64_t Undelivered() const;
    // The client is being given up: its close will reset the connection when bytes for the
    // program are left (so that none of them arrives after the count). Those bytes: our queue
    // and all the kernel has not had acknowledged.
    std::uint64_t Abandon();
    // Writes what the queue holds, as far as the socket takes it now.
    void Flush();
    // The far end is done with this client: it is read no more and SendAll refuses, while
    // its queue drains as before; `sent` is called once the queue is written (for a client
    // with nothing queued the owner need not wait). The owner then closes it, outside the
    // call that wrote the last bytes.
    void EndWhenSent(std::function<void()> sent);
    bool IsEnding() const { return m_bEnding; }
    std::size_t Queued() const { return m_queue.size() - m_head; }

    // While the listener holds reading, or this client's own reading is held, a read notice
    // is kept for later: the local program then fills the socket buffers and waits. Resume
    // re-arms the notice once neither holds.
    bool DeferReadWhileHeld();
    void ResumeReading();
    // Holds this client's reading alone (a session whose queue is past its own mark: what it
    // sends drives what it is sent), or lets it go.
    void HoldOwnReading(bool hold);
    bool IsOwnReadingHeld() const { return m_bOwnHold; }
    // The reads of one notice into the listener's buffer, up to its batch size: the bytes
    // read.
    int ReadBatch();
    // Reads one notice's batch and hands it on whole with the kind's receive size, the most
    // one chunk toward the gateway may hold (a gateway sized for the kind takes no larger
    // one). The callback may end this client: the bytes lie in the listener's buffer.
    void ReadChunks(const std::function<void(const std::uint8_t* data, int length, int most)>& hand);

    std::uint32_t Id() const { return m_id; }
    std::int32_t m_bClosed = 0;
    std::string m_strPeerAddr;
    std::uint32_t m_nPeerPort = 0;

protected:
    void OnSend(int errorCode) override;
    // A failed send: closed flag, and whatever the kind adds.
    virtual void OnSendFailed() { m_bClosed = 1; }
    IVLStreamOwner& Listener() const { return m_listener; }

private:
    // Sends from the queue until it is empty or the socket is full; false on a hard error.
    bool Drain();
    // Sends what one call may (the whole rest up to INT_MAX): the Send result.
    int SendPiece(const std::uint8_t* data, std::size_t n);
    // What the program's kernel acknowledged of all we wrote; false when unknown.
    bool Acknowledged(std::uint64_t& bytes) const;

    friend class CVLListenBase;  // keeps m_bOverMark

    IVLStreamOwner& m_listener;
    std::uint32_t m_id;
    bool m_bOverMark = false;  // a session's queue passed its own mark: its reading is held
    bool m_bOwnHold = false;   // this client alone is not read
    std::vector<std::uint8_t> m_queue;
    std::size_t m_head = 0;
    std::uint64_t m_tmLastProgress = 0;
    std::uint64_t m_nWritten = 0;  // handed to the kernel, in all
    std::uint64_t m_nAcked = 0;    // acknowledged at the last look
    bool m_bReadDeferred = false;
    bool m_bEnding = false;
    std::function<void()> m_whenSent;
    qvsys::CThreadOwner m_thread;
};

} // namespace qvporthub
