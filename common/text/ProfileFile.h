#pragma once
// CProfileFile: a settings file in the layout the Windows profile calls write ("[Section]"
// lines, then "key=value" lines, CR LF, GBK text). Reading tolerates LF or CR LF, blanks
// around names and values, quoted values and any junk line; a missing or unreadable file
// reads as empty, so every value takes its default. Writing changes only the keys set and
// keeps every other line of the file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvtext {

class CProfileFile {
public:
    // Texts are read as into a 260-byte buffer: at most 259 bytes.
    static constexpr std::size_t kMaxText = 259;
    // A larger file is not a settings file of ours: read as empty, never rewritten.
    static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

    explicit CProfileFile(std::filesystem::path file);

    const std::filesystem::path& File() const { return m_file; }

    // Reads the file; false (and empty contents) when it is missing, too large or unreadable.
    bool Load();
    // Writes the contents back (to a temporary file, then renamed over the old one); false
    // when the file could not be written, the old file is then unchanged.
    bool Save() const;

    // Profile-style access; section and key names compare without ASCII case.
    // Trimmed, unquoted value cut to kMaxText bytes; def when the key is missing.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view def) const;
    // Decimal value (leading blanks and sign allowed, anything after the digits ignored);
    // def when the key is missing or its value does not start with a number.
    std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t def) const;
    // Line breaks in the value become blanks, so a value cannot add lines to the file.
    void SetString(std::string_view section, std::string_view key, std::string_view value);
    void SetInt(std::string_view section, std::string_view key, std::int32_t value);

private:
    // Index of the section's header line, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key's line inside the section starting after line `header`, or npos.
    std::size_t FindKey(std::size_t header, std::string_view key) const;

    std::filesystem::path m_file;
    std::vector<std::string> m_lines;   // without line ends
};

} // namespace qvtext
