/*
 * Checks the block that carries JSON text under AES-128: a length word, the text, a CRC and
 * padding, encrypted as a whole. Layout gives the plain bytes, and Encrypt() lets the tests seal
 * plain bytes that they have changed on purpose. Two openers are compared: SealedJsonBlock::Open
 * insists on exact padding, whereas DecodeAccountPayload ignores the padding but wants a text of
 * at least 11 bytes. Both report a wrong length apart from a wrong CRC.
 */
#include "common/wire/SealedJsonBlock.h"

#include "common/wire/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvwire::SealedJsonBlock;

namespace {

const std::string kLogonKey(qvwire::kPlatformLogonKeyDefault);
const std::string kAccountKey(qvwire::kAccountPayloadKeyDefault);

// Bit-at-a-time CRC-16/MODBUS, independent of the table code under test.
std::uint16_t ReferenceModbus(const std::uint8_t* p, std::size_t n)
{
    // The register starts with all bits set, so an empty input gives 0xFFFF. Bits are taken lowest
    // first, which is why the register shifts right and the polynomial 0x8005 appears bit-reversed
    // as 0xA001.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// The plain size must be a multiple of 16, as nothing is padded here. ECB uses no random start
// value, so the same plain bytes and key give the same result, and it can be compared with the
// output of Seal. Each 16-byte block is encrypted on its own.
std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& plain, const std::string& key)
{
    std::vector<std::uint8_t> out(plain.size());
    EXPECT_TRUE(qvwire::Aes128EcbEncrypt(key, plain.data(), plain.size(), out.data()));
    return out;
}

int OpenStrict(const std::vector<std::uint8_t>& b, const std::string& key, std::string& json)
{
    return SealedJsonBlock::Open(b.data(), b.size(), key, json);
}

} // namespace

TEST(SealedJsonBlock, KeyDefaultsAreSixteenCharacters)
{
    EXPECT_EQ(qvwire::kPlatformLogonKeyDefault, "kolvarine.04.blk");
    EXPECT_EQ(qvwire::kAccountPayloadKeyDefault, "kv4417286.pqr.93");
    // AES-128 takes a key of exactly 16 bytes, and Seal refuses other sizes.
    EXPECT_EQ(qvwire::kPlatformLogonKeyDefault.size(), 16u);
    EXPECT_EQ(qvwire::kAccountPayloadKeyDefault.size(), 16u);
}

// Sizes and padding: 6 + L bytes padded to the next multiple of 16, a whole block when aligned.
TEST(SealedJsonBlock, LayoutSizesPaddingAndCrc)
{
    struct Case { std::size_t jsonLength, sealedLength, pad; };
    // With 9 bytes of text, 6 + 9 = 15 leaves room for one pad byte. With 10 the sum is already
    // 16, and a whole block of 16 pad bytes is added, so the last byte can be read as a pad count
    // in either case. The length 300 is 0x012C and so also uses the second byte of the length
    // word.
    const Case cases[] = {
        {0, 16, 10}, {9, 16, 1}, {10, 32, 16}, {11, 32, 15}, {25, 32, 1}, {26, 48, 16}, {300, 320, 14},
    };
    for (const Case& c : cases) {
        const std::string json(c.jsonLength, 'x');
        const auto plain = SealedJsonBlock::Layout(json);
        ASSERT_EQ(plain.size(), c.sealedLength) << c.jsonLength;
        const std::size_t L = c.jsonLength;
        EXPECT_EQ(plain[0], L & 0xFF);
        EXPECT_EQ(plain[1], (L >> 8) & 0xFF);
        EXPECT_EQ(plain[2], 0);
        EXPECT_EQ(plain[3], 0);
        EXPECT_EQ(std::string(plain.begin() + 4, plain.begin() + 4 + L), json);
        // The CRC covers the length word as well as the text, so a changed length does not go
        // unnoticed.
        const std::uint16_t crc = ReferenceModbus(plain.data(), 4 + L);
        // The CRC stands high byte first, unlike the length word, whose low byte comes first.
        EXPECT_EQ(plain[4 + L], crc >> 8) << "high byte first";
        EXPECT_EQ(plain[5 + L], crc & 0xFF);
        for (std::size_t i = 6 + L; i < plain.size(); ++i)
            EXPECT_EQ(plain[i], c.pad) << "L=" << L << " at " << i;

        const auto sealed = SealedJsonBlock::Seal(json, kLogonKey);
        ASSERT_TRUE(sealed);
        // Seal amounts to Layout followed by plain encryption, which the refusal tests below rely
        // on when they build their own blocks.
        EXPECT_EQ(*sealed, Encrypt(plain, kLogonKey));
    }
}

