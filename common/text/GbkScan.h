#pragma once
// Walking GBK text character by character without decoding it.
#include <cstddef>
#include <string_view>

namespace qvtext {

// Byte count of the character at s[i]: 2 for a lead byte (0x81-0xFE) with a byte after it,
// else 1. A second byte is any byte here, so a damaged pair still moves on by two.
inline size_t GbkCharLength(std::string_view s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    return (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) ? 2 : 1;
}

} // namespace qvtext
