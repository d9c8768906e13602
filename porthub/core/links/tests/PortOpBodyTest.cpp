// PortDataBody packing (read back by zlib's own inflater) and PortReplyBody reading against
// an independent zlib compress() and hand-applied key, and the replies that must be dropped.
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/PortOpReply.h"

#include "common/wire/BinArchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace qvporthub {
namespace {

const std::string kKey = "0123456789ABCDEF";

std::vector<std::uint8_t> Bytes(const qvwire::CBinArchive& ar)
{
    const auto p = ar.Payload();
    return std::vector<std::uint8_t>(p.begin(), p.end());
}

std::vector<std::uint8_t> Le32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
}

std::vector<std::uint8_t> Sample(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i % 8 < 4 ? "ABCD"[i % 4] : (i * i) % 251);
    return v;
}

std::vector<std::uint8_t> ReferencePacked(const std::vector<std::uint8_t>& data)
{
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> z(n);
    EXPECT_EQ(compress(z.data(), &n, data.data(), static_cast<uLong>(data.size())), Z_OK);
    z.resize(n);
    for (std::size_t i = 0; i < std::min<std::size_t>(16, z.size()); ++i)
        z[i] = static_cast<std::uint8_t>(z[i] + static_cast<std::uint8_t>(kKey[i]));
    return z;
}

TEST(PortDataBody, SixtyFourBytesGoRaw)
{
    const auto data = Sample(64);
    qvwire::CBinArchive ar(4096);
    EXPECT_FALSE(PortDataBody::Write(ar, data.data(), 64, 64, kKey));
    std::vector<std::uint8_t> expect = Le32(0);
    for (auto v : {Le32(64), Le32(64)})
        expect.insert(expect.end(), v.begin(), v.end());
    expect.insert(expect.end(), data.begin(), data.end());
    EXPECT_EQ(Bytes(ar), expect);
}

TEST(PortDataBody, OverTheThresholdGoesAsAScrambledZlibStream)
{
    // 65 bytes of text that shrink (to more than the key's 16 bytes).
    const std::string text = "read DB1 value ok; write DB1 value ok; read DB2 value ok; write DB";
    const std::vector<std::uint8_t> words(text.begin(), text.begin() + 65);
    // Small chunks and large ones (a whole 64 KiB read) go through different packers.
    for (const auto& data : {words, Sample(7168), Sample(65536)}) {
        SCOPED_TRACE(data.size());
        const auto n = static_cast<std::int32_t>(data.size());
        qvwire::CBinArchive ar(80000);
        EXPECT_TRUE(PortDataBody::Write(ar, data.data(), n, 64, kKey));
        const auto bytes = Bytes(ar);
        ASSERT_GT(bytes.size(), 12u + 16u);
        const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 8);
        std::vector<std::uint8_t> expect = Le32(1);
        const auto rawLen = Le32(n);
        expect.insert(expect.end(), rawLen.begin(), rawLen.end());
        EXPECT_EQ(head, expect);
        std::vector<std::uint8_t> z(bytes.begin() + 12, bytes.end());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.begin() + 12),
                  Le32(static_cast<std::int32_t>(z.size())));
        // The key sits on the first 16 bytes; under it, a stream that zlib itself inflates.
        for (std::size_t i = 0; i < 16; ++i)
            z[i] = static_cast<std::uint8_t>(z[i] - static_cast<std::uint8_t>(kKey[i]));
        uLongf outLen = static_cast<uLongf>(data.size());
        std::vector<std::uint8_t> out(outLen);
        ASSERT_EQ(uncompress(out.data(), &outLen, z.data(), static_cast<uLong>(z.size())), Z_OK);
        out.resize(outLen);
        EXPECT_EQ(out, data);
    }
}

TEST(PortDataBody, DataThatDoesNotShrinkGoesRaw)
{
    // Noise, and a short run of distinct bytes: packing would only make them longer.
    std::vector<std::uint8_t> noise(7168);
    std::uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    std::vector<std::uint8_t> distinct(65);
    for (std::size_t i = 0; i < distinct.size(); ++i)
        distinct[i] = static_cast<std::uint8_t>('A' + i);
    for (const auto& data : {noise, distinct}) {
        SCOPED_TRACE(data.size());
        const auto n = static_cast<std::int32_t>(data.size());
        qvwire::CBinArchive ar(16384);
        EXPECT_FALSE(PortDataBody::Write(ar, data.data(), n, 64, kKey));
        std::vector<std::uint8_t> expect = Le32(0);
        for (const auto& word : {Le32(n), Le32(n)})
            expect.insert(expect.end(), word.begin(), word.end());
        expect.insert(expect.end(), data.begin(), data.end());
        EXPECT_EQ(Bytes(ar), expect);
    }
}

