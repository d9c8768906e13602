#pragma once
// QVPatcher's application object and its hidden frame: one instance per program folder, the
// mailbox bound as the updater's side, the catalogue, the store link, the update window
// with its downloader, the tray icon and the orderly quit.
#include "common/sys/MsgTarget.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/ProgramStartUp.h"
#include "patcher/core/ModuleCatalog.h"
#include "patcher/core/ModulePackage.h"
#include "patcher/core/StoreLink.h"
#include "patcher/patcherlink/UpdaterLink.h"

#include <QObject>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QSystemTrayIcon;
class QMenu;

namespace qvpatcher {

class CMyMainWnd;
class CQVPatcherApp;

inline constexpr char kSettingsFile[] = "QVPatcher.ini";
inline constexpr char kDefaultStoreHost[] = "appstore.halvex.com";
inline constexpr unsigned kDefaultStorePort = 5200;
inline constexpr char kDefaultDownloadBase[] = "http://appstore.halvex.com:8090/qvmodulesv10/";
// The hidden frame's registry name (the mailbox hands its id to the console).
inline constexpr char kTagPatcherFrame[] = "QVPATCHER_FRAME_ORVTEK";

class CMainFrame : public QObject, public qvsys::CMsgTarget, public IStoreLinkHost {
public:
    enum : int { ID_TRAY_SHOW = 32773, ID_TRAY_EXIT = 32774 };
    static constexpr std::uint32_t kSaveTimer = 0;

    explicit CMainFrame(CQVPatcherApp& app);
    ~CMainFrame() override;

    bool Register();
    void StartUp();
    void Quit();
    void ShowUpdateWindow();
    void OnPatcherMailbox(int code);
    qvsys::WindowId WindowId() const { return m_registry.Id(); }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;
    void StoreLogLine(const std::string& text) override;
    void StoreListMerged() override;

private:
    void QuitNow();

    CQVPatcherApp& m_app;
    qvsys::CWindowRegistry m_registry;
    qvsys::CWindowRegistry m_updateRegistry; // the update window's property
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    bool m_quitDone = false;
};

class CQVPatcherApp {
public:
    // exePath: the running executable; its folder is the program folder.
    explicit CQVPatcherApp(const std::filesystem::path& exePath);
    ~CQVPatcherApp();
    CQVPatcherApp(const CQVPatcherApp&) = delete;
    CQVPatcherApp& operator=(const CQVPatcherApp&) = delete;

    // False when another instance runs (it is brought forward) or start-up failed.
    bool InitInstance();
    // The message loop's frame (qvui::RunProgram): a second instance ends with 0, and
    // nothing is left to do after the loop (the destructor frees the rest).
    int ExitCode() const { return 0; }
    bool IsShutDown() const { return m_bQuitting; }
    // SIGTERM, SIGINT or SIGHUP: the same orderly end as the program's own exit.
    void EndOnSignal();
    int ExitInstance() { return 0; }
    void WriteLog(const std::string& text, const std::string& category);
    std::string InstanceName() const;
    PatcherFolders Folders() const { return {m_strAppDir, m_strCacheDir}; }
    std::filesystem::path CatalogFile() const { return m_strCacheDir / TModuleCatalog::kFileName; }

    std::filesystem::path m_strModulePath;
    std::filesystem::path m_strAppDir;
    std::string m_strExeName;
    std::filesystem::path m_strCacheDir;
    std::string m_strPropName;
    std::string m_strStoreHost = kDefaultStoreHost;
    unsigned m_nStorePort = kDefaultStorePort;
    std::string m_strDownloadBase = kDefaultDownloadBase;
    std::atomic<bool> m_bQuitting{false};
    std::unique_ptr<TModuleCatalog> m_pCatalog;
    std::unique_ptr<CRMClientWnd> m_pStoreWnd;
    std::unique_ptr<CMyMainWnd> m_pUpdateWnd;
    bool m_bShowAtStart = false;
    TUpdaterLink* m_pLink = nullptr;
    std::unique_ptr<CMainFrame> m_pFrame;
    // Ends the program's event loop (tests running the application in-process replace it).
    std::function<void(int)> m_quit;

private:
    void LoadSettings();
    qvui::CProgramStartUp m_startUp; // after m_strExeName: the instance's name is made from it
};

} // namespace qvpatcher
