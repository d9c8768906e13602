/*
 * Reads and rewrites the logon settings as a list of text lines, so that unknown lines survive a
 * save. Load and ReadKey read the file afresh and look keys up with Find; Save reads it too,
 * replaces or inserts each key in the first matching section, and swaps the result in through a
 * temporary file. Names of sections and keys are compared without regard to case. Nothing is
 * cached between calls.
 */
#include "porthub/core/shell/PortHubIni.h"

#include "common/text/TextCase.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace qvporthub {

namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A missing file makes file_size fail and gives no lines, which callers treat as a file
    // without keys. A file of exactly kMaxFileSize is still read.
    if (ec || size > CPortHubIni::kMaxFileSize)
        return lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The stream is binary, so the CR of a CR LF end is still there and is taken off here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool SameName(std::string_view a, std::string_view b)
{
    return qvtext::CompareNoCase(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

std::optional<std::string> SectionName(const std::string& line)
{
    const std::string t = qvtext::TrimStdString(line);
    // The length test keeps a lone bracket from passing as both ends. "[ Logon ]" gives "Logon",
    // and "[]" gives an empty name rather than nullopt.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    return qvtext::TrimStdString(std::string_view(t).substr(1, t.size() - 2));
}

// The key of a "key=value" line, or nullopt.
std::optional<std::string> KeyOf(const std::string& line, std::string* value = nullptr)
{
    // The first equals sign splits the line, so Ent="a=b" has the key Ent and the value a=b.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    if (value) {
        std::string v = qvtext::TrimStdString(std::string_view(line).substr(eq + 1));
        // One pair of quotes is removed after trimming, so blanks inside the quotes are kept. The
        // size test stops a single quote from counting as a pair.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        *value = v;
    }
    return qvtext::TrimStdString(std::string_view(line).substr(0, eq));
}

std::optional<std::string> Find(const std::vector<std::string>& lines, const char* key,
                                const char* section = CPortHubIni::kSection)
{
    // The first match wins. A section that appears twice is searched in both places, and lines
    // before the first header are skipped. A key with nothing after the equals sign returns an
    // empty text, not nullopt, so "Ent=" does not fall back to "Root".
    bool inSection = false;
    for (const auto& line : lines) {
        if (auto s = SectionName(line)) {
            inSection = SameName(*s, section);
            continue;
        }
        std::string value;
        if (inSection) {
            if (auto k = KeyOf(line, &value); k && SameName(*k, key))
                return value.substr(0, CPortHubIni::kMaxText);
        }
    }
    return std::nullopt;
}

std::int32_t Number(const std::optional<std::string>& v, std::int32_t def)
{
    if (!v)
        return def;
    const char* s = v->c_str();
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    // When strtol consumes nothing, the default applies: "abc" and an empty value give def, while
    // "6181x" gives 6181.
    return end == s ? def : static_cast<std::int32_t>(n);
}

// Line breaks in a value would add lines to the file.
std::string OneLine(std::string v)
{
    for (char& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    return v;
}

} // namespace

TPortHubLogonIni CPortHubIni::Load(const std::filesystem::path& file, const std::string& defaultHost,
                                   const std::string& defaultUser)
{
    const auto lines = ReadLines(file);
    TPortHubLogonIni v;
    v.m_nPlat = Number(Find(lines, "Plat"), 0);
    // The value later serves as an index into a list of two platforms, so anything but 0 or 1
    // becomes 0.
    if (v.m_nPlat < 0 || v.m_nPlat > 1)
        v.m_nPlat = 0;
    v.m_strIpAddr = Find(lines, "IpAddr").value_or(defaultHost);
    v.m_nIpPort = Number(Find(lines, "IpPort"), 6181);
    v.m_nIpPortPnP = Number(Find(lines, "IpPortPnP"), 5192);
    v.m_strEnt = Find(lines, "Ent").value_or("Root");
    v.m_strUser = Find(lines, "User").value_or(defaultUser);
    return v;
}

std::optional<std::string> CPortHubIni::ReadKey(const std::filesystem::path& file, const char* section,
                                                const char* key)
{
    return Find(ReadLines(file), key, section);
}

bool CPortHubIni::Save(const std::filesystem::path& file, const TPortHubLogonIni& values)
{
    std::vector<std::string> lines = ReadLines(file);
    const std::vector<std::pair<const char*, std::string>> keys = {
        {"Plat", std::to_string(values.m_nPlat)},
        {"IpAddr", OneLine(values.m_strIpAddr)},
        {"IpPort", std::to_string(values.m_nIpPort)},
        {"IpPortPnP", std::to_string(values.m_nIpPortPnP)},
        {"Ent", OneLine(values.m_strEnt)},
        {"User", OneLine(values.m_strUser)},
    };
    for (const auto& [key, value] : keys) {
        // The section is searched again for each key, because an insertion shifts the lines.
        // insertAt follows the last non-blank line of the section: with "[Logon]", "Ent=A", a
        // blank line and "[X]", it moves from 1 to 2, and a new Plat line lands before the blank
        // one.
        std::size_t header = std::string::npos, insertAt = std::string::npos;
        bool done = false;
        for (std::size_t i = 0; i < lines.size() && !done; ++i) {
            if (auto s = SectionName(lines[i])) {
                // Only the first matching section is edited. Find reads it first too, so a value
                // written here wins over a later duplicate section.
                if (header != std::string::npos)
                    break;
                if (SameName(*s, kSection)) {
                    header = i;
                    insertAt = i + 1;
                }
                continue;
            }
            if (header == std::string::npos)
                continue;
            if (auto k = KeyOf(lines[i]); k && SameName(*k, key)) {
                lines[i] = std::string(key) + "=" + value;
                done = true;
            } else if (!qvtext::TrimStdString(lines[i]).empty()) {
                insertAt = i + 1;
            }
        }
        if (done)
            continue;
        // Happens for the first key at most; the following keys find the header just added.
        if (header == std::string::npos) {
            lines.push_back(std::string("[") + kSection + "]");
            insertAt = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::string(key) + "=" + value);
    }

    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines)
            out << line << "\r\n";
        // Buffered output may fail only when flushed, so the stream is tested afterwards. The
        // enclosing block closes the file before the rename.
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    // The temporary file lies in the same folder, so the rename replaces the old file in one step
    // and readers do not see a half-written one.
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace qvporthub
