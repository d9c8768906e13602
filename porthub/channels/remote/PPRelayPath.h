#pragma once
// CPPRelayPath: the bytes of the remote-programming channel between the adapter's local
// client and the RT link, owned by the run window. Toward the gateway it takes the chunks
// the listener reads (short ones straight to the link, the rest joined on the UI thread);
// from the gateway it hands replies to the listener's relay worker, unpacking packed ones
// there, and holds the link's reading while the client is slower than the gateway. It counts
// what went past the window for the channel's counters.
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/channels/remote/PPChunk.h"
#include "porthub/core/links/FlowMarks.h"
#include "porthub/core/links/RTPortReplyTaker.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace qvporthub {

class CModule;
class CPPVSocketListen;
class CRTClientWnd;

// The run window as its byte path sees it (UI thread).
class IPPRelayHost {
public:
    virtual bool IsRelayRunning() const = 0;
    // The listener of the running channel, or null.
    virtual CPPVSocketListen* RelayListener() const = 0;
    // The channel's counters changed.
    virtual void ShowRelayCounters() = 0;

protected:
    ~IPPRelayHost() = default;
};

class CPPRelayPath : public qvsys::CMsgTarget, public IPPRelayOwner, private IRTPortReplyTaker {
public:
    static constexpr std::int32_t kDataSubCommand = 13;   // local data go as the TCP channel's
    // Gateway chunks waiting for the local client above which the RT link is not read, and
    // at or below which it is again: the worker says so, and a 5 ms check stands behind it.
    static constexpr std::size_t kRelayHighChunks = kRelayChunkMarks.high;
    static constexpr std::size_t kRelayLowChunks = kRelayChunkMarks.low;
    static constexpr std::uint32_t kRelayTimer = 8;
    static constexpr std::uint32_t kRelayTimerMs = 5;

    // window: the target that hears the listener's client notices.
    CPPRelayPath(IPPRelayHost& owner, CModule& module, qvsys::MsgTargetId window);
    ~CPPRelayPath() override;

    // The run window's RT link, once it has one (UI thread, before any listener runs).
    void SetLink(CRTClientWnd* link) { m_pRTClient = link; }

    // IPPRelayOwner (listener thread).
    void QueueLocalChunk(std::unique_ptr<TPPChunk> chunk) override;
    bool IsTunnelBusy() const override;
    bool IsLinkHeld() const override { return m_bLinkHeld.load(); }
    qvsys::MsgTargetId RelayTarget() const override { return m_window; }

    // UI thread from here on.
    // A fresh run: nothing waits, nothing counted; fullChunk is the listener's receive size.
    void Reset(std::int32_t fullChunk);
    // The RT link's queue passed its high-water mark (hold) or fell to the low one.
    void OnLinkFlow(bool hold);
    // Gateway data the link dispatched for the client.
    void OnGatewayData(const std::uint8_t* data, std::int32_t length);
    // Opens the link's direct ways both ways for the running listener, and takes this
    // channel's replies off the link; ForbidDirectData shuts both before the listener goes.
    void AllowDirectData();
    void ForbidDirectData();
    // What the listener's thread counted, into the channel's counters.
    void FoldDirectCounts();

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

private:
    void OnLocalData();
    // A reply carrying this channel's data goes to the client (marked for that client) through
    // the relay worker (true); anything else goes the link's way. Called on the listener's
    // thread while the link's reading is lent to it, else on the window's as the link
    // dispatches.
    bool TakeLinkReply(CPPVSocketListen& listener, std::uint16_t command, const std::uint8_t* body, int length,
                       std::uint32_t client);
    // IRTPortReplyTaker, registered with the link's receiver while the channel runs: the
    // link's thread, TakeLentReply the listener's.
    std::uint32_t ReceiveMark() override;
    bool TakePortReply(std::uint16_t command, const std::uint8_t* body, int length, std::uint32_t mark) override;
    bool TakeLentReply(std::uint16_t command, const std::uint8_t* body, int length) override;
    // Relay worker: unpacks a reply's data that TakeLinkReply left packed; false drops it.
    bool UnpackLinkReply(TPPChunk& chunk, const std::string& key);

    IPPRelayHost& m_owner;
    CModule& m_module;
    const qvsys::MsgTargetId m_window;
    CRTClientWnd* m_pRTClient = nullptr;
    qvsys::CThreadOwner m_uiThread;
    std::atomic<bool> m_bLinkHeld{false};
    std::mutex m_localLock;
    std::deque<std::unique_ptr<TPPChunk>> m_localChunks;
    // Chunks handed to the window thread and not yet sent: while there are any, later chunks
    // follow them that way instead of overtaking them on the direct one.
    std::atomic<std::size_t> m_nQueuedChunks{0};
    // A chunk as long as the listener's read takes more likely has more behind it: such
    // chunks take the window's way, which joins them into larger frames.
    std::atomic<std::int32_t> m_nFullChunk{0};
    // Set while a notice for the waiting chunks is on its way: one wakes the window for all.
    std::atomic<bool> m_bLocalPosted{false};
    // What the listener sent straight to the link, for the counters (the window adds it).
    std::atomic<std::uint32_t> m_nDirectBytes{0};
    std::atomic<std::uint32_t> m_nDirectPackets{0};
    // What the listener took from the link and gave the client, likewise.
    std::atomic<std::uint32_t> m_nDirectRxBytes{0};
    std::atomic<std::uint32_t> m_nDirectRxPackets{0};
};

} // namespace qvporthub
