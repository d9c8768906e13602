#pragma once
// CConsoleIni: "QVConsole.ini" beside the console, in the layout the Windows profile calls
// write ("[Section]" lines, then "key=value" lines, CR LF, GBK text). Reading tolerates LF
// or CR LF, blanks around names and values, quoted values and any junk line; a missing or
// unreadable file reads as empty, so every value takes its default. Writing changes only
// the keys set and keeps every other line of the file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

// The logon dialog's values in section "Logon". The password is not among them: it never
// goes to this file.
struct TLogonIni {
    std::string m_strIpAddr;            // IpAddr: server host
    std::int32_t m_nIpPort1 = 6180;     // IpPort1: the second ("PRC") port
    std::int32_t m_nIpPort2 = 6181;     // IpPort2: the port connected to
    std::string m_strEnt = "Root";      // Ent: EID group
    std::string m_strUser = "admin";    // User: account
    std::int32_t m_nRecent = 0;         // Recent: keep the logon in the history (0/1)
    std::int32_t m_nRegistMode = 0;     // RegistMode: follow mode as stored (not clamped)
};

class CConsoleIni {
public:
    static constexpr const char* kFileName = "QVConsole.ini";
    static constexpr const char* kLogonSection = "Logon";
    // Texts are read as into a 260-byte buffer: at most 259 bytes.
    static constexpr std::size_t kMaxText = 259;
    // A larger file is not a settings file of ours: read as empty, never rewritten.
    static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

    explicit CConsoleIni(std::filesystem::path file);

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

    // Section "Logon": defaults where the file has nothing (defaultHost for IpAddr).
    TLogonIni ReadLogon(const std::string& defaultHost) const;
    void WriteLogon(const TLogonIni& values);

    // Convenience: Load + ReadLogon, and Load + WriteLogon + Save.
    static TLogonIni LoadLogon(const std::filesystem::path& file, const std::string& defaultHost);
    static bool SaveLogon(const std::filesystem::path& file, const TLogonIni& values);

private:
    // Index of the section's header line, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key's line inside the section starting after line `header`, or npos.
    std::size_t FindKey(std::size_t header, std::string_view key) const;

    std::filesystem::path m_file;
    std::vector<std::string> m_lines;   // without line ends
};

} // namespace qvconsole
