#pragma once
// GBK is the encoding of all program text (narrow strings hold GBK bytes). These convert it
// for the places that need another encoding: terminals and files named on Linux (UTF-8).
// Strict forms report a byte sequence or character the other side lacks instead of losing it.
#include <optional>
#include <string>
#include <string_view>

namespace qvtext {

// nullopt when the input is not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
// nullopt when the input is not valid UTF-8 or holds a character GBK lacks.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// For display only (stderr, test messages): undecodable bytes become '?'.
std::string GbkToUtf8Lossy(std::string_view gbk);
// Each undecodable GBK byte becomes U+FFFD, so a widget shows where text was damaged.
std::string GbkToUtf8Marked(std::string_view gbk);
// One '?' for each character GBK lacks and for each byte that is not UTF-8.
std::string Utf8ToGbkLossy(std::string_view utf8);

// UTF-8 from outside (servers, JSON) to program text; what GBK cannot hold becomes '?'.
inline std::string Utf8ToAnsi(std::string_view utf8) { return Utf8ToGbkLossy(utf8); }

} // namespace qvtext