TEST(SealedJsonBlock, RoundTripKeepsBytes)
{
    // GBK with a trail byte 0x5C, a zero byte and a line feed.
    const std::string texts[] = {
        "", "{}\n", std::string("{\"u\":\"\xD5\xC5\xC8\xFD\x81\x5C\"}\n"), std::string("a\0b", 3),
        std::string(1000, '{'),
    };
    for (const std::string& key : {kLogonKey, kAccountKey}) {
        for (const std::string& t : texts) {
            const auto sealed = SealedJsonBlock::Seal(t, key);
            ASSERT_TRUE(sealed);
            EXPECT_EQ(sealed->size() % 16, 0u);
            // Filled beforehand to show that Open replaces the content instead of appending, which
            // matters most for the empty text.
            std::string back = "stale";
            EXPECT_EQ(OpenStrict(*sealed, key, back), qvwire::kSealOk);
            EXPECT_EQ(back, t);
        }
    }
}

TEST(SealedJsonBlock, SealRefusesKeyOfWrongSize)
{
    // One key is too short and the other one byte too long; neither is padded or cut to fit.
    EXPECT_FALSE(SealedJsonBlock::Seal("{}\n", "kolvarine.04"));
    EXPECT_FALSE(SealedJsonBlock::Seal("{}\n", "kolvarine.04.blk!"));
}

TEST(SealedJsonBlock, OpenRefusesDamagedBlocks)
{
    const std::string json = "{\"ckind\":3,\"uname\":\"admin\"}\n"; // 29 bytes: 35 + 13 pad
    const auto plain = SealedJsonBlock::Layout(json);
    ASSERT_EQ(plain.size(), 48u);
    const auto good = Encrypt(plain, kLogonKey);

    // Edits a copy of the plain bytes and encrypts it, so each damage hits exactly the intended
    // field. Changing the cipher bytes directly would garble a whole block of 16.
    auto withPlain = [&](auto edit) {
        auto p = plain;
        edit(p);
        return Encrypt(p, kLogonKey);
    };
    auto badCrc = withPlain([](auto& p) { p[4 + 29] ^= 0x01; });
    // Only the text changes here, while the length word and padding stay right, so the CRC alone
    // can reveal it.
    auto badText = withPlain([](auto& p) { p[10] ^= 0x20; });
    auto badPadValue = withPlain([](auto& p) { p[40] = 12; });
    auto zeroPad = withPlain([](auto& p) { std::fill(p.begin() + 35, p.end(), 0); });
    // A length of 43 would put the CRC at bytes 47 and 48, but the block ends at byte 47.
    auto longWord = withPlain([](auto& p) { p[0] = 48 - 5; });   // CRC would run past the end
    // Sets the top bit of the 32-bit length word, giving a value far beyond the block.
    auto hugeWord = withPlain([](auto& p) { p[3] = 0x80; });
    auto extraBlock = good;
    // The repeated last block decrypts to the same plain bytes as before, so the padding looks
    // right at the very end. The text and its CRC are also intact; what no longer fits is the
    // length word against the block size.
    extraBlock.insert(extraBlock.end(), good.end() - 16, good.end());
    std::vector<std::uint8_t> flipped = good;
    // Byte 20 lies in the second cipher block, which holds nothing but text. The length word in
    // the first block and the padding in the third stay readable, so the result is a CRC error and
    // not a length error.
    flipped[20] ^= 0x01; // one cipher block turns to noise: text, and CRC no longer match

    struct Case { const char* name; std::vector<std::uint8_t> block; std::string key; int result; };
    const Case cases[] = {
        {"empty", {}, kLogonKey, qvwire::kSealBadLength},
        {"partial block", std::vector<std::uint8_t>(good.begin(), good.end() - 1), kLogonKey,
         qvwire::kSealBadLength},
        {"one byte more", [&] { auto b = good; b.push_back(0); return b; }(), kLogonKey,
         qvwire::kSealBadLength},
        {"short key", good, "kolvarine", qvwire::kSealBadLength},
        {"wrong key", good, kAccountKey, qvwire::kSealBadLength},
        {"crc", badCrc, kLogonKey, qvwire::kSealBadCrc},
        {"text", badText, kLogonKey, qvwire::kSealBadCrc},
        {"flipped cipher", flipped, kLogonKey, qvwire::kSealBadCrc},
        {"pad value", badPadValue, kLogonKey, qvwire::kSealBadLength},
        {"zero padding", zeroPad, kLogonKey, qvwire::kSealBadLength},
        {"extra block", extraBlock, kLogonKey, qvwire::kSealBadLength},
        {"length past end", longWord, kLogonKey, qvwire::kSealBadLength},
        {"huge length", hugeWord, kLogonKey, qvwire::kSealBadLength},
    };
    // Length and padding faults are reported as kSealBadLength even if the CRC is wrong too, as
    // the wrong key shows. On each failure the output must be empty and not keep its old content.
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(SealedJsonBlock::Open(c.block.data(), c.block.size(), c.key, out), c.result)
            << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
    std::string out;
    EXPECT_EQ(OpenStrict(good, kLogonKey, out), qvwire::kSealOk);
    EXPECT_EQ(out, json);
}

