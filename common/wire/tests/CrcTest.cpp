#include "common/wire/Crc.h"

#include <gtest/gtest.h>

#include <cstring>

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
