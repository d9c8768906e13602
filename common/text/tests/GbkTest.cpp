#include "common/text/Gbk.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// Every GB2312 code, as the C library's GB2312 (EUC-CN) table lists them. Its Unicode
// for two punctuation marks (A1A4, A1AA) differs from GBK's, so only the codes are kept.
std::vector<std::string> Gb2312Characters()
{
    std::vector<std::string> chars;
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    for (int hi = 0xA1; hi <= 0xF7; ++hi) {
        for (int lo = 0xA1; lo <= 0xFE; ++lo) {
            char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
            char out[8];
            char* src = in;
            char* dst = out;
            size_t srcLeft = 2, dstLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
                chars.emplace_back(in, 2);
        }
    }
    iconv_close(cd);
    return chars;
}

} // namespace

TEST(Gbk, RoundTripsEveryGb2312Character)
{
    auto chars = Gb2312Characters();
    ASSERT_GT(chars.size(), 7000u); // 6763 hanzi plus the symbol rows
    std::string allGbk, allUtf8;
    for (const auto& gbk : chars) {
        auto u = qvtext::GbkToUtf8(gbk);
        ASSERT_TRUE(u.has_value());
        const std::string& utf8 = *u;
        auto g = qvtext::Utf8ToGbk(*u);
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(*g, gbk);
        allGbk += gbk;
        allUtf8 += utf8;
    }
    // And as one long text, which exercises the output growth.
    EXPECT_EQ(qvtext::GbkToUtf8(allGbk), allUtf8);
    EXPECT_EQ(qvtext::Utf8ToGbk(allUtf8), allGbk);
}

TEST(Gbk, CharacterGbkLacksIsAnError)
{
    EXPECT_FALSE(qvtext::Utf8ToGbk("abc\xF0\x9F\x98\x80").has_value()); // emoji
    EXPECT_FALSE(qvtext::Utf8ToGbk("\xEA\xB0\x80").has_value());        // Hangul syllable
    EXPECT_FALSE(qvtext::Utf8ToGbk("\xC3").has_value());                // cut UTF-8
    EXPECT_FALSE(qvtext::GbkToUtf8("\xD6").has_value());                // lead byte alone
    EXPECT_EQ(qvtext::Utf8ToGbk(""), std::string());
    EXPECT_EQ(qvtext::Utf8ToGbk("plain ascii"), std::string("plain ascii"));
}

TEST(Gbk, LossyDecodeKeepsTheRest)
{
    EXPECT_EQ(qvtext::GbkToUtf8Lossy("a\xFF" "b"), "a?b");
    EXPECT_EQ(qvtext::GbkToUtf8Lossy("\xD6\xD0"), "\xE4\xB8\xAD"); // 中
}

TEST(Gbk, LiteralsAreCompiledAsGbk)
{
    // Sources are UTF-8; the build turns narrow literals into GBK.
    const std::string zhong = "中";
    EXPECT_EQ(zhong, "\xD6\xD0");
}

TEST(Gbk, LossyEncodeGivesOneMarkPerCharacter)
{
    struct Case {
        const char* utf8;
        const char* gbk;
    };
    const Case cases[] = {
        {"a\xE4\xB8\xAD" "b", "a\xD6\xD0" "b"},       // 中 converts
        {"a\xF0\x9F\x98\x80" "b", "a?b"},             // emoji: one '?'
        {"\xEA\xB0\x80\xEA\xB0\x81", "??"},           // two Hangul syllables
        {"a\xFF" "b", "a?b"},                         // not UTF-8
        {"a\xE4\xB8", "a??"},                         // cut sequence: one per byte
        {"\xED\xA0\x80", "???"},                      // encoded surrogate is not UTF-8
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qvtext::Utf8ToGbkLossy(c.utf8), c.gbk) << qvtext::GbkToUtf8Lossy(c.gbk);
        EXPECT_EQ(qvtext::Utf8ToAnsi(c.utf8), c.gbk);
    }
}

TEST(Gbk, MarkedDecodeShowsEachBadByte)
{
    EXPECT_EQ(qvtext::GbkToUtf8Marked("a\xFF" "b\xD6\xD0"), "a\xEF\xBF\xBD" "b\xE4\xB8\xAD");
    // A lead byte followed by a byte that cannot end it: the second byte stays itself.
    EXPECT_EQ(qvtext::GbkToUtf8Marked("\x81\x20x"), "\xEF\xBF\xBD x");
    EXPECT_EQ(qvtext::GbkToUtf8Marked("\xD6"), "\xEF\xBF\xBD");
}
