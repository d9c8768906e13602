#include "common/text/StringSplit.h"

namespace qvtext {

namespace {

// Fields past this count are not split any further by the capped splitters.
constexpr size_t kSplitFieldCap = 8;

} // namespace

void SplitStdString(std::string_view text, char separator, std::vector<std::string>& out)
{
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find(separator, pos);
        if (end == std::string_view::npos) {
            out.emplace_back(text.substr(pos));
            break;
        }
        out.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

void SplitDotted(std::string_view text, std::vector<std::string>& out)
{
    SplitStdString(text, '.', out);
}

void SplitSemicolon(std::string_view text, std::vector<std::string>& out)
{
    size_t pos = 0;
    size_t added = 0;
    while (pos < text.size()) {
        if (added == kSplitFieldCap) {
            out.emplace_back(text.substr(pos));
            return;
        }
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (end == pos)
            return; // an empty field ends the list
        out.emplace_back(text.substr(pos, end - pos));
        ++added;
        // A ';' at the very end adds nothing more.
        pos = end + 1;
    }
}

void SplitString(const char* text, char delimiter, std::vector<std::string>& out)
{
    if (!text)
        return;
    const std::string_view s(text);
    size_t pos = 0;
    size_t added = 0;
    while (pos < s.size()) {
        if (added == kSplitFieldCap) {
            out.emplace_back(s.substr(pos));
            return;
        }
        size_t end = s.find(delimiter, pos);
        if (end == std::string_view::npos)
            end = s.size();
        out.emplace_back(s.substr(pos, end - pos));
        ++added;
        pos = end + 1;
        if (pos == s.size() && s[end] == delimiter) {
            out.emplace_back(); // the text ended with a delimiter
            return;
        }
    }
}

} // namespace qvtext
