#pragma once
// CRPFrameAssembler: turns the byte stream of a link into whole, checked RPFrames. It is
// driven by its owner (IQVSocket), builds each frame through it, and follows one reader
// configuration (markers, length rule, limit, CRC, growth block, shrinking, parse events).
//
// Buffer layout:  [ consumed | m_used bytes from m_head | free ]  (capacity m_capacity)
// Consumed bytes are skipped, not moved; they are moved to the front only when room is needed
// at the end, so a steady stream of frames costs one copy in and one copy out per frame.
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>

namespace qvwire {

class CRPFrameAssembler {
public:
    // The reader's window: called with (WM_RP_FRAME, 0, 0) after each queued frame.
    using FrameNotice =
        std::function<void(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam)>;

    // Results of one parse step.
    static constexpr int kFrameQueued = 1;
    static constexpr int kBytesDropped = 0;
    static constexpr int kNeedHead = -1;    // fewer than 8 bytes buffered
    static constexpr int kNoHead = -2;      // no head marker found
    static constexpr int kOversize = -3;    // length word outside the reader's range
    static constexpr int kIncomplete = -4;  // the frame is not complete yet

    // owner may be null: frames are then CRPFrame objects and no parse events are reported.
    CRPFrameAssembler(IQVSocket* owner, const RPReaderConfig& config, FrameNotice notice = {});
    ~CRPFrameAssembler();
    CRPFrameAssembler(const CRPFrameAssembler&) = delete;
    CRPFrameAssembler& operator=(const CRPFrameAssembler&) = delete;

    // Appends n bytes and parses until more bytes are needed; returns that last result
    // (kNeedHead, kNoHead or kIncomplete). Not to be called again from the owner's callbacks.
    int Feed(const void* data, std::size_t n);
    // One parse step over the buffered bytes.
    int Parse();
    // Reads the frame that starts at p under the configuration's rules, keeping nothing:
    // kFrameQueued with its size when it is whole and checks; kNeedHead or kIncomplete
    // while bytes are missing; otherwise the refusal (kNoHead: no head marker at p;
    // kOversize; kBytesDropped: bad tail or CRC). For a reader that must not skip bytes
    // because it hands them on.
    static int FrameAt(const std::uint8_t* p, std::size_t n, const RPReaderConfig& config, std::size_t& size);
    // Makes room for n more bytes: when capacity - buffered < n, the capacity becomes the
    // smallest multiple of the growth block holding buffered + n; inside a frame at least
    // twice the old capacity, up to the frame's size. A frame's announced size is never
    // reserved ahead of its bytes.
    void Reserve(std::size_t n);
    // Drops the first n buffered bytes (all of them when n is larger).
    void Consume(std::size_t n);
    // Empties the buffer and leaves the frame; a buffer of two growth blocks or more is freed.
    // Queued frames are untouched.
    void Reset();
    void Clear() { Reset(); }

    // The owner's side of the queue: take frames from the front while frames are ready.
    bool FramesReady() const { return m_framesReady; }
    void ClearFramesReady() { m_framesReady = false; }
    std::size_t FrameCount() const { return m_frames.size(); }
    // The oldest queued frame, now the caller's; null when none.
    IQVRPFrame* TakeFrame();
    // For an assembler without owner: the oldest frame as the CRPFrame it is.
    std::unique_ptr<CRPFrame> TakePlainFrame();

    const RPReaderConfig& Config() const { return m_config; }
    const RPMarkers& Markers() const { return m_config.markers; }
    std::size_t Buffered() const { return m_used; }
    std::size_t Capacity() const { return m_capacity; }
    bool InFrame() const { return m_inFrame; }
    // Of the frame being assembled: bits 0-29 the whole frame size, bits 30-31 its flags.
    std::uint32_t LengthWord() const { return m_lengthWord; }

private:
    // The length of a frame's length word under the rule (~0u: refused whatever the limit).
    static std::uint32_t LengthOf(std::uint32_t word, const RPReaderConfig& config);
    // The tail and CRC of a whole frame of `size` bytes: RP_PARSE_FRAME when both check.
    static int CheckEnds(const std::uint8_t* f, std::size_t size, const RPReaderConfig& config);
    // The bytes a step looks at: the buffer, or a fed piece parsed where it lies.
    struct Source {
        const std::uint8_t* p;
        std::size_t n;
        bool external;
    };

    Source BufferSource() const;
    int Step(Source& src);
    int RunSteps(Source& src);
    void Drop(Source& src, std::size_t k);
    std::size_t Pending(const Source& src) const;
    void Append(const std::uint8_t* data, std::size_t n);
    void Report(int code);
    void QueueFrame(const std::uint8_t* frame, std::size_t size);
    void LeaveFrame();
    void ReallocTo(std::size_t capacity);
    void ReserveCounting(std::size_t n, std::size_t pending);
    void RoomAtEnd(std::size_t n);
    void ShrinkAfterFrame(std::size_t pending);
    std::size_t RoundUp(std::size_t n) const;

    RPReaderConfig m_config;
    IQVSocket* m_owner;
    FrameNotice m_notice;
    std::deque<IQVRPFrame*> m_frames;
    bool m_framesReady = false;
    bool m_inFrame = false;
    std::uint32_t m_lengthWord = 0;
    struct FreeBuffer {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], FreeBuffer> m_buffer; // from malloc/realloc
    std::size_t m_head = 0;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0;
    std::size_t m_outside = 0; // fed bytes still outside the buffer while it is parsed
};

} // namespace qvwire
