/*
 * Checks the bytes of built frames and the copying done by the plain frame object. One frame is
 * compared with a literal byte list; the others are taken apart by offset, with the CRC recomputed
 * over the built bytes. Further cases cover appending to a queue that already holds data, payloads
 * too long for the length word, and null, zero or negative lengths.
 */
#include "common/wire/Crc.h"
#include "common/wire/RPFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace qvwire;

namespace {

// Copies with memcpy because the offset may be unaligned. The result is right on a little-endian
// host, and the caller must make sure 4 bytes exist at that offset.
std::uint32_t Le32(const std::vector<std::uint8_t>& v, std::size_t at)
{
    std::uint32_t x;
    std::memcpy(&x, v.data() + at, 4);
    return x;
}

} // namespace

TEST(RPFrame, HeartbeatIsByteForByte)
{
    RPFrameHeader h;
    h.command = 1;
    // The length word is 0x0C for the 12 header bytes; with both markers, the length word and the
    // CRC the frame has 28 bytes.
    const std::vector<std::uint8_t> expected = {
        0xEB, 0x91, 0xEB, 0x91, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF2, 0xD4, 0x3C, 0xD0, 0xFE, 0xFE, 0xFE, 0xFE};
    EXPECT_EQ(BuildRPFrame(RP_MARKERS_V1, h), expected);
    // A negative or zero length, or no payload pointer, writes no payload.
    const char junk[] = "x";
    EXPECT_EQ(BuildRPFrame(RP_MARKERS_V1, h, junk, 0), expected);
    EXPECT_EQ(BuildRPFrame(RP_MARKERS_V1, h, junk, -5), expected);
    EXPECT_EQ(BuildRPFrame(RP_MARKERS_V1, h, nullptr, 10), expected);
}

TEST(RPFrame, LayoutWithPayloadAndEachMarkerPair)
{
    RPFrameHeader h;
    h.command = 0x1234;
    h.subCode = 1;
    h.flags = 0x0000000F;
    h.value = 0xA1B2C3D4;
    const std::string payload = "payload \xC4\xE3\xBA\xC3"; // GBK bytes pass unchanged
    for (const RPMarkers& m : {RP_MARKERS_V1, RP_MARKERS_V2, RP_MARKERS_RT}) {
        const auto f = BuildRPFrame(m, h, payload.data(), static_cast<std::ptrdiff_t>(payload.size()));
        const std::size_t n = payload.size();
        ASSERT_EQ(f.size(), 28 + n);
        EXPECT_EQ(Le32(f, 0), m.head);
        // The length word leaves out itself, the markers and the CRC. The 12-byte payload here
        // gives 24 in a frame of 40 bytes.
        EXPECT_EQ(Le32(f, 4), 12 + n);
        // The command fills the low 16 bits and the sub code the high 16: 1 << 16 | 0x1234.
        EXPECT_EQ(Le32(f, 8), 0x00011234u);
        EXPECT_EQ(Le32(f, 12), 0x0000000Fu);
        EXPECT_EQ(Le32(f, 16), 0xA1B2C3D4u);
        EXPECT_EQ(std::string(f.begin() + 20, f.begin() + 20 + n), payload);
        // The CRC skips the head marker and covers the length word, header and payload.
        EXPECT_EQ(Le32(f, 20 + n), Crc32Ieee(f.data() + 4, 16 + n));
        EXPECT_EQ(Le32(f, 24 + n), m.tail);
        EXPECT_EQ(RPFrameHeader::FromBytes(f.data() + 8), h);
        EXPECT_EQ(RPFrameHeader::FromBytes(f.data() + 8).PackedMark(), 0xFu);
    }
    // Markers travel little-endian.
    const auto v2 = BuildRPFrame(RP_MARKERS_V2, h);
    EXPECT_EQ(v2[0], 0xEB);
    EXPECT_EQ(v2[1], 0x96);
    // Without a payload the tail marker starts at 4 + 4 + 12 + 4 = 24.
    EXPECT_EQ(v2[24], 0xF6);
}

TEST(RPFrame, AppendsToASendQueueAndRefusesAPayloadTooLongForTheLengthWord)
{
    std::vector<std::uint8_t> queue = {1, 2, 3};
    RPFrameHeader h;
    h.command = 1;
    AppendRPFrame(queue, RP_MARKERS_V1, h, nullptr, 0);
    ASSERT_EQ(queue.size(), 31u);
    EXPECT_EQ(std::vector<std::uint8_t>(queue.begin() + 3, queue.end()), BuildRPFrame(RP_MARKERS_V1, h));

    std::uint8_t small[28];
    const char byte = 0;
    // The length must be refused before any copying, since the source is one byte and the target
    // holds 28.
    EXPECT_THROW(WriteRPFrame(small, RP_MARKERS_V1, h, &byte,
                              static_cast<std::ptrdiff_t>(kRPMaxPayload) + 1),
                 std::length_error);
    EXPECT_THROW(AppendRPFrame(queue, RP_MARKERS_V1, h, &byte,
                               static_cast<std::ptrdiff_t>(kRPMaxPayload) + 1),
                 std::length_error);
    EXPECT_EQ(queue.size(), 31u); // nothing appended
}

TEST(RPFrame, PlainFrameCopiesHeaderAndBody)
{
    CRPFrame f;
    const std::uint8_t header[12] = {0x34, 0x12, 0x02, 0x00, 5, 0, 0, 0, 9, 0, 0, 0};
    f.SetHeader(header);
    EXPECT_EQ(f.Header().command, 0x1234);
    EXPECT_EQ(f.Header().subCode, 2);
    EXPECT_EQ(f.Header().flags, 5u);
    EXPECT_EQ(f.Header().value, 9u);
    f.SetBody("abc", 3);
    EXPECT_EQ(f.Body().size(), 3u);
    f.SetBody("abc", 0);
    EXPECT_TRUE(f.Body().empty());
    f.SetBody("abc", 3);
    // The body is filled again first, so an empty result shows that the null pointer cleared it.
    f.SetBody(nullptr, 3);
    EXPECT_TRUE(f.Body().empty());
    f.SetBody("abc", -1);
    EXPECT_TRUE(f.Body().empty());
}
