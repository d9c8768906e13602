/*
 * Turns a file into one transfer image and takes such images apart again. Load reads the file,
 * leaves room for the head, appends the data packed or as it is, and writes the head last because
 * it states the final data length. On the other side Read finds the data behind the head, and
 * UnpackData inflates packed data and checks it against its digest. Packing and unpacking share a
 * fixed 64-byte header, so a change to one side must be made in the other.
 */
#include "console/platform/RMFileHead.h"

#include "common/sys/Clock.h"
#include "common/wire/BinArchive.h"
#include "common/wire/Crypto.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <system_error>

namespace qvconsole {

namespace {

// Lowest byte first whatever the host's own order: 0x01020304 is stored as 04 03 02 01.
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

std::uint32_t GetLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Files from this size on have their digest taken on a second thread.
constexpr std::size_t kDigestBesideBytes = 1024 * 1024;

// Inflates a compress() stream that must produce exactly `expected` bytes.
bool InflateExact(const std::uint8_t* in, std::size_t inLength, std::size_t expected,
                  std::vector<std::uint8_t>& out)
{
    constexpr std::size_t kChunk = 64 * 1024;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(inLength);
    out.clear();
    int rc = Z_OK;
    while (rc == Z_OK) {
        // One byte of room past the expected count shows a stream that inflates too far.
        const std::size_t room = std::min(kChunk, expected + 1 - out.size());
        // By now expected + 1 bytes are out, so the stream is too long. With expected 10 and a
        // stream of 12 bytes, the first pass yields 11, room falls to 0, and the result is refused
        // below.
        if (room == 0)
            break;
        const std::size_t used = out.size();
        out.resize(used + room);
        zs.next_out = out.data() + used;
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(used + (room - zs.avail_out));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // the stream is cut short
    }
    inflateEnd(&zs);
    // Both tests are needed: a stream may end properly after too few bytes, or reach the count
    // without its end and checksum.
    if (rc != Z_STREAM_END || out.size() != expected) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace

void TRMFileHead::Init()
{
    *this = TRMFileHead{};
}

// Clears the texts only; the numbers and the digest keep their values, unlike with Init.
void TRMFileHead::Free()
{
    m_strSN.clear();
    m_strSubDir.clear();
    m_strFileName.clear();
    m_strVersion.clear();
    m_strOperator.clear();
}

// The 76 fixed bytes are five 4-byte string lengths, five 4-byte numbers, the 32-byte digest and
// the 4-byte data length: 20 + 20 + 32 + 4. Load relies on this sum matching what Write produces.
std::size_t TRMFileHead::HeadBytes() const
{
    return kRMFileHeadFixedBytes + m_strSN.size() + m_strSubDir.size() + m_strFileName.size() +
           m_strVersion.size() + m_strOperator.size();
}

void TRMFileHead::Write(qvwire::CBinArchive& ar, std::int32_t dataLength) const
{
    ar.WriteString(m_strSN);
    ar.WriteInt32(m_nValue);
    ar.WriteInt32(m_nPacked);
    ar.WriteInt32(m_nPieceSize);
    ar.WriteInt32(m_nSize);
    ar.WriteInt32(m_nTimeout);
    ar.WriteString(m_strSubDir);
    ar.WriteString(m_strFileName);
    ar.WriteString(m_strVersion);
    ar.WriteString(m_strOperator);
    ar.WriteRaw(m_digest.data(), static_cast<int>(m_digest.size()));
    ar.WriteInt32(dataLength);
}

bool TRMFileHead::Read(const std::uint8_t* image, std::size_t length, std::size_t& dataOffset,
                       std::size_t& dataLength)
{
    dataOffset = dataLength = 0;
    if (image == nullptr || length > static_cast<std::size_t>(INT32_MAX))
        return false;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, image, static_cast<int>(length));
    // Read into a temporary, so a refused image leaves this head as it was.
    TRMFileHead h;
    std::int32_t n = 0;
    ar.ReadString(h.m_strSN);
    ar.ReadInt32(h.m_nValue);
    ar.ReadInt32(h.m_nPacked);
    ar.ReadInt32(h.m_nPieceSize);
    ar.ReadInt32(h.m_nSize);
    ar.ReadInt32(h.m_nTimeout);
    ar.ReadString(h.m_strSubDir);
    ar.ReadString(h.m_strFileName);
    ar.ReadString(h.m_strVersion);
    ar.ReadString(h.m_strOperator);
    ar.ReadRaw(h.m_digest.data(), static_cast<int>(h.m_digest.size()));
    ar.ReadInt32(n);
    // n is checked against what is left, so the offset and length handed out lie inside the image;
    // further bytes behind the data are allowed.
    if (ar.HasReadFailure() || n < 0 || n > ar.Remaining())
        return false;
    *this = std::move(h);
    dataOffset = static_cast<std::size_t>(ar.Position());
    dataLength = static_cast<std::size_t>(n);
    return true;
}

// The value goes into the pack header only; m_nValue and the texts are written as they stand, so
// they must be set before this call. m_nPacked and m_nSize are set here.
int TRMFileHead::Load(const std::filesystem::path& path, std::int32_t value, bool useMd5,
                      std::vector<std::uint8_t>& image, std::string& errorText)
{
    image.clear();
    errorText.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        errorText = "文件不存在!";
        return -1;
    }
    std::ifstream in(path, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!in || ec) {
        errorText = "文件加载错误!";
        return -2;
    }
    // Refused before reading, so a huge file costs no memory.
    if (size > static_cast<std::uintmax_t>(kRMFileMaxBytes)) {
        errorText = "文件太大,无法传输,最大限制为16M!";
        return -3;
    }
    const std::size_t n = static_cast<std::size_t>(size);
    // Left uninitialised: the read fills it, and zeroing 16 MiB first costs as much as the read.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n > 0 ? n : 1]);
    if (n > 0 && !in.read(reinterpret_cast<char*>(data.get()), std::streamsize(n))) {
        errorText = "文件加载错误!";
        return -2;
    }
    // The head's size is known before the data: it is written last, over a placeholder,
    // once packing has decided the data length.
    const std::size_t headBytes = HeadBytes();
    // Enough for either form, as a packed stream is never larger than n, so the image is not
    // reallocated while it is filled.
    image.reserve(headBytes + kRMPackHeaderBytes + n);
    image.resize(headBytes);
    m_nPacked = 0;
    // A file of 500 bytes goes as it is, one of 501 is tried. A failed attempt cuts image back to
    // the head, so the raw bytes then follow it directly.
    if (n > kRMFilePackThreshold && AppendPacked(data.get(), n, value, useMd5, image))
        m_nPacked = 1;
    else
        image.insert(image.end(), data.get(), data.get() + n);
    // The size as it travels, not the file's: 1000 bytes packed to a 300-byte stream give 364.
    m_nSize = static_cast<std::int32_t>(image.size() - headBytes);

