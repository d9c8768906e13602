#pragma once
// CVspcPort: a serial channel's virtual COM port (kinds 0 and 5). It creates and attaches
// the port at Start, and its callback, on the serial layer's thread, queues what the local
// program wrote and posts to the run window: WM_VSPC_DATA when a chunk waits, WM_VSPC_EVENT
// after an event (one of each waits at a time), WM_VSPC_ERROR with the error code when a read failed (the layer's
// thread shows no message box: ShowVspcError runs on the window's thread). A short chunk
// may instead go straight to the RT link from the layer's thread (SetDirect), and then
// nothing is posted for it: the window shows it on its timer. The sent counters are
// written there too, so they are atomic; the window copies them. Open, Close, TakeQueue and
// SetDirect run on the window's thread (checked).
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/core/links/FlowMarks.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace qvporthub {

class CRTDirectSend;

inline constexpr std::uint32_t WM_VSPC_EVENT = 0x401;
inline constexpr std::uint32_t WM_VSPC_DATA = 0x402;
inline constexpr std::uint32_t WM_VSPC_ERROR = 0x403;

// One chunk the local program wrote.
struct TVSerialReadData {
    std::uint32_t m_nLength = 0;
    std::unique_ptr<std::uint8_t[]> m_pData;
};

class CVspcPort {
public:
    // WM_VSPC_ERROR's code when a chunk found no memory.
    static constexpr std::uint32_t kNoMemory = 0xFFFFFFFFu;
    // Bytes the window may have waiting here: beyond them the program's bytes stay in the
    // serial layer, which stops reading the port once it holds its own share.
    static constexpr std::size_t kQueueLimit = kSerialInLimit;
    // Only a request-sized chunk goes straight to the link: it is packed on the layer's
    // thread, and the longer reads of a stream are packed on the window's while the layer
    // reads on.
    static constexpr std::uint32_t kDirectBelow = 1024;

    // The trace hook of every event (event, port name, line); the program's does nothing.
    using TraceSink = std::function<void(std::uint32_t event, const std::string& port, const std::string& line)>;
    static void SetTraceSink(TraceSink sink);

    // window: where the messages go; formatWritten: kind 0 traces event 4's line.
    CVspcPort(qvsys::MsgTargetId window, bool formatWritten);
    ~CVspcPort();
    CVspcPort(const CVspcPort&) = delete;
    CVspcPort& operator=(const CVspcPort&) = delete;

    // Create (an existing port is taken), attach, the eight line states. 0, or the layer's
    // error code; nothing stays attached on failure.
    std::uint32_t Open(const std::string& name);
    // Detach and remove. 0, or the error code of the first failing step (detach first; the
    // handle is cleared either way, and a failed detach skips the removal).
    std::uint32_t Close();
    bool IsAttached() const { return m_nHandle != 0; }
    int Handle() const { return m_nHandle; }
    const std::string& Name() const { return m_strName; }
    // Bytes from the gateway for the local program: 0 or the error code.
    std::uint32_t Write(const std::uint8_t* data, std::int32_t length);
    // Bytes written for the program that it has not read yet (0 without a port).
    std::uint32_t OutQueueBytes() const;
    // Drops what waits for the program.
    void PurgeOutput();
    // Bytes for the program that the pty took, in all: they grow only as the program reads
    // (the pty holds about 12 KiB itself, and from our side no call tells how much of that
    // waits: TIOCOUTQ on the master is 0 whatever the slave left unread).
    std::uint64_t OutTaken() const;

    // Stops reading what the program writes (the RT link is held): the program waits.
    void Hold(bool hold);
    bool IsHeld() const { return m_bHeld.load(); }

    // Moves the waiting chunks out; once the window has passed them to the link it says how
    // many with Handed (a short chunk read meanwhile may not overtake them).
    std::deque<TVSerialReadData> TakeQueue();
    void Handed(std::size_t chunks) { m_nUnsent -= chunks; }
    // Window thread: a short chunk read while nothing of the port's waits goes straight to the
    // link through this (nullptr: every chunk is queued for the window).
    void SetDirect(CRTDirectSend* direct);
    // Whether a chunk went straight to the link since the last call.
    bool TakeDirectCarried() { return m_bDirectCarried.exchange(false); }
    // The window runs WM_VSPC_EVENT: a later event posts it again.
    void TakeEventNotice() { m_bEventPosted = false; }
    std::uint32_t SentPackets() const { return m_nSentPackets.load(); }
    std::uint32_t SentBytes() const { return m_nSentBytes.load(); }
    void ZeroCounters();

    // The library's error text in a box without owner ("CorvletPH", error icon); kNoMemory:
    // "Insuficient memory!".
    static void ShowVspcError(std::uint32_t code);

private:
    static std::uint32_t VspcEventProc(std::uint32_t event, std::uintptr_t param, void* context);
    void OnEvent(std::uint32_t event, std::uintptr_t param);
    // True when the chunk read went straight to the link.
    bool OnDataWritten();

    qvsys::MsgTargetId m_window;
    bool m_bFormatWritten;
    int m_nHandle = 0;                       // set under m_readLock: the layer's thread reads it there
    std::string m_strName;
    // CTS, DCD, DSR, RING, BREAK, PARITY, OVERRUN, FRAMING handed to the port at Start.
    std::array<int, 8> m_lineStates{};
    std::mutex m_lock;
    std::deque<TVSerialReadData> m_queue;
    std::mutex m_readLock;                   // one reader at a time: layer or window thread
    std::vector<std::uint8_t> m_readBuffer;
    std::size_t m_nQueued = 0;               // bytes in m_queue (under m_lock)
    std::atomic<bool> m_bDeferred{false};    // a read was left for TakeQueue or Open
    std::atomic<bool> m_bHeld{false};
    std::atomic<std::uint32_t> m_nSentPackets{0};
    std::atomic<std::uint32_t> m_nSentBytes{0};
    std::atomic<bool> m_bEventPosted{false};
    CRTDirectSend* m_pDirect = nullptr;      // under m_readLock
    std::atomic<std::size_t> m_nUnsent{0};   // chunks queued or taken, not yet Handed
    std::atomic<bool> m_bDirectCarried{false};
    std::uint64_t m_nOutWritten = 0;         // window thread: handed to Write, in all
    std::uint64_t m_nOutPurged = 0;          // window thread: dropped by PurgeOutput
    qvsys::CThreadOwner m_thread;            // the window's
};

} // namespace qvporthub
