/*
 * Builds the POST body of a history query in two layers: values are first quoted for InfluxQL,
 * then the whole statement is percent-encoded as one form field. Encoding has to come last, so
 * that the quotes, spaces and backslashes of the finished statement also survive the form.
 */
#include "console/platform/ZTDbQuery.h"

namespace qvconsole {

namespace {

std::string Quote(std::string_view text, char quote)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (char c : text) {
        // The backslash is escaped too, otherwise a text ending in one would escape the closing
        // quote. With ' as the quote, a'b becomes 'a\'b'.
        if (c == quote || c == '\\')
            out += '\\';
        out += c;
    }
    out += quote;
    return out;
}

} // namespace

std::string FormEncode(std::string_view value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (char ch : value) {
        // char may be signed; without the cast a GBK byte would give a negative index into kHex.
        // Byte 0xD6 gives 13 and 6, so "%D6".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string InfluxQuoteIdent(std::string_view name)
{
    return Quote(name, '"');
}

std::string InfluxQuoteString(std::string_view text)
{
    return Quote(text, '\'');
}

std::string MakeHistoryStatement(std::string_view measurement, std::string_view tag,
                                 std::string_view startText, std::string_view endText)
{
    return "SELECT * FROM " + InfluxQuoteIdent(measurement) + " WHERE \"aa\" = " + InfluxQuoteString(tag) +
           " AND time > " + InfluxQuoteString(startText) + " AND time < " + InfluxQuoteString(endText);
}

std::string MakeHistoryQueryForm(std::string_view measurement, std::string_view tag,
                                 std::string_view startText, std::string_view endText)
{
    return "q=" + FormEncode(MakeHistoryStatement(measurement, tag, startText, endText));
}

} // namespace qvconsole
