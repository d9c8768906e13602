#include "porthub/core/links/PortOpData.h"

#include "common/wire/BinArchive.h"
#include "common/wire/ZStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace qvporthub {

namespace {

std::size_t KeySpan(std::size_t n, std::string_view key)
{
    return std::min({n, key.size(), PortDataBody::kKeyBytes});
}

} // namespace

void PortDataBody::Scramble(std::uint8_t* bytes, std::size_t n, std::string_view key)
{
    const std::size_t k = KeySpan(n, key);
    for (std::size_t i = 0; i < k; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + static_cast<std::uint8_t>(key[i]));
}

void PortDataBody::Unscramble(std::uint8_t* bytes, std::size_t n, std::string_view key)
{
    const std::size_t k = KeySpan(n, key);
    for (std::size_t i = 0; i < k; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] - static_cast<std::uint8_t>(key[i]));
}

bool PortDataBody::Deflate(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    return qvwire::ZDeflateChunk(data, n, limit, out);
}

int PortDataBody::Inflate(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    // libdeflate's one-shot decompressor (one per thread), about three times zlib's stream.
    // Deflate expands at most 1032 to 1, so the buffer never needs more than that, whatever
    // raw length a reply states.
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
    if (!d)
        return qvwire::ZInflate(data, n, limit, out);
    out.resize(std::min(limit, std::max<std::size_t>(4096, n * 1032 + 64)));
    std::size_t in = 0;
    std::size_t produced = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(d.get(), data, n, out.data(), out.size(), &in, &produced);
    if (rc == LIBDEFLATE_SUCCESS) {
        out.resize(produced);
        return Z_OK;
    }
    out.clear();
    return rc == LIBDEFLATE_INSUFFICIENT_SPACE ? Z_BUF_ERROR : Z_DATA_ERROR;
}

namespace {

// Bits per byte of the sample's byte counts alone (order 0).
float SampleBitsPerByte(const std::uint8_t* p)
{
    constexpr std::size_t kN = PortDataBody::kProbeBytes;
    // c * log2(c) for every count a sample byte can have, made once.
    static const std::array<float, kN + 1> kCLogC = [] {
        std::array<float, kN + 1> t{};
        for (std::size_t c = 2; c <= kN; ++c)
            t[c] = static_cast<float>(static_cast<double>(c) * std::log2(static_cast<double>(c)));
        return t;
    }();
    std::array<std::uint16_t, 256> counts{};
    for (std::size_t i = 0; i < kN; ++i)
        ++counts[p[i]];
    // log2(N) - sum(c * log2 c) / N
    float sum = 0;
    for (std::uint16_t c : counts)
        sum += kCLogC[c];
    constexpr float kLog2N = 10.0f;
    static_assert(kN == 1024);
    return kLog2N - sum / static_cast<float>(kN);
}

// What deflate would make of the sample, estimated from repeats of four bytes or more
// (found greedily through a small hash of positions) and the order-0 cost of the rest,
// plus a block's code tables. Agrees with packing the sample on random and packed data,
// repeated blocks, narrow byte ranges and sampled signals, at a fraction of its cost:
// the compressor clears tables far larger than a sample on every call.
float EstimatePackedSample(const std::uint8_t* p, float bitsPerByte)
{
    constexpr std::size_t kN = PortDataBody::kProbeBytes;
    constexpr int kHashBits = 11;
    std::array<std::uint16_t, std::size_t{1} << kHashBits> table{};  // position + 1
    std::size_t covered = 0;
    std::size_t matches = 0;
    for (std::size_t i = 0; i + 4 <= kN;) {
        std::uint32_t word;
        std::memcpy(&word, p + i, 4);
        const std::uint32_t h = (word * 2654435761u) >> (32 - kHashBits);
        const std::size_t cand = table[h];
        table[h] = static_cast<std::uint16_t>(i + 1);
        if (cand != 0 && std::memcmp(p + cand - 1, p + i, 4) == 0) {
            std::size_t len = 4;
            while (i + len < kN && p[cand - 1 + len] == p[i + len])
                ++len;
            covered += len;
            ++matches;
            i += len;
        } else {
            ++i;
        }
    }
    constexpr float kMatchBytes = 3.0f;   // length and distance codes
    constexpr float kTableBytes = 64.0f;  // a dynamic block's code tables
    return static_cast<float>(kN - covered) * bitsPerByte / 8.0f + static_cast<float>(matches) * kMatchBytes +
           kTableBytes;
}

} // namespace

bool PortDataBody::SampleIsPlainlyRedundant(const void* data)
{
    // Below 7 bits per byte even a code of single bytes makes the chunk clearly smaller.
    return SampleBitsPerByte(static_cast<const std::uint8_t*>(data)) < 7.0f;
}

bool PortDataBody::WorthPacking(const void* data, std::size_t n)
{
    if (n <= kProbeBytes * 4)
        return true;
    // Text and the like are told by their byte counts alone; the rest (compressed or
    // random data, which would cost the link's time for nothing) by the estimate, which
    // asks the sample to shrink by a thirty-second, as packing it did.
    const auto* p = static_cast<const std::uint8_t*>(data);
    const float bits = SampleBitsPerByte(p);
    if (bits < 7.0f)
        return true;
    return EstimatePackedSample(p, bits) < static_cast<float>(kProbeBytes - kProbeBytes / 32);
}

bool PortDataBody::Write(qvwire::CBinArchive& ar, const void* data, std::int32_t n,
                         std::int32_t threshold, std::string_view key)
{
    if (n > 0 && threshold > 0 && n > threshold && WorthPacking(data, static_cast<std::size_t>(n))) {
        // One buffer per thread: no allocation per chunk. Packed only when it shrinks.
        thread_local std::string packed;
        if (Deflate(data, static_cast<std::size_t>(n), static_cast<std::size_t>(n) - 1, packed)) {
            auto* p = reinterpret_cast<std::uint8_t*>(packed.data());
            Scramble(p, packed.size(), key);
            ar.WriteInt32(1);
            ar.WriteInt32(n);
            ar.WriteInt32(static_cast<std::int32_t>(packed.size()));
            ar.WriteRaw(packed.data(), static_cast<int>(packed.size()));
            return true;
        }
    }
    ar.WriteInt32(0);
    ar.WriteInt32(n);
    ar.WriteInt32(n);
    if (n > 0)
        ar.WriteRaw(data, n);
    return false;
}

} // namespace qvporthub
