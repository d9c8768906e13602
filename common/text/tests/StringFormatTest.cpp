#include "common/text/StringFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatStdString, FormatsLikePrintf)
{
    EXPECT_EQ(qvtext::FormatStdString("%s V:%s", "产品", "1.0"), "产品 V:1.0");
    EXPECT_EQ(qvtext::FormatStdString("%04X|%.4f|%d", 0xAB, 2.5, -3), "00AB|2.5000|-3");
    EXPECT_EQ(qvtext::FormatStdString("%s", ""), "");
}

TEST(FormatStdString, OutputLimit)
{
    const std::string fits(4095, 'x');
    EXPECT_EQ(qvtext::FormatStdString("%s", fits.c_str()), fits);
    const std::string one_over(4096, 'x');
    EXPECT_EQ(qvtext::FormatStdString("%s", one_over.c_str()), "*String Format Failed!");
    const std::string long_text(5000, 'x');
    EXPECT_EQ(qvtext::FormatStdString("%s", long_text.c_str()), "*String Format Failed!");
    EXPECT_EQ(qvtext::FormatStdString("%s", long_text.c_str()), qvtext::kFormatFailedText);
}

TEST(FormatStdStringAny, HasNoLimit)
{
    const std::string long_text(100000, 'y');
    EXPECT_EQ(qvtext::FormatStdStringAny("%s!", long_text.c_str()), long_text + "!");
    EXPECT_EQ(qvtext::FormatStdStringAny("%d-%s", 7, "中"), "7-中");
    EXPECT_EQ(qvtext::FormatStdStringAny("%s", ""), "");
}

TEST(FormatHexBytes, Cases)
{
    const unsigned char bytes[] = {0x00, 0x0A, 0xFF, 0x5C};
    struct Case {
        uint32_t count;
        uint32_t limit;
        bool blank;
        const char* expected;
    };
    const Case cases[] = {
        {4, qvtext::kHexNoLimit, false, "000AFF5C"},
        {4, qvtext::kHexNoLimit, true, "00 0A FF 5C "},
        {4, 4, true, "00 0A FF 5C "}, // at the limit: not cut
        {4, 2, true, "00 0A ..."},
        {4, 2, false, "000A..."},
        {4, 0, false, "..."},
        {0, 2, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvtext::FormatHexBytes(c.count, bytes, c.limit, c.blank), c.expected)
            << "count " << c.count << " limit " << c.limit << " blank " << c.blank;
    EXPECT_EQ(qvtext::FormatHexBytes(3, nullptr, qvtext::kHexNoLimit, true), "");
}

} // namespace
