#pragma once
// CPortHubIni: section "Logon" of "QVPortHub.ini" beside the program, in the layout of the
// Windows profile calls ("[Section]", "key=value", CR LF, GBK). Reading tolerates LF line
// ends, blanks and junk lines; a missing file gives the defaults. Writing changes only the
// logon keys and keeps every other line. The password never goes to this file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvporthub {

struct TPortHubLogonIni {
    std::int32_t m_nPlat = 0;          // "Plat": platform generation index (0 or 1)
    std::string m_strIpAddr;           // "IpAddr"
    std::int32_t m_nIpPort = 6181;     // "IpPort"
    std::int32_t m_nIpPortPnP = 5192;  // "IpPortPnP"
    std::string m_strEnt = "Root";     // "Ent"
    std::string m_strUser;             // "User"
};

class CPortHubIni {
public:
    static constexpr const char* kFileName = "QVPortHub.ini";
    static constexpr const char* kSection = "Logon";
    // The built-in default account (a setting).
    static constexpr const char* kDefaultUser = "admin";
    // Texts are read as into a 260-byte buffer.
    static constexpr std::size_t kMaxText = 259;
    // A larger file is not ours: read as empty.
    static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

    // The values of the file, defaults where it has none (defaultHost for "IpAddr").
    static TPortHubLogonIni Load(const std::filesystem::path& file, const std::string& defaultHost,
                                 const std::string& defaultUser = kDefaultUser);
    // Writes the six keys through a temporary file and a rename; false (old file unchanged)
    // when it cannot be written.
    static bool Save(const std::filesystem::path& file, const TPortHubLogonIni& values);
    // One value of any section, nullopt when the file or the key is missing.
    static std::optional<std::string> ReadKey(const std::filesystem::path& file, const char* section,
                                              const char* key);
};

} // namespace qvporthub