// Which large chunks are packed: the byte counts decide plainly redundant data at once; the
// rest is decided by an estimate of the packed sample, which agrees with packing it.
TEST(PortDataBody, ASampleDecidesWhetherALargeChunkIsPacked)
{
    std::uint32_t x = 99;
    const auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(x >> 24);
    };
    std::vector<std::uint8_t> text, noise, fourValues, packed;
    const char* words[] = {"temp=21.5 ", "state=run ", "alarm=0 ", "\r\n", "pump ", "valve "};
    while (text.size() < 65536)
        for (const char* c = words[next() % 6]; *c; ++c)
            text.push_back(static_cast<std::uint8_t>(*c));
    for (int i = 0; i < 65536; ++i) {
        noise.push_back(next());
        fourValues.push_back(static_cast<std::uint8_t>("ACGT"[next() % 4]));
    }
    // Already packed data: a zlib stream of the text.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    packed.resize(size);
    ASSERT_EQ(compress2(packed.data(), &size, text.data(), static_cast<uLong>(text.size()), 9), Z_OK);
    packed.resize(size);
    ASSERT_GT(packed.size(), 4u * PortDataBody::kProbeBytes);
    // Noise whose sample repeats a block, noise with every other byte zero, and noise
    // with a short repeat that packing would not pay for.
    std::vector<std::uint8_t> repeated(noise.begin(), noise.begin() + 512);
    repeated.insert(repeated.end(), noise.begin(), noise.begin() + 512);
    repeated.insert(repeated.end(), noise.begin() + 1024, noise.begin() + 8192);
    std::vector<std::uint8_t> halfZero(noise.begin(), noise.begin() + 8192);
    for (std::size_t i = 0; i < halfZero.size(); i += 2)
        halfZero[i] = 0;
    std::vector<std::uint8_t> shortRepeat(noise.begin() + 9000, noise.begin() + 9000 + 8192);
    std::copy(shortRepeat.begin(), shortRepeat.begin() + 32, shortRepeat.begin() + 992);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& data;
        bool redundant;
        bool worth;
    } cases[] = {
        {"text", text, true, true},
        {"four byte values", fourValues, true, true},
        {"noise", noise, false, false},
        {"zlib stream", packed, false, false},
        {"repeated noise", repeated, false, true},
        {"noise, every other byte zero", halfZero, true, true},
        {"noise, a short repeat", shortRepeat, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortDataBody::SampleIsPlainlyRedundant(c.data.data()), c.redundant);
        EXPECT_EQ(PortDataBody::WorthPacking(c.data.data(), c.data.size()), c.worth);
        std::string sample;
        const std::size_t limit = PortDataBody::kProbeBytes - PortDataBody::kProbeBytes / 32;
        EXPECT_EQ(PortDataBody::Deflate(c.data.data(), PortDataBody::kProbeBytes, limit, sample), c.worth);
    }
}

TEST(PortDataBody, NoDataAndNoThreshold)
{
    qvwire::CBinArchive empty(4096);
    PortDataBody::Write(empty, nullptr, 0, 64, kKey);
    EXPECT_EQ(Bytes(empty), (std::vector<std::uint8_t>(12, 0)));

    // A threshold of 0 disables packing.
    const auto data = Sample(500);
    qvwire::CBinArchive raw(4096);
    EXPECT_FALSE(PortDataBody::Write(raw, data.data(), 500, 0, kKey));
    EXPECT_EQ(raw.Length(), 12 + 500);
}

// A reply body with the given data part (already packed or not).
std::vector<std::uint8_t> ReplyBody(std::int32_t packed, std::int32_t raw, std::int32_t stored,
                                    const std::vector<std::uint8_t>& bytes)
{
    qvwire::CBinArchive ar(4096);
    qvsys::TGuid g;
    g.Data1 = 0x11223344;
    PortOpBody::WriteHead(ar, "SN01", g, 13);
    ar.WriteInt32(7);
    ar.WriteString("text");
    ar.WriteInt32(packed);
    ar.WriteInt32(raw);
    ar.WriteInt32(stored);
    ar.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
    return Bytes(ar);
}

// The relay's way: the head read where the frame arrives, the data unpacked on another thread.
PortReplyStatus ReadInTwoSteps(const std::vector<std::uint8_t>& body, TPortReply& r)
{
    const PortReplyStatus status = PortReplyBody::ReadLeavingPacked(body.data(), body.size(), r);
    if (status != PortReplyStatus::Ok || r.packedRaw == 0)
        return status;
    std::string out;
    const int rc = PortReplyBody::Unpack(reinterpret_cast<std::uint8_t*>(r.data.data()), r.data.size(), r.packedRaw,
                                         kKey, 64, out);
    r.data = rc == Z_OK ? out : std::string();
    return rc == Z_OK ? PortReplyStatus::Ok : PortReplyStatus::InflateFailed;
}

