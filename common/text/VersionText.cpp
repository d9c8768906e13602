#include "common/text/VersionText.h"

#include <climits>

namespace qvtext {

namespace {

// atoi: leading white space, an optional sign, then decimal digits; 0 without digits.
// Out-of-range values saturate rather than overflow.
int32_t AtoiPart(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1)
            v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        return static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

} // namespace

std::optional<int32_t> TryVersionToInt(std::string_view text)
{
    // The parts as SplitStdString cuts them (no empty part after a final dot), without
    // copying: versions are read for every gateway of a list reply.
    std::string_view parts[4];
    size_t n = 0;
    for (size_t pos = 0; pos < text.size();) {
        if (n == 4)
            return std::nullopt;
        size_t end = text.find('.', pos);
        if (end == std::string_view::npos)
            end = text.size();
        parts[n++] = text.substr(pos, end - pos);
        pos = end + 1;
    }
    if (n != 4)
        return std::nullopt;
    uint32_t p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint32_t>(AtoiPart(parts[i]));
    const uint32_t v = (p[0] * 1000u + p[1] * 10u + p[2]) * 100000u + p[3];
    return static_cast<int32_t>(v);
}

int32_t VersionToInt(std::string_view text)
{
    return TryVersionToInt(text).value_or(0);
}

} // namespace qvtext
