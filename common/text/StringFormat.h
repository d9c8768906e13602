#pragma once
// printf-style formatting into std::string, and the hex dump text of byte blocks.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvtext {

// What FormatStdString gives when the output does not fit or the format fails.
inline constexpr const char* kFormatFailedText = "*String Format Failed!";
// Output longer than this many bytes does not fit FormatStdString's buffer.
inline constexpr size_t kFormatStdStringMax = 4095;

// At most 4095 bytes of output; more, or a format error, gives kFormatFailedText.
std::string FormatStdString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStdStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// No length limit. A format error gives kFormatFailedText as well.
std::string FormatStdStringAny(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStdStringAnyV(const char* format, va_list args)
    __attribute__((format(printf, 1, 0)));

// Limit value for FormatHexBytes that means "no limit".
inline constexpr uint32_t kHexNoLimit = 0xFFFFFFFFu;

// Each of the first min(count, limit) bytes as two upper-case hex digits, each followed by a
// blank when blank is set (the last one too); "..." is appended when the count was cut.
std::string FormatHexBytes(uint32_t count, const void* bytes, uint32_t limit, bool blank);

} // namespace qvtext
