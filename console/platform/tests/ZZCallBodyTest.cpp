/*
 * Checks the byte form of a ZZ call body in both directions. WriteZZCallBody makes the plain body,
 * PackZZBody may replace it in place with a zlib form and returns the flag to send along, and
 * DecodeZZCallBody goes by the flags to decide whether to inflate before it reads the fields. The
 * fake peer's codec is set against the real one, because a mistake shared by writer and reader
 * would cancel out in a plain round trip.
 */
#include "console/platform/ZZCallBody.h"
#include "console/platform/ZZDefs.h"
#include "testpeers/FakeZZ.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

// The texts differ from one another, as do the numbers 7, 11, 22, 1, 33 and -5, so two swapped
// fields show up. The Chinese texts take more bytes than characters, which catches a length
// counted in the wrong unit.
TZZFnMsg Sample()
{
    TZZFnMsg m;
    m.nSeq = 7;
    m.nReserved = 11;
    m.strReserved = "a";
    m.nSection = 22;
    m.strName = "应用组";
    m.nCode = ZZ_REQ_APP_CREATE;
    m.nMode = 1;
    m.nParam = 33;
    m.strKey = "key";
    m.strKey2 = "key2";
    m.nResult = -5;
    m.strInfo = "信息";
    // The zero inside would cut the blob short if it were handled as a C string.
    const std::uint8_t blob[] = {1, 2, 0, 4};
    m.SetBlob(blob, sizeof blob);
    return m;
}

// Writes the low byte first, so 64 becomes 40 00 00 00 in hex. Nothing is checked: the caller must
// make sure that at + 4 lies within v.
void PutU32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// The pattern depends on n alone, so a test can build the expected bytes again instead of keeping
// a copy.
std::vector<std::uint8_t> Bytes(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7);
    return v;
}

} // namespace

// The fake keeps its own codec: the two must agree field by field in both directions.
TEST(ZZCallBody, AgreesWithAnIndependentCodecBothWays)
{
    const TZZFnMsg m = Sample();
    std::vector<std::uint8_t> body;
    // The GUID is new on every run, and none of the checks below compares it.
    ASSERT_TRUE(WriteZZCallBody(m, qvsys::TGuid::New(), body));
    qvpeers::FakeZZMsg seen;
    ASSERT_TRUE(qvpeers::CFakeZZ::DecodeBody(0, body, seen));
    EXPECT_EQ(seen.seq, 7);
    EXPECT_EQ(seen.valueA, 11);
    EXPECT_EQ(seen.textA, "a");
    EXPECT_EQ(seen.textB, "应用组");
    EXPECT_EQ(seen.code, ZZ_REQ_APP_CREATE);
    EXPECT_EQ(seen.valueC, 1);
    EXPECT_EQ(seen.valueD, 33);
    EXPECT_EQ(seen.valueB, 22);
    EXPECT_EQ(seen.textC, "key");
    EXPECT_EQ(seen.textD, "key2");
    EXPECT_EQ(seen.result, -5);
    EXPECT_EQ(seen.resultText, "信息");
    EXPECT_EQ(seen.blob, m.body);

    for (const auto packing : {qvpeers::FakeZZPacking::Plain, qvpeers::FakeZZPacking::Packed}) {
        // Encoding what the fake has just decoded closes the circle: real writer, fake reader,
        // fake writer, real reader. The result can therefore be compared with the first message.
        std::vector<std::uint8_t> wire = qvpeers::CFakeZZ::EncodeBody(seen);
        std::uint32_t flags = 0;
        if (packing == qvpeers::FakeZZPacking::Packed) {
            wire = qvpeers::CFakeZZ::Pack(wire);
            flags = 0x4; // any of the low four bits marks a packed body
        }
        TZZFnMsg back;
        ASSERT_EQ(DecodeZZCallBody(flags, wire.data(), wire.size(), back), ZZDecodeResult::Ok);
        EXPECT_EQ(back.nSeq, 7);
        EXPECT_EQ(back.nReserved, 11);
        EXPECT_EQ(back.strReserved, "a");
        EXPECT_EQ(back.nSection, 22);
        EXPECT_EQ(back.strName, "应用组");
        EXPECT_EQ(back.nCode, ZZ_REQ_APP_CREATE);
        EXPECT_EQ(back.nMode, 1);
        EXPECT_EQ(back.nParam, 33);
        EXPECT_EQ(back.strKey, "key");
        EXPECT_EQ(back.strKey2, "key2");
        EXPECT_EQ(back.nResult, -5);
        EXPECT_EQ(back.strInfo, "信息");
        EXPECT_EQ(back.body, m.body);
    }
}

TEST(ZZCallBody, PacksFromSixtyFourBytesOn)
{
    std::vector<std::uint8_t> small = Bytes(63);
    EXPECT_EQ(PackZZBody(small), 0u);
    EXPECT_EQ(small, Bytes(63));

    std::vector<std::uint8_t> body = Bytes(64);
    ASSERT_EQ(PackZZBody(body), kZZPackedFlag);
    ASSERT_GE(body.size(), 8u);
    // Two lengths, low byte first, precede the stream: the plain size, then the packed size
    // without these 8 bytes. The top byte is widened before its shift because 128 or more, moved
    // up by 24, does not fit an int.
    const std::uint32_t plainLen = body[0] | body[1] << 8 | body[2] << 16 | std::uint32_t(body[3]) << 24;
    const std::uint32_t packedLen = body[4] | body[5] << 8 | body[6] << 16 | std::uint32_t(body[7]) << 24;
    EXPECT_EQ(plainLen, 64u);
    EXPECT_EQ(packedLen, body.size() - 8);
    std::vector<std::uint8_t> out(64);
    // uncompress reads n as the room in the output and sets it to the number of bytes written.
    uLongf n = 64;
    ASSERT_EQ(uncompress(out.data(), &n, body.data() + 8, packedLen), Z_OK);
    EXPECT_EQ(out, Bytes(64));
}

