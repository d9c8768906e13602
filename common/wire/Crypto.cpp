/*
 * Runs AES-128 and the digests on libcrypto. The four cipher functions differ only in the cipher
 * and direction they pass to RunAes, which opens a fresh context per call, so no key or chain
 * carries over to the next. One-shot digests go through Digest, while Md5Stream keeps its context
 * between calls so that data can arrive in pieces.
 */
#include "common/wire/Crypto.h"

#include <climits>
#include <openssl/evp.h>

namespace qvwire {

namespace {

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

bool RunAes(const EVP_CIPHER* cipher, bool encrypt, std::string_view key, const void* in,
            std::size_t length, void* out)
{
    if (key.size() != kAes128KeySize || length % kAesBlockSize != 0)
        return false;
    // The key size is checked before this, so empty input with a wrong key still fails; with a
    // good key, neither buffer is touched.
    if (length == 0)
        return true;
    CipherCtx c;
    if (!c.ctx)
        return false;
    static const unsigned char zeroChain[kAesBlockSize] = {};
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(c.ctx, cipher, nullptr, k, zeroChain, encrypt ? 1 : 0) != 1)
        return false;
    // With padding on, encryption would add a block beyond the length bytes of out, and decryption
    // would hold back the last block and fail the count check below.
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);
    auto* src = static_cast<const unsigned char*>(in);
    auto* dst = static_cast<unsigned char*>(out);
    // The context keeps the chain across calls, so large inputs go in whole-block pieces.
    constexpr std::size_t kPiece = (INT_MAX / kAesBlockSize) * kAesBlockSize;
    // A piece is at most 2147483632 bytes, the largest multiple of 16 that fits the int length. A
    // failure in a later piece leaves the earlier ones already written to out.
    while (length > 0) {
        const std::size_t n = length < kPiece ? length : kPiece;
        int written = 0;
        if (EVP_CipherUpdate(c.ctx, dst, &written, src, static_cast<int>(n)) != 1 ||
            static_cast<std::size_t>(written) != n)
            return false;
        src += n;
        dst += n;
        length -= n;
    }
    int tail = 0;
    return EVP_CipherFinal_ex(c.ctx, dst, &tail) == 1 && tail == 0;
}

// N must equal the digest size of md, since EVP_Digest writes that many bytes whatever N is.
template <std::size_t N>
std::array<std::uint8_t, N> Digest(const EVP_MD* md, const void* data, std::size_t length)
{
    std::array<std::uint8_t, N> out{};
    unsigned int n = 0;
    EVP_Digest(data, length, out.data(), &n, md, nullptr);
    return out;
}

} // namespace

bool Aes128EcbEncrypt(std::string_view key, const void* in, std::size_t length, void* out)
{
    return RunAes(EVP_aes_128_ecb(), true, key, in, length, out);
}

bool Aes128EcbDecrypt(std::string_view key, const void* in, std::size_t length, void* out)
{
    return RunAes(EVP_aes_128_ecb(), false, key, in, length, out);
}

// Each call starts a new chain, so a message split over two calls does not give the same bytes as
// one call.
bool Aes128CbcEncrypt(std::string_view key, const void* in, std::size_t length, void* out)
{
    return RunAes(EVP_aes_128_cbc(), true, key, in, length, out);
}

bool Aes128CbcDecrypt(std::string_view key, const void* in, std::size_t length, void* out)
{
    return RunAes(EVP_aes_128_cbc(), false, key, in, length, out);
}

Md5Digest Md5(const void* data, std::size_t length)
{
    return Digest<16>(EVP_md5(), data, length);
}

Sha256Digest Sha256(const void* data, std::size_t length)
{
    return Digest<32>(EVP_sha256(), data, length);
}

std::string HexUpper(const void* data, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    auto* p = static_cast<const std::uint8_t*>(data);
    std::string s;
    s.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: byte 0x3A gives '3', then 'A'.
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 0x0F]);
    }
    return s;
}

std::string Md5Hex(const void* data, std::size_t length)
{
    const Md5Digest d = Md5(data, length);
    return HexUpper(d.data(), d.size());
}

std::string Sha256Hex(const void* data, std::size_t length)
{
    const Sha256Digest d = Sha256(data, length);
    return HexUpper(d.data(), d.size());
}

struct Md5Stream::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Md5Stream::Md5Stream() : m_state(std::make_unique<State>())
{
    EVP_DigestInit_ex(m_state->ctx, EVP_md5(), nullptr);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const void* data, std::size_t length)
{
    if (length > 0)
        EVP_DigestUpdate(m_state->ctx, data, length);
}

Md5Digest Md5Stream::Final()
{
    Md5Digest out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(m_state->ctx, out.data(), &n);
    // A finished context takes no more data until it is initialised again.
    EVP_DigestInit_ex(m_state->ctx, EVP_md5(), nullptr);
    return out;
}

} // namespace qvwire
