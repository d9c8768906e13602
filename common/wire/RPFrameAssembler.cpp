#include "common/wire/RPFrameAssembler.h"

#include "common/wire/Crc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h> // memmem

namespace qvwire {

namespace {

// Bytes kept when no head marker is found: a marker may be cut at the end.
constexpr std::size_t kKeepOnNoHead = 7;
constexpr std::size_t kHeadAndLength = 8;

} // namespace

CRPFrameAssembler::CRPFrameAssembler(IQVSocket* owner, const RPReaderConfig& config,
                                     FrameNotice notice)
    : m_config(config), m_owner(owner), m_notice(std::move(notice))
{
    m_config.growthBlock = std::max(m_config.growthBlock, kRPMinGrowthBlock);
    m_config.maxLength = std::min(m_config.maxLength, kRPMaxReaderLength);
    ReallocTo(m_config.growthBlock);
}

CRPFrameAssembler::~CRPFrameAssembler()
{
    for (IQVRPFrame* f : m_frames) {
        if (m_owner)
            m_owner->ReleaseFrame(f);
        else
            delete static_cast<CRPFrame*>(f);
    }
}

std::size_t CRPFrameAssembler::RoundUp(std::size_t n) const
{
    const std::size_t b = m_config.growthBlock;
    return (n + b - 1) / b * b;
}

// realloc, because a large buffer then grows by remapping its pages instead of copying them
// into fresh ones: a frame of many MiB grows in a few steps at little more than one copy.
void CRPFrameAssembler::ReallocTo(std::size_t capacity)
{
    if (m_head && m_used)
        std::memmove(m_buffer.get(), m_buffer.get() + m_head, m_used);
    m_head = 0;
    if (capacity == 0) {
        m_buffer.reset();
        m_capacity = 0;
        return;
    }
    void* grown = std::realloc(m_buffer.get(), capacity);
    if (!grown)
        throw std::bad_alloc();
    (void)m_buffer.release(); // realloc freed or kept it
    m_buffer.reset(static_cast<std::uint8_t*>(grown));
    m_capacity = capacity;
}

// Reserve(n) as if `pending` more bytes (of a piece parsed in place) were already buffered,
// so the capacity follows the same policy however the bytes arrived.
void CRPFrameAssembler::ReserveCounting(std::size_t n, std::size_t pending)
{
    const std::size_t held = m_used + pending;
    if (m_capacity >= held && m_capacity - held >= n)
        return;
    std::size_t want = held + n;
    // Inside a frame the announced size is only a claim (random bytes can look like a head):
    // memory follows the bytes received, doubling towards that size so that a large frame
    // arriving in small reads is copied a few times, not once per read.
    if (m_inFrame)
        want = std::max(want, std::min(2 * m_capacity, std::size_t(m_lengthWord & kRPLengthMask)));
    ReallocTo(RoundUp(want));
}

void CRPFrameAssembler::Reserve(std::size_t n)
{
    ReserveCounting(n, 0);
}

// Room for n bytes behind the buffered ones, moving them to the front when that suffices.
void CRPFrameAssembler::RoomAtEnd(std::size_t n)
{
    Reserve(n);
    if (m_capacity - m_head - m_used < n) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_head, m_used);
        m_head = 0;
    }
}

void CRPFrameAssembler::Consume(std::size_t n)
{
    if (n >= m_used) {
        m_used = 0;
        m_head = 0;
        return;
    }
    m_head += n;
    m_used -= n;
}

void CRPFrameAssembler::Reset()
{
    m_used = 0;
    m_head = 0;
    LeaveFrame();
    if (m_capacity >= 2 * std::size_t(m_config.growthBlock))
        ReallocTo(0); // the next Reserve allocates again in whole growth blocks
}

void CRPFrameAssembler::ShrinkAfterFrame(std::size_t pending)
{
    const std::size_t remaining = m_used + pending;
    const std::size_t block = m_config.growthBlock;
    if (m_capacity >= remaining && m_capacity - remaining >= 2 * block)
        ReallocTo(std::max(block, RoundUp(remaining)));
}

IQVRPFrame* CRPFrameAssembler::TakeFrame()
{
    if (m_frames.empty())
        return nullptr;
    IQVRPFrame* f = m_frames.front();
    m_frames.pop_front();
    return f;
}

std::unique_ptr<CRPFrame> CRPFrameAssembler::TakePlainFrame()
{
    if (m_owner)
        return nullptr; // the owner's frames are of the owner's class
    return std::unique_ptr<CRPFrame>(static_cast<CRPFrame*>(TakeFrame()));
}

CRPFrameAssembler::Source CRPFrameAssembler::BufferSource() const
{
    return Source{m_buffer.get() + m_head, m_used, false};
}

void CRPFrameAssembler::Drop(Source& src, std::size_t k)
{
    if (src.external) {
        k = std::min(k, src.n);
        src.p += k;
        src.n -= k;
    } else {
        Consume(k);
        src = BufferSource();
    }
}

// Fed bytes not in the buffer: counted by the buffer policy as if they were.
std::size_t CRPFrameAssembler::Pending(const Source& src) const
{
    return src.external ? src.n : m_outside;
}

void CRPFrameAssembler::Append(const std::uint8_t* data, std::size_t n)
{
    RoomAtEnd(n);
    std::memcpy(m_buffer.get() + m_head + m_used, data, n);
    m_used += n;
}

void CRPFrameAssembler::Report(int code)
{
    if (m_owner && m_config.parseEvents)
        m_owner->OnParseResult(code);
}

void CRPFrameAssembler::LeaveFrame()
{
    m_inFrame = false;
    m_lengthWord = 0;
}

