#pragma once
// CVLListenBase: the listening socket of a local TCP endpoint, the common part of the three
// listener classes: the list of accepted clients in accept order (owned), one receive
// buffer that its clients read into (everything runs on the UI thread, checked), the watchdog that
// fails a client whose queued data did not move for 30 s, and the marks at which what its
// clients queue stops and restarts the reading of the channel's link (or, for sessions, of
// the one client past its own mark).
#include "common/sys/AcceptShortage.h"
#include "common/sys/AsyncSocket.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/channels/net/VLStreamOwner.h"
#include "porthub/core/links/FlowMarks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvporthub {

class CVLStreamClient;

class CVLListenBase : public qvsys::CAsyncSocket, public qvsys::CMsgTarget, public IVLStreamOwner {
public:
    static constexpr std::uint32_t kWatchTimer = 1;
    static constexpr std::uint32_t kWatchMs = 100;
    static constexpr int kBigSocketBuffer = 1048576;

    CVLListenBase(int bufferSize, int readsPerNotice, const TVLQueueMarks& marks);
    // Deletes every client, then closes the listening socket.
    ~CVLListenBase() override;

    std::size_t ClientCount() const { return m_clients.size(); }
    CVLStreamClient* ClientAt(std::size_t i) const { return i < m_clients.size() ? m_clients[i].get() : nullptr; }
    CVLStreamClient* FindClient(std::uint32_t id) const;

    // Bytes of one notice's reads, whatever the kind's read size: fewer, larger reads carry a
    // fast local program (handed on in chunks of the read size, ReadChunks).
    static constexpr int kBatchBytes = 65536;

    // For the clients: reads go at the offset they reached, up to BatchSize.
    std::uint8_t* Buffer() override { return m_buffer.get(); }
    int BufferSize() const override { return m_nBufferSize; }
    int BatchSize() const override { return m_nBatchSize; }
    int ReadsPerNotice() const override { return m_nReads; }
    void ArmWatchdog() override;
    // Stops or resumes reading every client (the channel's link is held). Clients accepted
    // meanwhile wait too.
    void HoldReading(bool hold);
    bool IsReadingHeld() const override { return m_bHeld; }
    // Told full(true) once the queues pass the listener's marks that hold the link and
    // full(false) when they are back under them: the owner then stops and resumes reading its
    // link, so a slow local program slows the gateway down instead of losing its connection.
    const TVLQueueMarks& QueueMarks() const { return m_marks; }
    bool IsQueueFull() const { return m_bQueuesFull; }
    void SetQueueFlowHandler(std::function<void(bool full)> handler) { m_queueFlow = std::move(handler); }
    // Told when the watchdog closes a client that took nothing for 30 s (for the log), with
    // the bytes for it that it never got.
    using StallHandler = std::function<void(const CVLStreamClient& client, std::uint64_t undelivered)>;
    void SetStallHandler(StallHandler handler)
    {
        m_stalled = std::move(handler);
    }
    // Told the lines of a spell without descriptors or memory to accept with: one as it
    // starts, one with its count of failed accepts once a connection is accepted again.
    void SetShortageLog(std::function<void(const std::string& line)> handler) { m_shortageLog = std::move(handler); }
    // Called by the clients after their queues changed.
    void CheckQueueFlow() override;
    // While corked the clients queue what they are given; uncorking writes each queue with
    // one send, so that the gateway data of one read of the link leaves together.
    void Cork(bool on);
    bool IsCorked() const override { return m_bCorked; }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

protected:
    // Takes the client into the list.
    void Append(std::unique_ptr<CVLStreamClient> client);
    // Calls step for each listed client that `pick` chooses, walking a copy of their ids and
    // finding each client again first: a step may end any client, or all of them. Stops
    // when step returns false.
    void ForEachClient(const std::function<bool(const CVLStreamClient&)>& pick,
                       const std::function<bool(CVLStreamClient&)>& step);
    // Takes the client out of the list and hands it back (null when unknown).
    std::unique_ptr<CVLStreamClient> Unlist(const CVLStreamClient* client);
    // Deletes every client; returns how many there were. undelivered, when given, gets what
    // each of them had not got (Abandon), in list order.
    int DeleteAll(std::vector<std::uint64_t>* undelivered = nullptr);
    // Accepts into the client with the kind's socket buffers; false when the accept failed.
    bool AcceptInto(CVLStreamClient& client, bool bigBuffers);

    std::vector<std::unique_ptr<CVLStreamClient>> m_clients;

private:
    int m_nBufferSize;
    int m_nBatchSize;
    int m_nReads;
    TVLQueueMarks m_marks;
    bool m_bHeld = false;
    bool m_bQueuesFull = false;
    bool m_bTotalHigh = false;
    bool m_bCorked = false;
    std::function<void(bool)> m_queueFlow;
    StallHandler m_stalled;
    std::function<void(const std::string&)> m_shortageLog;
    qvsys::CAcceptShortage m_shortage;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    qvsys::CThreadOwner m_thread;
};

} // namespace qvporthub
