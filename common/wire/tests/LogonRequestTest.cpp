/*
 * Checks how the fields of a logon become JSON text, how that text travels in a sealed block, and
 * how the request body around a block is laid out. ConsoleFields() gives a filled set that the
 * tests change as needed. BuildJson turns it into text, SealedJsonBlock seals and opens that text,
 * and ParseJson reads it back; WriteBody and ReadBody handle the version, block length, block and
 * time words without looking inside the block.
 */
#include "common/wire/LogonRequest.h"

#include "common/wire/SealedJsonBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvwire::LogonFields;
using qvwire::LogonRequest;

namespace {

// The numbers in os show up in the JSON in two places: 6, 1 and 7601 become "v":"6.1.7601", while
// the following 1 and 0 become "sp":"1.0".
LogonFields ConsoleFields()
{
    LogonFields f;
    f.clientKind = LogonRequest::kClientKindConsole;
    f.application = "demo";
    f.account = "admin";
    f.password = "pw";
    f.versionWord = LogonRequest::kClientVersionWord;
    f.os = {6, 1, 7601, 1, 0, "alice"};
    return f;
}

} // namespace

TEST(LogonRequest, FormatVersion)
{
    // The word holds four parts of 5, 5, 10 and 12 bits, lowest bits first. In 0x00100001 the low
    // 5 bits give 1, the two middle parts give 0 and the top 12 bits give 1, so the text is
    // 1.0.0.1. The word with all bits set shows the largest value of each part.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x00100001, "1.0.0.1"},
        {2u | 3u << 5 | 4u << 10 | 5u << 20, "2.3.4.5"},
        {0xFFFFFFFF, "31.31.1023.4095"},
        {0, "0.0.0.0"},
    };
    for (const auto& [word, text] : cases)
        EXPECT_EQ(LogonRequest::FormatVersion(word), text);
}

// Keys in ascending byte order ("_" sorts before letters), no blanks, one line feed.
TEST(LogonRequest, JsonBytesOfEachProgram)
{
    // One set of fields is changed step by step, so the password cleared for the second text is
    // still empty in the third.
    LogonFields f = ConsoleFields();
    EXPECT_EQ(LogonRequest::BuildJson(f),
              "{\"_osi\":{\"sp\":\"1.0\",\"t\":0,\"u\":\"alice\",\"v\":\"6.1.7601\"},\"ckind\":3,"
              "\"uent\":\"demo\",\"uname\":\"admin\",\"upsw\":\"pw\",\"ver\":\"1.0.0.1\"}\n");

    f.clientKind = LogonRequest::kClientKindFieldGate;
    f.password.clear(); // an empty password is an empty string
    EXPECT_EQ(LogonRequest::BuildJson(f),
              "{\"_osi\":{\"sp\":\"1.0\",\"t\":0,\"u\":\"alice\",\"v\":\"6.1.7601\"},\"ckind\":5,"
              "\"uent\":\"demo\",\"uname\":\"admin\",\"upsw\":\"\",\"ver\":\"1.0.0.1\"}\n");

    f.clientKind = LogonRequest::kClientKindPortHub;
    // The customer is optional, and its object appears in the JSON only when it is set. Its
    // initializer runs sn, user, token, whereas the JSON has token before user because of the key
    // order.
    f.customer = qvwire::LogonCustomer{"SN01", "cu", "tk"};
    EXPECT_EQ(LogonRequest::BuildJson(f),
              "{\"_osi\":{\"sp\":\"1.0\",\"t\":0,\"u\":\"alice\",\"v\":\"6.1.7601\"},\"ckind\":4,"
              "\"kelmaro\":{\"sn\":\"SN01\",\"token\":\"tk\",\"user\":\"cu\"},"
              "\"uent\":\"demo\",\"uname\":\"admin\",\"upsw\":\"\",\"ver\":\"1.0.0.1\"}\n");
}

