/*
 * Checks AES-128, MD5 and SHA-256 against published vectors, and against each other's modes where
 * no vector is used. Hex text is turned into bytes for keys, plaintext and digests, and the
 * expected hex is raised to upper case to match what the digest functions return. CBC is rebuilt
 * block by block from ECB, and the streaming MD5 is compared with the one-shot call, so an error
 * in chaining or buffering shows up apart from one in the cipher or hash.
 */
#include "common/wire/Crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads two digits at a time. Testing i + 1 rather than size - 1 avoids unsigned wraparound on
// empty text, which gives an empty vector; an odd last digit is dropped.
std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Built from an iterator range, so zero bytes stay in the key. The second AES key begins with 00
// and would come out empty if built as a C string.
std::string KeyFromHex(const std::string& hex)
{
    const auto b = FromHex(hex);
    return std::string(b.begin(), b.end());
}

// The cast to unsigned char matters because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// FIPS-197 appendix B and C.1.
TEST(Crypto, AesKnownAnswers)
{
    struct Case { const char* key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const Case& c : cases) {
        const std::string key = KeyFromHex(c.key);
        const auto plain = FromHex(c.plain);
        std::vector<std::uint8_t> out(16), back(16);
        ASSERT_TRUE(qvwire::Aes128EcbEncrypt(key, plain.data(), 16, out.data()));
        EXPECT_EQ(out, FromHex(c.cipher)) << c.key;
        ASSERT_TRUE(qvwire::Aes128EcbDecrypt(key, out.data(), 16, back.data()));
        EXPECT_EQ(back, plain);
        // One block of CBC under a zero chain block is the ECB block.
        ASSERT_TRUE(qvwire::Aes128CbcEncrypt(key, plain.data(), 16, out.data()));
        EXPECT_EQ(out, FromHex(c.cipher));
    }
}

TEST(Crypto, CbcChainsBlocksAndRunsInPlace)
{
    const std::string key = "qt7431.pendaro.5";
    // Three blocks with different contents: plain[0] is 3, plain[16] is 115 and plain[32] is 227.
    std::vector<std::uint8_t> plain(48);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 7 + 3);

    std::vector<std::uint8_t> cbc(48);
    ASSERT_TRUE(qvwire::Aes128CbcEncrypt(key, plain.data(), plain.size(), cbc.data()));
    // C[i] = E(P[i] ^ C[i-1]) with C[-1] = 0.
    std::uint8_t chain[16] = {};
    // Each ciphertext block is carried in chain to the next round, so a wrong block 1 or 2 with a
    // right block 0 points to the chaining.
    for (std::size_t b = 0; b < 3; ++b) {
        std::uint8_t x[16], c[16];
        for (int i = 0; i < 16; ++i)
            x[i] = plain[b * 16 + i] ^ chain[i];
        ASSERT_TRUE(qvwire::Aes128EcbEncrypt(key, x, 16, c));
        EXPECT_EQ(0, std::memcmp(c, cbc.data() + b * 16, 16)) << "block " << b;
        std::memcpy(chain, c, 16);
    }

    std::vector<std::uint8_t> buf = cbc;
    // Input and output are the same buffer. Decrypting a block needs the previous ciphertext
    // block, so that block must be kept before plaintext overwrites it.
    ASSERT_TRUE(qvwire::Aes128CbcDecrypt(key, buf.data(), buf.size(), buf.data()));
    EXPECT_EQ(buf, plain);
    buf = plain;
    ASSERT_TRUE(qvwire::Aes128EcbEncrypt(key, buf.data(), buf.size(), buf.data()));
    ASSERT_TRUE(qvwire::Aes128EcbDecrypt(key, buf.data(), buf.size(), buf.data()));
    EXPECT_EQ(buf, plain);
}

TEST(Crypto, AesRefusesWrongKeyOrPartialBlocks)
{
    // The initializer sets out[0] to 0x55 and the other 31 bytes to 0, which makes out[0] the
    // marker for a stray write.
    std::uint8_t in[32] = {}, out[32] = {0x55};
    // The two keys are 9 and 17 bytes long, one on each side of the required 16.
    EXPECT_FALSE(qvwire::Aes128EcbEncrypt("short key", in, 16, out));
    EXPECT_FALSE(qvwire::Aes128EcbEncrypt("seventeen chars!!", in, 16, out));
    EXPECT_FALSE(qvwire::Aes128EcbDecrypt("kolvarine.04.blk", in, 17, out));
    EXPECT_FALSE(qvwire::Aes128CbcDecrypt("kolvarine.04.blk", in, 15, out));
    EXPECT_EQ(out[0], 0x55); // nothing written
    // Zero is a whole number of blocks, so an empty input succeeds.
    EXPECT_TRUE(qvwire::Aes128EcbEncrypt("kolvarine.04.blk", in, 0, out));
}

// RFC 1321 appendix A.5.
TEST(Crypto, Md5KnownAnswers)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, hex] : cases) {
        EXPECT_EQ(qvwire::Md5Hex(text.data(), text.size()), Upper(hex)) << text;
        const auto d = qvwire::Md5(text.data(), text.size());
        EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.end()), FromHex(hex));
    }
}

TEST(Crypto, Md5StreamMatchesOneShotAndRestarts)
{
    const std::string text = "The quick brown fox jumps over the lazy dog, in pieces of odd size.";
    // The text has 67 bytes. The piece that starts at offset 60 crosses MD5's 64-byte block
    // boundary, and the last piece has 2 bytes.
    qvwire::Md5Stream s;
    for (std::size_t i = 0; i < text.size(); i += 5)
        s.Update(text.data() + i, std::min<std::size_t>(5, text.size() - i));
    EXPECT_EQ(s.Final(), qvwire::Md5(text.data(), text.size()));
    // No reset call comes between the two messages: Final itself must put the stream back to its
    // starting state.
    s.Update("abc", 3);
    EXPECT_EQ(qvwire::HexUpper(s.Final().data(), 16), "900150983CD24FB0D6963F7D28E17F72");
}

// FIPS 180-2 appendix B examples.
TEST(Crypto, Sha256KnownAnswers)
{
    // The third message has 56 bytes. With the padding byte and the 8-byte length it needs 65, so
    // the padding spills into a second block.
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [text, hex] : cases)
        EXPECT_EQ(qvwire::Sha256Hex(text.data(), text.size()), Upper(hex)) << text;
    // 1000000 is exactly 15625 blocks of 64 bytes, so the padding fills a block of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(qvwire::Sha256Hex(million.data(), million.size()),
              Upper("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}
