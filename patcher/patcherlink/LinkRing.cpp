/*
 * Stores log entries as bytes in a caller's memory block and reads them back. All lasting state is
 * in that block: a write offset and an entry count, and the entry bytes from offset 0 on. Append
 * writes at the offset and then moves the counters, Take walks the entries with Decode, and Repair
 * rebuilds the counters from what still decodes. Nothing wraps around: a ring that is too full is
 * emptied, unread entries included. No lock is taken here, so callers sharing a block must take
 * turns.
 */
#include "patcher/patcherlink/LinkRing.h"

#include "patcher/patcherlink/PatcherLinkSpace.h"

#include <cstring>

namespace qvpatcher {

namespace {

// Three int32 come before the time, 3 * 4 = 12, and its eight words take 16 bytes, so the
// category's length word is at 28.
constexpr std::size_t kTimeOffset = 12;
constexpr std::size_t kTimeSize = 16;

// Written byte by byte because entries have no padding: after a text of odd size the next fields
// lie at unaligned addresses.
void StoreU16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

std::uint16_t LoadU16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void StoreTime(unsigned char* p, const TQVSystemTime& t)
{
    const std::uint16_t words[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay,
                                    t.wHour, t.wMinute, t.wSecond,   t.wMilliseconds};
    for (int i = 0; i < 8; ++i)
        StoreU16(p + 2 * i, words[i]);
}

TQVSystemTime LoadTime(const unsigned char* p)
{
    TQVSystemTime t;
    t.wYear = LoadU16(p);
    t.wMonth = LoadU16(p + 2);
    t.wDayOfWeek = LoadU16(p + 4);
    t.wDay = LoadU16(p + 6);
    t.wHour = LoadU16(p + 8);
    t.wMinute = LoadU16(p + 10);
    t.wSecond = LoadU16(p + 12);
    t.wMilliseconds = LoadU16(p + 14);
    return t;
}

// A length word and its text with a NUL; the length alone for an empty text.
unsigned char* PutText(unsigned char* p, std::string_view s)
{
    StoreI32(p, static_cast<std::int32_t>(s.size()));
    p += 4;
    if (!s.empty()) {
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
        p += s.size() + 1;
    }
    return p;
}

} // namespace

// Keeps the pointers and leaves the counters alone, so entries already in the block stay readable.
CLinkRing::CLinkRing(unsigned char* counters, unsigned char* ring, std::size_t ringSize)
    : m_counters(counters), m_ring(ring), m_size(ringSize)
{
}

std::int32_t CLinkRing::WriteOffset() const
{
    return LoadI32(m_counters);
}

std::int32_t CLinkRing::Count() const
{
    return LoadI32(m_counters + 4);
}

void CLinkRing::SetCounters(std::size_t offset, std::int32_t count)
{
    StoreI32(m_counters, static_cast<std::int32_t>(offset));
    StoreI32(m_counters + 4, count);
}

void CLinkRing::Reset()
{
    SetCounters(0, 0);
}

// Must match what Append writes, as its bounds tests rest on this sum. Category "net", text
// "hello" and 10 data bytes take 40 + 4 + 6 + 10 = 60.
std::uint64_t CLinkRing::EncodedSize(const LinkEntry& e)
{
    std::uint64_t size = kEntryFixedSize;
    if (!e.category.empty())
        size += e.category.size() + 1;
    if (!e.text.empty())
        size += e.text.size() + 1;
    if (e.dataLength > 0)
        size += static_cast<std::uint64_t>(e.dataLength);
    return size;
}

bool CLinkRing::Append(const LinkEntry& e)
{
    const std::uint64_t size = EncodedSize(e);
    if (size > m_size)
        return false;
    const std::int32_t offset = WriteOffset();
    const std::int32_t count = Count();
    // An offset equal to the size is valid: the ring is then full to its last byte.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > m_size || count < 0)
        Reset(); // damaged counters: start over rather than write where they point
    // The usual rule counts the data and a margin; the second test also covers long texts.
    const std::uint64_t at = static_cast<std::uint64_t>(WriteOffset());
    const std::uint64_t data = e.dataLength > 0 ? static_cast<std::uint64_t>(e.dataLength) : 0;
    // In a ring of 2097152 bytes at offset 2093000, an entry without data passes the first test
    // (2097096). With a text of 5000 bytes its size is 5041, the end would be 2098041, and the
    // second test empties the ring. After a reset the entry fits, as its size was checked at the
    // top.
    if (at + data + kRingResetMargin >= m_size || at + size > m_size)
        Reset();

    unsigned char* p = m_ring + WriteOffset();
    StoreI32(p, 0);
    StoreI32(p + 4, e.a);
    StoreI32(p + 8, e.b);
    StoreTime(p + kTimeOffset, e.time);
    p = PutText(p + kTimeOffset + kTimeSize, e.category);
    p = PutText(p, e.text);
    // Stored as given, even when zero or negative; no data bytes follow then.
    StoreI32(p, e.dataLength);
    p += 4;
    if (e.dataLength > 0) {
        std::memcpy(p, e.data, static_cast<std::size_t>(e.dataLength));
        p += e.dataLength;
    }
    // Offset before count: a writer that dies in between leaves a whole entry past the
    // count, which Repair() takes back in.
    StoreI32(m_counters, static_cast<std::int32_t>(p - m_ring));
    StoreI32(m_counters + 4, Count() + 1);
    return true;
}

// Copies no text or data: the views and the data pointer lead into the ring and hold until it is
// next written or moved. On failure the entry may be half filled and next is untouched.
bool CLinkRing::Decode(std::size_t pos, std::size_t limit, LinkEntry* e, std::size_t* next) const
{
    // All sums in 64 bits of values below 2^32: no overflow.
    auto fits = [&](std::uint64_t from, std::uint64_t len) { return from + len <= limit; };
    if (!fits(pos, kTimeOffset + kTimeSize + 4))
        return false;
    const unsigned char* p = m_ring + pos;
    e->a = LoadI32(p + 4);
    e->b = LoadI32(p + 8);
    e->time = LoadTime(p + kTimeOffset);
    std::uint64_t at = pos + kTimeOffset + kTimeSize;

    auto text = [&](std::string_view* out) {
        if (!fits(at, 4))
            return false;
        const std::int32_t n = LoadI32(m_ring + at);
        at += 4;
        if (n < 0)
            return false;
        *out = {};
        if (n == 0)
            return true;
        if (!fits(at, static_cast<std::uint64_t>(n) + 1))
            return false;
        const char* s = reinterpret_cast<const char*>(m_ring + at);
        // The text ends at its first NUL, never beyond its stored length.
        *out = std::string_view(s, strnlen(s, static_cast<std::size_t>(n)));
        // Moves on by the stored length, not by the view's. A stored n of 5 holding "ab", a NUL
        // and two more bytes gives a view of 2 but still skips 6.
        at += static_cast<std::uint64_t>(n) + 1;
        return true;
    };
    if (!text(&e->category) || !text(&e->text))
        return false;
    if (!fits(at, 4))
        return false;
    e->dataLength = LoadI32(m_ring + at);
    at += 4;
    e->data = nullptr;
    if (e->dataLength > 0) {
        if (!fits(at, static_cast<std::uint64_t>(e->dataLength)))
            return false;
        e->data = m_ring + at;
        at += static_cast<std::uint64_t>(e->dataLength);
    }
    *next = static_cast<std::size_t>(at);
    return true;
}

CLinkRing::ReadStatus CLinkRing::Take(const Taker& take)
{
    const std::int32_t offset = WriteOffset();
    const std::int32_t count = Count();
    if (offset < 0 || static_cast<std::uint64_t>(offset) > m_size || count < 0) {
        Reset();
        return ReadStatus::Damaged;
    }
    // Decoding is bounded by the written part rather than the ring's size, so a bad length cannot
    // bring back stale bytes from earlier entries.
    const auto limit = static_cast<std::size_t>(offset);
    std::size_t pos = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        LinkEntry e;
        std::size_t next = 0;
        if (!Decode(pos, limit, &e, &next)) {
            Reset();
            return ReadStatus::Damaged;
        }
        // The counters are unchanged while the taker runs, so a reader that dies in the loop
        // leaves the entries in place.
        if (!take(e)) {
            // Keep the rest, moved to the front so the ring keeps its one layout.
            std::memmove(m_ring, m_ring + pos, limit - pos);
            // The refused entry counts among the rest: with 5 entries and a refusal at i = 2, 3
            // remain.
            SetCounters(limit - pos, count - i);
            return ReadStatus::Stopped;
        }
        pos = next;
    }
    // This also drops an entry lying past the count, so after a writer's death Repair() has to
    // come before the next Take().
    Reset();
    return ReadStatus::Done;
}

// Trusts the offset and recounts. If a writer died between the two stores with a count of 3, the
// walk finds 4 whole entries and stores 4.
void CLinkRing::Repair()
{
    const std::int32_t offset = WriteOffset();
    if (offset < 0 || static_cast<std::uint64_t>(offset) > m_size || Count() < 0) {
        Reset();
        return;
    }
    const auto limit = static_cast<std::size_t>(offset);
    std::size_t pos = 0;
    std::int32_t whole = 0;
    LinkEntry e;
    std::size_t next = 0;
    // Ends for certain, because each decoded entry moves pos on by at least kEntryFixedSize bytes.
    while (pos < limit && Decode(pos, limit, &e, &next)) {
        pos = next;
        ++whole;
    }
    SetCounters(pos, whole);
}

} // namespace qvpatcher
