#include "common/wire/Crc.h"

#include <array>
#include <climits>
#include <zlib.h>

namespace qvwire {

std::uint32_t Crc32Ieee(const void* data, std::size_t length)
{
    // zlib's crc32 is the same function, several times faster than a byte table.
    uLong crc = crc32(0L, Z_NULL, 0);
    auto* p = static_cast<const Bytef*>(data);
    while (length > 0) {
        const uInt chunk = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

namespace {

// The two tables of the classic method: low and high byte of the reflected CRC of each index.
struct Crc16Tables {
    std::array<std::uint8_t, 256> lo{}, hi{};
    Crc16Tables()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
            lo[i] = static_cast<std::uint8_t>(crc & 0xFF);
            hi[i] = static_cast<std::uint8_t>(crc >> 8);
        }
    }
};

} // namespace

std::uint16_t Crc16Modbus(const void* data, std::size_t length)
{
    static const Crc16Tables t;
    std::uint8_t hi = 0xFF, lo = 0xFF;
    auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t n = 0; n < length; ++n) {
        const std::uint8_t i = hi ^ p[n];
        hi = lo ^ t.lo[i];
        lo = t.hi[i];
    }
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

} // namespace qvwire
