#pragma once
// The port-mapping program's process-wide state: paths, logon values, platform and
// programming servers, option lists, the scramble key, and the long-lived objects (gateway
// list, channel manager, log queue, autorun data, daemon quit link). The shell's application
// object owns and extends it; everything without widgets reads it through PortHubApp().
#include <array>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/sys/LogMgr.h"
#include "common/sys/MsgTarget.h"
#include "porthub/core/codec/ProgServer.h"
#include "porthub/core/model/AutoRunning.h"
#include "porthub/core/model/DaemonQuitLink.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/XDb.h"

namespace qvporthub {

class CRMClientWnd;
class CExStartModule;
class CPServerMonitorWnd;
class CJHubSocket;

// One option of a settings list: text (GBK) and value.
struct TCompInfo {
    std::string m_strText;
    std::int32_t m_nValue = 0;
};

class CPortHubState {
public:
    static constexpr const char* kProjectFolder = "PHProject";
    // Fixed text whose first 16 bytes are the default PortScrambleKey (a setting: every peer
    // of the port data must use the same bytes).
    static constexpr const char* kDefaultScrambleKeyText = "qvph.scramble.k1";
    static constexpr std::size_t kScrambleKeySize = 16;
    // Version word: major 5 bits, minor 5, build 10, revision 12 (low to high): 1.0.0.1.
    static constexpr std::uint32_t kVersionWord = 1u | (0u << 5) | (0u << 10) | (1u << 20);

    CPortHubState();
    virtual ~CPortHubState();
    CPortHubState(const CPortHubState&) = delete;
    CPortHubState& operator=(const CPortHubState&) = delete;

    // Sets the program folder and the project folder below it.
    void SetExeDir(const std::filesystem::path& dir);

    // The platform server to connect to next: m_platformServer in editions 0 and 1; in
    // edition 2 the plug-in's servers round robin, null when it supplied none.
    TServerAddr* NextServer();
    void ClearServerList();
    // Takes a copy of the server into the plug-in's list.
    void AddServer(const TServerAddr& server);

    // Replaces the scramble key with the first 16 bytes of text (zero-filled when shorter).
    void SetScrambleKeyText(std::string_view text);
    // "%d.%d.%d.%d" of the version word.
    static std::string VersionText(std::uint32_t word = kVersionWord);

    std::filesystem::path m_strExeDir;
    std::filesystem::path m_strProjectDir;       // m_strExeDir / "PHProject"
    qvsys::MsgTargetId m_hMainWnd = 0;           // the main frame: WM_APP_QUIT and the like
    qvsys::MsgTargetId m_hNaviWnd = 0;
    std::int32_t m_bWin64 = 1;
    std::int32_t m_nKMsgHeaderLevel = 0;
    std::int32_t m_bVspcReady = 0;
    std::string m_strS7Service = "s7oiehsx";
    std::string m_strMainWndProp;
    std::int32_t m_nEdition = 0;                 // 0 standard, 1 and 2 customer plug-ins
    std::int32_t m_bCustomerLogged = 0;
    std::string m_strCustomerSn;
    std::string m_strCustomerUser;
    std::string m_strLaunchLine;
    std::string m_strHandedPassword;             // handed over beside the launch line, not in it
    TServerAddr m_platformServer{kDefaultPlatformHost, kDefaultPlatformPort};
    std::int32_t m_nPnPPort = 5192;
    std::string m_strEnt;
    std::string m_strUser;
    std::vector<TProgServer> m_progServers;      // from the latest logon reply, in order
    std::int32_t m_nPackThreshold = 64;
    std::vector<std::uint8_t> m_scrambleKey;     // PortScrambleKey, 16 bytes
    std::string_view ScrambleKey() const
    {
        return std::string_view(reinterpret_cast<const char*>(m_scrambleKey.data()), m_scrambleKey.size());
    }

    std::vector<TCompInfo> m_baudRates;
    std::vector<TCompInfo> m_dataBits;
    std::vector<TCompInfo> m_parities;
    std::vector<TCompInfo> m_stopBits;

    // Declared so that they go in the order gateway list, quit link, channels (whose run
    // windows may still log), log queue, autorun data.
    std::unique_ptr<CAutoRunning> m_pAutoRun;
    std::unique_ptr<qvsys::CQVLogMgr> m_pLogMgr;
    std::unique_ptr<CModuleMgr> m_pModuleMgr;
    std::unique_ptr<DaemonQuitLink> m_pDaemonLink;
    std::unique_ptr<CXDb> m_pXDb;

    // Slots set by whoever creates these objects (not owned here).
    CRMClientWnd* m_pRMClientWnd = nullptr;
    CExStartModule* m_pExStart = nullptr;
    CPServerMonitorWnd* m_pServerMonitor = nullptr;
    CJHubSocket* m_pHubSocket = nullptr;

private:
    std::list<std::unique_ptr<TServerAddr>> m_serverList;   // owned
    std::list<TServerAddr*> m_serverQueue;                  // rotation over m_serverList

public:
    const std::list<std::unique_ptr<TServerAddr>>& ServerList() const { return m_serverList; }
};

// The process-wide state. Until one is installed, a built-in instance.
CPortHubState& PortHubApp();
// Installs the shell's (derived) state, or with nullptr returns to the built-in one. The
// caller keeps ownership; an installed state uninstalls itself when destroyed.
void InstallPortHubApp(CPortHubState* state);

} // namespace qvporthub
