// The main frame's start-up (settings, link window, logon, the services after it) and its one
// orderly exit, with the close path, the updater and the messages that end the program.
#include "console/shell/MainFrame.h"

#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"
#include "common/text/qt/QtText.h"
#include "common/ui/MainWindowShow.h"
#include "common/ui/ModalExit.h"
#include "common/ui/ModalRunner.h"
#include "common/ui/TrayFallback.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/fleet/DlgMinitorRM.h"
#include "console/model/UserPrefs.h"
#include "console/model/XDb.h"
#include "console/model/XUpdateBPatchTaskMgr.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/platform/ZTLibThread.h"
#include "console/shell/AdminCommands.h"
#include "console/shell/AppExitOptDlg.h"
#include "console/shell/RMClientLogonLink.h"
#include "console/shell/RMClientView.h"
#include "console/shell/RMLogonDlg.h"
#include "console/shell/UpdaterLink.h"
#include "console/shell/VQApp.h"
#include "console/shell/WaitIndicator.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <filesystem>

namespace qvconsole {

namespace fs = std::filesystem;
using qvui::RunModal;

namespace {

// A program of the program folder, by its Windows name.
fs::path ProgramFile(const char* windowsName)
{
    return App().m_strAppDir / qvsys::NativeFileName(windowsName);
}

} // namespace

// Returns 0 once the console is up, and -1 when the logon was not accepted or an exit came first;
// on -1 Shutdown has already been called. The settings load first because the paths and names used
// further down come from them, and the link window is initialised before the logon dialog that
// works through it.
int CMainFrame::StartUp()
{
    CVQApp* app = g_pApp;
    CVQAppState& state = App();
    state.LoadSettings();
    state.LoadLocalAdapters();
    state.m_pUserPrefs->LoadRecent();

    // Others find this window by its property name (a second start, the updater).
    m_registry.Register(state.m_strMainWndProp, *this, [this] {
        if (isMinimized() || isHidden())
            qvui::ShowMaximized(*this);
        qvui::BringToFront(*this);
    });

    // Passes m_registry.Id(), so it has to come after Register above. The frame owns this raw
    // pointer until ShutdownNow hands it to FreeQVPatcherLink and sets it to null.
    m_pUpdaterLink = new TUpdaterLink(state.m_strAppDir);
    LoadQVPatcherLink(*m_pUpdaterLink, m_registry.Id(), QVPATCHERLINK_SIDE_CONSOLE);

    std::error_code ec;
    // The error_code overload does not throw when the folder cannot be made, so start-up goes on.
    fs::create_directories(state.m_strDataRoot, ec);

    if (app)
        app->m_pDlgMinitorRM = new CDlgMinitorRM(this);

    auto link = std::make_unique<CRMDispatcherWnd>();
    // Taken before the move below, which leaves link empty; with an app object the window then
    // lives in app->m_pRMClient.
    CRMDispatcherWnd* wnd = link.get();
    if (app) {
        app->m_pRMClient = std::move(link);
        wnd->Dispatcher().SetHistoryClient(app->m_pZTDbClient.get());
    }
    wnd->SetSeams(&m_seams);
    m_pLinkView = new CRMClientView(*wnd, this);
    m_pLogonLink = std::make_unique<CRMClientLogonLink>(
        *wnd, [this](const std::string& line, const std::string&) { OnLinkLog(line); });
    // In place before Init starts the window. ShutdownNow sets it back to null before it shuts the
    // link down.
    m_seams.SetLogonLink(m_pLogonLink.get());
    wnd->Init();

    int result = 0;
    {
        CRMLogonDlg dlg(*m_pLogonLink, state.m_strAppDir / "QVConsole.ini", this);
        dlg.SetAdminDialogs(MakeLogonAdminDialogs());
        // Set only while the dialog exists on this stack frame, so that ShutdownNow, run from the
        // modal loop, can reject it.
        m_pLogonDlg = &dlg;
        // With an exit already under way the dialog is never shown and counts as rejected.
        result = m_bShutDown ? QDialog::Rejected : RunModal(dlg);
        m_pLogonDlg = nullptr;
    }
    // The flag is tested again because the program may have been told to end while the dialog was
    // open, even if the logon itself succeeded.
    if (result != QDialog::Accepted || m_bShutDown) {
        Shutdown();
        return -1;
    }

    if (app) {
        app->m_pZTLibThread = std::make_unique<::CZTLibThread>();
        app->m_pZTLibThread->Start();
        app->m_pZTLibThread->SetClient(app->m_pZTDbClient.get());
        if (app->m_pWaitThread)
            m_services.SetWaitThread(app->m_pWaitThread.get());
    }
    CreateFleetWindows();
    if (app && !state.m_strWorkDir.empty())
        app->m_pPatchTaskMgr->Load(state.m_strWorkDir / "aptasklist.xml");
    state.m_pUserPrefs->LoadFilters();
    m_services.WriteOutputLine(2, "Main", "启动完成!");
    if (app)
        app->WriteOperationRecord("启用企业管理器登录服务器.", {}, 0, "系统");
    CreateTray();
    // Registered only after the logon and the fleet windows, so whoever finds this second name
    // finds a frame that got this far.
    m_registry2.Register(kSecondWndProp, *this);
    SetTimer(kSaveTimer, kSaveTimerMs);
    m_bSaveTimer = true;
    // The updater keeps itself to one instance.
    qvsys::StartProcess(ProgramFile("QVPatcher.exe"), {});
    UpdateCommandStates();
    return 0;
}

void CMainFrame::CreateTray()
{
    m_pTray = new QSystemTrayIcon(windowIcon(), this);
    QString tip = qvtext::GbkToQString(g_pApp ? g_pApp->ProductTitle() : CVQApp::kDefaultTitle);
    // left counts UTF-16 units: a title of 130 units loses its last three.
    m_pTray->setToolTip(tip.left(127));
    // QSystemTrayIcon does not take ownership of the menu, so m_pTrayMenu has to outlive the icon.
    m_pTray->setContextMenu(m_pTrayMenu);
    connect(m_pTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick && isHidden())
            qvui::ShowMaximized(*this);
    });
    m_pTray->show();
}

