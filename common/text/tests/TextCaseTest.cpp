#include "common/text/TextCase.h"
#include "common/text/VersionText.h"

#include <gtest/gtest.h>

namespace {

TEST(CompareNoCase, Cases)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"b", "A", 1},
        {"ab", "abc", -1},
        {nullptr, "", 0},
        {nullptr, nullptr, 0},
        {nullptr, "a", -1},
        {"a", nullptr, 1},
        // Upper-casing puts '_' (0x5F) after the letters.
        {"_", "a", 1},
        {"\xD6\xD0", "a", 1}, // bytes above 0x7F compare as unsigned
        // Two different characters whose second bytes are 'f' and 'F' stay different.
        {"\x9A\x66", "\x9A\x46", 1},
        {"\x9A\x66x", "\x9A\x66X", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvtext::CompareNoCase(c.a, c.b), c.expected)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
}

TEST(StringCase, ChangesAsciiLettersOnly)
{
    std::string s = "Gw-01 \x9A\x46\x81\x61 AbZ";
    qvtext::StdStringToLower(s);
    EXPECT_EQ(s, "gw-01 \x9A\x46\x81\x61 abz");
    qvtext::StdStringToUpper(s);
    EXPECT_EQ(s, "GW-01 \x9A\x46\x81\x61 ABZ");
    // A lead byte with nothing behind it is left alone, the letter before it changes.
    std::string cut = "a\x81";
    qvtext::StdStringToUpper(cut);
    EXPECT_EQ(cut, "A\x81");
}

TEST(TrimStdString, Cases)
{
    EXPECT_EQ(qvtext::TrimStdString("  a b \t\r\n"), "a b");
    EXPECT_EQ(qvtext::TrimStdString(" \t "), "");
    EXPECT_EQ(qvtext::TrimStdString(""), "");
    EXPECT_EQ(qvtext::TrimStdString(" 中文 "), "中文");
}

TEST(IsValidAccountName, Cases)
{
    EXPECT_TRUE(qvtext::IsValidAccountName(""));
    EXPECT_TRUE(qvtext::IsValidAccountName("Root_01-a"));
    EXPECT_FALSE(qvtext::IsValidAccountName("a b"));
    EXPECT_FALSE(qvtext::IsValidAccountName("a.b"));
    EXPECT_FALSE(qvtext::IsValidAccountName("用户"));
}

TEST(VersionToInt, Cases)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"1.3.0.20", 103000020},
        {"1.3.0", 0},
        {"", 0},
        {"1.2.3.4.5", 0},
        {"1.3.0.20.", 103000020}, // a trailing point adds no part
        {"1..0.20", 100000020},   // an empty part reads as 0
        {"v1.3x.0.20", 3000020},  // atoi: leading digits only
        {" 2.0.0.1", 200000001},
        {"21.4.7.99999", 2104799999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvtext::VersionToInt(c.text), c.expected) << c.text;
}

TEST(VersionToInt, WrongFormIsDistinctFromZero)
{
    EXPECT_EQ(qvtext::TryVersionToInt("0.0.0.0"), 0);
    EXPECT_FALSE(qvtext::TryVersionToInt("1.3.0").has_value());
    // Large first parts wrap in 32 bits instead of failing; the bits order as unsigned.
    const auto big = static_cast<uint32_t>(qvtext::VersionToInt("22.0.0.0"));
    EXPECT_EQ(big, 2200000000u);
    EXPECT_GT(big, static_cast<uint32_t>(qvtext::VersionToInt("21.9.9.0")));
    EXPECT_EQ(qvtext::VersionToInt("99999999999.0.0.0"),
              static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) * 100000000u));
}

} // namespace
