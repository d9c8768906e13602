#include "common/sys/ElfVersion.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <system_error>

namespace qvsys {

namespace {

// ELF64 little-endian layout, only the fields used here.
//   file header:    e_shoff @0x28 (u64), e_shentsize @0x3A (u16), e_shnum @0x3C (u16),
//                   e_shstrndx @0x3E (u16); 64 bytes in all
//   section header: sh_name @0 (u32), sh_type @4 (u32), sh_offset @0x18 (u64),
//                   sh_size @0x20 (u64), sh_link @0x28 (u32); 64 bytes
constexpr std::size_t kFileHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint16_t kShnXindex = 0xFFFF;
// No real file has more sections than this; a larger count is a corrupt header.
constexpr std::uint64_t kMaxSections = 1u << 20;
constexpr std::size_t kMaxVersionBytes = 64;

// Reads len bytes at off into out; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t off, std::size_t len, std::uint8_t* out)>;

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t U32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t U64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

bool ReadSection(const ReadAt& read, std::uint64_t shoff, std::uint64_t entsize,
                 std::uint64_t index, Section& s)
{
    // index < kMaxSections and entsize <= 0xFFFF, so the product cannot overflow.
    std::uint64_t rel = index * entsize;
    if (shoff > std::numeric_limits<std::uint64_t>::max() - rel)
        return false;
    std::uint8_t h[kSectionHeaderSize];
    if (!read(shoff + rel, sizeof h, h))
        return false;
    s.name = U32(h);
    s.type = U32(h + 4);
    s.offset = U64(h + 0x18);
    s.size = U64(h + 0x20);
    s.link = U32(h + 0x28);
    return true;
}

// Bytes [off, off + len) of a section, refusing anything outside it.
bool ReadInSection(const ReadAt& read, const Section& s, std::uint64_t off, std::size_t len,
                   std::uint8_t* out)
{
    if (s.type == kShtNobits || off > s.size || len > s.size - off)
        return false;
    if (s.offset > std::numeric_limits<std::uint64_t>::max() - off)
        return false;
    return read(s.offset + off, len, out);
}

bool NameIs(const ReadAt& read, const Section& strtab, std::uint32_t nameOff)
{
    const std::size_t want = std::strlen(kVersionSectionName) + 1; // with its NUL
    std::uint8_t buf[32];
    if (!ReadInSection(read, strtab, nameOff, want, buf))
        return false;
    return std::memcmp(buf, kVersionSectionName, want) == 0;
}

std::optional<std::string> FindVersion(const ReadAt& read)
{
    std::uint8_t eh[kFileHeaderSize];
    if (!read(0, sizeof eh, eh))
        return std::nullopt;
    static const std::uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
    if (std::memcmp(eh, kMagic, 4) != 0 || eh[4] != 2 /* 64-bit */ || eh[5] != 1 /* LE */)
        return std::nullopt;
    std::uint64_t shoff = U64(eh + 0x28);
    std::uint64_t entsize = U16(eh + 0x3A);
    std::uint64_t shnum = U16(eh + 0x3C);
    std::uint32_t shstrndx = U16(eh + 0x3E);
    if (shoff == 0 || entsize < kSectionHeaderSize)
        return std::nullopt;
    // Large counts live in section 0: its size holds the count, its link the name table.
    if (shnum == 0 || shstrndx == kShnXindex) {
        Section first;
        if (!ReadSection(read, shoff, entsize, 0, first))
            return std::nullopt;
        if (shnum == 0)
            shnum = first.size;
        if (shstrndx == kShnXindex)
            shstrndx = first.link;
    }
    if (shnum == 0 || shnum > kMaxSections || shstrndx >= shnum)
        return std::nullopt;
    Section strtab;
    if (!ReadSection(read, shoff, entsize, shstrndx, strtab))
        return std::nullopt;
    for (std::uint64_t i = 1; i < shnum; ++i) {
        Section s;
        if (!ReadSection(read, shoff, entsize, i, s))
            return std::nullopt; // the table is cut short
        if (!NameIs(read, strtab, s.name))
            continue;
        std::uint8_t buf[kMaxVersionBytes];
        std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(s.size, sizeof buf));
        if (len == 0 || !ReadInSection(read, s, 0, len, buf))
            return std::nullopt;
        std::size_t n = 0;
        while (n < len && buf[n] != 0)
            ++n;
        std::string text(reinterpret_cast<const char*>(buf), n);
        if (!IsVersionText(text))
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

} // namespace

bool IsVersionText(const std::string& text)
{
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        std::uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 5) {
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
        }
        if (i == start || value > 0xFFFF)
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
}

std::optional<std::string> ElfVersionFromBytes(std::span<const std::uint8_t> image)
{
    return FindVersion([image](std::uint64_t off, std::size_t len, std::uint8_t* out) {
        if (off > image.size() || len > image.size() - off)
            return false;
        std::memcpy(out, image.data() + off, len);
        return true;
    });
}

std::optional<std::string> ReadElfVersion(const std::filesystem::path& file)
{
    // Only regular files: opening a FIFO or a device could block or have effects.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return FindVersion([&in](std::uint64_t off, std::size_t len, std::uint8_t* out) {
        if (off > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
            return false;
        in.clear();
        in.seekg(static_cast<std::streamoff>(off));
        if (!in)
            return false;
        in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(len));
        return in.gcount() == static_cast<std::streamsize>(len);
    });
}

} // namespace qvsys
