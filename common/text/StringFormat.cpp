/*
 * Builds strings from printf formats and from raw bytes; a failed format yields a marker text in
 * place of the result. The bounded form writes once into a stack buffer, while the unbounded form
 * measures first and then writes. The variadic functions only wrap the va_list ones.
 */
#include "common/text/StringFormat.h"

#include <cstdio>

namespace qvtext {

std::string FormatStdStringV(const char* format, va_list args)
{
    if (!format)
        return kFormatFailedText;
    char buf[kFormatStdStringMax + 1] = {};
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    // vsnprintf returns the full length even when it had to truncate, so 4095 bytes pass and 4096
    // are refused, not shortened.
    if (n < 0 || static_cast<size_t>(n) > kFormatStdStringMax)
        return kFormatFailedText;
    return std::string(buf, static_cast<size_t>(n));
}

std::string FormatStdString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = FormatStdStringV(format, args);
    va_end(args);
    return s;
}

std::string FormatStdStringAnyV(const char* format, va_list args)
{
    if (!format)
        return kFormatFailedText;
    va_list measure;
    // A va_list cannot be read twice, so measuring uses a copy and leaves args for the real write.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0)
        return kFormatFailedText;
    std::string s(static_cast<size_t>(n), '\0');
    // The string's own terminator slot takes the trailing zero.
    if (std::vsnprintf(s.data(), s.size() + 1, format, args) != n)
        return kFormatFailedText;
    return s;
}

std::string FormatStdStringAny(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = FormatStdStringAnyV(format, args);
    va_end(args);
    return s;
}

std::string FormatHexBytes(uint32_t count, const void* bytes, uint32_t limit, bool blank)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!bytes)
        count = 0;
    uint32_t n = count;
    // Five bytes with a limit of 2 give two hex pairs and "..."; a limit of 0 gives just "...".
    const bool cut = limit != kHexNoLimit && count > limit;
    if (cut)
        n = limit;
    std::string out;
    out.reserve(static_cast<size_t>(n) * (blank ? 3 : 2) + (cut ? 3 : 0));
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (uint32_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 0x0F];
        if (blank)
            out += ' ';
    }
    if (cut)
        out += "...";
    return out;
}

} // namespace qvtext
