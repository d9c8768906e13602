#pragma once
// CRTDirectReceive: lends the reading of the RT link's TCP socket to one other thread (the
// remote-programming relay's listener), so that a reply goes from the server to the local
// client without waking the window thread: the ring then has three threads (client,
// listener, server) instead of four.
//
// The link's thread lends only while it holds nothing received (no frame waiting for
// dispatch, no partial frame in its reader) and the channel has a taker. The other thread
// then reads the socket, cuts whole frames and gives each to the taker; the first frame the
// taker refuses (anything but the channel's own port data), a frame that does not check, the
// end of the stream or a read error hands reading back: the refused frame and every byte
// behind it go back to the link's thread untouched, and the notice tells it to take them.
// So frames keep their order and everything unusual is handled where it always was. Frames
// are cut and checked by the shared RT frame reader's rules, without its skipping.
// Whoever holds the lease is the only one reading; the lock makes the hand-over exact.
#include "common/sys/ThreadOwner.h"
#include "common/wire/RPReaderConfig.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qvporthub {

class CRTDirectReceive {
public:
    // Called on the reading thread under the lease's lock: true when it handled the frame.
    using Taker = std::function<bool(std::uint16_t command, const std::uint8_t* body, int length)>;
    using Notice = std::function<void()>;

    // Frames above this size go back to the link's thread, whose packers unpack them.
    static constexpr std::size_t kMaxFrame = 16384 + 28;
    static constexpr int kMaxReads = 16;
    static constexpr std::size_t kReadSize = 65536;

    // notice: tells the link's thread that reading waits to be taken back.
    explicit CRTDirectReceive(Notice notice);
    ~CRTDirectReceive();
    CRTDirectReceive(const CRTDirectReceive&) = delete;
    CRTDirectReceive& operator=(const CRTDirectReceive&) = delete;

    // The link's thread.
    // The connected socket (kept as a duplicate), or -1: ends any lease.
    void Attach(int fd);
    // Lends reading when a taker is set, a socket is attached and its stream has not ended;
    // true when lent (or already lent).
    bool Lend();
    // Ends the lease: the bytes read but not taken, in order (they go before anything read
    // later). Nothing is read by the other thread once this returns.
    std::vector<std::uint8_t> TakeBack();
    bool IsLent() const { return m_eState.load() != State::Home; }
    // The frames and bytes taken this way, and whether any came since the last call.
    std::uint32_t FramesTaken() const { return m_nFrames.load(); }
    std::uint32_t BytesRead() const { return m_nBytes.load(); }
    bool TakeReceived() { return m_bReceived.exchange(false); }

    // The channel (link's thread): what takes frames on the reading thread, and what wakes
    // that thread when reading is lent to it. Clearing the taker ends the lease.
    void Allow(Taker taker);
    void Forbid();
    void SetReaderWake(Notice wake);

    // The reading thread.
    // The socket to wait on while lent, else -1.
    int PollFd() const { return m_eState.load() == State::Lent ? m_fd.load() : -1; }
    // Reads what waits and hands its frames to the taker; on the first refusal it stops
    // reading and hands reading back (and the notice goes out).
    void ReadPass();

private:
    qvsys::CThreadOwner m_thread;  // the link's thread
    enum class State { Home, Lent, Returned };
    // Gives the whole frames at the front of m_bytes to the taker; false at a refusal.
    bool TakeWholeFrames();

    const qvwire::RPReaderConfig m_reader;
    std::mutex m_lock;  // held by the reading thread for a whole pass
    std::atomic<int> m_fd{-1};  // changed under the lock; read without it by PollFd
    Taker m_taker;
    Notice m_wake;
    std::vector<std::uint8_t> m_bytes;  // read, not yet taken (the start of a frame)
    std::unique_ptr<std::uint8_t[]> m_readBuffer;
    std::atomic<State> m_eState{State::Home};
    bool m_bEnded = false;  // the stream ended or failed while lent: the link's read meets it
    std::atomic<std::uint32_t> m_nFrames{0};
    std::atomic<std::uint32_t> m_nBytes{0};
    std::atomic<bool> m_bReceived{false};
    Notice m_notice;
};

} // namespace qvporthub
