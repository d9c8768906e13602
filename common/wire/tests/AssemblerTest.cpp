// The reader of every link: same frames however the stream is cut, garbage costs only
// itself, every configuration accepts its limit and refuses one more.
#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace qvwire;
using namespace qvwiretest;

namespace {

struct Outcome {
    std::vector<Seen> frames;
    std::vector<int> faults;
    int notices = 0;
};

// Feeds the stream cut at the given offsets (ascending, inside the stream).
Outcome FeedCut(const RPReaderConfig& c, const Bytes& stream, const std::vector<std::size_t>& cuts)
{
    RecordingSocket owner;
    Outcome out;
    {
        CRPFrameAssembler a(&owner, c, [&](std::uint32_t code, std::uintptr_t w, std::intptr_t l) {
            EXPECT_EQ(code, WM_RP_FRAME);
            EXPECT_EQ(w, 0u);
            EXPECT_EQ(l, 0);
            ++out.notices;
        });
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            a.Feed(stream.data() + at, cut - at);
            at = cut;
        }
        a.Feed(stream.data() + at, stream.size() - at);
        owner.Drain(a);
    }
    EXPECT_EQ(owner.created, static_cast<int>(owner.frames.size()));
    out.frames = owner.frames;
    out.faults = owner.FaultEvents();
    return out;
}

// Garbage before, between and inside frames, damaged frames, false heads with lengths out
// of range, a head marker inside a payload and a frame larger than the smallest block.
Bytes MessyStream(const RPMarkers& m, std::vector<Bytes>& goodPayloads)
{
    const Bytes a = Text("hello");
    Bytes b = Text("inner ");
    PutLe32(b, m.head); // a head marker and an absurd length inside a payload
    PutLe32(b, 0xFFFFFFF0u);
    const Bytes c;
    Bytes e(5000);
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = std::uint8_t(i * 7 + 1);
    goodPayloads = {a, b, c, e};

    Bytes s = Text("garbage at the start");
    Append(s, Frame(m, a));
    Append(s, Text("\x01\x02\x03\x04\x05"));
    Append(s, Frame(m, b));
    Append(s, RawFrame(m, 12 + 4, Text("crc!"), 7, /*badCrc=*/true));
    PutLe32(s, m.head);
    PutLe32(s, 0xFFFFFFFFu); // oversize by any rule
    PutLe32(s, m.head);
    PutLe32(s, 5); // below the header size
    Append(s, Frame(m, c));
    Append(s, RawFrame(m, 12 + 4, Text("tail"), 7, false, /*badTail=*/true));
    Append(s, Frame(m, e));
    s.push_back(std::uint8_t(m.head)); // a marker cut at the end
    s.push_back(std::uint8_t(m.head >> 8));
    return s;
}

class EveryReader : public ::testing::TestWithParam<std::pair<std::string, RPReaderConfig>> {};

} // namespace

namespace qvwire {
// Keeps test names readable (the default printer dumps the struct's bytes, padding included).
void PrintTo(const RPReaderConfig& c, std::ostream* os)
{
    *os << "limit " << c.maxLength << (c.checkCrc ? ", crc" : "");
}
} // namespace qvwire

TEST_P(EveryReader, SameFramesHoweverTheStreamIsCut)
{
    const RPReaderConfig c = GetParam().second;
    std::vector<Bytes> payloads;
    const Bytes s = MessyStream(c.markers, payloads);

    const Outcome whole = FeedCut(c, s, {});
    ASSERT_EQ(whole.frames.size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(whole.frames[i].body, payloads[i]);
        EXPECT_EQ(whole.frames[i].lengthWord, payloads[i].size() + 28);
        EXPECT_EQ(whole.frames[i].header, Bytes({7, 0, 0, 0, 0, 0, 0, 0, 0x55, 0, 0, 0}));
    }
    EXPECT_EQ(whole.notices, 4);
    const std::vector<int> expectedFaults = {RP_PARSE_BAD_CRC, RP_PARSE_OVERSIZE, RP_PARSE_OVERSIZE,
                                             RP_PARSE_BAD_TAIL};
    EXPECT_EQ(whole.faults, c.parseEvents ? expectedFaults : std::vector<int>{});

    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < s.size(); ++i)
        everyByte.push_back(i);
    const Outcome bytewise = FeedCut(c, s, everyByte);
    EXPECT_EQ(bytewise.frames, whole.frames);
    EXPECT_EQ(bytewise.faults, whole.faults);

    for (std::size_t cut = 0; cut <= s.size(); ++cut) {
        const Outcome two = FeedCut(c, s, {cut});
        ASSERT_EQ(two.frames, whole.frames) << "cut at " << cut;
        ASSERT_EQ(two.faults, whole.faults) << "cut at " << cut;
    }

    std::mt19937 rng(42);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = rng() % 64; at < s.size(); at += 1 + rng() % 700)
            cuts.push_back(at);
        EXPECT_EQ(FeedCut(c, s, cuts).frames, whole.frames);
    }
}

