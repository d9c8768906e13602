#include "common/text/qt/QtText.h"

#include <gtest/gtest.h>

TEST(QtText, GbkToQStringAndBack)
{
    const std::string gbk = "网关\xD6\xD0 SN-01";
    QString q = qvtext::GbkToQString(gbk);
    EXPECT_EQ(q, QStringLiteral("网关中 SN-01"));
    bool ok = false;
    EXPECT_EQ(qvtext::QStringToGbk(q, &ok), gbk);
    EXPECT_TRUE(ok);
}

TEST(QtText, UnmappableCharactersAreReported)
{
    bool ok = true;
    std::string g = qvtext::QStringToGbk(QStringLiteral("a가b"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(g, "a?b");
    EXPECT_EQ(qvtext::GbkToQString("a\xFF"), QStringLiteral("a\uFFFD"));
}
