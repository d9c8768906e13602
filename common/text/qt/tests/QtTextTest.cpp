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

TEST(QtText, CharacterOutsideTheBmpGivesOneMark)
{
    bool ok = true;
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("中");
    EXPECT_EQ(qvtext::QStringToGbk(text, &ok), "a?\xD6\xD0");
    EXPECT_FALSE(ok);
    // A lone surrogate is one character GBK lacks.
    const QString lone = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    EXPECT_EQ(qvtext::QStringToGbk(lone), "x?y");
}

TEST(QtText, DamagedGbkKeepsTheGoodCharacters)
{
    EXPECT_EQ(qvtext::GbkToQString("\xD6\xD0\x81\x20\xD6"), QStringLiteral("中\uFFFD \uFFFD"));
    EXPECT_EQ(qvtext::GbkToQString(""), QString());
}
