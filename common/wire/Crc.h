#pragma once
// Checksums of the wire formats.
#include <cstddef>
#include <cstdint>

namespace qvwire {

// CRC-32 of IEEE 802.3 / zlib (0xCBF43926 over "123456789"); an empty range gives 0.
std::uint32_t Crc32Ieee(const void* data, std::size_t length);
// Continues a CRC over more bytes, as zlib's crc32(start, data, length): the CRC of a then b
// is Crc32Ieee(Crc32Ieee(a), b).
std::uint32_t Crc32Ieee(std::uint32_t start, const void* data, std::size_t length);

// CRC-16/MODBUS with its two bytes swapped: "123456789" gives 0x374B, so the word stored
// little-endian puts the published value 0x4B37 on the wire high byte first (4B 37).
std::uint16_t Crc16Modbus(const void* data, std::size_t length);

} // namespace qvwire
