#include "common/wire/Crc.h"

#include <array>

// Frame checks run near memory speed with a folding CRC: ISA-L's where it exists for the
// machine, libdeflate's where the build chose it. Both give zlib's crc32 results.
#if defined(QV_CRC_ISAL)
#include <isa-l/crc.h>
#elif defined(QV_CRC_LIBDEFLATE)
#include <climits>
#include <libdeflate.h>
#else
#error "no CRC-32 back end chosen (QV_CRC_BACKEND)"
#endif

namespace qvwire {

std::uint32_t Crc32Ieee(std::uint32_t start, const void* data, std::size_t length)
{
    if (length == 0)
        return start;
#if defined(QV_CRC_ISAL)
    return crc32_gzip_refl(start, static_cast<const unsigned char*>(data), length);
#else
    auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t crc = start;
    while (length > 0) {
        const std::size_t chunk = length > UINT_MAX ? UINT_MAX : length;
        crc = libdeflate_crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return crc;
#endif
}

std::uint32_t Crc32Ieee(const void* data, std::size_t length)
{
    return Crc32Ieee(0u, data, length);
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