    qvwire::CBinArchive ar(static_cast<int>(headBytes));
    Write(ar, m_nSize);
    std::memcpy(image.data(), ar.Buffer(), headBytes);
    return 0;
}

int TRMFileHead::PackData(std::vector<std::uint8_t>& data, std::int32_t value, bool useMd5)
{
    // Packed into a second buffer, since the output may be reallocated while data is still being
    // read; the swap comes only after success.
    std::vector<std::uint8_t> packed;
    if (data.empty() || !AppendPacked(data.data(), data.size(), value, useMd5, packed))
        return -1;
    data.swap(packed);
    return 0;
}

bool TRMFileHead::AppendPacked(const std::uint8_t* data, std::size_t length, std::int32_t value, bool useMd5,
                               std::vector<std::uint8_t>& out)
{
    if (length == 0 || length > static_cast<std::size_t>(kRMFileMaxBytes))
        return false;
    const std::size_t start = out.size();
    // The added bytes are zero, which is what fills bytes 12 to 31 of the header; nothing writes
    // them later.
    out.resize(start + kRMPackHeaderBytes);
    std::uint8_t* h = out.data() + start;
    PutLe32(h, static_cast<std::uint32_t>(value));
    PutLe32(h + 4, static_cast<std::uint32_t>(qvsys::Time64()));
    PutLe32(h + 8, static_cast<std::uint32_t>(length));
    // The digest of a large file is taken beside the compression, which reads the same bytes.
    auto digest = [data, length, useMd5] {
        std::array<std::uint8_t, 32> d{};
        if (useMd5) {
            const qvwire::Md5Digest md5 = qvwire::Md5(data, length);
            std::memcpy(d.data(), md5.data(), md5.size());
        } else {
            const qvwire::Sha256Digest sha = qvwire::Sha256(data, length);
            std::memcpy(d.data(), sha.data(), sha.size());
        }
        return d;
    };
    std::future<std::array<std::uint8_t, 32>> digestBeside;
    if (length >= kDigestBesideBytes)
        digestBeside = std::async(std::launch::async, digest);

    // The stream compress() makes, written as it comes: only the bytes produced are
    // touched, and a stream that outgrows the data ends the attempt there.
    constexpr std::size_t kChunk = 256 * 1024;
    // The limit counts the stream alone: for 1000 bytes of data the stream may take 1000, so the
    // packed form can reach 1064.
    const std::size_t limit = out.size() + length;
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        out.resize(start);
        return false;
    }
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(length);
    int rc = Z_OK;
    while (rc == Z_OK) {
        const std::size_t used = out.size();
        const std::size_t room = std::min(kChunk, limit - used);
        if (room == 0)
            break;
        out.resize(used + room);
        zs.next_out = out.data() + used;
        zs.avail_out = static_cast<uInt>(room);
        rc = deflate(&zs, Z_FINISH);
        out.resize(used + (room - zs.avail_out));
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        out.resize(start);
        return false; // a digest still being taken is waited for as the future goes
    }
    // Below 1 MiB the digest is taken only here, so a failed attempt does not pay for one. The
    // header is addressed afresh from out, because the growth since then may have moved the buffer
    // h points into.
    const std::array<std::uint8_t, 32> d = digestBeside.valid() ? digestBeside.get() : digest();
    std::memcpy(out.data() + start + 32, d.data(), d.size());
    return true;
}

