/*
 * Brings the updater up, routes events to its parts and takes it down in a fixed order.
 * InitInstance first checks for an earlier instance, then builds the hidden frame, whose StartUp
 * binds the mailbox, loads the catalogue and creates the store link and the update window. After
 * that the frame is the meeting point: mail, tray choices, timer ticks and store events arrive
 * there and act on objects the application owns. With the frame in place, exits pass through Quit
 * to QuitNow, which stops the parts and ends the event loop; the application's destructor then
 * frees them.
 */
#include "patcher/shell/PatcherApp.h"

#include "common/sys/WinFileNames.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/MainWindowShow.h"
#include "common/ui/ModalExit.h"
#include "patcher/core/ClientPrograms.h"
#include "patcher/shell/UpdateWnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QSystemTrayIcon>

#include <vector>

namespace qvpatcher {

namespace fs = std::filesystem;

namespace {

constexpr char kCatProgram[] = "升级程序";
constexpr char kCatService[] = "升级服务";
constexpr char kCatLink[] = "通讯链路";
constexpr char kCatDownload[] = "WComm";

} // namespace

CMainFrame::CMainFrame(CQVPatcherApp& app) : m_app(app) {}

CMainFrame::~CMainFrame()
{
    KillTimer(kSaveTimer);
    // The icon goes before the menu, because setContextMenu does not hand the menu over to it.
    // After QuitNow the icon pointer is already null and this delete does nothing.
    delete m_tray;
    delete m_trayMenu;
}

bool CMainFrame::Register()
{
    // The name is made from the program folder, so copies in different folders register different
    // frames.
    return m_registry.Register(qvsys::MainWndPropName(m_app.m_strAppDir, kTagPatcherFrame), *this);
}

// The order matters: the link comes first so that the log lines below have somewhere to go, and
// the catalogue is loaded before the store link and the window that work on it.
void CMainFrame::StartUp()
{
    m_app.m_pLink = new TUpdaterLink(m_app.m_strAppDir);
    // The result is not needed: with an unbound link WriteLog drops its lines and the updater runs
    // on without a mailbox.
    LoadQVPatcherLink(*m_app.m_pLink, m_registry.Id(), QVPATCHERLINK_SIDE_UPDATER);

    m_app.WriteLog("启动.", kCatProgram);
    m_app.WriteLog("启动装载缓存列表...", kCatService);
    m_app.m_pCatalog->Load(m_app.CatalogFile());
    // An install that a crash or a failed rename cut short is finished before the store or a
    // download can touch the cache (an install still under way in another process is left
    // alone). One that cannot be finished keeps its module offered, and says why.
    std::string message;
    // A negative code alone counts as failure. With no message the code itself is logged, so -3
    // would give "Code=-3".
    if (const int rc = FinishInterruptedInstall(m_app.Folders(), *m_app.m_pCatalog, m_app.CatalogFile(), message);
        rc < 0)
        m_app.WriteLog("安装未完成: " + (message.empty() ? "Code=" + std::to_string(rc) : message), kCatService);
    m_app.WriteLog("启动平台通讯...", kCatService);

    m_app.m_pStoreWnd = std::make_unique<CRMClientWnd>(*m_app.m_pCatalog, m_app.m_strAppDir, *this);

    CMyMainWnd::Services services;
    services.catalog = m_app.m_pCatalog.get();
    services.folders = m_app.Folders();
    services.downloadBase = m_app.m_strDownloadBase;
    services.downloaderLog = [this](const std::string& text) { m_app.WriteLog(text, kCatDownload); };
    // Quitting is posted rather than called, so the window's close handler returns before the
    // shutdown starts. The lambda holds the target's id and not the frame.
    services.requestQuit = [id = TargetId()] {
        qvsys::PostMsg(id, WM_PATCHER_MAILBOX, PATCHER_MAIL_QUIT, PATCHER_MAIL_QUIT);
    };
    m_app.m_pUpdateWnd = std::make_unique<CMyMainWnd>(std::move(services));
    CMyMainWnd* wnd = m_app.m_pUpdateWnd.get();
    m_updateRegistry.Register(m_app.m_strPropName, *wnd, [wnd] {
        // A second start brings the window forward; a hidden window stays hidden.
        if (wnd->isMinimized())
            wnd->showNormal();
        if (wnd->isVisible())
            qvui::BringToFront(*wnd); // and a question it asks over it
    });
    // The store link starts once the update window exists, so that its first status lines and the
    // merged list can be shown there.
    m_app.m_pStoreWnd->Start(m_app.m_strStoreHost, m_app.m_nStorePort);
    if (m_app.m_bShowAtStart)
        ShowUpdateWindow();
    wnd->StartDownloader();

    // The tray needs widgets: with a plain QCoreApplication the cast gives null and the updater
    // runs without an icon.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayMenu = new QMenu;
        QAction* show = m_trayMenu->addAction(qvtext::GbkToQString("显示(&S)"));
        QAction* exit = m_trayMenu->addAction(qvtext::GbkToQString("退出(&E)"));
        QObject::connect(show, &QAction::triggered, this, [this] { ShowUpdateWindow(); });
        QObject::connect(exit, &QAction::triggered, this, [this] { Quit(); });
        m_tray = new QSystemTrayIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
        m_tray->setToolTip(QStringLiteral("QVStore.JUpdate.Modules"));
        m_tray->setContextMenu(m_trayMenu); // right click only; other clicks do nothing
        m_tray->show();
    }
    // Catalogue changes reach the disk at the next tick, about three seconds later at most while
    // the loop is running; QuitNow saves what is left.
    SetTimer(kSaveTimer, 3000);
}

