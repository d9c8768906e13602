// The packer's count of what it holds: raw data until a body is packed, then the body, so
// text waiting behind an earlier chunk counts at its packed size.
#include "porthub/core/links/PortDataPacker.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
} // namespace qvporthub
