/*
 * Checks that a GUID keeps its value through its three forms: braced upper-case text, 32
 * lower-case hex digits and 16 bytes in memory. One fixed sample pins the exact output and the
 * byte order, and generated GUIDs then make the round trip through text and bytes.
 */
#include "common/sys/Guid.h"

#include <gtest/gtest.h>

#include <set>

using qvsys::TGuid;

namespace {

// The bytes with a leading zero digit, such as 0x0A and 0x02, show up a formatter that drops the
// padding.
TGuid Sample()
{
    TGuid g;
    g.Data1 = 0x0123ABCD;
    g.Data2 = 0x4567;
    g.Data3 = 0x89EF;
    g.Data4 = {0x0A, 0xB1, 0x02, 0xC3, 0x04, 0xD5, 0x06, 0xE7};
    return g;
}

} // namespace

TEST(Guid, TextFormsOfAKnownGuid)
{
    TGuid g = Sample();
    EXPECT_EQ(g.ToBraced(), "{0123ABCD-4567-89EF-0AB1-02C304D506E7}");
    EXPECT_EQ(g.ToHex32(), "0123abcd456789ef0ab102c304d506e7");
}

TEST(Guid, MemoryLayoutIsLittleEndianFieldsThenData4)
{
    TGuid g = Sample();
    auto b = g.ToBytes();
    // The first three fields are stored low byte first, so 0x0123ABCD becomes CD AB 23 01, while
    // Data4 keeps its order.
    const std::uint8_t want[16] = {0xCD, 0xAB, 0x23, 0x01, 0x67, 0x45, 0xEF, 0x89,
                                   0x0A, 0xB1, 0x02, 0xC3, 0x04, 0xD5, 0x06, 0xE7};
    EXPECT_TRUE(std::equal(b.begin(), b.end(), want));
    EXPECT_EQ(TGuid::FromBytes(want), g);
}

TEST(Guid, BracedTextParsesBackInEitherCase)
{
    EXPECT_EQ(TGuid::FromBraced("{0123ABCD-4567-89EF-0AB1-02C304D506E7}"), Sample());
    EXPECT_EQ(TGuid::FromBraced("{0123abcd-4567-89ef-0ab1-02c304d506e7}"), Sample());
}

TEST(Guid, MalformedBracedTextIsRefused)
{
    // The later entries have the right 38 characters, so a length check alone won't refuse them;
    // the space and the plus sign are characters that lenient number parsers such as strtoul skip
    // or accept.
    const char* bad[] = {
        "",
        "0123ABCD-4567-89EF-0AB1-02C304D506E7",     // 36 characters, no braces
        "{0123ABCD-4567-89EF-0AB1-02C304D506E7",    // 37
        "{0123ABCD-4567-89EF-0AB1-02C304D506E7}x",  // 39
        "(0123ABCD-4567-89EF-0AB1-02C304D506E7)",
        "{0123ABCD_4567-89EF-0AB1-02C304D506E7}",
        "{0123ABCD-4567-89EF-0AB102-C304D506E7}",
        "{0123ABCG-4567-89EF-0AB1-02C304D506E7}",
        "{0123ABCD-4567-89EF-0AB1-02C304D506E }",
        "{+123ABCD-4567-89EF-0AB1-02C304D506E7}",
    };
    for (const char* text : bad)
        EXPECT_FALSE(TGuid::FromBraced(text).has_value()) << text;
}

TEST(Guid, NewGuidsAreDistinctVersion4AndRoundTrip)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        TGuid g = TGuid::New();
        // Version 4 sits in the top four bits of Data3, and the variant is the bit pair 10 at the
        // top of Data4's first byte.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        std::string text = g.ToBraced();
        ASSERT_EQ(text.size(), 38u);
        EXPECT_EQ(TGuid::FromBraced(text), g);
        EXPECT_EQ(TGuid::FromBytes(g.ToBytes().data()), g);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(qvsys::NewGuidHex32Text().size(), 32u);
    EXPECT_EQ(qvsys::NewGuidBracedText().size(), 38u);
    EXPECT_TRUE(TGuid{}.IsNull());
}