void CMainFrame::ShowUpdateWindow()
{
    if (!m_app.m_pUpdateWnd)
        return;
    m_app.m_pUpdateWnd->show();
    m_app.m_pUpdateWnd->raise();
    m_app.m_pUpdateWnd->activateWindow();
}

void CMainFrame::Quit()
{
    if (m_quitDone)
        return;
    // A question of the update window (an install's, a reinstall's) is answered as its cancel
    // first; the updater ends once its loop has returned, never under it.
    qvui::AfterModalLoops(this, [this] { QuitNow(); });
}

// Several Quit calls can be waiting on the same modal loop, so the flag is tested again here and
// set before any work: the first call does the shutdown and the others return.
void CMainFrame::QuitNow()
{
    if (m_quitDone)
        return;
    m_quitDone = true;
    KillTimer(kSaveTimer);
    m_app.m_bQuitting = true;
    if (m_app.m_pStoreWnd)
        m_app.m_pStoreWnd->Stop();
    m_updateRegistry.Unregister();
    if (m_app.m_pUpdateWnd)
        m_app.m_pUpdateWnd->StopDownloader();
    // The timer has been stopped, so changes made since its last tick would be lost without this
    // save.
    if (m_app.m_pCatalog->m_bChanged)
        m_app.m_pCatalog->Save(m_app.CatalogFile());
    // The link is still bound here, since it is not freed until the application's destructor, so
    // this last line can still be written.
    m_app.WriteLog("退出.", kCatService);
    delete m_tray;
    // The frame's destructor deletes this pointer again, which is harmless only when it is null.
    m_tray = nullptr;
    if (m_app.m_quit)
        m_app.m_quit(0);
}

void CMainFrame::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM)
{
    if (code == WM_PATCHER_MAILBOX)
        OnPatcherMailbox(static_cast<int>(wParam));
}

void CMainFrame::OnPatcherMailbox(int code)
{
    switch (code) {
    case PATCHER_MAIL_NEW: {
        // The console's lines are read and dropped: the updater shows none of them.
        TUpdaterLink* link = m_app.m_pLink;
        if (!link || !link->IsBound() || !link->m_pfnReadLog)
            break;
        std::vector<unsigned char> buffer(QVPATCHERLINK_READ_ALL_SIZE);
        TQVPatcherLinkLog* records = nullptr;
        int count = 0;
        // Reading is what takes the entries out of the mailbox, so the call is needed although its
        // results go unused.
        link->m_pfnReadLog(link->m_hLink, buffer.data(), buffer.size(), &records, &count);
        break;
    }
    case PATCHER_MAIL_SHOW:
        ShowUpdateWindow();
        break;
    case PATCHER_MAIL_QUIT:
        Quit();
        break;
    case PATCHER_MAIL_PEER_EXIT:
        // A window the user can see keeps the updater alive after the console has gone. With a
        // hidden window, or none yet, it ends as well.
        if (!m_app.m_pUpdateWnd || !m_app.m_pUpdateWnd->isVisible())
            Quit();
        break;
    default:
        break;
    }
}

void CMainFrame::OnTimer(std::uint32_t timerId)
{
    if (timerId == kSaveTimer && m_app.m_pCatalog->m_bChanged)
        m_app.m_pCatalog->Save(m_app.CatalogFile());
}