TEST_P(EveryReader, AcceptsItsLimitAndRefusesOneMore)
{
    const RPReaderConfig c = GetParam().second;
    RecordingSocket owner;
    CRPFrameAssembler a(&owner, c);
    const std::size_t before = a.Capacity();

    // One more than the limit: refused from the 8 bytes of head and length, before any room
    // is made for it.
    Bytes head;
    PutLe32(head, c.markers.head);
    PutLe32(head, c.maxLength + 1);
    EXPECT_EQ(a.Feed(head.data(), head.size()), CRPFrameAssembler::kNeedHead);
    EXPECT_FALSE(a.InFrame());
    EXPECT_EQ(a.Capacity(), before);
    EXPECT_EQ(a.Buffered(), 4u);
    EXPECT_EQ(owner.events, c.parseEvents ? std::vector<int>{RP_PARSE_OVERSIZE} : std::vector<int>{});
    a.Reset();

    // Exactly the limit: fed in 1 MiB pieces so the buffer grows to hold it.
    const Bytes big = Frame(c.markers, Bytes(c.maxLength - 12, 0xA5));
    for (std::size_t at = 0; at < big.size(); at += 1 << 20)
        a.Feed(big.data() + at, std::min<std::size_t>(1 << 20, big.size() - at));
    ASSERT_EQ(a.FrameCount(), 1u);
    owner.Drain(a);
    EXPECT_EQ(owner.frames[0].body.size(), c.maxLength - 12);
    EXPECT_EQ(owner.frames[0].lengthWord, c.maxLength + 16);
    EXPECT_EQ(a.Buffered(), 0u);
}

TEST_P(EveryReader, LengthFlagBitsFollowTheLengthRule)
{
    const RPReaderConfig c = GetParam().second;
    for (std::uint32_t flag : {0x40000000u, 0x80000000u, 0xC0000000u}) {
        RecordingSocket owner;
        CRPFrameAssembler a(&owner, c);
        Bytes s = RawFrame(c.markers, flag | 16, Text("flag"));
        Append(s, Frame(c.markers, Text("next")));
        a.Feed(s.data(), s.size());
        owner.Drain(a);
        if (c.lengthRule == RPLengthRule::Low30Bits) {
            ASSERT_EQ(owner.frames.size(), 2u);
            EXPECT_EQ(owner.frames[0].lengthWord, flag | 32); // flags kept beside the size
            EXPECT_EQ(owner.frames[0].body, Text("flag"));
        } else {
            ASSERT_EQ(owner.frames.size(), 1u); // refused as oversize, then resynchronised
            EXPECT_EQ(owner.frames[0].body, Text("next"));
            if (c.parseEvents) {
                EXPECT_EQ(owner.FaultEvents().front(), RP_PARSE_OVERSIZE);
            }
        }
    }
}

TEST_P(EveryReader, LengthBelowTheHeaderIsRefusedWithoutReadingPastIt)
{
    const RPReaderConfig c = GetParam().second;
    for (std::uint32_t len = 0; len < 12; ++len) {
        RecordingSocket owner;
        CRPFrameAssembler a(&owner, c);
        // Only the head and the short length: nothing behind them may be read.
        Bytes s;
        PutLe32(s, c.markers.head);
        PutLe32(s, len);
        a.Feed(s.data(), s.size());
        EXPECT_FALSE(a.InFrame());
        const Bytes good = Frame(c.markers, Text("ok"));
        a.Feed(good.data(), good.size());
        owner.Drain(a);
        ASSERT_EQ(owner.frames.size(), 1u) << len;
        EXPECT_EQ(owner.frames[0].body, Text("ok"));
        if (c.parseEvents) {
            EXPECT_EQ(owner.FaultEvents(), std::vector<int>{RP_PARSE_OVERSIZE});
        }
    }
}

