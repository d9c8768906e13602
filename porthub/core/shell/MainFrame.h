#pragma once
// CMainFrame: the port-mapping program's main window. It holds the menus, toolbar and status
// bar, the navigation and output panes and the tray icon, runs the second half of the
// start-up (runtime package, session data, logon, channels) and the one orderly exit that
// every way out of the program takes.
#include "common/ui/MdiMainFrame.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qvporthub {

class CMainPanelNavi;
class CMainPanelOutput;
class CModule;
class CModuleMultiDocTemplate;
class CRMLogonDlg;
class CStatusTextPanes;

class CMainFrame : public qvui::CMdiMainFrame {
public:
    static constexpr int kNaviInitialWidth = 360;
    enum : int {
        ID_VIEW_NAVI = 7001,
        ID_VIEW_OUTPUT = 7002,
        ID_VIEW_CONFIG = 7003,
        ID_WINDOW_MANAGER = 131,
        ID_APP_ABOUT = 57664,
        ID_SERVER_STATE = 32778,
        ID_TRAY_TEST = 32779,
        ID_TRAY_SHOW_FRAME = 32776,
        ID_TRAY_SHOW = 32773,
        ID_TRAY_EXIT = 32775,
    };
    static constexpr std::uint32_t WM_TRAY_NOTIFY = 0x601;
    static constexpr std::uint32_t WM_IGNORED_421 = 0x421;
    // lParam values of WM_TRAY_NOTIFY that pop the tray menu up.
    static constexpr qvsys::LPARAM kTrayRightDown = 516;
    static constexpr qvsys::LPARAM kTrayContextMenu = 123;
    static constexpr const char* kTitle = "Quorvex远程设备 虚拟端口伺服器";
    // The edge runtime package (Windows names; the file-name table maps them to ours).
    static constexpr const char* kRuntimeLib = "OrvaneAssets.dll";
    static constexpr const char* kRuntimeFolder = "orvane";
    static constexpr const char* kRuntimeZip = "orvane.zip";
    static constexpr const char* kZipFolder = "7z";
    static constexpr const char* kZipExe = "7z.exe";
    static constexpr int kProjectFolderError = -999;
    static constexpr int kShutdownWaitMs = 300;

    CMainFrame();
    ~CMainFrame() override;

    // The start-up after the frame is shown: 0 done, -1 refused logon (the frame is then
    // shut down, as after every failure).
    int StartUp();
    // The orderly exit; the last step closes the frame and ends the message loop. Open
    // questions and dialogs are taken down first (answered as their cancel) and the exit runs
    // once their loops have returned: no window goes under a loop of its own.
    void Shutdown();
    // True from the moment an exit is asked for, before it has run.
    bool IsEnding() const { return m_bEnding || m_bShutDown; }
    // The close box and the close system command.
    void OnClosePath() override;

    // One channel of kind 0..7, or negative to ask the user; returns it, or null when none
    // resulted (in unattended mode the program then quits).
    CModule* CreateChannel(std::int32_t kind, std::int32_t showSettings);
    // 0 when the project folder exists or could be made, kProjectFolderError after a message.
    int CreateProjectFolder();
    // 1 when the edge runtime package is ready, 0 otherwise (after its message, if any).
    int CheckRuntimePackage();
    // "%d.%d.%d.%d" of a file's version, empty when it has none.
    static std::string FileVersionText(const std::filesystem::path& file);

    // Pane 0 or 1 of the status bar, coloured by code.
    void SetStatusText(int pane, const char* text, std::int32_t code);

    // A menu, toolbar or tray command by id (what a click does, after the enable check).
    void RunCommand(int id) override;
    void OnTrayNotify(qvsys::LPARAM lParam);
    // Unattended mode: the autorun data names a platform generation.
    bool IsUnattended() const;

    CMainPanelNavi* NaviPane() const { return m_pNavi; }
    CMainPanelOutput* OutputPane() const { return m_pOutput; }
    // The channel document template (resource 128).
    CModuleMultiDocTemplate* DocTemplate() const { return m_pDocTemplate.get(); }
    CStatusTextPanes* StatusPanes() const { return m_pStatus.get(); }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

private:
    void BuildMenus();
    void BuildPanes();
    int ObtainSessionData();
    int Logon();
    void CreateTray();
    void TogglePane(QDockWidget* dock);
    void UpdatePaneChecks();
    int RunModalHere(QDialog& dialog);
    void ShutdownNow();
    void ShowAbout();
    void ShowFromFront();

    std::unique_ptr<CModuleMultiDocTemplate> m_pDocTemplate;
    CMainPanelNavi* m_pNavi = nullptr;
    CMainPanelOutput* m_pOutput = nullptr;
    std::unique_ptr<CStatusTextPanes> m_pStatus;
    QPointer<QDialog> m_pModal;
    bool m_bEnding = false;
};

} // namespace qvporthub
