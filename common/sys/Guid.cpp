/*
 * Makes random GUIDs and converts them between their fields, 16 raw bytes and two text forms. New
 * fills raw bytes with random data, reads them through FromBytes and then stamps the version and
 * variant bits; the two free functions turn such a GUID into text. FromBraced reads back what
 * ToBraced writes, checking length and punctuation before it looks at a digit.
 */
#include "common/sys/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace qvsys {

namespace {

// Loops because getrandom may return fewer bytes than asked or be interrupted by a signal; any
// other error leaves the remaining bytes to std::random_device.
void FillRandom(std::uint8_t* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < n) {
        // getrandom missing (very old kernel): still unpredictable enough for ids.
        std::random_device rd;
        for (; got < n; ++got)
            out[got] = static_cast<std::uint8_t>(rd());
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads `digits` hex digits at pos; false on anything else.
bool ReadHex(std::string_view text, std::size_t pos, int digits, std::uint32_t& out)
{
    out = 0;
    for (int i = 0; i < digits; ++i) {
        // There is no bounds check here: FromBraced has already made sure of 38 characters, and
        // its furthest digit is at index 36.
        int v = HexValue(text[pos + static_cast<std::size_t>(i)]);
        if (v < 0)
            return false;
        out = (out << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
}

} // namespace

TGuid TGuid::New()
{
    std::array<std::uint8_t, kBytes> raw{};
    FillRandom(raw.data(), raw.size());
    TGuid g = FromBytes(raw.data());
    // Keeps the low 12 random bits and sets the top four to 4: 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<std::uint16_t>((g.Data3 & 0x0FFF) | 0x4000); // version 4
    // Sets the top two bits to binary 10, so this byte lies in 0x80 to 0xBF: 0xFF becomes 0xBF.
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80); // RFC 4122 variant
    return g;
}

std::array<std::uint8_t, TGuid::kBytes> TGuid::ToBytes() const
{
    // Shifts instead of a memory copy keep the order the same on any host: Data1 0x11223344 comes
    // out as 44 33 22 11.
    std::array<std::uint8_t, kBytes> b{};
    for (int i = 0; i < 4; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Data1 >> (8 * i));
    b[4] = static_cast<std::uint8_t>(Data2);
    b[5] = static_cast<std::uint8_t>(Data2 >> 8);
    b[6] = static_cast<std::uint8_t>(Data3);
    b[7] = static_cast<std::uint8_t>(Data3 >> 8);
    for (std::size_t i = 0; i < 8; ++i)
        b[8 + i] = Data4[i];
    return b;
}

TGuid TGuid::FromBytes(const std::uint8_t* b)
{
    TGuid g;
    g.Data1 = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8
        | static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    g.Data2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    g.Data3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    for (std::size_t i = 0; i < 8; ++i)
        g.Data4[i] = b[8 + i];
    return g;
}

std::string TGuid::ToBraced() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(Data1), static_cast<unsigned>(Data2),
                  static_cast<unsigned>(Data3), Data4[0], Data4[1], Data4[2], Data4[3],
                  Data4[4], Data4[5], Data4[6], Data4[7]);
    return buf;
}

std::optional<TGuid> TGuid::FromBraced(std::string_view t)
{
    // The size test has to come first, since the others index up to character 37.
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-'
        || t[19] != '-' || t[24] != '-')
        return std::nullopt;
    TGuid g;
    std::uint32_t v = 0;
    if (!ReadHex(t, 1, 8, v))
        return std::nullopt;
    g.Data1 = v;
    if (!ReadHex(t, 10, 4, v))
        return std::nullopt;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(t, 15, 4, v))
        return std::nullopt;
    g.Data3 = static_cast<std::uint16_t>(v);
    // Data4: two bytes before the last dash, six after it.
    static constexpr std::size_t kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!ReadHex(t, kPos[i], 2, v))
            return std::nullopt;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

// The digits follow the field values and not the byte order of ToBytes: Data1 0x11223344 prints as
// 11223344.
std::string TGuid::ToHex32() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(Data1), static_cast<unsigned>(Data2),
                  static_cast<unsigned>(Data3), Data4[0], Data4[1], Data4[2], Data4[3],
                  Data4[4], Data4[5], Data4[6], Data4[7]);
    return buf;
}

bool TGuid::IsNull() const
{
    return *this == TGuid{};
}

std::string NewGuidBracedText()
{
    return TGuid::New().ToBraced();
}

std::string NewGuidHex32Text()
{
    return TGuid::New().ToHex32();
}

} // namespace qvsys
