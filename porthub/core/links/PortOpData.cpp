#include "porthub/core/links/PortOpData.h"

#include "common/wire/BinArchive.h"
#include "common/wire/ZStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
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

bool PortDataBody::SampleIsPlainlyRedundant(const void* data)
{
    // c * log2(c) for every count a sample byte can have, made once.
    static const std::array<float, kProbeBytes + 1> kCLogC = [] {
        std::array<float, kProbeBytes + 1> t{};
        for (std::size_t c = 2; c <= kProbeBytes; ++c)
            t[c] = static_cast<float>(static_cast<double>(c) * std::log2(static_cast<double>(c)));
        return t;
    }();
    std::array<std::uint16_t, 256> counts{};
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < kProbeBytes; ++i)
        ++counts[p[i]];
    // Bits per byte = log2(N) - sum(c * log2 c) / N; below 7 even a code of single bytes
    // makes the chunk clearly smaller.
    float sum = 0;
    for (std::uint16_t c : counts)
        sum += kCLogC[c];
    constexpr float kLog2N = 10.0f;  // kProbeBytes = 1024
    static_assert(kProbeBytes == 1024);
    return kLog2N - sum / static_cast<float>(kProbeBytes) < 7.0f;
}

bool PortDataBody::WorthPacking(const void* data, std::size_t n)
{
    if (n <= kProbeBytes * 4)
        return true;
    // Text and the like are told by their byte counts alone, a tenth of the cost of
    // packing the sample, which starts from empty tables every time.
    if (SampleIsPlainlyRedundant(data))
        return true;
    // A sample that does not shrink says the chunk will not (compressed or random data):
    // packing it would cost the link's time for nothing.
    thread_local std::string sample;
    return Deflate(data, kProbeBytes, kProbeBytes - kProbeBytes / 32, sample);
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
