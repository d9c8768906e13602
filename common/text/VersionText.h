#pragma once
// Version texts a.b.c.d as one comparable number.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qvtext {

// For a text of exactly four '.'-separated parts (split as SplitStdString does), the number
// ((a * 1000 + b * 10 + c) * 100000 + d) in wrapping 32-bit arithmetic, each part read as
// atoi reads it; nullopt for any other part count.
std::optional<int32_t> TryVersionToInt(std::string_view text);

// TryVersionToInt, 0 for a text of the wrong form. 1.3.0.20 -> 103000020.
int32_t VersionToInt(std::string_view text);

} // namespace qvtext
