/*
 * Checks the two CRC functions against fixed values for the digits 1 to 9, then the CRC-32 against
 * zlib over a pseudo-random buffer. The zlib test sweeps lengths, alignments and start values in
 * one loop and split inputs in another, where the CRC of the first part becomes the start value of
 * the second.
 */
#include "common/wire/Crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <zlib.h>

TEST(Crc, CheckValues)
{
    const char* digits = "123456789";
    EXPECT_EQ(qvwire::Crc32Ieee(digits, 9), 0xCBF43926u);
    EXPECT_EQ(qvwire::Crc32Ieee(digits, 0), 0u);
    const std::uint16_t c16 = qvwire::Crc16Modbus(digits, 9);
    EXPECT_EQ(c16, 0x374B);
    unsigned char wire[2];
    std::memcpy(wire, &c16, 2); // stored little-endian
    EXPECT_EQ(wire[0], 0x4B);
    EXPECT_EQ(wire[1], 0x37);
    EXPECT_EQ(qvwire::Crc16Modbus(digits, 0), 0xFFFF);
}

// The folding CRC must agree with zlib's for every length, alignment and start value, and
// continue correctly over a split input.
TEST(Crc, Crc32MatchesZlib)
{
    // The largest length plus the largest alignment is 3 MiB + 1 + 15, so the 64 spare bytes keep
    // reads inside the buffer.
    std::vector<unsigned char> buf(3 * 1024 * 1024 + 64);
    std::uint32_t x = 0x12345678;
    for (auto& b : buf) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        b = static_cast<unsigned char>(x >> 24);
    }
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 4096; ++n)
        lengths.push_back(n);
    for (std::size_t n : {65535u, 65536u, 65537u, 1460u * 45, 3u * 1024 * 1024 + 1})
        lengths.push_back(n);
    for (std::uint32_t start : {0u, 0xDEADBEEFu}) {
        for (std::size_t align = 0; align < 16; ++align) {
            for (std::size_t n : lengths) {
                const unsigned char* p = buf.data() + align;
                const auto want = static_cast<std::uint32_t>(crc32(start, p, static_cast<uInt>(n)));
                ASSERT_EQ(qvwire::Crc32Ieee(start, p, n), want)
                    << "length " << n << " align " << align << " start " << start;
                if (start == 0) {
                    ASSERT_EQ(qvwire::Crc32Ieee(p, n), want);
                }
            }
        }
    }
    for (std::size_t n : {1u, 17u, 1000u, 4096u, 70000u}) {
        for (std::size_t cut : {std::size_t(0), std::size_t(1), n / 3, n - 1, n}) {
            // With a cut of 0 the first call returns 0, which restarts the second call as a fresh
            // CRC.
            const auto a = qvwire::Crc32Ieee(buf.data(), cut);
            EXPECT_EQ(qvwire::Crc32Ieee(a, buf.data() + cut, n - cut), qvwire::Crc32Ieee(buf.data(), n))
                << "length " << n << " cut " << cut;
        }
    }
}
