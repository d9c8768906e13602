// Transfer images: building them from files, packing and the checks a received image passes.
#include "common/sys/FakeClock.h"
#include "common/wire/Crypto.h"
#include "console/platform/RMFileHead.h"
#include "testpeers/FakePlatformFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

namespace {

using qvconsole::TRMFileHead;

// Repeats nine letters, so zlib shrinks it well. The index stays within 0 to 8 and so never picks
// the literal's closing zero; a size of 0 gives an empty file.
std::vector<std::uint8_t> Compressible(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>("abcabcabd"[i % 9]);
    return v;
}

void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& data)
{
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a test loads it. Binary mode keeps line-end bytes as they are.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

TRMFileHead NamedHead()
{
    TRMFileHead head;
    // Init comes first because it empties the serial; called after the names it would undo them.
    head.Init();
    head.m_strSN = "SN01";
    head.m_strFileName = "工程.db";
    return head;
}

// Init has to reset a head that was already used, not just a new one, so two fields are spoiled
// first. With empty strings the head takes 76 bytes; names make it longer, which is why the other
// tests ask HeadBytes().
TEST(RMFileHead, InitGivesTheDefaults)
{
    TRMFileHead head;
    head.m_strSN = "x";
    head.m_nPieceSize = 9;
    head.Init();
    EXPECT_TRUE(head.m_strSN.empty());
    EXPECT_EQ(head.m_nPieceSize, 4000);
    EXPECT_EQ(head.m_nTimeout, 60);
    EXPECT_EQ(head.HeadBytes(), 76u);
}

// Files up to 500 bytes travel as they are; above that they are packed when zlib gains.
TEST(RMFileHead, LoadPacksOnlyAbove500BytesAndReadsBack)
{
    qvtest::TempDir dir;
    // Empty, the last size that stays plain, the first that is packed, and one well above.
    for (std::size_t n : {std::size_t(0), std::size_t(500), std::size_t(501), std::size_t(20000)}) {
        SCOPED_TRACE(n);
        const auto data = Compressible(n);
        WriteFile(dir.path() / "f.bin", data);
        TRMFileHead head = NamedHead();
        std::vector<std::uint8_t> image;
        std::string error;
        ASSERT_EQ(head.Load(dir.path() / "f.bin", 5, false, image, error), 0) << error;
        EXPECT_EQ(head.m_nPacked, n > 500 ? 1 : 0);
        // m_nSize counts the bytes that travel, so for a packed file it is the packed size with
        // the pack header, not the size on disk.
        EXPECT_EQ(image.size(), head.HeadBytes() + std::size_t(head.m_nSize));

        // The fake's own reader finds the same file in the image.
        auto content = qvpeers::ReadFakeFileImage(image);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->sn, "SN01");
        EXPECT_EQ(content->fileName, "工程.db");
        EXPECT_EQ(content->data, data);

        TRMFileHead back;
        std::size_t offset = 0, length = 0;
        ASSERT_TRUE(back.Read(image.data(), image.size(), offset, length));
        EXPECT_EQ(back.m_strFileName, "工程.db");
        EXPECT_EQ(offset, head.HeadBytes());
        EXPECT_EQ(length, std::size_t(head.m_nSize));
    }
}

// PackData reports -1 and leaves the buffer alone when packing gains nothing, so a caller can go
// on with the same bytes.
TEST(RMFileHead, IncompressibleDataStaysPlain)
{
    std::vector<std::uint8_t> data(4096);
    std::uint32_t x = 12345;
    // A fixed seed gives the same noise in every run. The top byte is taken because the low bits
    // of such a generator repeat after a short period.
    for (auto& b : data)
        b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    auto copy = data;
    EXPECT_EQ(TRMFileHead::PackData(copy, 1, false), -1);
    EXPECT_EQ(copy, data);
}

