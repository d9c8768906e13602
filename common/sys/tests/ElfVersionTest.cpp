/*
 * Checks how a four-number version text is read out of an ELF file's section, from a path or from
 * bytes in memory. The good case comes from this test binary itself and from a 288-byte ELF image
 * built by hand. The failure tests cut that image short or overwrite single header fields and
 * expect an empty result. Build has to run before anything is patched, because it sizes the bytes
 * and sets the table offset that Header and Section count from.
 */
#include "common/sys/ElfVersion.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

// Defined by the build's version stamp, linked into this test binary.
extern "C" const char qv_file_version_stamp[];

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low n bytes of v, lowest first, as little-endian ELF wants: 64 in two bytes becomes
// 40 00. It doesn't check bounds, so the buffer must already be large enough.
void Put(Bytes& b, std::size_t off, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A minimal ELF64 file: header, name table, version bytes, then three section headers
// (null, ".shstrtab", ".qvversion").
struct MiniElf {
    static constexpr std::size_t kStrtab = 64;
    // Section headers name themselves by offset into this table: ".shstrtab" starts at 1 and
    // ".qvversion" at 11, the numbers Build passes to Section. With the literal's own terminator
    // the table is 23 bytes long, which puts the version at 64 + 23 = 87.
    static constexpr char kNames[] = "\0.shstrtab\0.qvversion\0";
    static constexpr std::size_t kNamesLen = sizeof kNames;
    static constexpr std::size_t kVersion = kStrtab + kNamesLen;

    std::string version = "3.1.4.15";
    Bytes bytes;
    std::size_t shoff = 0;

    Bytes Build()
    {
        std::size_t verLen = version.size() + 1;
        // Rounds the table's offset up to a multiple of 8: 87 + 9 version bytes end at 96, which
        // is already aligned, so the headers start at 96, 160 and 224.
        shoff = (kVersion + verLen + 7) & ~std::size_t(7);
        bytes.assign(shoff + 3 * 64, 0);
        const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
        std::memcpy(bytes.data(), ident, sizeof ident);
        // The file header's fields: table offset, entry size, entry count and the index of the
        // name table's section.
        Put(bytes, 0x28, shoff, 8);
        Put(bytes, 0x3A, 64, 2);
        Put(bytes, 0x3C, 3, 2);
        Put(bytes, 0x3E, 1, 2);
        std::memcpy(bytes.data() + kStrtab, kNames, kNamesLen);
        std::memcpy(bytes.data() + kVersion, version.c_str(), verLen);
        Section(1, 1, 3, kStrtab, kNamesLen);
        Section(2, 11, 1, kVersion, verLen);
        return bytes;
    }
    // Fills only the name, type, offset and size of header i; the rest stays zero from Build's
    // assign.
    void Section(int i, std::uint32_t name, std::uint32_t type, std::uint64_t off, std::uint64_t size)
    {
        std::size_t h = shoff + static_cast<std::size_t>(i) * 64;
        Put(bytes, h, name, 4);
        Put(bytes, h + 4, type, 4);
        Put(bytes, h + 0x18, off, 8);
        Put(bytes, h + 0x20, size, 8);
    }
    std::size_t Header(int i) const { return shoff + static_cast<std::size_t>(i) * 64; }
};

std::optional<std::string> FromBytes(const Bytes& b)
{
    return qvsys::ElfVersionFromBytes(std::span<const std::uint8_t>(b.data(), b.size()));
}

} // namespace

TEST(ElfVersion, ReadsThisTestBinarysStamp)
{
    auto version = qvsys::ReadElfVersion("/proc/self/exe");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, qv_file_version_stamp);
    EXPECT_TRUE(qvsys::IsVersionText(*version));
}

TEST(ElfVersion, FilesWithoutAVersion)
{
    qvtest::TempDir dir;
    std::ofstream(dir.path() / "text.txt") << "just some text, not an executable";
    std::ofstream(dir.path() / "empty.bin");
    EXPECT_FALSE(qvsys::ReadElfVersion(dir.path() / "text.txt"));
    EXPECT_FALSE(qvsys::ReadElfVersion(dir.path() / "empty.bin"));
    EXPECT_FALSE(qvsys::ReadElfVersion(dir.path() / "missing"));
    // Linux lets a directory be opened for reading, but reading from it fails.
    EXPECT_FALSE(qvsys::ReadElfVersion(dir.path()));
    // A FIFO without a writer would block an open for reading.
    std::filesystem::path fifo = dir.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(qvsys::ReadElfVersion(fifo));
    // A real ELF file that nobody stamped.
    if (std::filesystem::exists("/bin/true")) {
        EXPECT_FALSE(qvsys::ReadElfVersion("/bin/true"));
    }
}