void CMainFrame::StoreLogLine(const std::string& text)
{
    m_app.WriteLog(text, kCatLink);
    if (m_app.m_pUpdateWnd)
        m_app.m_pUpdateWnd->SetStatusText(text);
}

void CMainFrame::StoreListMerged()
{
    m_app.WriteLog("应用库列表获取成功!", kCatService);
    if (m_app.m_pUpdateWnd)
        m_app.m_pUpdateWnd->RefreshList();
}

// The folders and names come from the executable's path: /opt/qv/QVPatcher gives the program
// folder /opt/qv, the name QVPatcher and the cache folder /opt/qv/QVStoreCache/ClientModules. The
// header's member order matters, as the cache folder is built from the program folder and
// m_startUp from the executable's name.
CQVPatcherApp::CQVPatcherApp(const fs::path& exePath)
    : m_strModulePath(exePath), m_strAppDir(exePath.parent_path()), m_strExeName(exePath.stem().string()),
      m_strCacheDir(m_strAppDir / "QVStoreCache" / "ClientModules"), m_pCatalog(std::make_unique<TModuleCatalog>()),
      m_quit([](int code) { QCoreApplication::exit(code); }), m_startUp(InstanceName(), qvsys::kTagPatcher)
{
    LoadSettings();
    CreateFolderTree(m_strCacheDir);
    // The folders are captured by value, so the catalogue's callback does not reach back into the
    // application object.
    m_pCatalog->m_installPending = [folders = Folders()](const CQVModule& m) { return HasInstallRecord(folders, m); };
}

void CQVPatcherApp::EndOnSignal()
{
    if (m_pFrame)
        m_pFrame->Quit();
    else
        m_quit(0);
}

CQVPatcherApp::~CQVPatcherApp()
{
    // The windows go first because they refer to the frame and the catalogue: the store link was
    // given both, and the update window's log callback goes through the frame. The link is freed
    // last, as WriteLog uses it.
    m_pUpdateWnd.reset();
    m_pStoreWnd.reset();
    m_pFrame.reset();
    m_pCatalog->Clear();
    FreeQVPatcherLink(m_pLink);
    m_pLink = nullptr;
}

void CQVPatcherApp::LoadSettings()
{
    // The store's address lives in a settings file beside the program, with built-in defaults.
    const QSettings ini(QString::fromStdString((m_strAppDir / kSettingsFile).string()), QSettings::IniFormat);
    m_strStoreHost = ini.value(QStringLiteral("Store/Host"), QString::fromLatin1(kDefaultStoreHost)).toString().toStdString();
    m_nStorePort = ini.value(QStringLiteral("Store/Port"), kDefaultStorePort).toUInt();
    m_strDownloadBase =
        ini.value(QStringLiteral("Store/DownloadBase"), QString::fromLatin1(kDefaultDownloadBase)).toString().toStdString();
}

// Upper case makes the name independent of how the executable's name is written: QVPatcher and
// qvpatcher both give QVV1_STOREUPDATE_QVPATCHER after the prefix.
std::string CQVPatcherApp::InstanceName() const
{
    std::string upper = m_strExeName;
    qvtext::StdStringToUpper(upper);
    return "Global\\QVV1_STOREUPDATE_" + upper;
}

bool CQVPatcherApp::InitInstance()
{
    const bool first = m_startUp.CheckSingleInstance(m_strAppDir);
    m_strPropName = m_startUp.MainWndProp();
    // A second instance leaves before a frame is made, so m_pFrame, m_pLink and the windows stay
    // null, which the destructor accepts.
    if (!first)
        return false;
    // Set before StartUp, which reads it: with a console running the window stays hidden until
    // something asks for it.
    m_bShowAtStart = !IsConsoleRunning();
    m_pFrame = std::make_unique<CMainFrame>(*this);
    m_pFrame->Register();
    m_pFrame->StartUp();
    return true;
}

void CQVPatcherApp::WriteLog(const std::string& text, const std::string& category)
{
    // Lines written before the mailbox is bound, or after binding failed, are dropped silently, so
    // callers need no check of their own.
    if (!m_pLink || !m_pLink->IsBound() || !m_pLink->m_pfnWriteLog)
        return;
    m_pLink->m_pfnWriteLog(m_pLink->m_hLink, nullptr, 0, 0, category.c_str(), text.c_str(), nullptr, 0);
}

} // namespace qvpatcher
