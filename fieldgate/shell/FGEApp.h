#pragma once
// CFGEApp: the bridge's application object: paths, settings, the shared log and relay
// notice queues, the search device list, the relay and the watchdog client, and the
// program's start-up around its main window. AddLog and PushRxNotify may be called from any
// thread.
#include "fieldgate/bridge/DaemonClient.h"
#include "fieldgate/bridge/SearchDeviceList.h"
#include "fieldgate/bridge/SearchFrame.h"
#include "fieldgate/relay/RxHub.h"

#include "common/sys/LogMgr.h"
#include "common/sys/MsgTarget.h"
#include "common/ui/ProgramStartUp.h"
#include "common/wire/SealedJsonBlock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace qvfieldgate {

inline constexpr std::uint32_t WM_BRIDGE_LOG = 0x464;
inline constexpr std::uint32_t WM_RX_NOTIFY = 0x465;

// Section "Logon" of QVFieldGate.ini. The password is never among them.
struct TFieldGateSettings {
    static constexpr const char* kDefaultHost = "cloud.halvex.com";
    static constexpr const char* kDefaultUser = "admin";
    int plat = 0;
    std::string ipAddr = kDefaultHost;
    int ipPortRM = 6181;
    std::string ent = "Root";
    std::string user = kDefaultUser;
    std::string ipAddrRx = kDefaultHost;
    int ipPortRx = 5191;
    int localListenPort = 11111;
    int localSearchPort = 19760;
    // Shared with the platform; a setting, not stored in the ini.
    std::string logonKey = std::string(qvwire::kPlatformLogonKeyDefault);
};

// QVFieldGateStart.xml, written by tools outside the program.
struct TAutoStart {
    int autohub = 0;
    std::string ent, user, psw;
    int starthide = 0;
};

class CMainFrame;

class CFGEApp : public IRxHubHost {
public:
    static constexpr const char* kInstanceName = "Global\\QV_FIELDGATE_V1";
    static constexpr const char* kIniFile = "QVFieldGate.ini";
    static constexpr const char* kStartFile = "QVFieldGateStart.xml";
    static constexpr const char* kProjectFolder = "FGProject";
    static constexpr const char* kSearchFile = "search.xml";
    static constexpr const char* kBaseName = "QVFieldGate";

    // searchDevicePort: the gateways' search port the main window's search window uses.
    explicit CFGEApp(std::filesystem::path exeFolder, std::uint16_t watchdogPort = CDaemonClient::kWatchdogPort,
                     std::uint16_t searchDevicePort = kSearchDevicePort);
    ~CFGEApp() override;

    // The program's start-up (qvui::RunProgram). False for a second instance, which brings
    // the first one's window forward and ends with ExitCode(). Otherwise the main window
    // shows maximised and runs its start-up; one that ended in the exit (a cancelled logon)
    // still counts as started, and IsShutDown() then skips the message loop.
    bool InitInstance();
    bool CheckSingleInstance();
    bool IsShutDown() const;
    // SIGTERM, SIGINT or SIGHUP: the same orderly end as the program's own exit.
    void EndOnSignal();
    int ExitCode() const { return 0; }
    // After the message loop: the main window goes before the relay and the watchdog client
    // it uses.
    int ExitInstance();

    // The name the watchdog knows the program by: "%s.exe" of the base name.
    static std::string ExeFileName() { return std::string(kBaseName) + ".exe"; }
    const std::filesystem::path& ExeFolder() const { return m_exeFolder; }
    std::filesystem::path ProjectFolder() const { return m_exeFolder / kProjectFolder; }
    std::filesystem::path SearchFile() const { return ProjectFolder() / kSearchFile; }
    std::filesystem::path IniFile() const { return m_exeFolder / kIniFile; }

    // The ini's values over the defaults ("Plat" other than 0 or 1 reads as 0).
    void LoadIni();
    // Writes the nine keys; false when the file could not be written.
    bool SaveIni() const;
    // True when the autostart file was read.
    bool LoadAutoStart();

    // IRxHubHost (any thread)
    void AddLog(int level, const std::string& source, const std::string& text) override;
    void PushRxNotify(std::unique_ptr<TRxSocketHMNotify> record) override;
    void AccessServer(std::string& host, int& port) override;
    void SendKeepAlive(int value) override;

    std::unique_ptr<TRxSocketHMNotify> PopRxNotify();
    // True while the relay listens on its port: only then may a gateway be sent there.
    bool RelayListening() const { return relay && relay->RunResult() == RxHub::kRunListening; }
    // The window, before it drains the log queue: the next line posts WM_BRIDGE_LOG again.
    void LogDrainStarts() { m_logPosted = false; }
    void SetMainWnd(qvsys::MsgTargetId id) { m_mainWnd = id; }

    TFieldGateSettings settings;
    TAutoStart autostart;
    qvsys::CQVLogMgr logs;
    CSearchDeviceList searchList;
    CDaemonClient daemon;
    std::unique_ptr<RxHub> relay;

private:
    std::filesystem::path m_exeFolder;
    std::uint16_t m_searchDevicePort;
    qvui::CProgramStartUp m_startUp;
    std::unique_ptr<CMainFrame> m_pFrame;
    mutable std::mutex m_lock;   // settings read by the relay, the notice queue
    std::deque<std::unique_ptr<TRxSocketHMNotify>> m_notices;
    std::atomic<qvsys::MsgTargetId> m_mainWnd{0};
    std::atomic<bool> m_logPosted{false};
};

} // namespace qvfieldgate