// The image carries the file's digest and exactly the stream zlib's compress() makes of it,
// however many output steps that takes; a file zlib does not shrink goes as it is.
TEST(RMFileHead, LoadedImageHoldsCompressStreamOrTheFileItself)
{
    qvtest::TempDir dir;
    std::uint32_t x = 99;
    auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
    // 3 MiB and 17 bytes, so the size is no round multiple of a buffer. Sixteen letters hold 4
    // bits per byte, which lets zlib save close to half; the noise below uses all 8 bits and
    // cannot shrink.
    std::vector<std::uint8_t> text(3 * 1024 * 1024 + 17);
    for (auto& b : text)
        b = static_cast<std::uint8_t>('a' + next() % 16);
    std::vector<std::uint8_t> noise(700000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(next());
    for (const auto* data : {&text, &noise}) {
        WriteFile(dir.path() / "f.bin", *data);
        TRMFileHead head = NamedHead();
        std::vector<std::uint8_t> image;
        std::string error;
        ASSERT_EQ(head.Load(dir.path() / "f.bin", 5, true, image, error), 0) << error;
        const std::vector<std::uint8_t> sent(image.begin() + static_cast<std::ptrdiff_t>(head.HeadBytes()), image.end());
        if (data == &noise) {
            EXPECT_EQ(head.m_nPacked, 0);
            EXPECT_EQ(sent, noise);
            continue;
        }
        std::vector<std::uint8_t> expected(compressBound(static_cast<uLong>(text.size())));
        uLongf n = static_cast<uLongf>(expected.size());
        // compress() works at zlib's default level, so Load must use the same settings to match it
        // byte for byte.
        ASSERT_EQ(compress(expected.data(), &n, text.data(), static_cast<uLong>(text.size())), Z_OK);
        expected.resize(n);
        // Makes sure the stream is long enough to test output in several steps; a short one would
        // pass without trying that.
        ASSERT_GT(n, 256u * 1024u);
        EXPECT_EQ(head.m_nPacked, 1);
        // The packed data begins with a 64-byte header, and the stream follows directly.
        ASSERT_EQ(sent.size(), 64 + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent.begin() + 64));
        const auto md5 = qvwire::Md5(text.data(), text.size());
        // The digest at offset 32 is taken over the unpacked text, not over the stream.
        EXPECT_EQ(0, std::memcmp(sent.data() + 32, md5.data(), md5.size()));
        auto packed = text;
        ASSERT_EQ(TRMFileHead::PackData(packed, 5, true), 0);
        // Packing in memory must give the same stream as packing while the file is read. The first
        // 64 bytes are left out because the header holds the time of packing.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), packed.begin() + 64));
        std::vector<std::uint8_t> out;
        EXPECT_EQ(TRMFileHead::UnpackData(packed.data(), packed.size(), out), TRMFileHead::kUnpackOk);
        EXPECT_EQ(out, text);
    }
}

TEST(RMFileHead, LoadErrors)
{
    qvtest::TempDir dir;
    TRMFileHead head = NamedHead();
    // Starts with one byte in it, to show that a failed Load empties the image.
    std::vector<std::uint8_t> image{1};
    std::string error;
    EXPECT_EQ(head.Load(dir.path() / "missing", 0, false, image, error), -1);
    EXPECT_EQ(error, "文件不存在!");
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(head.Load(dir.path(), 0, false, image, error), -2);
    EXPECT_EQ(error, "文件加载错误!");

    // 0xFFFFFF bytes is the largest file; one more is refused.
    const auto big = dir.path() / "big";
    std::ofstream(big).close();
    // 0xFFFFFF + 1 is 16777216 bytes. resize_file fills the new length with zeros, so no 16 MiB of
    // data has to be written, and the largest allowed file packs down well.
    std::filesystem::resize_file(big, 0xFFFFFF + 1);
    EXPECT_EQ(head.Load(big, 0, false, image, error), -3);
    EXPECT_EQ(error, "文件太大,无法传输,最大限制为16M!");
    std::filesystem::resize_file(big, 0xFFFFFF);
    EXPECT_EQ(head.Load(big, 0, false, image, error), 0) << error;
    EXPECT_EQ(head.m_nPacked, 1);
}

