// The packer's count of what it holds: raw data until a body is packed, then the body, so
// text waiting behind an earlier chunk counts at its packed size; several reads packed in
// one job come back as bodies of at most one read each, in the order of the requests.
#include "porthub/core/links/PortDataPacker.h"
#include "porthub/core/links/PortOpData.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace qvporthub {
namespace {

TEST(PortDataPacker, AFinishedBodyCountsWhatItHoldsUntilItIsTaken)
{
    std::string text;
    while (text.size() < 65536)
        text += "pump=on valve=12 level=3.5\r\n";
    std::string noise(65536, '\0');
    std::uint32_t x = 7;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    struct Case {
        const char* name;
        const std::string& data;
        bool shrinks;
    } cases[] = {{"text", text, true}, {"noise", noise, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> ready{0};
        CPortDataPacker packer([&ready] { ++ready; }, 1);
        const std::vector<std::uint8_t> head(40, 0x11);
        packer.Submit(102, head, c.data.data(), static_cast<std::int32_t>(c.data.size()), 64, "0123456789ABCDEF");
        ASSERT_TRUE(qvtest::WaitFor([&] { return ready.load() == 1; }));
        // Packed and not yet taken: it counts as the body it has become.
        const std::size_t held = packer.WaitingBytes();
        std::vector<CPortDataPacker::TBody> bodies = packer.TakeReady();
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(held, bodies[0].bytes.size());
        if (c.shrinks) {
            EXPECT_LT(held, c.data.size() / 2);
        } else {
            EXPECT_GT(held, c.data.size());
        }
        EXPECT_EQ(packer.WaitingBytes(), 0u);
        EXPECT_EQ(packer.Waiting(), 0u);
    }
}

// Reads one body as the gateway would: the head, then the data (unpacked when packed).
std::string ReadBody(const std::uint8_t* p, std::size_t n, std::size_t headBytes, std::string_view key)
{
    std::int32_t word[3];
    if (n < headBytes + sizeof word)
        return "<short>";
    std::memcpy(word, p + headBytes, sizeof word);
    const std::uint8_t* data = p + headBytes + sizeof word;
    if (static_cast<std::size_t>(word[2]) != n - headBytes - sizeof word)
        return "<bad length>";
    if (word[0] == 0)
        return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(word[2]));
    std::vector<std::uint8_t> stream(data, data + word[2]);
    PortDataBody::Unscramble(stream.data(), stream.size(), key);
    std::string out;
    if (PortDataBody::Inflate(stream.data(), stream.size(), static_cast<std::size_t>(word[1]), out) != Z_OK)
        return "<inflate>";
    return out;
}

TEST(PortDataPacker, ReadsPackedTogetherLeaveAsBodiesOfOneReadEachInOrder)
{
    const std::string key = "0123456789ABCDEF";
    constexpr std::int32_t kRead = 7168;
    std::string text;
    for (int i = 0; text.size() < 5u * kRead; ++i)
        text += "line " + std::to_string(i) + " pump=on valve=12\r\n";
    std::string noise(3 * kRead, '\0');
    std::uint32_t x = 11;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const std::vector<std::uint8_t> head(24, 0x22);
    // Three threads, so that later jobs may finish first: the order must hold anyway.
    CPortDataPacker packer({}, 3);
    // Text of three and a half reads, a lone read, noise of three reads, a finished body.
    const std::string lone = text.substr(0, kRead);
    packer.SubmitChunks(102, head, text.data(), 3 * kRead + kRead / 2, kRead, 64, key);
    packer.Submit(102, head, lone.data(), kRead, 64, key);
    packer.SubmitChunks(102, head, noise.data(), static_cast<std::int32_t>(noise.size()), kRead, 64, key);
    const std::uint8_t login[4] = {1, 2, 3, 4};
    packer.SubmitReady(101, login, sizeof login);
    packer.WaitReady();
    EXPECT_EQ(packer.Waiting(), 4u);
    std::vector<CPortDataPacker::TBody> bodies = packer.TakeReady();
    ASSERT_EQ(bodies.size(), 4u);
    struct Expect {
        std::size_t parts;
        std::string data;
    } expect[] = {{4, text.substr(0, 3 * kRead + kRead / 2)}, {0, lone}, {3, noise}};
    for (std::size_t b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const CPortDataPacker::TBody& body = bodies[b];
        ASSERT_EQ(body.parts.size(), expect[b].parts);
        std::vector<std::uint32_t> parts = body.parts;
        if (parts.empty())
            parts.push_back(static_cast<std::uint32_t>(body.bytes.size()));
        std::string joined;
        std::size_t off = 0;
        for (std::uint32_t len : parts) {
            ASSERT_LE(off + len, body.bytes.size());
            EXPECT_TRUE(std::equal(head.begin(), head.end(), body.bytes.begin() + static_cast<std::ptrdiff_t>(off)));
            const std::string piece = ReadBody(body.bytes.data() + off, len, head.size(), key);
            EXPECT_LE(piece.size(), static_cast<std::size_t>(kRead));
            joined += piece;
            off += len;
        }
        EXPECT_EQ(off, body.bytes.size());
        EXPECT_TRUE(joined == expect[b].data);
    }
    // Text went packed, noise raw.
    EXPECT_LT(bodies[0].bytes.size(), 3u * kRead / 2);
    EXPECT_GT(bodies[2].bytes.size(), noise.size());
    EXPECT_EQ(bodies[3].command, 101);
    EXPECT_EQ(bodies[3].bytes, std::vector<std::uint8_t>(login, login + sizeof login));
    EXPECT_EQ(packer.WaitingBytes(), 0u);
}

} // namespace
} // namespace qvporthub
