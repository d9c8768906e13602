#include "common/text/TextCase.h"

#include "common/text/GbkScan.h"

#include <cstring>

namespace qvtext {

namespace {

unsigned char UpperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

unsigned char LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

template <typename Fn>
void MapSingleBytes(std::string& s, Fn fn)
{
    for (size_t i = 0; i < s.size(); i += GbkCharLength(s, i)) {
        if (GbkCharLength(s, i) == 1)
            s[i] = static_cast<char>(fn(static_cast<unsigned char>(s[i])));
    }
}

bool IsTrimSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

int CompareNoCase(const char* a, const char* b)
{
    std::string ua(a ? a : "");
    std::string ub(b ? b : "");
    StdStringToUpper(ua);
    StdStringToUpper(ub);
    // std::string compares bytes as unsigned char.
    const int r = ua.compare(ub);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void StdStringToLower(std::string& s)
{
    MapSingleBytes(s, LowerAscii);
}

void StdStringToUpper(std::string& s)
{
    MapSingleBytes(s, UpperAscii);
}

std::string TrimStdString(std::string_view s)
{
    // GBK second bytes are 0x40 and above, so no white-space byte belongs to a character.
    size_t b = 0, e = s.size();
    while (b < e && IsTrimSpace(s[b]))
        ++b;
    while (e > b && IsTrimSpace(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

bool IsValidAccountName(std::string_view name)
{
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                        || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace qvtext
