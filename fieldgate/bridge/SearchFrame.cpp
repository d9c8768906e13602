/*
 * Builds and checks the datagrams of the LAN device search. The builder writes the fields into a
 * zeroed buffer and seals them with a CRC and a tail; the parser tests size, markers and CRC
 * before it hands out command, state and payload.
 */
#include "fieldgate/bridge/SearchFrame.h"

#include "common/wire/Crc.h"

#include <cstring>

namespace qvfieldgate {

namespace {
void PutSearch32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetSearch32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
} // namespace

std::vector<std::uint8_t> BuildSearchFrame(std::uint32_t command, const void* payload, std::size_t n)
{
    // 38 is 32 header bytes, 2 of CRC and 4 of tail; the zero fill supplies the state and the four
    // words after it.
    std::vector<std::uint8_t> f(38 + n, 0);
    PutSearch32(&f[0], kSearchHead);
    PutSearch32(&f[4], static_cast<std::uint32_t>(24 + n));
    PutSearch32(&f[8], command);
    if (n > 0)
        std::memcpy(&f[32], payload, n);
    // Stored little-endian, the swapped CRC puts the published high byte first.
    const std::uint16_t crc = qvwire::Crc16Modbus(&f[4], 28 + n);
    f[32 + n] = static_cast<std::uint8_t>(crc);
    f[33 + n] = static_cast<std::uint8_t>(crc >> 8);
    PutSearch32(&f[34 + n], kSearchTail);
    return f;
}

std::optional<TSearchFrame> ParseSearchFrame(const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (n < 38 || GetSearch32(p) != kSearchHead)
        return std::nullopt;
    // Held in 64 bits so that adding 14 can't wrap. A 3-byte payload gives length 27, CRC at 35,
    // tail at 37 and 41 bytes in all.
    const std::uint64_t length = GetSearch32(p + 4);
    if (length < 24 || n < length + 14)
        return std::nullopt;
    const std::uint16_t crc = qvwire::Crc16Modbus(p + 4, static_cast<std::size_t>(length + 4));
    const std::uint16_t stored = static_cast<std::uint16_t>(p[length + 8] | p[length + 9] << 8);
    if (stored != crc || GetSearch32(p + length + 10) != kSearchTail)
        return std::nullopt;
    TSearchFrame f;
    f.command = GetSearch32(p + 8);
    f.state = GetSearch32(p + 12);
    f.payload.assign(p + 32, p + 8 + length);
    return f;
}

} // namespace qvfieldgate
