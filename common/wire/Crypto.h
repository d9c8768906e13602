#pragma once
// Ciphers and digests of the wire formats, on OpenSSL's libcrypto. AES runs without padding:
// every format that uses it pads its own plain text to whole blocks first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvwire {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAes128KeySize = 16;

// AES-128 over whole 16-byte blocks. The key is its 16 bytes (a 16-character key setting).
// false, with nothing written, when the key is not 16 bytes or the length is not a multiple
// of 16. out may equal in (in place); otherwise the two must not overlap.
bool Aes128EcbEncrypt(std::string_view key, const void* in, std::size_t length, void* out);
bool Aes128EcbDecrypt(std::string_view key, const void* in, std::size_t length, void* out);
// CBC with an all-zero initial chain block.
bool Aes128CbcEncrypt(std::string_view key, const void* in, std::size_t length, void* out);
bool Aes128CbcDecrypt(std::string_view key, const void* in, std::size_t length, void* out);

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

Md5Digest Md5(const void* data, std::size_t length);
Sha256Digest Sha256(const void* data, std::size_t length);

// "%02X" per byte, in order: the text form of digests (32 digits for an MD5).
std::string HexUpper(const void* data, std::size_t length);
std::string Md5Hex(const void* data, std::size_t length);
std::string Sha256Hex(const void* data, std::size_t length);

// MD5 fed in pieces, for files read in chunks.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Update(const void* data, std::size_t length);
    // The digest of everything fed since construction or the last Final; starts over.
    Md5Digest Final();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qvwire
