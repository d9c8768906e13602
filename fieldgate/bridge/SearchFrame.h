#pragma once
// SearchFrame: one UDP datagram of the LAN search, to and from port 2008 of the gateways.
//
//   offset  size  field (little-endian; N = payload length)
//   0       4     head marker 0x90EB90EB
//   4       4     length: 24 + N
//   8       4     command (880..883)
//   12      4     state: 0 from the bridge; a device's link state in its answers
//   16      16    four words, 0 from the bridge, not read
//   32      N     payload
//   32+N    2     CRC-16/MODBUS over offsets 4 .. 31+N, high byte first
//   34+N    4     tail marker 0x09D709D7
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvfieldgate {

inline constexpr std::uint32_t kSearchHead = 0x90EB90EBu;
inline constexpr std::uint32_t kSearchTail = 0x09D709D7u;
inline constexpr std::uint16_t kSearchDevicePort = 2008;

enum : std::uint32_t {
    SEARCH_CMD_FIND = 880,
    SEARCH_CMD_FOUND = 881,
    SEARCH_CMD_ACTIVATE = 882,
    SEARCH_CMD_STATUS = 883,
};

struct TSearchFrame {
    std::uint32_t command = 0;
    std::uint32_t state = 0;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> BuildSearchFrame(std::uint32_t command, const void* payload, std::size_t n);
// A datagram that passes every check (length at least 24, whole, CRC, tail), else nullopt.
std::optional<TSearchFrame> ParseSearchFrame(const void* data, std::size_t n);

} // namespace qvfieldgate
