/*
 * Packs a JSON text into an AES-128-ECB block and unpacks it again. Layout builds the plain text
 * (length word, JSON, CRC, padding) and Seal encrypts it. Open decrypts and then tests the length,
 * the padding if the rules ask for it, and the CRC, in that order, because each later test relies
 * on the length already being in range. The two account functions are thin wrappers that fix the
 * rules for one kind of payload.
 */
#include "common/wire/SealedJsonBlock.h"

#include "common/wire/Crc.h"
#include "common/wire/Crypto.h"

#include <algorithm>
#include <limits>
#include <openssl/crypto.h>

namespace qvwire {

namespace {

constexpr std::size_t kLengthWord = 4;
constexpr std::size_t kCrcSize = 2;
constexpr std::size_t kAccountMinJson = 11;
// The length word is 32 bits and the sealed length travels as an int32.
constexpr std::size_t kMaxJsonLength = std::numeric_limits<std::int32_t>::max() - 2 * kAesBlockSize;

// Plain texts hold passwords: wipe them before the memory goes back.
struct WipeOnExit {
    std::vector<std::uint8_t>& v;
    ~WipeOnExit()
    {
        if (!v.empty())
            OPENSSL_cleanse(v.data(), v.size());
    }
};

std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

std::vector<std::uint8_t> SealedJsonBlock::Layout(std::string_view json)
{
    // An empty result can only mean refusal, since even an empty JSON lays out to 16 bytes (6 plus
    // 10 of padding).
    if (json.size() > kMaxJsonLength)
        return {};
    const std::size_t body = kLengthWord + json.size() + kCrcSize;
    // Padding is always added: 11 bytes of JSON give a body of 17, a pad of 15 and 32 bytes in
    // all, while 10 bytes give a body of 16 and a full extra block, again 32.
    const std::size_t pad = kAesBlockSize - body % kAesBlockSize; // 16 when already aligned
    std::vector<std::uint8_t> plain(body + pad);
    const auto n = static_cast<std::uint32_t>(json.size());
    plain[0] = static_cast<std::uint8_t>(n);
    plain[1] = static_cast<std::uint8_t>(n >> 8);
    plain[2] = static_cast<std::uint8_t>(n >> 16);
    plain[3] = static_cast<std::uint8_t>(n >> 24);
    std::copy(json.begin(), json.end(), plain.begin() + kLengthWord);
    // Crc16Modbus returns the CRC byte-swapped; little-endian storage puts it high byte first.
    const std::uint16_t crc = Crc16Modbus(plain.data(), kLengthWord + json.size());
    plain[kLengthWord + json.size()] = static_cast<std::uint8_t>(crc & 0xFF);
    plain[kLengthWord + json.size() + 1] = static_cast<std::uint8_t>(crc >> 8);
    // Each padding byte holds the pad count, which is what Open compares when checkPadding is set.
    std::fill(plain.begin() + static_cast<std::ptrdiff_t>(body), plain.end(),
              static_cast<std::uint8_t>(pad));
    return plain;
}

std::optional<std::vector<std::uint8_t>> SealedJsonBlock::Seal(std::string_view json,
                                                               std::string_view key)
{
    // The size is tested here too, so Layout's empty refusal is never encrypted as if it were a
    // block.
    if (key.size() != kAes128KeySize || json.size() > kMaxJsonLength)
        return std::nullopt;
    std::vector<std::uint8_t> plain = Layout(json);
    // Must be declared after the vector it refers to: locals are destroyed in reverse order, so
    // the wipe runs while the bytes still exist, on every way out.
    WipeOnExit wipe{plain};
    std::vector<std::uint8_t> sealed(plain.size());
    if (!Aes128EcbEncrypt(key, plain.data(), plain.size(), sealed.data()))
        return std::nullopt;
    return sealed;
}

int SealedJsonBlock::Open(const void* data, std::size_t length, std::string_view key,
                          std::string& json, const OpenRules& rules)
{
    // Cleared first and assigned only after the last check, so a failed call leaves json empty and
    // never half filled.
    json.clear();
    // A block that is not whole AES blocks decrypts to nothing: there is no length word.
    if (length == 0 || length % kAesBlockSize != 0 || key.size() != kAes128KeySize)
        return kSealBadLength;
    std::vector<std::uint8_t> plain(length);
    WipeOnExit wipe{plain};
    if (!Aes128EcbDecrypt(key, data, length, plain.data()))
        return kSealBadLength;

    const std::uint32_t n = ReadLe32(plain.data());
    // length >= 16, so the subtraction cannot wrap; n + 6 <= length keeps the CRC inside.
    if (n < rules.minJsonLength || n > length - kLengthWord - kCrcSize)
        return kSealBadLength;
    const std::size_t body = kLengthWord + n + kCrcSize;
    // The last byte gives the pad count, which must fill the block exactly from the end of the
    // CRC. For a length of 32 and n = 11 the body is 17, so the last 15 bytes must all be 15.
    if (rules.checkPadding) {
        const std::size_t pad = plain[length - 1];
        if (pad < 1 || pad > kAesBlockSize || body + pad != length)
            return kSealBadLength;
        for (std::size_t i = body; i < length; ++i)
            if (plain[i] != pad)
                return kSealBadLength;
    }
    // Covers the length word as well as the JSON, the same range Layout used; the two must change
    // together.
    const std::uint16_t crc = Crc16Modbus(plain.data(), kLengthWord + n);
    if (plain[kLengthWord + n] != static_cast<std::uint8_t>(crc & 0xFF) ||
        plain[kLengthWord + n + 1] != static_cast<std::uint8_t>(crc >> 8))
        return kSealBadCrc;
    // Built from the explicit length, so zero bytes inside the text are kept.
    json.assign(reinterpret_cast<const char*>(plain.data() + kLengthWord), n);
    return kSealOk;
}

std::optional<std::vector<std::uint8_t>> EncodeAccountPayload(std::string_view json,
                                                              std::string_view key)
{
    return SealedJsonBlock::Seal(json, key);
}

int DecodeAccountPayload(const void* data, std::size_t length, std::string_view key,
                         std::string& json)
{
    SealedJsonBlock::OpenRules rules;
    // A shorter text is refused with kSealBadLength before its CRC is looked at.
    rules.minJsonLength = kAccountMinJson;
    // Bytes behind the CRC are ignored, so the block may end in any fill as long as its length and
    // CRC hold.
    rules.checkPadding = false;
    return SealedJsonBlock::Open(data, length, key, json, rules);
}

} // namespace qvwire