// The pack header: value, time, count, zeros, digest; either digest passes the check.
TEST(RMFileHead, PackHeaderAndBothDigestsUnpack)
{
    qvsys::CFakeClock clock(1712345678);
    // The second header word is the time of packing, so the clock is fixed while this object
    // lives.
    qvsys::CScopedClock use(clock);
    const auto data = Compressible(3000);
    for (bool md5 : {false, true}) {
        auto packed = data;
        ASSERT_EQ(TRMFileHead::PackData(packed, 0x11223344, md5), 0);
        ASSERT_LT(packed.size(), data.size());
        std::uint32_t words[3];
        std::memcpy(words, packed.data(), 12);
        EXPECT_EQ(words[0], 0x11223344u);
        EXPECT_EQ(words[1], 1712345678u);
        EXPECT_EQ(words[2], 3000u);
        if (md5) {
            const auto d = qvwire::Md5(data.data(), data.size());
            EXPECT_EQ(0, std::memcmp(packed.data() + 32, d.data(), 16));
            // An MD5 fills 16 of the 32 bytes kept for the digest, offsets 32 to 47; the rest up
            // to 63 must be zero.
            EXPECT_EQ(std::vector<std::uint8_t>(packed.begin() + 48, packed.begin() + 64), std::vector<std::uint8_t>(16, 0));
        }
        std::vector<std::uint8_t> out;
        // UnpackData is not told which digest was used and has to accept either.
        EXPECT_EQ(TRMFileHead::UnpackData(packed.data(), packed.size(), out), TRMFileHead::kUnpackOk);
        EXPECT_EQ(out, data);
    }
}

TEST(RMFileHead, DamagedPackedDataIsRefused)
{
    const auto data = Compressible(3000);
    auto packed = data;
    ASSERT_EQ(TRMFileHead::PackData(packed, 0, false), 0);
    std::vector<std::uint8_t> out;

    auto badDigest = packed;
    // Byte 33 lies in the digest, so the stream still inflates to the right length and just the
    // comparison fails. That gives a code of its own, and no data is handed out.
    badDigest[33] ^= 1;
    EXPECT_EQ(TRMFileHead::UnpackData(badDigest.data(), badDigest.size(), out), TRMFileHead::kUnpackBadDigest);
    EXPECT_TRUE(out.empty());

    // In each case count replaces the length word at offset 8 and cut bytes are taken off the end.
    // The digest stays as it was, so these failures come from the length or the stream.
    struct Case {
        const char* name;
        std::uint32_t count;
        std::size_t cut;
    } cases[] = {
        {"count one more than inflates", 3001, 0},
        {"count one less than inflates", 2999, 0},
        {"count above 16 MiB", 0x1000000, 0},
        {"count of a huge file", 0xFFFFFFFFu, 0},
        {"stream cut short", 3000, 10},
        {"header only", 3000, packed.size() - 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = packed;
        std::memcpy(bad.data() + 8, &c.count, 4);
        bad.resize(bad.size() - c.cut);
        EXPECT_EQ(TRMFileHead::UnpackData(bad.data(), bad.size(), out), TRMFileHead::kUnpackFailed);
    }
    // 63 bytes are one short of the header, so its fields must not be read.
    EXPECT_EQ(TRMFileHead::UnpackData(packed.data(), 63, out), TRMFileHead::kUnpackFailed);
}

TEST(RMFileHead, ReadRefusesShortImages)
{
    TRMFileHead head = NamedHead();
    std::vector<std::uint8_t> image;
    std::string error;
    qvtest::TempDir dir;
    WriteFile(dir.path() / "f", Compressible(100));
    ASSERT_EQ(head.Load(dir.path() / "f", 0, false, image, error), 0);
    TRMFileHead back;
    std::size_t offset = 0, length = 0;
    // Nothing, a piece of the head, the head less one byte, and the whole less its last data byte:
    // Read has to check the head first and then the length the head announces.
    for (std::size_t n : {std::size_t(0), std::size_t(10), head.HeadBytes() - 1, image.size() - 1}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(back.Read(image.data(), n, offset, length));
    }
    // A data length word below 0 never reads.
    auto negative = image;
    const std::int32_t minus = -1;
    // The length is the last word of the head, four bytes before the data. As -1 turned into an
    // unsigned size would be huge, the sign has to be checked before it is used.
    std::memcpy(negative.data() + head.HeadBytes() - 4, &minus, 4);
    EXPECT_FALSE(back.Read(negative.data(), negative.size(), offset, length));
}

} // namespace