TEST(PortReplyBody, ReadsRawAndPackedData)
{
    const auto data = Sample(300);
    TPortReply r;
    auto raw = ReplyBody(0, 300, 300, data);
    ASSERT_EQ(PortReplyBody::Read(raw.data(), raw.size(), kKey, 64, r), PortReplyStatus::Ok);
    EXPECT_EQ(r.sn, "SN01");
    EXPECT_EQ(r.guid.Data1, 0x11223344u);
    EXPECT_EQ(r.subCommand, 13);
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.text, "text");
    EXPECT_EQ(std::vector<std::uint8_t>(r.data.begin(), r.data.end()), data);

    const auto z = ReferencePacked(data);
    auto packed = ReplyBody(1, 300, static_cast<std::int32_t>(z.size()), z);
    ASSERT_EQ(PortReplyBody::Read(packed.data(), packed.size(), kKey, 64, r), PortReplyStatus::Ok);
    EXPECT_EQ(std::vector<std::uint8_t>(r.data.begin(), r.data.end()), data);

    for (const auto* body : {&raw, &packed}) {
        TPortReply two;
        ASSERT_EQ(ReadInTwoSteps(*body, two), PortReplyStatus::Ok);
        EXPECT_EQ(two.subCommand, 13);
        EXPECT_EQ(std::vector<std::uint8_t>(two.data.begin(), two.data.end()), data);
    }
}

TEST(PortReplyBody, ShortStreamIsUnscrambledOverItsOwnLength)
{
    // An empty input deflates to 8 bytes: the key touches those 8 only.
    uLongf n = 64;
    std::vector<std::uint8_t> z(n);
    const std::uint8_t none = 0;
    ASSERT_EQ(compress(z.data(), &n, &none, 0), Z_OK);
    z.resize(n);
    ASSERT_LT(z.size(), 16u);
    for (std::size_t i = 0; i < z.size(); ++i)
        z[i] = static_cast<std::uint8_t>(z[i] + static_cast<std::uint8_t>(kKey[i]));
    auto body = ReplyBody(1, 1, static_cast<std::int32_t>(z.size()), z);
    TPortReply r;
    EXPECT_EQ(PortReplyBody::Read(body.data(), body.size(), kKey, 64, r), PortReplyStatus::Ok);
    EXPECT_TRUE(r.data.empty());
}

TEST(PortReplyBody, BadRepliesAreDropped)
{
    const auto data = Sample(100);
    const auto z = ReferencePacked(data);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        PortReplyStatus status;
    };
    auto damaged = z;
    damaged[z.size() / 2] ^= 0x55;
    damaged[z.size() - 1] ^= 0x55;
    const std::vector<Case> cases = {
        {"empty", {}, PortReplyStatus::Empty},
        {"stored past the end", ReplyBody(0, 10, 11, Sample(10)), PortReplyStatus::Truncated},
        {"cut head", std::vector<std::uint8_t>{3, 0, 0, 0, 'S'}, PortReplyStatus::Truncated},
        {"packed, stored 0", ReplyBody(1, 100, 0, {}), PortReplyStatus::ZeroPacked},
        {"packed, raw 0", ReplyBody(1, 0, static_cast<std::int32_t>(z.size()), z),
         PortReplyStatus::ZeroPacked},
        {"packed, raw length past the frame limit",
         ReplyBody(1, 0x7FFFFFF0, static_cast<std::int32_t>(z.size()), z), PortReplyStatus::TooLarge},
        {"damaged stream", ReplyBody(1, 100, static_cast<std::int32_t>(z.size()), damaged),
         PortReplyStatus::InflateFailed},
        {"raw length too small for the stream", ReplyBody(1, 10, static_cast<std::int32_t>(z.size()), z),
         PortReplyStatus::InflateFailed},
    };
    for (const auto& c : cases) {
        TPortReply r;
        EXPECT_EQ(PortReplyBody::Read(c.body.data(), c.body.size(), kKey, 64, r), c.status) << c.name;
        EXPECT_TRUE(r.data.empty()) << c.name;
        TPortReply two;
        EXPECT_EQ(ReadInTwoSteps(c.body, two), c.status) << c.name;
        EXPECT_TRUE(two.data.empty()) << c.name;
    }
}

TEST(PortReplyBody, PackedRawLengthReadsTheHeadAlone)
{
    const auto z = ReferencePacked(Sample(100));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        std::int32_t rawLength;
    };
    const std::vector<Case> cases = {
        {"packed", ReplyBody(1, 100, static_cast<std::int32_t>(z.size()), z), 100},
        {"raw", ReplyBody(0, 100, 100, Sample(100)), 0},
        {"empty", {}, 0},
        {"cut head", std::vector<std::uint8_t>{3, 0, 0, 0, 'S'}, 0},
        {"stored past the end", ReplyBody(1, 100, static_cast<std::int32_t>(z.size()) + 1, z), 0},
        {"negative raw length", ReplyBody(1, -5, static_cast<std::int32_t>(z.size()), z), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortReplyBody::PackedRawLength(c.body.data(), c.body.size()), c.rawLength) << c.name;
}

TEST(PortOpBody, KindOfSubCommands)
{
    const std::vector<std::pair<std::int32_t, int>> cases = {
        {0, 0}, {3, 0}, {4, -1}, {13, 1}, {22, 2}, {30, 3}, {43, 4}, {50, 5}, {63, 6}, {73, 7},
        {74, -1}, {80, -1}, {100, -1}, {101, -1}, {102, -1}, {-1, -1}};
    for (const auto& [sub, kind] : cases)
        EXPECT_EQ(PortOpBody::KindOf(sub), kind) << sub;
}

} // namespace
} // namespace qvporthub