TEST_P(EveryReader, BadCrcAndBadTailDropFourBytesAndResynchronise)
{
    const RPReaderConfig c = GetParam().second;
    RecordingSocket owner;
    CRPFrameAssembler a(&owner, c);
    const Bytes crc = RawFrame(c.markers, 16, Text("abcd"), 7, true);
    const Bytes tail = RawFrame(c.markers, 16, Text("abcd"), 7, false, true);

    a.Feed(crc.data(), crc.size());
    EXPECT_EQ(a.FrameCount(), 0u);
    EXPECT_EQ(a.Buffered(), 7u); // 4 dropped, then no head in the rest: the last 7 kept
    a.Reset();
    a.Feed(tail.data(), tail.size());
    EXPECT_EQ(a.FrameCount(), 0u);
    if (c.parseEvents)
        EXPECT_EQ(owner.events, (std::vector<int>{RP_PARSE_BAD_CRC, RP_PARSE_NO_HEAD,
                                                  RP_PARSE_BAD_TAIL, RP_PARSE_NO_HEAD}));
    else
        EXPECT_TRUE(owner.events.empty());
}

// A reader that hands bytes on rather than skipping them reads each frame in place by the
// same rules: whole, still short, or refused for what the assembler would drop.
TEST_P(EveryReader, FrameAtReadsInPlaceByTheSameRules)
{
    const RPReaderConfig c = GetParam().second;
    const Bytes good = Frame(c.markers, Text("payload"));
    Bytes garbageFirst = Text("x");
    Append(garbageFirst, good);
    Bytes head;
    PutLe32(head, c.markers.head);
    PutLe32(head, c.maxLength + 1);
    struct Case {
        const char* what;
        Bytes bytes;
        int want;
    };
    const std::vector<Case> cases = {
        {"whole", good, CRPFrameAssembler::kFrameQueued},
        {"head only", Bytes(good.begin(), good.begin() + 7), CRPFrameAssembler::kNeedHead},
        {"one byte short", Bytes(good.begin(), good.end() - 1), CRPFrameAssembler::kIncomplete},
        {"garbage first", garbageFirst, CRPFrameAssembler::kNoHead},
        {"over the limit", head, CRPFrameAssembler::kOversize},
        {"length inside the header", RawFrame(c.markers, 11, {}), CRPFrameAssembler::kOversize},
        {"bad tail", RawFrame(c.markers, 19, Text("payload"), 7, false, true), CRPFrameAssembler::kBytesDropped},
        {"bad crc", RawFrame(c.markers, 19, Text("payload"), 7, true, false),
         c.checkCrc ? CRPFrameAssembler::kBytesDropped : CRPFrameAssembler::kFrameQueued},
    };
    for (const Case& k : cases) {
        std::size_t size = 0;
        EXPECT_EQ(CRPFrameAssembler::FrameAt(k.bytes.data(), k.bytes.size(), c, size), k.want) << k.what;
        if (k.want == CRPFrameAssembler::kFrameQueued) {
            EXPECT_EQ(size, good.size()) << k.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, EveryReader, ::testing::ValuesIn(AllReaders()),
                         [](const auto& info) { return info.param.first; });

TEST(Assembler, FeedResultsAndEvents)
{
    RecordingSocket owner;
    int notices = 0;
    CRPFrameAssembler a(&owner, PortHubReader(RP_MARKERS_RT),
                        [&](std::uint32_t, std::uintptr_t, std::intptr_t) { ++notices; });
    Bytes two = Frame(RP_MARKERS_RT, Text("one"));
    Append(two, Frame(RP_MARKERS_RT, {}));
    EXPECT_EQ(a.Feed(two.data(), two.size()), CRPFrameAssembler::kNeedHead);
    EXPECT_EQ(a.FrameCount(), 2u);
    EXPECT_TRUE(a.FramesReady());
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(owner.events, (std::vector<int>{RP_PARSE_FRAME, RP_PARSE_FRAME}));
    owner.Drain(a);
    EXPECT_FALSE(a.FramesReady());
    EXPECT_TRUE(owner.frames[1].body.empty());

    // One byte at a time: -1 until a head and length are there, then -4 until the end.
    const Bytes f = Frame(RP_MARKERS_RT, Text("bytewise"));
    for (std::size_t i = 0; i + 1 < f.size(); ++i)
        EXPECT_EQ(a.Feed(&f[i], 1), i < 7 ? CRPFrameAssembler::kNeedHead : CRPFrameAssembler::kIncomplete) << i;
    EXPECT_EQ(a.FrameCount(), 0u);
    EXPECT_EQ(a.Feed(&f.back(), 1), CRPFrameAssembler::kNeedHead);
    EXPECT_EQ(a.FrameCount(), 1u);

    // 100 bytes without a head marker: 7 kept; a marker cut there completes later.
    owner.events.clear();
    Bytes noise(100, 0x11);
    noise[98] = std::uint8_t(RP_MARKERS_RT.head);
    noise[99] = std::uint8_t(RP_MARKERS_RT.head >> 8);
    EXPECT_EQ(a.Feed(noise.data(), noise.size()), CRPFrameAssembler::kNoHead);
    EXPECT_EQ(a.Buffered(), 7u);
    EXPECT_EQ(owner.events, std::vector<int>{RP_PARSE_NO_HEAD});
    const Bytes rest = Frame(RP_MARKERS_RT, Text("joined"));
    a.Feed(rest.data() + 2, rest.size() - 2);
    ASSERT_EQ(a.FrameCount(), 2u);
    owner.Drain(a);
    EXPECT_EQ(owner.frames.back().body, Text("joined"));
}

TEST(Assembler, AFrameBehindAFalseHeadIsNotLeftWaiting)
{
    RecordingSocket owner;
    CRPFrameAssembler a(&owner, ConsolePlatformReader());
    Bytes s;
    PutLe32(s, RP_MARKERS_V1.head);
    PutLe32(s, 0x3000001); // one over the limit
    Append(s, Frame(RP_MARKERS_V1, Text("reply")));
    EXPECT_EQ(a.Feed(s.data(), s.size()), CRPFrameAssembler::kNeedHead);
    EXPECT_EQ(a.FrameCount(), 1u);
    EXPECT_EQ(owner.events, (std::vector<int>{RP_PARSE_OVERSIZE, RP_PARSE_FRAME}));
}

TEST(Assembler, DestructionReleasesQueuedFramesOnce)
{
    RecordingSocket owner;
    {
        CRPFrameAssembler a(&owner, AccountReader());
        Bytes s = Frame(RP_MARKERS_V1, Text("a"));
        Append(s, Frame(RP_MARKERS_V1, Text("b")));
        a.Feed(s.data(), s.size());
        EXPECT_EQ(a.FrameCount(), 2u);
    }
    EXPECT_EQ(owner.created, 2);
    EXPECT_EQ(owner.released, 2);
}

TEST(Assembler, WithoutOwnerMakesPlainFramesAndReportsNothing)
{
    auto a = std::make_unique<CRPFrameAssembler>(nullptr, ConsoleZZReader());
    Bytes s = Text("junk");
    Append(s, RawFrame(RP_MARKERS_V1, 16, Text("bad!"), 3, true));
    RPFrameHeader h;
    h.command = 0x2A;
    h.subCode = 1;
    h.value = 77;
    const std::string payload = "zz call";
    Append(s, BuildRPFrame(RP_MARKERS_V1, h, payload.data(), static_cast<std::ptrdiff_t>(payload.size())));
    Append(s, Frame(RP_MARKERS_V1, Text("left queued")));
    a->Feed(s.data(), s.size());
    ASSERT_EQ(a->FrameCount(), 2u);
    auto f = a->TakePlainFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Header(), h);
    EXPECT_EQ(std::string(f->Body().begin(), f->Body().end()), payload);
    EXPECT_EQ(f->FrameSize(), payload.size() + 28);
    a.reset(); // the frame still queued is deleted with the assembler
}
