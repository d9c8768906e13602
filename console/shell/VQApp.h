#pragma once
// CVQApp: the console's application object. It extends the shared state with what only
// the running program has (its windows, threads and catalogues) and runs the start-up:
// single instance, staged updater files, branding, the wait indicator and the main frame,
// whose own start-up logs on.
#include "common/ui/ProgramStartUp.h"
#include "console/model/VQAppState.h"

#include <QPointer>

#include <memory>
#include <string>

class CZTDbClient;
class CZTLibThread;

namespace qvconsole {

class CMainFrame;
class CRMDispatcherWnd;
class CWaitThread;
class CXUpdateBPatchTaskMgr;
class TIoDriverLib;
class TDSDriverLib;
class CFleetWnd;

class CVQApp : public CVQAppState {
public:
    static constexpr const char* kInstanceName = "HALVEX_QVCONSOLE_ORVTEK";
    static constexpr const char* kDefaultTitle = "Halvex企业管理器";

    CVQApp();
    ~CVQApp() override;

    // The start-up. False ends the program at once with ExitCode() (a second instance: 0).
    bool InitInstance();
    // After the message loop: stops the wait indicator.
    int ExitInstance();
    // True for the first instance; otherwise the first instance's window is brought to the
    // front.
    bool CheckSingleInstance();

    // Sends one operation record (KMsg 6002) while the link is logged on.
    void WriteOperationRecord(const std::string& content, const std::string& sn, int level,
                              const std::string& title);
    // Tab 0 of the output pane; with show, the pane comes into view on that tab.
    void WriteCommLog(const std::string& module, const std::string& line, bool show);
    void PostWaitStatus(const std::string& text);

    // The title of the frame and the tray: the branding's product name when it was loaded.
    std::string ProductTitle() const;
    int ExitCode() const { return m_nExitCode; }
    // Whether the frame's shutdown ran (the message loop then has nothing to do).
    bool IsShutDown() const;
    // SIGTERM, SIGINT or SIGHUP: the same orderly end as the program's own exit.
    void EndOnSignal();

    CMainFrame* m_pMainFrame = nullptr;
    std::unique_ptr<CRMDispatcherWnd> m_pRMClient;
    std::unique_ptr<::CZTDbClient> m_pZTDbClient;
    std::unique_ptr<::CZTLibThread> m_pZTLibThread;
    std::unique_ptr<CXUpdateBPatchTaskMgr> m_pPatchTaskMgr;
    std::unique_ptr<TIoDriverLib> m_pIoDriverLib;
    std::unique_ptr<TDSDriverLib> m_pDsDriverLib;
    std::unique_ptr<CWaitThread> m_pWaitThread;

    // Single windows of the fleet administration, created by the frame (null until then).
    QPointer<CFleetWnd> m_pBoxRSMgrWnd, m_pHPConfigWnd, m_pBoxBlackRSMgrWnd, m_pDlgMinitorRM,
        m_pXUpdateAPatchWnd, m_pXUpdateBPatchWnd, m_pBoxCfgAPatchWnd, m_pBoxesExportAWnd,
        m_pBoxesExportProjectWnd, m_pBoxesRxCommST0Wnd, m_pUxRecordsWnd, m_pTestBoxMonitorWnd;

private:
    qvui::CProgramStartUp m_startUp;
    std::unique_ptr<CMainFrame> m_pFrame;
    int m_nExitCode = 0;
};

// The one application object (null while none exists).
extern CVQApp* g_pApp;

} // namespace qvconsole
