#pragma once
// One KCP segment and its 24-byte little-endian header:
//
//   0      4     5     6      8       12      16      20      24
//   +------+-----+-----+------+-------+-------+-------+-------+----------
//   | conv | cmd | frg | wnd  |  ts   |  sn   |  una  |  len  | len bytes
//   +------+-----+-----+------+-------+-------+-------+-------+----------
//
// Several segments are packed one after another into a datagram of at most the MTU.
#include "common/kcp/RateEstimator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvwire {

inline constexpr std::uint8_t KCP_CMD_PUSH = 81;  // data
inline constexpr std::uint8_t KCP_CMD_ACK = 82;   // acknowledges one sn
inline constexpr std::uint8_t KCP_CMD_WASK = 83;  // asks the peer for its window
inline constexpr std::uint8_t KCP_CMD_WINS = 84;  // tells the peer our window
inline constexpr std::size_t KCP_OVERHEAD = 24;

struct TKcpSegment {
    std::uint32_t conv = 0;
    std::uint8_t cmd = 0;
    std::uint8_t frg = 0;
    std::uint16_t wnd = 0;
    std::uint32_t ts = 0;
    std::uint32_t sn = 0;
    std::uint32_t una = 0;
    std::vector<std::uint8_t> data;  // len on the wire is data.size()

    // Sender bookkeeping, never on the wire.
    std::uint32_t resendts = 0;
    std::uint32_t rto = 0;
    std::uint32_t fastack = 0;
    std::uint32_t xmit = 0;
    bool ahead = false;  // queued by SendFirst, ahead of what waited
    CRateEstimator::TStamp stamp;  // the path's state at the latest send
};

// Writes the header of seg with len = `len` to out[0..24).
void EncodeKcpHeader(std::uint8_t* out, const TKcpSegment& seg, std::uint32_t len);

// Reads a header from in[0..24) into seg's header fields; returns the len field.
std::uint32_t DecodeKcpHeader(const std::uint8_t* in, TKcpSegment& seg);

// Signed distance a - b on the wrapping 32-bit sequence and clock space.
inline std::int32_t KcpDiff(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b);
}

} // namespace qvwire