// Every length in a received body comes from the peer: none may drive a read past the
// received bytes or an allocation beyond the link's limit.
TEST(ZZCallBody, RefusesDamagedBodiesWithoutTouchingTheMessage)
{
    std::vector<std::uint8_t> plain;
    ASSERT_TRUE(WriteZZCallBody(Sample(), qvsys::TGuid::New(), plain));
    const std::vector<std::uint8_t> packed = qvpeers::CFakeZZ::Pack(plain);
    const auto plainLen = static_cast<std::uint32_t>(plain.size());

    struct Case {
        const char* name;
        std::uint32_t flags;
        std::vector<std::uint8_t> bytes;
        ZZDecodeResult want;
    };
    std::vector<Case> cases;
    cases.push_back({"packed, too short for its lengths", 1, {1, 0, 0}, ZZDecodeResult::BadPackedHeader});
    // Each damage starts from a fresh copy, so a case holds one fault. Offset 0 is the plain
    // length, offset 4 the packed length.
    auto p = packed;
    PutU32(p, 0, 0);
    cases.push_back({"plain length 0", 1, p, ZZDecodeResult::BadPackedHeader});
    p = packed;
    PutU32(p, 4, 0);
    cases.push_back({"packed length 0", 1, p, ZZDecodeResult::BadPackedHeader});
    p = packed;
    PutU32(p, 0, kZZMaxLength + 1);
    cases.push_back({"plain length beyond the link's limit", 1, p, ZZDecodeResult::Oversize});
    p = packed;
    PutU32(p, 0, 0xFFFFFFFFu);
    cases.push_back({"plain length near 4 GiB", 1, p, ZZDecodeResult::Oversize});
    p = packed;
    // The whole size includes the 8 bytes of lengths, so this claims 8 bytes more than follow
    // them.
    PutU32(p, 4, static_cast<std::uint32_t>(packed.size()));
    cases.push_back({"packed length past the payload", 1, p, ZZDecodeResult::Oversize});
    p = packed;
    PutU32(p, 0, plainLen + 1);
    cases.push_back({"inflates short of its stated size", 1, p, ZZDecodeResult::SizeMismatch});
    p = packed;
    PutU32(p, 0, plainLen - 1);
    cases.push_back({"inflates past its stated size", 1, p, ZZDecodeResult::SizeMismatch});
    p = packed;
    // A stated size one byte too small gives SizeMismatch, but one as small as 8 gives
    // InflateFailed. Both refuse the body, with different results.
    PutU32(p, 0, 8);
    cases.push_back({"inflates far past its stated size", 1, p, ZZDecodeResult::InflateFailed});
    p = packed;
    // Starting at 10 spares the 8 length bytes and the two-byte zlib header, so the failure has to
    // come from the compressed data.
    for (std::size_t i = 10; i < p.size(); ++i)
        p[i] ^= 0xA5;
    cases.push_back({"damaged stream", 1, p, ZZDecodeResult::InflateFailed});
    cases.push_back({"plain body cut inside a text", 0,
                     std::vector<std::uint8_t>(plain.begin(), plain.begin() + 30), ZZDecodeResult::ShortBody});
    cases.push_back({"plain body cut inside the blob", 0,
                     std::vector<std::uint8_t>(plain.begin(), plain.end() - 1), ZZDecodeResult::ShortBody});
    p = plain;
    // The blob comes last, as a 4-byte length and the 4 bytes from Sample(), which puts the length
    // 8 from the end. A blob of another size there would move it.
    PutU32(p, p.size() - 8, 0x7FFFFFFF);
    cases.push_back({"blob length far past the body", 0, p, ZZDecodeResult::ShortBody});
    p = plain;
    // As a signed number this is -1, which a check against the upper limit alone would let
    // through.
    PutU32(p, p.size() - 8, 0xFFFFFFFFu);
    cases.push_back({"negative blob length", 0, p, ZZDecodeResult::ShortBody});
    cases.push_back({"empty plain body", 0, {}, ZZDecodeResult::ShortBody});

    for (const auto& c : cases) {
        TZZFnMsg out;
        // The marker shows that a refused body changes nothing, so fields may reach the message
        // only once the whole body has been read. For the empty body data() may be null, so the
        // size has to be checked first.
        out.strInfo = "untouched";
        EXPECT_EQ(DecodeZZCallBody(c.flags, c.bytes.data(), c.bytes.size(), out), c.want) << c.name;
        EXPECT_EQ(out.strInfo, "untouched") << c.name;
    }
}

TEST(ZZFnMsg, SetBlobAndClear)
{
    TZZFnMsg m = Sample();
    // Sample() already holds four bytes, so a length of 0 shows that a null pointer also drops the
    // old blob instead of leaving it.
    m.SetBlob(nullptr, 5);
    EXPECT_EQ(m.BodyLen(), 0);
    const char bytes[] = "xyz";
    m.SetBlob(bytes, -1);
    EXPECT_EQ(m.BodyLen(), 0);
    m.SetBlob(bytes, 3);
    EXPECT_EQ(m.BodyLen(), 3);
    m.Clear();
    EXPECT_EQ(m.BodyLen(), 0);
    EXPECT_TRUE(m.strName.empty() && m.strInfo.empty() && m.strKey.empty());
    EXPECT_EQ(m.nCode, ZZ_REQ_APP_CREATE); // numbers stay
}