TEST(LogonRequest, GbkTextSurvivesByteForByte)
{
    LogonFields f = ConsoleFields();
    f.application = "张三";                   // a literal is GBK in the program
    ASSERT_EQ(f.application, "\xD5\xC5\xC8\xFD");
    f.account = "\x81\x5C" "\x83\x5C" "x";    // trail bytes equal to a backslash
    f.password = "q\"\\\x01\xC3\xDC\xC2\xEB"; // quote, backslash, control byte, GBK
    f.os.user = "\xB2\xE2\xCA\xD4";

    const std::string json = LogonRequest::BuildJson(f);
    // High bytes pass untouched; only quote, backslash and control bytes are escaped.
    EXPECT_NE(json.find("\"uent\":\"\xD5\xC5\xC8\xFD\""), std::string::npos) << json;
    // A GBK trail byte 0x5C is escaped like any other backslash, so 81 5C is written as 81 5C 5C.
    // Parsing removes the extra byte again, which restores the character.
    EXPECT_NE(json.find("\"uname\":\"\x81\\\\\x83\\\\x\""), std::string::npos);
    EXPECT_NE(json.find("\"upsw\":\"q\\\"\\\\\\u0001\xC3\xDC\xC2\xEB\""), std::string::npos);

    // Sealed, opened and read back by a peer: the same bytes.
    const auto sealed = qvwire::SealedJsonBlock::Seal(json, qvwire::kPlatformLogonKeyDefault);
    ASSERT_TRUE(sealed);
    std::string opened;
    ASSERT_EQ(qvwire::SealedJsonBlock::Open(sealed->data(), sealed->size(),
                                            qvwire::kPlatformLogonKeyDefault, opened),
              qvwire::kSealOk);
    std::string ver;
    const auto back = LogonRequest::ParseJson(opened, &ver);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->clientKind, 3);
    EXPECT_EQ(back->application, f.application);
    EXPECT_EQ(back->account, f.account);
    EXPECT_EQ(back->password, f.password);
    EXPECT_EQ(back->os.user, f.os.user);
    EXPECT_EQ(back->os.build, 7601);
    EXPECT_EQ(back->os.spMajor, 1);
    EXPECT_EQ(ver, "1.0.0.1");
    EXPECT_FALSE(back->customer);
}

TEST(LogonRequest, ParseJsonToleratesOddValues)
{
    // A text must parse and be an object at the top level; arrays, bare strings, cut text and
    // bytes that are not JSON give no result.
    for (const char* bad : {"", "[1,2]", "\"text\"", "{\"ckind\":", "\xD5\xC5"})
        EXPECT_FALSE(LogonRequest::ParseJson(bad)) << bad;
    // Values of the wrong type do not refuse the logon but fall back to defaults: "3" as a string
    // gives 0, and 7 as a name gives an empty text. The customer is present because its object is,
    // even though its sn is a number and reads as empty.
    const auto f = LogonRequest::ParseJson(
        "{\"ckind\":\"3\",\"uent\":7,\"_osi\":[1],\"kelmaro\":{\"sn\":1,\"user\":\"u\"}}");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->clientKind, 0);
    EXPECT_EQ(f->application, "");
    ASSERT_TRUE(f->customer);
    EXPECT_EQ(f->customer->sn, "");
    EXPECT_EQ(f->customer->user, "u");
}

TEST(LogonRequest, BodyBytesAndReadBack)
{
    const std::vector<std::uint8_t> block = {0xA0, 0xA1, 0xA2};
    const std::int64_t now = 0x1'2345'6789LL; // only the low 32 bits travel
    const auto body = LogonRequest::WriteBody(block, now);
    // The order is version 1, block length 3, the block, then the time. From 0x123456789 the low
    // 32 bits 0x23456789 remain and are written low byte first.
    const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 3, 0, 0, 0, 0xA0, 0xA1, 0xA2,
                                                0x89, 0x67, 0x45, 0x23};
    EXPECT_EQ(body, expected);
    const auto back = LogonRequest::ReadBody(body.data(), body.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, 1);
    EXPECT_EQ(back->block, block);
    EXPECT_EQ(back->time, 0x23456789u);

    auto cut = [&](std::size_t n) { return LogonRequest::ReadBody(body.data(), n); };
    EXPECT_FALSE(cut(0));
    // The first 11 bytes hold both words and the whole block, but nothing of the time.
    EXPECT_FALSE(cut(11));
    EXPECT_FALSE(cut(body.size() - 1)); // time word incomplete
    auto negative = body;
    // Sets the top bit of the length word, which makes the length negative.
    negative[7] = 0x80;
    EXPECT_FALSE(LogonRequest::ReadBody(negative.data(), negative.size()));
    auto tooLong = body;
    // With a stated length of 4 the block would take the first byte of the time, and only 3 of its
    // 4 bytes would be left.
    tooLong[4] = 4;
    EXPECT_FALSE(LogonRequest::ReadBody(tooLong.data(), tooLong.size()));
    const auto empty = LogonRequest::WriteBody({}, 0);
    // Three words of 4 bytes are the shortest body that is accepted.
    ASSERT_EQ(empty.size(), 12u);
    EXPECT_TRUE(LogonRequest::ReadBody(empty.data(), empty.size()));
}

// The values depend on the machine, so only bounds are checked.
TEST(LogonRequest, CurrentOsInfoReadsThisMachine)
{
    const auto os = LogonRequest::CurrentOsInfo();
    EXPECT_GE(os.major, 2); // every Linux release since 2.0
    EXPECT_LE(os.user.size(), 256u);
}
