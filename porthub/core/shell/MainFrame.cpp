/*
 * Builds the main window, carries out menu, tray and posted commands, and takes the program down.
 * Clicks reach RunCommand by id and posted codes reach OnMessage; both can end in Shutdown, as can
 * the close box through OnClosePath. Shutdown marks the exit with m_bEnding and leaves the work to
 * ShutdownNow, which runs once the open dialog loops have returned and guards itself with
 * m_bShutDown. The application object holds plain pointers to this frame and its document
 * template, set in the constructor and cleared in the destructor.
 */
#include "porthub/core/shell/MainFrame.h"

#include "common/sys/MessageBox.h"
#include "common/text/Gbk.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/ui/MainWindowShow.h"
#include "common/ui/ModalExit.h"
#include "common/ui/TrayFallback.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/shell/MainPanelNavi.h"
#include "porthub/core/shell/MainPanelOutput.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/ModuleMultiDocTemplate.h"
#include "porthub/core/shell/PortHubApp.h"
#include "porthub/core/shell/ShellHooks.h"
#include "porthub/core/shell/StatusTextPanes.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolBar>

namespace qvporthub {

namespace {

QString G(const char* gbk) { return qvtext::GbkToQString(gbk); }

// Can be null, so the functions here test the result before they use it.
CPortHubApp* App() { return ThePortHubApp(); }

} // namespace

// Makes only the widgets and the document template. The title, the tray icon and the channels come
// later, in StartUp.
CMainFrame::CMainFrame()
{
    // Set before the menus and panes are built, so code that runs during their construction can
    // already reach the frame through the application object.
    if (CPortHubApp* app = App()) {
        app->m_pMainFrame = this;
        app->m_hMainWnd = TargetId();
    }
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    m_pDocTemplate = CModuleMultiDocTemplate::MakeDefault(m_pMdi);
    if (CPortHubApp* app = App())
        app->m_pDocTemplate = m_pDocTemplate.get();
    BuildMenus();
    BuildPanes();
    m_pStatus = std::make_unique<CStatusTextPanes>(statusBar());
    resize(1024, 700);
}

CMainFrame::~CMainFrame()
{
    // ~QWidget hides the docks after our members are gone: their visibility notices must not
    // reach this frame any more.
    for (QDockWidget* dock : {m_pNaviDock, m_pOutputDock})
        if (dock)
            QObject::disconnect(dock, nullptr, this, nullptr);
    // The registration made in StartUp holds a callback into this frame, so it is withdrawn before
    // the parts that callback needs are gone.
    m_registry.Unregister();
    // Documents go while their windows still stand.
    m_pDocTemplate->CloseAllDocuments();
    RemoveTray();
    // The menu has no parent, so nothing else deletes it. The tray icon uses it as its context
    // menu and therefore goes first.
    delete m_pTrayMenu;
    if (CPortHubApp* app = App()) {
        // Each entry is cleared only while it still names this frame's own object; one that has
        // since been set to something else stays.
        if (app->m_pMainFrame == this)
            app->m_pMainFrame = nullptr;
        if (app->m_hMainWnd == TargetId())
            app->m_hMainWnd = 0;
        if (app->m_pDocTemplate == m_pDocTemplate.get())
            app->m_pDocTemplate = nullptr;
    }
}

void CMainFrame::BuildMenus()
{
    QMenu* view = menuBar()->addMenu(G("视图(&V)"));
    QAction* navi = AddCommand(view, ID_VIEW_NAVI, "导航窗口");
    QAction* output = AddCommand(view, ID_VIEW_OUTPUT, "信息");
    QAction* config = AddCommand(view, ID_VIEW_CONFIG, "配置");
    navi->setCheckable(true);
    output->setCheckable(true);
    config->setEnabled(false);
    QAction* server = AddCommand(view, ID_SERVER_STATE, "服务器状态");
    server->setCheckable(true);
    QMenu* window = menuBar()->addMenu(G("窗口(&W)"));
    AddCommand(window, ID_WINDOW_MANAGER, "窗口(&W)...");
    QMenu* help = menuBar()->addMenu(G("帮助(&H)"));
    QAction* about = AddCommand(help, ID_APP_ABOUT, "关于(&A)...");

    QToolBar* bar = addToolBar(G("标准"));
    // The toolbar shares the menu's action objects, so a check mark or a disabled state shows in
    // both places at once.
    bar->addAction(navi);
    bar->addAction(output);
    bar->addAction(config);
    bar->addSeparator();
    bar->addAction(about);

    // The tray's menu: its first (only) sub-menu pops up on a right click.
    m_pTrayMenu = new QMenu;
    AddCommand(m_pTrayMenu, ID_TRAY_TEST, "测试(&T)");
    AddCommand(m_pTrayMenu, ID_TRAY_SHOW_FRAME, "显示框架(&S)");
    AddCommand(m_pTrayMenu, ID_TRAY_SHOW, "显示(&S)");
    m_pTrayMenu->addSeparator();
    AddCommand(m_pTrayMenu, ID_TRAY_EXIT, "退出(&E)");
}

void CMainFrame::BuildPanes()
{
    m_pNavi = new CMainPanelNavi(this);
    m_pNavi->SetCreateChannel([this](std::int32_t kind, std::int32_t show) { CreateChannel(kind, show); });
    m_pNaviDock = new QDockWidget(G(CMainPanelNavi::kDockTitle), this);
    m_pNaviDock->setObjectName(QStringLiteral("navi"));
    m_pNaviDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_pNaviDock->setWidget(m_pNavi);
    addDockWidget(Qt::LeftDockWidgetArea, m_pNaviDock);
    // Opens at its initial width of 360, room for the caption and the channel titles.
    resizeDocks({m_pNaviDock}, {kNaviInitialWidth}, Qt::Horizontal);

    m_pOutput = new CMainPanelOutput(this);
    m_pOutputDock = new QDockWidget(G(CMainPanelOutput::kDockTitle), this);
    m_pOutputDock->setObjectName(QStringLiteral("output"));
    m_pOutputDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    m_pOutputDock->setWidget(m_pOutput);
    addDockWidget(Qt::BottomDockWidgetArea, m_pOutputDock);
    // Hidden until the start-up shows it.
    m_pOutputDock->hide();

    // A dock can also be closed by its own title bar, which does not pass through TogglePane.
    // Following the visibility signal keeps the check marks right in that case too.
    for (QDockWidget* dock : {m_pNaviDock, m_pOutputDock})
        QObject::connect(dock, &QDockWidget::visibilityChanged, this, [this] { UpdatePaneChecks(); });
    UpdatePaneChecks();
}

void CMainFrame::UpdatePaneChecks()
{
    // isHidden looks at the dock's own state. isVisible would also be false while the whole frame
    // is hidden in the tray, and the marks would be lost although the panes are still open.
    if (QAction* a = Action(ID_VIEW_NAVI))
        a->setChecked(m_pNaviDock && !m_pNaviDock->isHidden());
    if (QAction* a = Action(ID_VIEW_OUTPUT))
        a->setChecked(m_pOutputDock && !m_pOutputDock->isHidden());
}

void CMainFrame::SetStatusText(int pane, const char* text, std::int32_t code)
{
    if (m_pStatus)
        m_pStatus->SetStatusText(pane, text, code);
}

// A missing application object or missing autorun data counts as attended, so the user is asked
// rather than passed over.
bool CMainFrame::IsUnattended() const
{
    CPortHubApp* app = App();
    return app && app->m_pAutoRun && app->m_pAutoRun->m_nPlatVer != 0;
}

void CMainFrame::TogglePane(QDockWidget* dock)
{
    // The present hidden state is just the wanted visible state: a hidden dock gets true and
    // appears, a shown one gets false.
    dock->setVisible(dock->isHidden());
    UpdatePaneChecks();
}

void CMainFrame::RunCommand(int id)
{
    CPortHubApp* app = App();
    switch (id) {
    case ID_VIEW_NAVI:
        TogglePane(m_pNaviDock);
        break;
    case ID_VIEW_OUTPUT:
        TogglePane(m_pOutputDock);
        break;
    case ID_WINDOW_MANAGER:
        if (m_pMdi->activeSubWindow())
            m_pMdi->activeSubWindow()->showNormal();
        break;
    case ID_APP_ABOUT:
        ShowAbout();
        break;
    case ID_TRAY_SHOW_FRAME:
        // An unattended frame has to stay hidden, so the command does nothing then.
        if (!IsUnattended()) {
            // show brings a hidden frame back in its former state, maximised or not; a minimised
            // one would stay minimised, so it needs showNormal.
            if (isMinimized())
                showNormal();
            else
                show();
            raise();
            activateWindow();
        }
        break;
    case ID_TRAY_SHOW:
        // Shows the run windows of the three listed kinds only, and passes over a channel that has
        // no run window.
        if (app && app->m_pModuleMgr)
            for (const auto& module : app->m_pModuleMgr->Modules())
                if ((module->m_nKind == kModuleSerial || module->m_nKind == kModuleTcpClient ||
                     module->m_nKind == kModulePPClient) && module->RunWnd())
                    module->RunWnd()->ShowRunWnd();
        break;
    case ID_TRAY_EXIT:
        Shutdown();
        break;
    case ID_SERVER_STATE:
        // The hook may be unset, in which case the command has no effect.
        if (const auto& show = ShellHooks().showServerMonitor)
            show();
        break;
    case ID_TRAY_TEST:
    case ID_VIEW_CONFIG:
    default:
        break;
    }
}

void CMainFrame::ShowAbout()
{
    std::string text = std::string(kTitle) + "\r\n" + CPortHubState::VersionText();
    qvsys::QvMessageBox(text, "关于", qvsys::MB_OK | qvsys::MB_ICONINFORMATION, this);
}

void CMainFrame::ShowFromFront()
{
    // A second start only restores a minimised frame; a hidden one stays in the tray.
    if (isMinimized())
        showMaximized();
    qvui::BringToFront(*this);
}

void CMainFrame::OnTrayNotify(qvsys::LPARAM lParam)
{
    if (lParam != kTrayRightDown && lParam != kTrayContextMenu)
        return;
    activateWindow();
    m_pTrayMenu->popup(QCursor::pos());
}

void CMainFrame::CreateTray()
{
    CPortHubApp* app = App();
    const char* tip = app && app->m_bWin64 ? "QVGatePortHub.V1.BaseWin64" : "QVGatePortHub.V1.BaseWin32";
    m_pTray = new QSystemTrayIcon(windowIcon(), this);
    m_pTray->setToolTip(G(tip));
    m_pTray->setContextMenu(m_pTrayMenu);
    // Without a notification area the program runs on without the icon.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_pTray->show();
}

// Keeps the running dialog in m_pModal so that ShutdownNow can reject it. There is room for one
// dialog: a second one run from inside the first would leave the pointer null on its return.
int CMainFrame::RunModalHere(QDialog& dialog)
{
    m_pModal = &dialog;
    const int result = RunModal(dialog);
    m_pModal = nullptr;
    return result;
}

// Returns before the exit has run, so callers must check IsEnding and stop by themselves. Calls
// repeated in the meantime do no harm, because ShutdownNow does its work only once.
void CMainFrame::Shutdown()
{
    if (m_bShutDown)
        return;
    // Callers below an open dialog (logon, kind picker, a run window's question) see the
    // exit when their dialog returns, and stop.
    m_bEnding = true;
    qvui::AfterModalLoops(this, [this] { ShutdownNow(); });
}

void CMainFrame::ShutdownNow()
{
    if (m_bShutDown)
        return;
    // Set before any work is done: the event processing and the close further down can lead back
    // into Shutdown, which must then return at once.
    m_bShutDown = true;
    CPortHubApp* app = App();

    // From here on a second start no longer finds this instance, which is about to go away.
    m_registry.Unregister();
    if (m_pModal)
        m_pModal->reject();
    if (app) {
        app->ReportEvent({}, 0, "系统", "退出远程编程软件.");
        if (app->m_pDaemonLink)
            app->m_pDaemonLink->Stop();
        if (app->m_pModuleMgr) {
            // Channels stop before the list is saved and while the server session is still open;
            // the session is closed only after the wait below.
            app->m_pModuleMgr->StopAll();
            // A lost save would bring deleted channels back at the next start: say so.
            if (!IsUnattended() && app->m_pModuleMgr->IsDirty() &&
                app->m_pModuleMgr->SaveXml(app->m_strProjectDir) != 0) {
                // Reached only when a save was tried and failed: an unattended run or an unchanged
                // list skips SaveXml through the short circuit. The path is converted to GBK to
                // match the rest of the message text.
                const std::filesystem::path file = app->m_strProjectDir / CModuleMgr::kFileName;
                qvsys::QvMessageBox(qvtext::FormatStdString("通道配置保存失败! File=%s",
                                                            qvtext::Utf8ToGbkLossy(file.string()).c_str()),
                                    "提示", qvsys::MB_OK | qvsys::MB_ICONERROR, this);
            }
        }
        // Lets the record leave before the session closes.
        QElapsedTimer wait;
        // Keeps the event loop turning for 300 ms, so the exit event reported above can go out. A
        // plain sleep would hold it back. A round handles events for up to 20 ms and then rests
        // for 5 ms.
        wait.start();
        while (wait.elapsed() < kShutdownWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        if (app->m_pRMClientWnd)
            app->m_pRMClientWnd->Shutdown();
        if (const auto& remove = ShellHooks().removeServers)
            remove();
        if (const auto& customer = ShellHooks().customerExit)
            customer();
        app->m_bCustomerLogged = 0;
    }
    RemoveTray();
    m_pDocTemplate->CloseAllDocuments();
    m_pMdi->closeAllSubWindows();
    // m_bEnding is set by now, so a close that arrives in OnClosePath returns there instead of
    // asking the user again.
    close();
    // close alone need not end the message loop, for example when the frame is already hidden in
    // the tray.
    QCoreApplication::quit();
}

void CMainFrame::OnClosePath()
{
    if (m_bEnding)
        return;
    // Nobody is there to answer the question, so the close box means exit.
    if (IsUnattended()) {
        Shutdown();
        return;
    }
    const int answer = qvsys::QvMessageBox(
        "您是要退出软件,还是隐藏运行? \r\n选'是' 将退出软件,选'否' 将隐藏在托盘运行", "提示",
        qvsys::MB_YESNOCANCEL | qvsys::MB_ICONQUESTION, this);
    // An answer other than yes or no, such as Cancel, leaves the program running with its frame as
    // it was.
    if (answer == qvsys::IDYES)
        Shutdown();
    else if (answer == qvsys::IDNO)
        qvui::HideToTray(*this);
}

// Both quit codes take the same exit as the tray command. CreateChannel posts WM_APP_QUIT when an
// unattended start ends up without a channel.
void CMainFrame::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM lParam)
{
    switch (code) {
    case WM_APP_QUIT:
    case qvsys::WM_PATCHER_EXIT_REQUEST:
        Shutdown();
        break;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(lParam);
        break;
    case WM_IGNORED_421:
    default:
        break;
    }
}

} // namespace qvporthub