// A running updater gets code 240 at once; otherwise one is started and the same code follows
// after kUpdaterStartMs. The timer has the frame as its context, so it does not fire once the
// frame is destroyed.
void CMainFrame::CheckForUpdates()
{
    const fs::path updater = ProgramFile("QVPatcher.exe");
    if (qvsys::IsProcessRunning(updater)) {
        PostToUpdater(240);
        return;
    }
    qvsys::StartProcess(updater, {});
    // A fresh updater needs a moment to publish its window; the frame keeps answering meanwhile.
    QTimer::singleShot(kUpdaterStartMs, this, [this] { PostToUpdater(240); });
}

// Does nothing once ShutdownNow has released the link, which covers a delayed 240 from
// CheckForUpdates that fires late. The call is qualified because this member hides the free
// function of the same name.
void CMainFrame::PostToUpdater(int code)
{
    if (m_pUpdaterLink)
        qvconsole::PostToUpdater(*m_pUpdaterLink, code);
}

// May be called repeatedly. The flag is set only in ShutdownNow, so two requests can both be
// waiting here; the same test there lets just the first one run.
void CMainFrame::Shutdown()
{
    if (m_bShutDown)
        return;
    // The device windows and their pages go: never under one of their dialogs.
    qvui::AfterModalLoops(this, [this] { ShutdownNow(); });
}

void CMainFrame::ShutdownNow()
{
    if (m_bShutDown)
        return;
    // Set before the teardown, so that a request raised by one of the steps below, such as
    // close(), does not start it a second time.
    m_bShutDown = true;
    CVQApp* app = g_pApp;
    CVQAppState& state = App();

    m_registry.Unregister();
    if (m_pLogonDlg)
        m_pLogonDlg->reject();
    if (app && app->m_pZTLibThread) {
        app->m_pZTLibThread->Stop(30000);
        app->m_pZTLibThread.reset();
    }
    if (state.m_pUserPrefs->m_bTextsChanged)
        state.m_pUserPrefs->SaveFilters();
    // Code 255 has to go out before the link is freed, since PostToUpdater needs the pointer.
    if (m_pUpdaterLink) {
        PostToUpdater(255);
        FreeQVPatcherLink(m_pUpdaterLink);
        m_pUpdaterLink = nullptr;
    }
    if (app && app->m_pRMClient) {
        // The exit record is written only while logged on and before the link shuts down. The
        // sleep blocks the GUI thread, so no events are handled during that second.
        if (app->m_pRMClient->m_bLoggedOn) {
            app->WriteOperationRecord("退出企业管理器.", {}, 0, "系统");
            QThread::msleep(1000); // lets the record leave
        }
        m_seams.SetLogonLink(nullptr);
        app->m_pRMClient->Shutdown();
    }
    m_registry2.Unregister();
    KillTimer(kSaveTimer);
    m_bSaveTimer = false;
    m_pDocTemplate->CloseAll();
    m_pMdi->closeAllSubWindows();
    RemoveTray();
    // m_services only borrowed this pointer in StartUp, so it is taken back here.
    m_services.SetWaitThread(nullptr);
    // Closing the window need not end the event loop; quit() does that.
    close();
    QCoreApplication::quit();
}

// m_nExitRemember 0 brings up the question first, any other value goes straight to the stored
// choice. Exit type 1 hides the frame in the tray, any other type ends the program.
void CMainFrame::OnClosePath()
{
    CVQAppState& state = App();
    if (state.m_nExitRemember == 0) {
        CAppExitOptDlg dlg(this);
        if (RunModal(dlg) == QDialog::Accepted)
            state.SaveSettings();
    }
    if (state.m_nExitType == 1)
        qvui::HideToTray(*this);
    else
        Shutdown();
}

void CMainFrame::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == qvsys::WM_PATCHER_EXIT_REQUEST)
        Shutdown();
    // The updater's own mailbox notices (code 0x437) need nothing here.
}

void CMainFrame::OnTimer(std::uint32_t timerId)
{
    if (timerId != kSaveTimer)
        return;
    CXDb* db = App().m_pXDb.get();
    if (db && db->m_bDirty) {
        // Cleared before the save, so a change marked while SaveBoxList runs is kept for the next
        // tick.
        db->m_bDirty = 0;
        db->SaveBoxList();
    }
}

} // namespace qvconsole
