/*
 * Moves the logon dialog's values between TLogonIni and the "Logon" section of the settings file.
 * ReadLogon and WriteLogon work on the loaded settings in memory, while the static LoadLogon and
 * SaveLogon wrap them with the file access. The two key lists must stay in step, or a value is
 * saved and not read back.
 */
#include "console/platform/ConsoleIni.h"

#include <system_error>

namespace qvconsole {

TLogonIni CConsoleIni::ReadLogon(const std::string& defaultHost) const
{
    // Default-constructed to supply the fallbacks, such as 6180 and 6181 for the ports, so they
    // are kept in one place.
    TLogonIni d;
    TLogonIni v;
    v.m_strIpAddr = GetString(kLogonSection, "IpAddr", defaultHost);
    v.m_nIpPort1 = GetInt(kLogonSection, "IpPort1", d.m_nIpPort1);
    v.m_nIpPort2 = GetInt(kLogonSection, "IpPort2", d.m_nIpPort2);
    v.m_strEnt = GetString(kLogonSection, "Ent", d.m_strEnt);
    v.m_strUser = GetString(kLogonSection, "User", d.m_strUser);
    v.m_nRecent = GetInt(kLogonSection, "Recent", d.m_nRecent);
    v.m_nRegistMode = GetInt(kLogonSection, "RegistMode", d.m_nRegistMode);
    return v;
}

void CConsoleIni::WriteLogon(const TLogonIni& values)
{
    SetString(kLogonSection, "IpAddr", values.m_strIpAddr);
    SetInt(kLogonSection, "IpPort1", values.m_nIpPort1);
    SetInt(kLogonSection, "IpPort2", values.m_nIpPort2);
    SetString(kLogonSection, "Ent", values.m_strEnt);
    SetString(kLogonSection, "User", values.m_strUser);
    SetInt(kLogonSection, "Recent", values.m_nRecent);
    SetInt(kLogonSection, "RegistMode", values.m_nRegistMode);
}

TLogonIni CConsoleIni::LoadLogon(const std::filesystem::path& file,
                                 const std::string& defaultHost)
{
    CConsoleIni ini(file);
    // The result is ignored on purpose: without a readable file, ReadLogon falls back to the
    // defaults.
    ini.Load();
    return ini.ReadLogon(defaultHost);
}

bool CConsoleIni::SaveLogon(const std::filesystem::path& file, const TLogonIni& values)
{
    CConsoleIni ini(file);
    // Selects the overload of exists that reports through ec instead of throwing.
    std::error_code ec;
    // An existing file we cannot read is kept rather than replaced by our seven keys.
    if (!ini.Load() && std::filesystem::exists(file, ec))
        return false;
    ini.WriteLogon(values);
    return ini.Save();
}

} // namespace qvconsole
