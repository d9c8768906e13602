#pragma once
// TQVPatcherLinkSpace, the shared block both sides map (little-endian, offsets from the
// start of the caller's data of the shared memory):
//
//    0  side 0: window id | ring A write offset | ring A entry count | reserved  (4 x int32)
//   16  side 1: window id | ring B write offset | ring B entry count | reserved
//   32  32 data slots, int32 each
//  160  ring A (kRingSize bytes): entries written by side 0, read by side 1
//  160 + kRingSize  ring B: entries written by side 1, read by side 0
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvpatcher {

// The block's lock is the shared memory's own robust lock; it stands in for the named
// mutex "WQMTX_QVPATCHERCOMM_SPACEV1_ACC" and survives a holder that dies.
inline constexpr char kSpaceName[] = "WQDEFINE_QVPATCHERCOMM_SPACEV1_ACC";
constexpr std::size_t kRingSize = 0x200000;
constexpr std::size_t kSpaceHeaderSize = 160;
constexpr std::size_t kSpaceSize = 2 * kRingSize + kSpaceHeaderSize;

constexpr std::size_t kSideBlockSize = 16;
constexpr std::size_t kWindowField = 0;
constexpr std::size_t kRingCountersField = 4; // write offset, then entry count
constexpr std::size_t kDataSlotsOffset = 32;
constexpr unsigned kDataSlotCount = 32;

constexpr std::size_t SideBlock(int side)
{
    return side == 0 ? 0 : kSideBlockSize;
}

constexpr std::size_t RingOffset(int side)
{
    return kSpaceHeaderSize + (side == 0 ? 0 : kRingSize);
}

inline std::int32_t LoadI32(const unsigned char* p)
{
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

inline void StoreI32(unsigned char* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace qvpatcher
