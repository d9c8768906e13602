#pragma once
// CConsoleIni: "QVConsole.ini" beside the console, a profile-style settings file (see
// CProfileFile), with the logon dialog's section.
#include "common/text/ProfileFile.h"

#include <cstdint>
#include <filesystem>
#include <string>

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

class CConsoleIni : public qvtext::CProfileFile {
public:
    static constexpr const char* kFileName = "QVConsole.ini";
    static constexpr const char* kLogonSection = "Logon";

    explicit CConsoleIni(std::filesystem::path file) : CProfileFile(std::move(file)) {}

    // Section "Logon": defaults where the file has nothing (defaultHost for IpAddr).
    TLogonIni ReadLogon(const std::string& defaultHost) const;
    void WriteLogon(const TLogonIni& values);

    // Convenience: Load + ReadLogon, and Load + WriteLogon + Save.
    static TLogonIni LoadLogon(const std::filesystem::path& file, const std::string& defaultHost);
    static bool SaveLogon(const std::filesystem::path& file, const TLogonIni& values);
};

} // namespace qvconsole
