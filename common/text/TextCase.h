#pragma once
// Letter case, trimming and name checks on program text (GBK). Only ASCII letters change
// case, and the second byte of a double-byte character is never touched: GBK uses byte
// values of ASCII letters (and '\') there, and changing them would change the character.
#include <string>
#include <string_view>

namespace qvtext {

// Compares two zero-terminated texts after upper-casing; -1, 0 or 1. A null text counts
// as an empty one (smaller than any non-empty text).
int CompareNoCase(const char* a, const char* b);

// Lower-/upper-cases the ASCII letters of s in place.
void StdStringToLower(std::string& s);
void StdStringToUpper(std::string& s);

// s without the white space (blank, tab, CR, LF, VT, FF) at its start and end.
std::string TrimStdString(std::string_view s);

// True when every character is A-Z, a-z, 0-9, '-' or '_'; the empty text is valid.
bool IsValidAccountName(std::string_view name);

} // namespace qvtext
