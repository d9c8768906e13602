/*
 * Holds a settings file as a list of raw lines and scans that list on every lookup, so junk lines,
 * comments and order survive a rewrite. Load fills the list, getters and setters work in memory
 * alone, and only Save touches the disk again. Reads and writes find their line the same way,
 * section first and then key, so the first match wins for both. Load an existing file before
 * saving it: Save writes the whole list and merges nothing.
 */
#include "common/text/ProfileFile.h"

#include "common/text/GbkScan.h"
#include "common/text/TextCase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qvtext {

namespace {

constexpr std::size_t npos = std::string::npos;

// Folds only a to z, so the result does not depend on the C locale and bytes above 0x7F must match
// exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The name of a "[name]" line, or false when the line is no section header.
bool SectionName(std::string_view line, std::string& name)
{
    const std::string t = TrimStdString(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    const std::size_t close = t.find(']');
    if (close == npos)
        return false;
    // Text after the first ']' is ignored: "[ Net ] x" gives "Net". "[]" is still a header, with
    // an empty name.
    name = TrimStdString(std::string_view(t).substr(1, close - 1));
    return true;
}

// Key and raw value of a "key=value" line, or false.
bool KeyValue(std::string_view line, std::string& key, std::string_view& value)
{
    // The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == npos)
        return false;
    key = TrimStdString(line.substr(0, eq));
    // This is a view into the caller's line and is valid only as long as that text is unchanged.
    value = line.substr(eq + 1);
    return !key.empty();
}

// At most `limit` bytes, never half of a double-byte character.
std::string CutGbk(std::string_view s, std::size_t limit)
{
    std::size_t end = 0;
    while (end < s.size()) {
        const std::size_t n = GbkCharLength(s, end);
        // Stops before a character that would cross the limit: 130 double-byte characters with a
        // limit of 259 give 129 of them, 258 bytes.
        if (end + n > limit)
            break;
        end += n;
    }
    return std::string(s.substr(0, end));
}

} // namespace

CProfileFile::CProfileFile(std::filesystem::path file) : m_file(std::move(file)) {}

bool CProfileFile::Load()
{
    // Cleared first, so every failure below leaves the object empty instead of holding old lines.
    m_lines.clear();
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_file, ec);
    if (ec || size > kMaxFileSize)
        return false;
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    std::size_t start = 0;
    // A line end closes a line and opens no new one at the end of the text: "a\n" gives one line,
    // "a\n\nb" gives three.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

bool CProfileFile::Save() const
{
    std::error_code ec;
    if (std::filesystem::exists(m_file, ec)) {
        const auto size = std::filesystem::file_size(m_file, ec);
        if (ec || size > kMaxFileSize)
            return false; // not ours to overwrite
    }
    // The temporary file sits beside the target, so the rename stays on one file system and
    // readers see either the old file or the new one.
    std::filesystem::path tmp = m_file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        for (const auto& line : m_lines)
            out << line << "\r\n";
        // Buffered output may fail only when it is flushed, on a full disk for example, so the
        // stream is checked after this and before the old file is replaced.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, m_file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

std::size_t CProfileFile::FindSection(std::string_view section) const
{
    std::string name;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (SectionName(m_lines[i], name) && SameName(name, section))
            return i;
    return npos;
}

// The header must be a real index. With npos the start would wrap to 0 and search the lines above
// the first section, so callers test for npos first.
std::size_t CProfileFile::FindKey(std::size_t header, std::string_view key) const
{
    std::string name;
    std::string k;
    std::string_view v;
    for (std::size_t i = header + 1; i < m_lines.size(); ++i) {
        if (SectionName(m_lines[i], name))
            break;
        if (KeyValue(m_lines[i], k, v) && SameName(k, key))
            return i;
    }
    return npos;
}

std::string CProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view def) const
{
    const std::size_t header = FindSection(section);
    const std::size_t at = header == npos ? npos : FindKey(header, key);
    // The default is trimmed and cut like a stored value, but its quotes stay.
    if (at == npos)
        return CutGbk(TrimStdString(def), kMaxText);
    std::string k;
    std::string_view raw;
    KeyValue(m_lines[at], k, raw);
    std::string value = TrimStdString(raw.substr(0, raw.find('\0')));
    // The size test keeps a lone quote from counting as both ends of a pair. Only one pair is
    // removed.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // Trimmed again because removing the quotes or cutting can expose blanks at the ends.
    return TrimStdString(CutGbk(value, kMaxText));
}

std::int32_t CProfileFile::GetInt(std::string_view section, std::string_view key,
                                 std::int32_t def) const
{
    const std::size_t header = FindSection(section);
    if (header == npos || FindKey(header, key) == npos)
        return def;
    const std::string text = GetString(section, key, "");
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    // "80abc" gives 80, while "abc" and an empty value give def. The explicit range test is needed
    // where long has 64 bits: 3000000000 sets no ERANGE there.
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return def;
    return static_cast<std::int32_t>(v);
}

void CProfileFile::SetString(std::string_view section, std::string_view key,
                            std::string_view value)
{
    // Cut at the first zero byte, where GetString would stop reading as well.
    std::string clean(value.substr(0, value.find('\0')));
    for (char& c : clean)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::string line(key);
    line += '=';
    line += clean;

    std::size_t header = FindSection(section);
    if (header == npos) {
        // A new section goes at the end, after a blank line when the file has content.
        if (!m_lines.empty() && !TrimStdString(m_lines.back()).empty())
            m_lines.emplace_back();
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(std::move(line));
        return;
    }
    const std::size_t at = FindKey(header, key);
    if (at != npos) {
        m_lines[at] = std::move(line);
        return;
    }
    // After the section's last non-blank line.
    std::size_t insert = header + 1;
    std::string name;
    for (std::size_t i = header + 1; i < m_lines.size(); ++i) {
        if (SectionName(m_lines[i], name))
            break;
        // Blank lines before the next header stay below the new key: with the header at 4, a key
        // at 5, a blank at 6 and the next header at 7, the line goes in at 6.
        if (!TrimStdString(m_lines[i]).empty())
            insert = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
}

void CProfileFile::SetInt(std::string_view section, std::string_view key, std::int32_t value)
{
    SetString(section, key, std::to_string(value));
}

} // namespace qvtext
