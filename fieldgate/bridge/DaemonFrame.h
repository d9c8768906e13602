#pragma once
// DaemonFrame: one UDP datagram between the bridge and the local watchdog.
//
//   offset  size  field (little-endian; N = payload length)
//   0       4     head marker 0x80EB80EB
//   4       4     length: 12 + N
//   8       2     message type
//   10      2     0
//   12      4     0
//   16      4     value
//   20      N     payload
//   20+N    4     Crc32Ieee over offsets 4 .. 19+N
//   24+N    4     tail marker 0xFEFEFEFE
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvfieldgate {

inline constexpr std::uint32_t kDaemonHead = 0x80EB80EBu;
inline constexpr std::uint32_t kDaemonTail = 0xFEFEFEFEu;
inline constexpr std::size_t kDaemonOverhead = 28;

enum : std::uint16_t {
    DAEMON_MSG_KEEPALIVE = 0,
    DAEMON_MSG_REGISTER = 1,
    DAEMON_MSG_EXIT = 2,
    DAEMON_MSG_LOG = 100,
};

struct TDaemonMsg {
    std::uint16_t type = 0;
    std::uint32_t value = 0;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> BuildDaemonFrame(std::uint16_t type, std::uint32_t value,
                                           const void* payload, std::size_t n);
// A datagram that passes every check (length at least 12, whole, CRC, tail), else nullopt.
std::optional<TDaemonMsg> ParseDaemonFrame(const void* data, std::size_t n);

} // namespace qvfieldgate
