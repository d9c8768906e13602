#pragma once
// TRMFileHead: the head of a file travelling in pieces, and the transfer image built from it.
//
//   image:  string SN | int32 value | int32 packed | int32 piece size | int32 size
//           | int32 timeout | string subfolder | string file name | string version
//           | string operator | 32-byte digest | int32 data length | data
//   (76 bytes plus the bytes of the five strings, then the data)
//
//   packed data:  0 int32 value | 4 int32 pack time (low 32 bits) | 8 int32 unpacked count
//                 | 12 20 zero bytes | 32 digest (SHA-256, or MD5 + 16 zero) | 64 zlib stream
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

inline constexpr std::int32_t kRMFileDefaultPieceSize = 4000;
inline constexpr std::int32_t kRMFileDefaultTimeout = 60;
// Largest file that travels (and that a received image may unpack to).
inline constexpr std::int64_t kRMFileMaxBytes = 0xFFFFFF;
inline constexpr std::size_t kRMFileHeadFixedBytes = 76;
// Files up to this size are sent as they are.
inline constexpr std::size_t kRMFilePackThreshold = 500;
inline constexpr std::size_t kRMPackHeaderBytes = 64;
// Largest transfer image: a largest file packed no smaller, behind a head with room to spare
// for its texts. A peer's image byte count above this is refused before anything is kept.
inline constexpr std::int64_t kRMFileMaxImageBytes = kRMFileMaxBytes + 1 + 0x10000;

struct TRMFileHead {
    std::string m_strSN;
    std::int32_t m_nValue = 0;
    std::int32_t m_nPacked = 0;
    std::int32_t m_nPieceSize = kRMFileDefaultPieceSize;
    std::int32_t m_nSize = 0;
    std::int32_t m_nTimeout = kRMFileDefaultTimeout;
    std::string m_strSubDir;
    std::string m_strFileName;
    std::string m_strVersion;
    std::string m_strOperator;
    std::array<std::uint8_t, 32> m_digest{};

    // The defaults: empty texts, zeros, piece size 4000, timeout 60.
    void Init();
    void Free();

    // 76 plus the byte counts of the five texts.
    std::size_t HeadBytes() const;
    // The head in image order, closed by the data length word.
    void Write(qvwire::CBinArchive& ar, std::int32_t dataLength) const;
    // Reads the head from the start of an image. False when the image is too short for the
    // head or for the data length it states; dataOffset/dataLength then locate the data.
    bool Read(const std::uint8_t* image, std::size_t length, std::size_t& dataOffset,
              std::size_t& dataLength);

    // Builds the transfer image of a file: 0, or -1 "文件不存在!", -2 "文件加载错误!",
    // -3 "文件太大,无法传输,最大限制为16M!". Data above 500 bytes is packed when that pays.
    int Load(const std::filesystem::path& path, std::int32_t value, bool useMd5,
             std::vector<std::uint8_t>& image, std::string& errorText);

    // Replaces data by pack header + zlib stream: 0 when packed, -1 (data untouched) when
    // the stream would not be smaller than the data.
    static int PackData(std::vector<std::uint8_t>& data, std::int32_t value, bool useMd5);
    // Appends pack header + zlib stream of the data to out: true when the stream is no
    // larger than the data, else out is left as it was.
    static bool AppendPacked(const std::uint8_t* data, std::size_t length, std::int32_t value, bool useMd5,
                             std::vector<std::uint8_t>& out);

    enum UnpackResult : int { kUnpackOk = 0, kUnpackFailed = -1, kUnpackBadDigest = 2 };
    // Inverse of PackData. The unpacked count comes from the peer: above 16 MiB, or not
    // what the stream really inflates to, fails; output grows only as bytes inflate.
    static int UnpackData(const std::uint8_t* data, std::size_t length,
                          std::vector<std::uint8_t>& out);
};

} // namespace qvconsole
