#pragma once
// CPortHubApp: the port-mapping program's application object. It extends the widget-free
// state with what only the running program has (the platform session, the main frame, the
// single-instance lock) and runs the first half of the start-up; the frame runs the rest.
// It also sends the program's operation records to the platform.
#include "common/ui/ProgramStartUp.h"
#include "porthub/core/model/PortHubState.h"

#include <memory>
#include <string>

namespace qvporthub {

class CMainFrame;
class CModuleMultiDocTemplate;

class CPortHubApp : public CPortHubState {
public:
    // The name does not depend on the folder: one instance per user, wherever it lies.
    static constexpr const char* kInstanceName = "Global\\QVPORTHUB_ORVTEK";
    static constexpr const char* kAppName = "PortHub";

    CPortHubApp();
    ~CPortHubApp() override;

    // The program folder (the executable's unless a test or --appdir points elsewhere).
    void SetAppDir(const std::filesystem::path& dir) { SetExeDir(dir); }
    // The command line after the program name: kept, trimmed, as the launch line when it
    // has more than 16 characters, ignored otherwise. handedPassword: the password the console
    // hands over outside the command line, for a line whose password field it left empty; it
    // counts towards the length, as it stood in the line before.
    void SetCommandLine(const std::string& line, const std::string& handedPassword = {});

    // The start-up. False ends the program at once with ExitCode() (a second instance: 0).
    // A start-up that fails ends through the frame's Shutdown with ExitCode() kStartFailed.
    bool InitInstance();
    // After the message loop.
    int ExitInstance();
    // True for the first instance; otherwise the first instance's window (same folder) is
    // brought to the front.
    bool CheckSingleInstance();

    // One operation record (KMsg 6002) to the platform while the session is logged on.
    // info, name and desc may be null (left empty).
    void ReportEvent(const std::string& sn, std::int32_t level, const std::string& title,
                     const std::string& content, const char* info = nullptr,
                     const char* name = nullptr, const char* desc = nullptr);

    // Makes the platform session (once) and stores it in m_pRMClientWnd.
    CRMClientWnd& CreateRMClient();
    // After the logon: the platform's hub socket of the channels that go through the
    // platform, to the platform host and m_nPnPPort, kept in m_pHubSocket. 0, or -1 when it
    // cannot be opened (m_pHubSocket stays null); 1 (CJHubSocket::kLookingUp) while the
    // host's name is looked up off the window's thread: m_pHubSocket stays null until the
    // socket is open to the address found.
    int OpenHubSocket();
    // The virtual serial port layer; sets m_bVspcReady from its initialisation.
    void InitVspc();

    int ExitCode() const { return m_startUp.ExitCode(); }
    // The start cannot do what the program was started for (qvui::CProgramStartUp::FailStart).
    void FailStart(const std::string& why) { m_startUp.FailStart(why); }
    // Whether the frame's shutdown ran (the message loop then has nothing to do).
    bool IsShutDown() const;
    // SIGTERM, SIGINT or SIGHUP: the same orderly end as the program's own exit.
    void EndOnSignal();

    // Set by the frame while it lives.
    CMainFrame* m_pMainFrame = nullptr;
    CModuleMultiDocTemplate* m_pDocTemplate = nullptr;

private:
    void HubSocketOpened(int result);

    qvui::CProgramStartUp m_startUp;
    std::unique_ptr<CRMClientWnd> m_pRMClient;
    std::unique_ptr<CJHubSocket> m_pHub;
    std::unique_ptr<CMainFrame> m_pFrame;
};

// The one application object (null while none exists).
CPortHubApp* ThePortHubApp();

} // namespace qvporthub
