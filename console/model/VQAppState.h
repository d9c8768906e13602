#pragma once
// The console's process-wide state that every subsystem shares (folders, logon values,
// rights, history-database settings, the box list and the user's histories). The shell's
// application object owns and extends it; everything without widgets reads it here.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/sys/MsgTarget.h"

namespace qvconsole {

class CXDb;
class TUserPrefs;

// Branding texts read from "omcfg.dat".
struct TBranding {
    std::int32_t m_bLoaded = 0;
    std::string m_strProduct = "Corvlet";
    std::string m_strVersion;
    std::string m_strBuild;
    std::string m_strCopyright;
    std::string m_strCompany = "奥凡泰科技有限公司";
    std::string m_strWeb;
    std::string m_strEmail;
    std::string m_strTel;
    std::string m_strFax;
    std::string m_strAddress;
    std::string m_strCode;
};

struct TLocalAdapter {
    std::string m_strDesc;
    std::string m_strReserved1;
    std::string m_strMac;     // "%02X-%02X-%02X-%02X-%02X-%02X"
    std::string m_strIp;      // first IPv4 address
    std::string m_strReserved2;
};

class CVQAppState {
public:
    static constexpr const char* kSettingsFileName = "QVConsole.xml";
    static constexpr const char* kBrandingFileName = "omcfg.dat";
    static constexpr const char* kDefaultServer = "127.0.0.1";
    static constexpr const char* kDefaultRecentKey = "qt7431.pendaro.5";
    static constexpr std::int32_t kClientVersionWord = 0x00100001;

    CVQAppState();
    virtual ~CVQAppState();
    CVQAppState(const CVQAppState&) = delete;
    CVQAppState& operator=(const CVQAppState&) = delete;

    // Sets the program folder and the data root below it.
    void SetAppDir(const std::filesystem::path& dir);

    // "QVConsole.xml" in the program folder. A missing or broken file changes nothing.
    void LoadSettings();
    void SaveSettings() const;
    // The install folder a stored text names: absolute as it is, else below the program
    // folder (either separator accepted).
    static std::filesystem::path ResolveInstallPath(const std::filesystem::path& appDir,
                                                    const std::string& raw);
    // 0 when the file was read and parsed, -1 otherwise (the defaults stay).
    static int LoadBranding(TBranding& branding, const std::filesystem::path& file);

    // Fills m_lstAdapters from the system (loopback and unaddressed adapters left out).
    void LoadLocalAdapters();
    // The adapter of the platform connection's local address, else the first; null when
    // there is none.
    const TLocalAdapter* FindLocalAdapter() const;
    bool IsLocalMac(const std::string& mac) const;

    qvsys::MsgTargetId m_hNaviWnd = 0;          // receiver of WM_BOX_DATA / WM_BOX_WINDOW
    std::filesystem::path m_strAppDir;
    std::filesystem::path m_strWorkDir;         // per-logon working folder; empty before logon
    std::filesystem::path m_strDataRoot;        // m_strAppDir / "AProject"
    std::string m_strInstallPathRaw;            // as stored (program text)
    std::filesystem::path m_strInstallPath;
    std::int32_t m_nNaviMaxLeaves = 128;
    std::string m_strMainWndProp;
    std::unique_ptr<TBranding> m_pBranding;
    std::unique_ptr<TUserPrefs> m_pUserPrefs;
    std::vector<TLocalAdapter> m_lstAdapters;
    std::string m_strLocalIp;
    // Logon-reply values; [0] is the feature level checked when a KMsg is written.
    std::int32_t m_anLogonValues[5] = {0, 0, 0, 0, 0};
    std::string m_strTsdbHost;
    std::int32_t m_nTsdbPort = 0;
    std::string m_strTsdbName;
    std::int32_t m_nTsdbFlag = 0;
    std::unique_ptr<CXDb> m_pXDb;
    std::string m_strServer = kDefaultServer;
    std::int32_t m_nServerPort = 6181;
    std::int32_t m_nServerPort1 = 6180;
    std::string m_strEnt;
    std::string m_strUser;
    std::string m_strPassword;
    std::int32_t m_nRegistMode = 1;
    std::uint32_t m_dwRights = 0;
    std::uint32_t m_dwRightsEx = 0;
    std::int32_t m_anLogonReply[3] = {0, 0, 0};
    std::int32_t m_nLogonExtra = 0;
    std::int32_t m_anLogonExtra2[2] = {0, 0};
    std::int32_t m_nExitRemember = 0;
    std::int32_t m_nExitType = 0;
    std::int32_t m_bHighColorIcons = 1;
    // Key of "recent.dat" (16 characters); a setting, kept out of the file unless changed.
    std::string m_strRecentKey = kDefaultRecentKey;

    // Values the windows remember for the run.
    std::string m_strTestBoxHost = kDefaultServer;   // default server of the test-box window
    std::string m_strLastPointSearch;
    std::string m_strLastAssignText;
    std::string m_strLastTagSel;
    std::int64_t m_tmEventQueryFrom = 0;             // now - 86400 at construction
    std::int64_t m_tmEventQueryTo = 0;               // now
    std::int64_t m_tmOpLogQueryFrom = 0;
    std::int64_t m_tmOpLogQueryTo = 0;
    // Filled and read by the field tag report; all empty except entry 11 "???".
    std::vector<std::string> m_astrTagTypeNames;
};

// The process-wide state (g_pApp). Until one is installed, a built-in instance.
CVQAppState& App();
// Installs the shell's (derived) state, or with nullptr returns to the built-in one. The
// caller keeps ownership.
void InstallApp(CVQAppState* state);

// Names of device log types (0..7) and sources (0..16); out-of-range values give entry 0.
const std::string& LogTypeName(int type);
const std::string& LogSourceName(int source);

} // namespace qvconsole
