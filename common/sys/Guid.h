#pragma once
// GUIDs as the programs keep them: the Windows in-memory layout (Data1 uint32, Data2 and
// Data3 uint16, Data4 eight bytes; little-endian on the wire), the 38-character registry
// text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and the 32 lower-case hex digits of ids.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvsys {

struct TGuid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    // A random (version 4) GUID, as the system's GUID generator makes them.
    static TGuid New();

    // The 16 bytes as the GUID lies in memory: Data1, Data2, Data3 little-endian, then Data4.
    static constexpr std::size_t kBytes = 16;
    std::array<std::uint8_t, kBytes> ToBytes() const;
    static TGuid FromBytes(const std::uint8_t* bytes);

    // "{8-4-4-4-12}" in upper-case hex, 38 characters.
    std::string ToBraced() const;
    // Exactly 38 characters with braces and dashes in place; hex digits of either case.
    static std::optional<TGuid> FromBraced(std::string_view text);
    // "%08x%04x%04x" then the eight Data4 bytes, 32 lower-case hex digits.
    std::string ToHex32() const;

    bool IsNull() const;
    friend bool operator==(const TGuid&, const TGuid&) = default;
};

// A new GUID in each text form.
std::string NewGuidBracedText();
std::string NewGuidHex32Text();

} // namespace qvsys