int TRMFileHead::UnpackData(const std::uint8_t* data, std::size_t length,
                            std::vector<std::uint8_t>& out)
{
    out.clear();
    if (data == nullptr || length < kRMPackHeaderBytes)
        return kUnpackFailed;
    const std::uint32_t expected = GetLe32(data + 8);
    // The count is read as unsigned, so a negative one is huge and refused here too.
    if (expected > static_cast<std::uint64_t>(kRMFileMaxBytes))
        return kUnpackFailed;
    if (!InflateExact(data + kRMPackHeaderBytes, length - kRMPackHeaderBytes, expected, out))
        return kUnpackFailed;

    // The header does not say which digest it holds, so SHA-256 is tried first and then MD5 padded
    // with 16 zero bytes.
    const std::uint8_t* digest = data + 32;
    const qvwire::Sha256Digest sha = qvwire::Sha256(out.data(), out.size());
    if (std::memcmp(digest, sha.data(), sha.size()) == 0)
        return kUnpackOk;
    std::array<std::uint8_t, 32> md5Padded{};
    const qvwire::Md5Digest md5 = qvwire::Md5(out.data(), out.size());
    std::memcpy(md5Padded.data(), md5.data(), md5.size());
    if (std::memcmp(digest, md5Padded.data(), md5Padded.size()) == 0)
        return kUnpackOk;
    out.clear();
    return kUnpackBadDigest;
}

} // namespace qvconsole