TEST(ElfVersion, TruncatedCopiesOfAStampedFileHaveNoVersion)
{
    MiniElf elf;
    Bytes full = elf.Build();
    ASSERT_EQ(FromBytes(full), "3.1.4.15");
    // Each shorter length has to fail, even 287, where only the last byte of the last header is
    // missing: the section table ends the file, so any cut leaves it incomplete.
    for (std::size_t n = 0; n < full.size(); ++n) {
        EXPECT_FALSE(FromBytes(Bytes(full.begin(), full.begin() + static_cast<long>(n)))) << n;
    }

    // The same through a file, cut inside the section headers.
    qvtest::TempDir dir;
    std::filesystem::path cut = dir.path() / "cut";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(full.data()), static_cast<long>(full.size() - 10));
    EXPECT_FALSE(qvsys::ReadElfVersion(cut));
}

TEST(ElfVersion, MalformedHeadersAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(MiniElf&)> spoil;
    };
    // This is 2^64 - 8: adding a length of 8 or more wraps round to a small number, which a plain
    // "offset + size <= file size" test would accept.
    const std::uint64_t huge = ~std::uint64_t(0) - 7;
    // Each entry breaks one thing in a valid image. For example, a name table size of 15 cuts
    // ".qvversion", which begins at 11, after four characters, and index 3 is one past the last of
    // the three sections.
    const Case cases[] = {
        {"32-bit class", [](MiniElf& e) { e.bytes[4] = 1; }},
        {"big-endian", [](MiniElf& e) { e.bytes[5] = 2; }},
        {"bad magic", [](MiniElf& e) { e.bytes[1] = 'e'; }},
        {"no section table", [](MiniElf& e) { Put(e.bytes, 0x28, 0, 8); }},
        {"table offset wraps", [&](MiniElf& e) { Put(e.bytes, 0x28, huge, 8); }},
        {"small entry size", [](MiniElf& e) { Put(e.bytes, 0x3A, 40, 2); }},
        {"name table index out of range", [](MiniElf& e) { Put(e.bytes, 0x3E, 3, 2); }},
        {"name offset past the table", [](MiniElf& e) { Put(e.bytes, e.Header(2), 0xFFFFFFF0, 4); }},
        {"name table offset wraps", [&](MiniElf& e) { Put(e.bytes, e.Header(1) + 0x18, huge, 8); }},
        {"name cut by the table's size", [](MiniElf& e) { Put(e.bytes, e.Header(1) + 0x20, 15, 8); }},
        {"version offset wraps", [&](MiniElf& e) { Put(e.bytes, e.Header(2) + 0x18, huge, 8); }},
        {"version past the end", [&](MiniElf& e) { Put(e.bytes, e.Header(2) + 0x18, 4096, 8); }},
        {"version without bytes", [](MiniElf& e) { Put(e.bytes, e.Header(2) + 4, 8, 4); }},
        {"version of size 0", [](MiniElf& e) { Put(e.bytes, e.Header(2) + 0x20, 0, 8); }},
        {"count in section 0, huge", [&](MiniElf& e) {
             Put(e.bytes, 0x3C, 0, 2);
             Put(e.bytes, e.Header(0) + 0x20, huge, 8);
         }},
        {"version text not four numbers", [](MiniElf& e) { e.bytes[MiniElf::kVersion] = 'x'; }},
    };
    // Every case starts from a newly built image, so the damage of one can't hide what the next
    // should show.
    for (const Case& c : cases) {
        MiniElf elf;
        elf.Build();
        c.spoil(elf);
        EXPECT_FALSE(FromBytes(elf.bytes)) << c.what;
    }
}

TEST(ElfVersion, ExtendedCountsInSectionZeroAreFollowed)
{
    MiniElf elf;
    elf.Build();
    Put(elf.bytes, 0x3C, 0, 2);                   // count in section 0's size
    Put(elf.bytes, 0x3E, 0xFFFF, 2);              // name table index in its link
    // The same count 3 and index 1 that Build wrote into the file header, now in section 0, so the
    // same version must come out.
    Put(elf.bytes, elf.Header(0) + 0x20, 3, 8);
    Put(elf.bytes, elf.Header(0) + 0x28, 1, 4);
    EXPECT_EQ(FromBytes(elf.bytes), "3.1.4.15");
}

TEST(ElfVersion, VersionTextForm)
{
    // The limits of the form: exactly four numbers, each from 0 to 65535, with no sign, space or
    // empty part.
    for (const char* good : {"1.0.0.1", "65535.0.12.7", "10.20.30.40"})
        EXPECT_TRUE(qvsys::IsVersionText(good)) << good;
    for (const char* bad : {"", "1.0.0", "1.0.0.1.2", "1..0.1", "1.0.0.65536", "a.b.c.d",
                            "1.0.0.1 ", "-1.0.0.1", ".1.0.0"})
        EXPECT_FALSE(qvsys::IsVersionText(bad)) << bad;
}