void CRPFrameAssembler::QueueFrame(const std::uint8_t* frame, std::size_t size)
{
    IQVRPFrame* f = m_owner ? m_owner->CreateFrame() : new CRPFrame;
    if (!f)
        return; // an owner that breaks its contract loses the frame, not the stream
    try {
        f->SetLengthWord(m_lengthWord);
        f->SetHeader(frame + 8);
        const std::size_t body = size - kRPFrameOverhead;
        f->SetBody(body ? frame + 20 : nullptr, static_cast<int>(body));
        m_frames.push_back(f);
    } catch (...) {
        if (m_owner)
            m_owner->ReleaseFrame(f);
        else
            delete static_cast<CRPFrame*>(f);
        throw;
    }
    m_framesReady = true;
}

std::uint32_t CRPFrameAssembler::LengthOf(std::uint32_t word, const RPReaderConfig& config)
{
    if (config.lengthRule == RPLengthRule::Low30Bits)
        return word & kRPLengthMask;
    return static_cast<std::int32_t>(word) < 0 ? ~0u : word;
}

int CRPFrameAssembler::CheckEnds(const std::uint8_t* f, std::size_t size, const RPReaderConfig& config)
{
    if (RPWord(f + size - 4) != config.markers.tail)
        return RP_PARSE_BAD_TAIL;
    if (config.checkCrc && Crc32Ieee(f + 4, size - 12) != RPWord(f + size - 8))
        return RP_PARSE_BAD_CRC;
    return RP_PARSE_FRAME;
}

int CRPFrameAssembler::FrameAt(const std::uint8_t* p, std::size_t n, const RPReaderConfig& config,
                               std::size_t& size)
{
    size = 0;
    if (n < kHeadAndLength)
        return kNeedHead;
    if (RPWord(p) != config.markers.head)
        return kNoHead;
    const std::uint32_t length = LengthOf(RPWord(p + 4), config);
    if (length < kRPHeaderSize || length > std::min(config.maxLength, kRPMaxReaderLength))
        return kOversize;
    size = std::size_t(length) + 16;
    if (n < size)
        return kIncomplete;
    return CheckEnds(p, size, config) == RP_PARSE_FRAME ? kFrameQueued : kBytesDropped;
}

int CRPFrameAssembler::Step(Source& src)
{
    if (!m_inFrame) {
        if (src.n < kHeadAndLength)
            return kNeedHead;
        m_lengthWord = 0;
        const std::uint32_t h = m_config.markers.head;
        const std::uint8_t head[4] = {std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16),
                                      std::uint8_t(h >> 24)};
        // Offsets 0 .. n-8: the marker and its length word must both be there.
        const void* hit = memmem(src.p, src.n - 4, head, 4);
        if (!hit) {
            Report(RP_PARSE_NO_HEAD);
            Drop(src, src.n - kKeepOnNoHead);
            return kNoHead;
        }
        Drop(src, static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - src.p));
        const std::uint32_t word = RPWord(src.p + 4);
        const std::uint32_t length = LengthOf(word, m_config);
        // Below 12 the tail would fall inside the header: refused like an oversize length.
        if (length < kRPHeaderSize || length > m_config.maxLength) {
            Report(RP_PARSE_OVERSIZE);
            Drop(src, 4);
            return kOversize;
        }
        const std::uint32_t size = length + 16;
        m_lengthWord = (m_config.lengthRule == RPLengthRule::Low30Bits ? word & kRPFlagBits : 0) |
                       size;
        m_inFrame = true;
    }

    const std::size_t size = m_lengthWord & kRPLengthMask;
    if (src.n < size)
        return kIncomplete;
    const std::uint8_t* f = src.p;
    if (const int bad = CheckEnds(f, size, m_config); bad != RP_PARSE_FRAME) {
        Report(bad);
        Drop(src, 4);
        LeaveFrame();
        return kBytesDropped;
    }
    QueueFrame(f, size);
    Report(RP_PARSE_FRAME);
    if (m_notice)
        m_notice(WM_RP_FRAME, 0, 0);
    Drop(src, size);
    LeaveFrame();
    if (m_config.shrinkAfterFrame) {
        ShrinkAfterFrame(Pending(src));
        if (!src.external)
            src = BufferSource();
    }
    return kFrameQueued;
}

// Parse steps until one needs more bytes. A refused length is not a reason to stop: the
// bytes behind the false head may hold whole frames that would otherwise wait for the next
// piece to arrive.
int CRPFrameAssembler::RunSteps(Source& src)
{
    for (;;) {
        const int r = Step(src);
        if (r < 0 && r != kOversize)
            return r;
    }
}

int CRPFrameAssembler::Parse()
{
    Source src = BufferSource();
    return Step(src);
}

int CRPFrameAssembler::Feed(const void* data, std::size_t n)
{
    auto* in = static_cast<const std::uint8_t*>(data);
    if (!in)
        n = 0;
    Reserve(n);
    // A frame begun in an earlier piece: complete it with only the bytes it lacks, so that
    // the rest can be parsed where it lies.
    if (m_inFrame && n > 0 && m_used > 0) {
        const std::size_t size = m_lengthWord & kRPLengthMask;
        const std::size_t need = size > m_used ? size - m_used : 0;
        if (need <= n) {
            Append(in, need);
            in += need;
            n -= need;
            m_outside = n;
            Source src = BufferSource();
            const int r = RunSteps(src);
            m_outside = 0;
            if (n == 0)
                return r;
        }
    }
    if (m_used == 0 && n > 0) {
        // Nothing buffered: parse the piece where it lies and keep only what is left over.
        Source src{in, n, true};
        const int r = RunSteps(src);
        if (src.n)
            Append(src.p, src.n);
        return r;
    }
    if (n)
        Append(in, n);
    Source src = BufferSource();
    return RunSteps(src);
}

} // namespace qvwire
