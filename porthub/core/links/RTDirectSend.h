#pragma once
// CRTDirectSend: lets one thread besides the RT link's own (the remote-programming relay's
// listener, the serial port's reader) write port-data frames straight to the link's TCP
// socket, so that a local chunk does not wait for the window thread to wake up before it
// leaves.
//
// It writes only while its gate is open: the link gave it a connected socket, the channel
// allowed it, and nothing of the link's own is queued or being packed; and only while the
// socket has nothing in flight (a stream is left to the link's thread, which joins it into
// larger frames). The link's thread
// shuts the gate before each send of its own and reopens it once its queue is empty again,
// so the two never interleave and frames keep the order they were handed over in. A frame
// the kernel takes only in part shuts the gate: its rest waits here until the link's thread
// puts it at the head of its queue (the notice tells it to). Whatever the socket does not
// take at all is left to the caller's usual way, where a failing socket closes the link.
//
// Its frames are part of the link's stream: it counts the bytes it wrote (and the rest it
// holds) beside the link's queue, and keeps a mark for each frame (where it ends in the stream,
// the program's bytes it carries) until the link's thread takes it. A frame goes only while
// the gate is open, when the link's queue is empty and stands still: the stream's end is then
// what the queue took (told at Reopen) and what this door took.
#include "common/sys/Guid.h"
#include "common/sys/ThreadOwner.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qvporthub {

class CRTDirectSend {
public:
    // Tells the link's thread that the rest of a frame waits for it.
    using Notice = std::function<void()>;

    explicit CRTDirectSend(Notice notice);
    ~CRTDirectSend();
    CRTDirectSend(const CRTDirectSend&) = delete;
    CRTDirectSend& operator=(const CRTDirectSend&) = delete;

    // The link's thread.
    // The connected socket to write to (kept as a duplicate), or -1 for none. The rest of a
    // frame meant for the previous socket goes with it.
    void Attach(int fd);
    // Port data may go this way, as the channel's sub-command with its SN and GUID, packed
    // above the threshold with the key.
    void Allow(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand, std::int32_t threshold,
               const std::string& key);
    void Forbid();
    // Shuts the gate before the link's own send and hands out the rest of a frame cut short
    // (it must go first).
    std::vector<std::uint8_t> Shut();
    // Opens the gate again when the link's queue is empty (and nothing else keeps it shut);
    // queued: the stream's bytes the link's queue took so far (written and waiting).
    void Reopen(bool linkIdle, std::uint64_t queued);

    // A frame this door wrote: where it ends in the link's stream, and the program's bytes in it.
    struct TMark {
        std::uint64_t streamEnd;
        std::uint64_t local;
    };
    // The marks of the frames written since the last call, in order, appended to `out`.
    void TakeMarks(std::vector<TMark>& out);
    // The stream's bytes this door took: those it wrote and the rest it holds.
    std::uint64_t StreamBytes() const;
    // How far the peer confirmed the stream: what the link's queue wrote (queueWritten) and
    // this door wrote, less the kernel's unacknowledged bytes of fd, the two read while no frame
    // of this door's can go between them.
    std::uint64_t StreamConfirmed(std::uint64_t queueWritten, int fd) const;

    // Any thread: true when the data went to the socket (whole, or begun with the rest left
    // for the link's thread); false when nothing was written and the caller must hand the
    // data to the link's thread instead.
    bool SendPortData(const void* data, std::int32_t length);

    bool IsOpen() const { return m_bOpen.load(std::memory_order_relaxed); }
    // Frames and bytes (28 more per frame than its payload) written this way.
    std::uint32_t FramesSent() const { return m_nFrames.load(); }
    std::uint32_t BytesSent() const { return m_nBytes.load(); }
    // Whether port data went this way since the last call (the link's transport carried it).
    bool TakeCarried() { return m_bCarried.exchange(false); }

private:
    qvsys::CThreadOwner m_thread;  // the link's thread
    mutable std::mutex m_lock;  // guards everything below but the atomics
    int m_fd = -1;
    bool m_bAllowed = false;
    std::string m_strSn;
    qvsys::TGuid m_guid;
    std::int32_t m_nSubCommand = 0;
    std::int32_t m_nThreshold = 0;
    std::string m_strKey;
    std::vector<std::uint8_t> m_rest;  // the unsent end of a frame cut short
    std::uint64_t m_nQueued = 0;       // the link's queue's part of the stream, while open
    std::uint64_t m_nWrote = 0;        // bytes this door wrote to the socket
    std::vector<TMark> m_marks;        // frames written, not yet taken by the link's thread

    std::atomic<bool> m_bOpen{false};
    std::atomic<std::uint32_t> m_nFrames{0};
    std::atomic<std::uint32_t> m_nBytes{0};
    std::atomic<bool> m_bCarried{false};
    Notice m_notice;
};

} // namespace qvporthub
