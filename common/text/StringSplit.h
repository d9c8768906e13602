#pragma once
// The splitters that the programs share. They differ on purpose (empty fields, a trailing
// delimiter, a field cap, clearing or appending), so each keeps its own rule.
#include <string>
#include <string_view>
#include <vector>

namespace qvtext {

// Clears out; an empty text gives nothing; every stretch between separators is one item,
// empty ones included, but a separator at the very end gives no empty last item.
// a;;b -> a, "", b    a; -> a
void SplitStdString(std::string_view text, char separator, std::vector<std::string>& out);

// SplitStdString at '.'.
void SplitDotted(std::string_view text, std::vector<std::string>& out);

// Appends the ';'-separated fields of a state text to out. An empty field ends the split;
// after 8 fields any remaining text is appended whole, further ';' included.
// 0;1;2 -> 0, 1, 2    0;;2 -> 0
void SplitSemicolon(std::string_view text, std::vector<std::string>& out);

// The launch-line splitter. Appends to out; a null text gives nothing; empty fields are
// kept and a trailing delimiter gives one more, empty field; after 8 fields any remaining
// text is appended whole as a ninth, delimiters included.
// a;b;;c -> a, b, "", c    a;b; -> a, b, ""
void SplitString(const char* text, char delimiter, std::vector<std::string>& out);

} // namespace qvtext
