#pragma once
// PortDataBody: the data part of port requests and replies.
//
//   int32 packed (1: zlib stream, scrambled) | int32 raw length | int32 stored length | bytes
//
// Data longer than the threshold (64) is compressed when that makes it smaller (otherwise it
// goes raw, packed 0: every reader takes both); the first min(16, packed length) bytes of
// the stream then get the scramble key added byte by byte (mod 256). Unpacking subtracts it
// before inflating.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvwire {
class CBinArchive;
}

namespace qvporthub {

class PortDataBody {
public:
    static constexpr std::size_t kKeyBytes = 16;
    // compress() gets this much room over the raw length.
    static constexpr std::size_t kPackRoom = 64;
    // Largest raw length a reader inflates to: the port-mapper's frame limit, so a small
    // packed body never makes the reader allocate more than one frame could carry.
    static constexpr std::size_t kMaxRawLength = 0x3000000;

    // Bytes of a large chunk packed first to see whether the whole is worth packing.
    static constexpr std::size_t kProbeBytes = 1024;

    // Writes the body for n bytes (n <= 0: no bytes). Returns true when it went packed.
    static bool Write(qvwire::CBinArchive& ar, const void* data, std::int32_t n,
                      std::int32_t threshold, std::string_view key);
    // Adds / subtracts the key over the first min(16, key size, n) bytes.
    static void Scramble(std::uint8_t* bytes, std::size_t n, std::string_view key);
    // False when a sample of the chunk would not shrink by a thirty-second when packed, as
    // estimated without packing it (only chunks over 4 KiB are sampled).
    static bool WorthPacking(const void* data, std::size_t n);
    // Whether the first kProbeBytes bytes use so few byte values, so unevenly, that packing
    // surely shrinks them (an estimate from the byte counts alone).
    static bool SampleIsPlainlyRedundant(const void* data);
    static void Unscramble(std::uint8_t* bytes, std::size_t n, std::string_view key);
    // Packs into a zlib stream (as compress() would, not byte for byte) of at most limit
    // bytes; false when it does not fit.
    static bool Deflate(const void* data, std::size_t n, std::size_t limit, std::string& out);
    // Inflates a compress() stream into at most limit bytes (out gets what was produced);
    // returns the zlib result (Z_OK on success, Z_BUF_ERROR when it does not fit).
    static int Inflate(const void* data, std::size_t n, std::size_t limit, std::string& out);
};

} // namespace qvporthub
