#pragma once
// CAutoRunning: the unattended-start data. Filled once at start-up from the console's launch
// line, from the autorun file QVPortHubAuto.xml (or the same text from a customer plug-in),
// then only read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "porthub/core/model/Module.h"

namespace qvporthub {

class CAutoRunning {
public:
    static constexpr const char* kFileName = "QVPortHubAuto.xml";
    // Key and check marker of the autorun password: settings that must equal those of the
    // tools that write the file.
    static constexpr const char* kDefaultAutorunKey = "tarnwick.hubnode";
    static constexpr const char* kDefaultCheckMarker =
        "#QVPortHub.Autorun.Check.Marker#0F3A-77C2-19E4-B5D8-##";   // 54 characters
    // A launch line shorter than this is ignored (16 characters or fewer).
    static constexpr std::size_t kMinLaunchLineLength = 17;

    CAutoRunning() = default;
    virtual ~CAutoRunning() = default;

    // Reads the autorun data from xml, or from folder/QVPortHubAuto.xml when xml is empty.
    // -1 when the text cannot be parsed or the file cannot be loaded (record unchanged), else 0.
    int Load(std::string_view xml, const std::filesystem::path& folder);
    // As above with the application state's program folder.
    int Load(std::string_view xml);

    // Reads a console launch line (already trimmed, more than 16 characters) into the
    // record. Returns true when it gave a platform generation of 1 or 2. Never enables.
    // An empty password field takes handedPassword, the password handed over beside the line.
    bool ReadLaunchLine(const std::string& line, const std::string& handedPassword = {});

    // The zcfg element text for a password: marker appended, padded, AES-128-CBC under key
    // with a zero chain block, "%02X" per byte. For the tools that write the file (and tests).
    static std::string EncodePassword(const std::string& password,
                                      std::string_view key = kDefaultAutorunKey,
                                      std::string_view marker = kDefaultCheckMarker);
    // The password, when text decodes under key and carries the marker.
    static bool DecodePassword(std::string_view text, std::string_view key, std::string_view marker,
                               std::string& password);

    // Settings; the defaults above unless changed.
    std::string m_strAutorunKey = kDefaultAutorunKey;
    std::string m_strCheckMarker = kDefaultCheckMarker;

    std::int32_t m_bEnabled = 0;          // 1 only when the autorun password decoded
    std::int32_t m_nDaemonPort = 9000;
    std::string m_strQuitString;
    std::int32_t m_nPlatVer = 0;          // 0 interactive; 1, 2 platform generation; 9 plug-in
    std::string m_strServer;
    std::int32_t m_nPort = 6181;
    std::string m_strEnt;
    std::string m_strUser;
    std::string m_strPassword;
    std::int32_t m_nPortKind = -1;
    std::string m_strBoxSn;
    TModuleParams m_params;
    std::int32_t m_nListenPort = 6000;
    std::string m_strBindAddr;
    std::int32_t m_nDyLink = 1;
    std::int32_t m_nAutoStart = 0;
    std::string m_strLocalIpAddr;
};

} // namespace qvporthub
