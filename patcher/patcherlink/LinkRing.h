#pragma once
// One ring of the mailbox: entries appended one after another from offset 0, read all at
// once. Every length in the ring and its counters is checked against the ring, so a damaged
// block is reported and never makes us read or write outside it.
//
// Entry (no padding):  0 reserved | 4 a | 8 b | 12 time (8 x u16) | 28 n | category n+1
//                      (absent when n is 0) | m | text m+1 (absent when m is 0) | d | data d
//                      (absent when d <= 0)                       all integers int32 LE
#include "patcher/patcherlink/QVPatcherLink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qvpatcher {

constexpr std::size_t kEntryFixedSize = 40;
// A write that would bring the offset this close to the end (plus its data) empties the ring.
constexpr std::size_t kRingResetMargin = 4096;

struct LinkEntry {
    TQVSystemTime time{};
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::string_view category;
    std::string_view text;
    std::int32_t dataLength = 0;
    const unsigned char* data = nullptr; // dataLength bytes when dataLength > 0
};

class CLinkRing {
public:
    enum class ReadStatus {
        Done,    // every entry taken; the ring is empty
        Stopped, // the taker refused an entry: it and the ones after it stay, in order
        Damaged, // a length pointed outside the written part: the ring was emptied
    };
    using Taker = std::function<bool(const LinkEntry&)>;

    // counters: the ring's write offset and entry count (two int32); ring: its bytes.
    CLinkRing(unsigned char* counters, unsigned char* ring, std::size_t ringSize);

    // Bytes the entry takes in a ring.
    static std::uint64_t EncodedSize(const LinkEntry& entry);

    // Appends the entry, emptying the ring first when it is too full (or its counters are
    // out of range). False, with nothing changed, when the entry is larger than the ring.
    bool Append(const LinkEntry& entry);
    // Hands the entries to take in order; the taken ones leave the ring.
    ReadStatus Take(const Taker& take);
    // After a holder died mid-update: keeps the whole entries below the write offset and
    // makes the counters agree with them.
    void Repair();
    void Reset();

    std::int32_t WriteOffset() const;
    std::int32_t Count() const;

private:
    // Decodes the entry at pos when it lies whole below limit; next is where the next starts.
    bool Decode(std::size_t pos, std::size_t limit, LinkEntry* entry, std::size_t* next) const;
    void SetCounters(std::size_t offset, std::int32_t count);

    unsigned char* m_counters;
    unsigned char* m_ring;
    std::size_t m_size;
};

} // namespace qvpatcher
