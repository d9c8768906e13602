// The assembler's buffer policy: growth in whole blocks, Reset, shrinking after each frame.
#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace qvwire;
using namespace qvwiretest;

namespace {

void FeedInPieces(CRPFrameAssembler& a, const Bytes& s, std::size_t piece)
{
    for (std::size_t at = 0; at < s.size(); at += piece)
        a.Feed(s.data() + at, std::min(piece, s.size() - at));
}

} // namespace

TEST(AssemblerBuffer, GrowsInWholeBlocksAndKeepsItOnThePlatformLink)
{
    RecordingSocket owner;
    CRPFrameAssembler a(&owner, ConsolePlatformReader());
    EXPECT_EQ(a.Capacity(), 0x80000u);

    // A 3 MiB real-time push arriving in receive-sized pieces.
    Bytes payload(3 << 20);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i >> 9);
    const Bytes f = Frame(RP_MARKERS_V1, payload);
    FeedInPieces(a, f, 0x10000);
    ASSERT_EQ(a.FrameCount(), 1u);
    EXPECT_EQ(a.Capacity() % 0x80000, 0u);
    EXPECT_GE(a.Capacity(), f.size());
    const std::size_t grown = a.Capacity();
    owner.Drain(a);
    EXPECT_EQ(owner.frames[0].body, payload);
    EXPECT_EQ(a.Capacity(), grown); // never shrunk on this link

    // Reset frees a buffer of two blocks or more; the next feed allocates whole blocks again.
    a.Reset();
    EXPECT_EQ(a.Capacity(), 0u);
    const Bytes noise(600000, 0x33);
    a.Feed(noise.data(), noise.size());
    EXPECT_EQ(a.Capacity(), 0x100000u);
    EXPECT_EQ(a.Buffered(), 7u);
    // A buffer below two blocks is kept by Reset.
    CRPFrameAssembler small(&owner, ConsolePlatformReader());
    small.Reset();
    EXPECT_EQ(small.Capacity(), 0x80000u);
}

TEST(AssemblerBuffer, ShrinksAfterEachFrameWhereTheLinkSaysSo)
{
    for (const RPReaderConfig& c : {AccountReader(), ConsoleZZReader(), UpdaterStoreReader()}) {
        RecordingSocket owner;
        CRPFrameAssembler a(&owner, c);
        Bytes s = Frame(c.markers, Bytes(300 * 1024, 0x42));
        Append(s, Frame(c.markers, Text("small")));
        const Bytes partial = Frame(c.markers, Text("tail end"));
        s.insert(s.end(), partial.begin(), partial.begin() + 10);
        FeedInPieces(a, s, 7000);
        EXPECT_EQ(a.FrameCount(), 2u);
        // 10 bytes of the next frame remain: one block holds them.
        EXPECT_EQ(a.Buffered(), 10u);
        EXPECT_EQ(a.Capacity(), c.growthBlock);
        a.Feed(partial.data() + 10, partial.size() - 10);
        owner.Drain(a);
        ASSERT_EQ(owner.frames.size(), 3u);
        EXPECT_EQ(owner.frames[2].body, Text("tail end"));
    }
}

// A head marker in random bytes announcing the bridge link's 32 MiB: memory follows the bytes
// that arrive, grows by doubling (a few copies, not one per read), and the false frame still
// ends at its announced size with a bad tail, leaving the real frame behind it intact.
TEST(AssemblerBuffer, AFalseHeadCostsOnlyTheBytesReceived)
{
    const RPReaderConfig c = BridgeReader(RP_MARKERS_V1);
    ASSERT_EQ(c.maxLength, 0x2000000u);
    RecordingSocket owner;
    CRPFrameAssembler a(&owner, c);
    Bytes head;
    PutLe32(head, c.markers.head);
    PutLe32(head, c.maxLength);
    a.Feed(head.data(), head.size());
    ASSERT_TRUE(a.InFrame());
    EXPECT_EQ(a.Capacity(), c.growthBlock);

    // Bytes below 0x80 can hold no marker, so nothing else in them parses.
    std::mt19937 rng(7);
    Bytes noise(0x10000);
    const std::size_t falseFrame = c.maxLength + 16;
    std::size_t fed = head.size();
    int reallocations = 0;
    while (fed < falseFrame) {
        for (auto& b : noise)
            b = std::uint8_t(rng() & 0x7F);
        const std::size_t n = std::min(noise.size(), falseFrame - fed);
        const std::size_t before = a.Capacity();
        a.Feed(noise.data(), n);
        fed += n;
        reallocations += a.Capacity() != before;
        if (fed < falseFrame) {
            ASSERT_EQ(a.Buffered(), fed);
            ASSERT_LE(a.Capacity(), 2 * fed + c.growthBlock) << "after " << fed << " bytes";
        }
    }
    EXPECT_LE(reallocations, 12);
    EXPECT_FALSE(a.InFrame());
    EXPECT_EQ(owner.FaultEvents(), std::vector<int>{RP_PARSE_BAD_TAIL});

    const Bytes real = Frame(c.markers, Text("after the false head"));
    a.Feed(real.data(), real.size());
    owner.Drain(a);
    ASSERT_EQ(owner.frames.size(), 1u);
    EXPECT_EQ(owner.frames[0].body, Text("after the false head"));
}

TEST(AssemblerBuffer, ReserveAndConsume)
{
    RecordingSocket owner;
    RPReaderConfig c = PortHubReader(RP_MARKERS_V1);
    c.growthBlock = 100; // raised to the smallest block
    CRPFrameAssembler a(&owner, c);
    EXPECT_EQ(a.Config().growthBlock, 4096u);
    EXPECT_EQ(a.Capacity(), 4096u);

    const Bytes noise(5000, 0x01);
    a.Feed(noise.data(), 3000); // no head: 7 kept
    EXPECT_EQ(a.Buffered(), 7u);
    a.Reserve(4089); // exactly fits
    EXPECT_EQ(a.Capacity(), 4096u);
    a.Reserve(4090);
    EXPECT_EQ(a.Capacity(), 8192u);
    a.Reserve(8192 + 1000);
    EXPECT_EQ(a.Capacity(), 12288u); // 7 + 9192 rounded up

    a.Consume(3);
    EXPECT_EQ(a.Buffered(), 4u);
    a.Consume(0);
    EXPECT_EQ(a.Buffered(), 4u);
    a.Consume(100);
    EXPECT_EQ(a.Buffered(), 0u);

    // Parse steps by hand: a frame followed by a damaged one.
    Bytes s = Frame(c.markers, Text("x"));
    Append(s, RawFrame(c.markers, 13, Text("y"), 7, false, true));
    a.Reserve(s.size());
    EXPECT_EQ(a.Feed(s.data(), s.size()), CRPFrameAssembler::kNoHead);
    EXPECT_EQ(a.FrameCount(), 1u);
    EXPECT_EQ(owner.events, (std::vector<int>{RP_PARSE_NO_HEAD, RP_PARSE_FRAME, RP_PARSE_BAD_TAIL,
                                              RP_PARSE_NO_HEAD}));
    EXPECT_EQ(a.Parse(), CRPFrameAssembler::kNeedHead);
}
