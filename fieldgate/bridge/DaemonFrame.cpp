/*
 * Packs a typed message into a marked, checksummed datagram and unpacks one again. Both directions
 * go byte by byte, low byte first, so the host's byte order doesn't matter. The parser checks
 * size, markers and CRC before it copies the payload out.
 */
#include "fieldgate/bridge/DaemonFrame.h"

#include "common/wire/Crc.h"

#include <cstring>

namespace qvfieldgate {

namespace {
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
} // namespace

std::vector<std::uint8_t> BuildDaemonFrame(std::uint16_t type, std::uint32_t value,
                                           const void* payload, std::size_t n)
{
    std::vector<std::uint8_t> f(kDaemonOverhead + n, 0);
    Put32(&f[0], kDaemonHead);
    // The length counts from offset 8 to the payload's end: 3 payload bytes give 15, in a frame of
    // 31.
    Put32(&f[4], static_cast<std::uint32_t>(12 + n));
    f[8] = static_cast<std::uint8_t>(type);
    f[9] = static_cast<std::uint8_t>(type >> 8);
    Put32(&f[16], value);
    if (n > 0)
        std::memcpy(&f[20], payload, n);
    Put32(&f[20 + n], qvwire::Crc32Ieee(&f[4], 16 + n));
    Put32(&f[24 + n], kDaemonTail);
    return f;
}

std::optional<TDaemonMsg> ParseDaemonFrame(const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (n < kDaemonOverhead || Get32(p) != kDaemonHead)
        return std::nullopt;
    const std::uint64_t length = Get32(p + 4);
    // Sizes in 64 bits: a length near 4 GiB must not wrap into a small one.
    if (length < 12 || n < length + 16)
        return std::nullopt;
    // Reached after the size check, so these reads stay inside the datagram: with length 15 the
    // CRC is at 23 and the tail at 27.
    if (Get32(p + length + 8) != qvwire::Crc32Ieee(p + 4, static_cast<std::size_t>(length + 4))
        || Get32(p + length + 12) != kDaemonTail)
        return std::nullopt;
    TDaemonMsg msg;
    msg.type = static_cast<std::uint16_t>(p[8] | p[9] << 8);
    msg.value = Get32(p + 16);
    msg.payload.assign(p + 20, p + 8 + length);
    return msg;
}

} // namespace qvfieldgate