// The account payload: sealed under its own key; the opener checks the length word (11 at
// least, CRC inside the block) and the CRC but not the padding.
TEST(SealedJsonBlock, AccountPayloadCodec)
{
    const std::string json = "{\"uname\":\"\xD5\xC5\xC8\xFD\",\"uoflg\":1}\n";
    const auto enc = qvwire::EncodeAccountPayload(json, kAccountKey);
    ASSERT_TRUE(enc);
    EXPECT_EQ(enc->size(), 48u); // 6 + 32 = 38, padded with ten bytes of 10
    std::string out;
    EXPECT_EQ(qvwire::DecodeAccountPayload(enc->data(), enc->size(), kAccountKey, out), 0);
    EXPECT_EQ(out, json);
    // Under the other key the bytes decrypt to noise and the length check fails first, giving -92;
    // a CRC mismatch gives -93.
    EXPECT_EQ(qvwire::DecodeAccountPayload(enc->data(), enc->size(), kLogonKey, out), -92);
    EXPECT_TRUE(out.empty());

    struct Case { std::size_t length; int result; };
    // The lower limit exists only on the opening side: texts of 0 and 10 bytes are encoded without
    // complaint but refused by the decoder, and 11 is the first length accepted.
    for (const Case c : {Case{0, -92}, Case{10, -92}, Case{11, 0}, Case{26, 0}}) {
        const auto b = qvwire::EncodeAccountPayload(std::string(c.length, 'j'), kAccountKey);
        ASSERT_TRUE(b);
        EXPECT_EQ(qvwire::DecodeAccountPayload(b->data(), b->size(), kAccountKey, out), c.result)
            << c.length;
    }
    EXPECT_EQ(qvwire::DecodeAccountPayload(nullptr, 0, kAccountKey, out), -92);
    // 47 bytes are no whole number of 16-byte blocks.
    EXPECT_EQ(qvwire::DecodeAccountPayload(enc->data(), 47, kAccountKey, out), -92);

    // Padding is not examined: zero pad bytes, or a text that fills the block to its last
    // byte (n = length - 6), still open.
    auto plain = SealedJsonBlock::Layout(json);
    std::fill(plain.begin() + 38, plain.end(), 0);
    auto b = Encrypt(plain, kAccountKey);
    EXPECT_EQ(qvwire::DecodeAccountPayload(b.data(), b.size(), kAccountKey, out), 0);
    EXPECT_EQ(out, json);
    const std::string full(26, 'f');
    plain = SealedJsonBlock::Layout(full);
    // The text takes 4 + 26 + 2 = 32 bytes, so Layout adds a full pad block and gives 48. What is
    // left after the cut ends with the CRC and has no padding at all.
    plain.resize(32); // drop the whole pad block
    b = Encrypt(plain, kAccountKey);
    EXPECT_EQ(qvwire::DecodeAccountPayload(b.data(), b.size(), kAccountKey, out), 0);
    EXPECT_EQ(out, full);
    // The strict opener takes the last byte for a pad count and so refuses the block that
    // DecodeAccountPayload has just accepted.
    EXPECT_EQ(OpenStrict(b, kAccountKey, out), qvwire::kSealBadLength);
    // Byte 31 is the second CRC byte here, so the length still fits and only the CRC check fails.
    plain[31] ^= 0xFF;
    b = Encrypt(plain, kAccountKey);
    EXPECT_EQ(qvwire::DecodeAccountPayload(b.data(), b.size(), kAccountKey, out), -93);
}
