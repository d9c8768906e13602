#pragma once
// CMainFrame: the console's main window. It holds the menus, toolbar and status bar, the
// navigation and output panes, the device windows (MDI), the tray icon, and runs the
// second half of the start-up (logon included) and the one orderly shutdown.
#include "common/ui/MdiMainFrame.h"
#include "console/fleet/FleetHost.h"
#include "console/shell/ConsoleSeams.h"
#include "console/shell/NaviHost.h"
#include "console/shell/ShellServices.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

namespace qvpatcher {
struct TUpdaterLink;
}

namespace qvconsole {

using qvpatcher::TUpdaterLink;
class CMainPanelNavi;
class CModuleMultiDocTemplate;
class CMainPanelOutput;
class CRMClientLogonLink;
class CRMClientView;
class CRMLogonDlg;

class CMainFrame : public qvui::CMdiMainFrame, public INaviHost, public IFleetHost {
public:
    // Menu and tray commands.
    enum : int {
        ID_APP_OPTIONS = 32786,
        ID_BOXCFG_APATCH = 32823,
        ID_FW_APATCH = 32821,
        ID_TASK_BPATCH = 32827,
        ID_HPCONFIG = 32836,
        ID_APP_EXIT = 57665,
        ID_UX_RECORDS = 32825,
        ID_BOXES_EXPORT = 32829,
        ID_BOXES_RXST = 32831,
        ID_BOXES_PROJECT = 32834,
        ID_VIEW_NAVI = 7001,
        ID_VIEW_OUTPUT = 7002,
        ID_VIEW_CONFIG = 7003,
        ID_VIEW_TOOLBAR = 59392,
        ID_VIEW_STATUS_BAR = 59393,
        ID_ASX_ENT_CFG = 32804,
        ID_ASX_USER_CFG = 32805,
        ID_ASX_ROOT_MGR = 32806,
        ID_ASX_USER_MGR = 32794,
        ID_ASX_ROOT_ASSIGN = 32811,
        ID_ASX_ROOT_ASSIGNED = 32810,
        ID_ASX_SHARE_MGR = 32813,
        ID_ASX_LOG = 32815,
        ID_MONITOR_CLIENT = 32817,
        ID_MONITOR_TESTBOX = 32832,
        ID_BLACKLIST = 32796,
        ID_REBUILD_MIRROR = 32819,
        ID_CHECK_UPDATE = 32783,
        ID_EXIT_OPTIONS = 32788,
        ID_HELP_MANUAL = 3214,
        ID_APP_ABOUT = 57664,
        ID_WINDOW_MANAGER = 131,
        ID_TRAY_LINK_WND = 32798,
        ID_TRAY_SHOW = 32774,
        ID_TRAY_EXIT = 32776,
    };
    static constexpr std::uint32_t WM_TRAY_NOTIFY = 0x601;
    static constexpr std::uint32_t kSaveTimer = 0;
    static constexpr std::uint32_t kSaveTimerMs = 5000;
    static constexpr const char* kSecondWndProp = "CORVLET_QVCONSOLE_ORVTEK_WND";
    static constexpr std::int32_t KMSG_REBUILD_MIRROR_FILTER = 5002;

    CMainFrame();
    ~CMainFrame() override;

    void SetTitle(const std::string& title);
    // Settings, adapters, history, updater binding, link window, logon; after a logon the
    // services start. 0 after a logon, -1 when it was cancelled (the frame is then shut).
    int StartUp();
    // The orderly exit; the last step closes the frame and ends the message loop. Asked while
    // modal dialogs run, it ends them and runs once their loops have returned.
    void Shutdown();
    // The close box, SC_CLOSE and "退出(&X)": the exit choice decides.
    void OnClosePath() override;

    // A menu, toolbar or tray command by id (what a click does, after the enable check).
    void RunCommand(int id) override;
    // Refreshes enable and check states from the rights and the panes.
    void UpdateCommandStates();

    CMainPanelNavi* NaviPane() const { return m_pNavi; }
    CMainPanelOutput* OutputPane() const { return m_pOutput; }
    CRMClientView* LinkView() const { return m_pLinkView; }
    CRMLogonDlg* LogonDialog() const { return m_pLogonDlg; }
    TUpdaterLink* UpdaterLink() const { return m_pUpdaterLink; }

    // INaviHost
    CRMClientWnd* RMClient() override;
    bool CanOpenBoxWindows() override { return true; }
    void OpenBoxWindow(CXBox& box) override;
    void CloseBoxWindow(CXBox& box) override;
    void RaiseBoxWindow(CXBox& box) override;
    // IFleetHost (RMClient and CloseBoxWindow above serve both).
    const TNaviFilter* NaviFilter() override;
    void DeleteBoxItem(CXBox& box) override;
    std::uint64_t MainWndId() override { return TargetId(); }
    CXUpdateBPatchTaskMgr* PatchTasks() override;
    bool CanRun(int commandId) override;
    void Run(int commandId, CXBox& box) override;
    CModuleMultiDocTemplate* DocTemplate() const { return m_pDocTemplate.get(); }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

private:
    static constexpr int kUpdaterStartMs = 2000;
    void ShutdownNow();
    void AddKeyIndicators();
    void BuildMenus();
    void BuildPanes();
    void CreateTray();
    void CreateFleetWindows();
    // The device administration commands (FleetCommands.cpp): false for another id.
    bool RunFleetCommand(int id);
    void UpdateFleetCommandStates();
    bool RunFleetBoxCommand(int commandId, CXBox& box);
    void TogglePane(QDockWidget* dock);
    void CheckForUpdates();
    void PostToUpdater(int code);
    void OnLinkLog(const std::string& line);
    void ShowNormalMaximized();

    CShellServices m_services;
    CConsoleSeams m_seams;
    qvsys::CWindowRegistry m_registry2;
    std::unique_ptr<CModuleMultiDocTemplate> m_pDocTemplate;
    CMainPanelNavi* m_pNavi = nullptr;
    CMainPanelOutput* m_pOutput = nullptr;
    QToolBar* m_pToolBar = nullptr;
    CRMClientView* m_pLinkView = nullptr;
    std::unique_ptr<CRMClientLogonLink> m_pLogonLink;
    CRMLogonDlg* m_pLogonDlg = nullptr;
    TUpdaterLink* m_pUpdaterLink = nullptr;
    bool m_bSaveTimer = false;
};

} // namespace qvconsole
