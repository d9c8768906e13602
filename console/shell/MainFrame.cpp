// The main frame's windows: panes, menus and toolbar, the command states and commands, and what
// the navigation pane and the fleet windows ask of the frame.
#include "console/shell/MainFrame.h"
#include "console/shell/AdminCommands.h"

#include "common/text/qt/QtText.h"
#include "common/ui/MainWindowShow.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/HistoryQueryHost.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/fleet/BoxBlackRSMgrWnd.h"
#include "console/fleet/BoxRSMgrWnd.h"
#include "console/fleet/DlgMinitorRM.h"
#include "console/fleet/TestBoxMonitorWnd.h"
#include "console/fleet/UxRecordsWnd.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/UserPrefs.h"
#include "console/model/XDb.h"
#include "console/model/XUpdateBPatchTaskMgr.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/platform/ZTLibThread.h"
#include "console/shell/AboutDlg.h"
#include "console/shell/AppExitOptDlg.h"
#include "console/shell/AppOptDlg.h"
#include "console/shell/MainPanelNavi.h"
#include "common/ui/ModalRunner.h"
#include "console/shell/OutputPane.h"
#include "console/shell/RMClientLogonLink.h"
#include "console/shell/RMClientView.h"
#include "console/shell/UpdaterLink.h"
#include "console/shell/VQApp.h"
#include "console/shell/WaitIndicator.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

#include <filesystem>

namespace qvconsole {

using qvui::RunModal;

namespace {

// Builds the main frame, ties it to the rest of the console and runs its commands. The constructor
// publishes the frame in CVQApp, makes the panes, then the menus, and installs the services and
// the fleet host; the destructor withdraws them while the members they point to still exist. A
// command passes the enable check in RunCommand and is run there or offered to the fleet and then
// the administration commands. UpdateCommandStates derives the enable and check states from the
// rights and from what is visible. Texts for the interface pass through this helper, which reads
// them as GBK.
QString Q(const char* gbk)
{
    return qvtext::GbkToQString(gbk);
}

// The frame's icon (also the tray's): drawn, so the program needs no image files.
QIcon FrameIcon()
{
    QPixmap pm(32, 32);
    // A new pixmap has undefined content, so it is cleared before the rounded corners leave parts
    // of it unpainted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1F, 0x5F, 0xA8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 2, 28, 28, 6, 6);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 7, 7);
    p.setBrush(QColor(0x1F, 0x5F, 0xA8));
    // Radius 3.5 inside the white circle of radius 7 leaves a white ring 3.5 wide.
    p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
    return QIcon(pm);
}

CVQApp* TheApp()
{
    return g_pApp;
}

} // namespace

CMainFrame::CMainFrame()
{
    if (CVQApp* app = TheApp())
        app->m_pMainFrame = this;
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(FrameIcon());
    m_pMdi->setViewMode(QMdiArea::SubWindowView);
    m_pDocTemplate = std::make_unique<CModuleMultiDocTemplate>(m_pMdi);
    m_seams.SetDocTemplate(m_pDocTemplate.get());
    // The getters look the application up at each call instead of capturing a pointer, so a link
    // or thread made after this constructor is found, and a missing one gives null.
    SetDeviceWndLinkGetter([] { return TheApp() ? static_cast<CRMClientWnd*>(TheApp()->m_pRMClient.get()) : nullptr; });
    SetHistoryQueryThreadGetter([] { return TheApp() ? TheApp()->m_pZTLibThread.get() : nullptr; });
    SetHistoryWaitShower([](bool show) {
        if (CVQApp* app = TheApp(); app && app->m_pWaitThread)
            app->m_pWaitThread->PostShow(show);
    });
    // The panes come first because BuildMenus ends with UpdateCommandStates, which reads the
    // docks' visibility.
    BuildPanes();
    BuildMenus();
    statusBar()->showMessage(Q("就绪"));
    AddKeyIndicators();
    m_services.SetOutputPane(m_pOutput);
    // The callback captures this frame. It closes the device's window first and then removes its
    // item from the navigator.
    m_services.SetCloseBoxViews([this](CXBox& box) {
        CloseBoxWindow(box);
        if (m_pNavi)
            m_pNavi->DeleteBoxItem(box);
    });
    InstallServices(&m_services);
    SetFleetHost(this);
}

CMainFrame::~CMainFrame()
{
    KillAllTimers();
    SetFleetHost(nullptr);
    // The seams hold a raw pointer to the template, so it is cleared before the template is
    // destroyed in the next step.
    m_seams.SetDocTemplate(nullptr);
    m_pDocTemplate.reset();
    SetDeviceWndLinkGetter({});
    SetHistoryQueryThreadGetter({});
    SetHistoryWaitShower({});
    // The link is held by a raw pointer and no member destructor would release it, so it is freed
    // here by hand.
    if (m_pUpdaterLink) {
        FreeQVPatcherLink(m_pUpdaterLink);
        m_pUpdaterLink = nullptr;
    }
    m_services.SetWaitThread(nullptr);
    // m_services is a member of this frame and dies after this body, so the installed pointer to
    // it has to be taken back here.
    InstallServices(nullptr);
    // The slot is cleared only if it still names this frame; a registration by another one is left
    // alone.
    if (CVQApp* app = TheApp(); app && app->m_pMainFrame == this)
        app->m_pMainFrame = nullptr;
}

// The status bar's lock-key panes. Qt tells no lock state on any platform, so they keep their
// width and stay blank, as a pane does while its key is off.
void CMainFrame::AddKeyIndicators()
{
    for (const char* key : {"CAP", "NUM", "SCRL"}) {
        auto* pane = new QLabel(statusBar());
        pane->setObjectName(QString::fromLatin1(key));
        pane->setAlignment(Qt::AlignCenter);
        // The label has no text that could give it a size, so its width is measured from the key's
        // name plus 8 pixels.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromLatin1(key)) + 8);
        statusBar()->addPermanentWidget(pane);
    }
}

void CMainFrame::SetTitle(const std::string& title)
{
    setWindowTitle(qvtext::GbkToQString(title));
}

void CMainFrame::BuildPanes()
{
    m_pNavi = new CMainPanelNavi(this);
    m_pNavi->SetDialogRunner([](QDialog& dlg) { return RunModal(dlg); });
    m_pNaviDock = new QDockWidget(Q("导航窗口"), this);
    // Qt's saveState and restoreState recognise docks and toolbars by object name, so these names
    // must stay unique and unchanged for a saved layout to fit.
    m_pNaviDock->setObjectName(QStringLiteral("133"));
    m_pNaviDock->setWidget(m_pNavi);
    addDockWidget(Qt::LeftDockWidgetArea, m_pNaviDock);
    resizeDocks({m_pNaviDock}, {260}, Qt::Horizontal);

    // Made without a parent: setWidget below hands it to the dock, which then owns it.
    m_pOutput = new CMainPanelOutput;
    m_pOutputDock = new QDockWidget(Q("信息"), this);
    m_pOutputDock->setObjectName(QStringLiteral("149"));
    m_pOutputDock->setWidget(m_pOutput);
    addDockWidget(Qt::BottomDockWidgetArea, m_pOutputDock);
    resizeDocks({m_pOutputDock}, {150}, Qt::Vertical);
    // The pane starts hidden; ID_VIEW_OUTPUT brings it up.
    m_pOutputDock->hide();
}

void CMainFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* sys = bar->addMenu(Q("系统(&F)"));
    AddCommand(sys, ID_APP_OPTIONS, "设置(&F)");
    sys->addSeparator();
    AddCommand(sys, ID_BOXCFG_APATCH, "设备参数 批量设置(&B)");
    AddCommand(sys, ID_FW_APATCH, "固件升级 批量设置(&U)");
    AddCommand(sys, ID_TASK_BPATCH, "升级任务 批量设置(&X)");
    AddCommand(sys, ID_HPCONFIG, "事件分发配置(&E)");
    sys->addSeparator();
    AddCommand(sys, ID_APP_EXIT, "退出(&X)");

    QMenu* view = bar->addMenu(Q("查看(&V)"));
    AddCommand(view, ID_VIEW_TOOLBAR, "工具栏(&T)")->setCheckable(true);
    AddCommand(view, ID_VIEW_STATUS_BAR, "状态栏(&S)")->setCheckable(true);

    QMenu* svc = bar->addMenu(Q("服务(&S)"));
    AddCommand(svc, ID_UX_RECORDS, "操作记录(&P)")->setCheckable(true);
    AddCommand(svc, ID_BOXES_EXPORT, "网关信息(&E)")->setCheckable(true);
    AddCommand(svc, ID_BOXES_RXST, "接入状态统计(&S)")->setCheckable(true);
    AddCommand(svc, ID_BOXES_PROJECT, "网关工程信息(&P)")->setCheckable(true);

    QMenu* rights = bar->addMenu(Q("权限系统(&P)"));
    AddCommand(rights, ID_ASX_ENT_CFG, "组属性(&A)");
    AddCommand(rights, ID_ASX_USER_CFG, "帐号设置(&M)");
    rights->addSeparator();
    AddCommand(rights, ID_ASX_ROOT_MGR, "组管理(&E)");
    AddCommand(rights, ID_ASX_USER_MGR, "账号管理(&U)");
    rights->addSeparator();
    AddCommand(rights, ID_ASX_ROOT_ASSIGN, "Root批量指派(&P)");
    AddCommand(rights, ID_ASX_ROOT_ASSIGNED, "Root指派管理(&S)");
    AddCommand(rights, ID_ASX_SHARE_MGR, "应用内分享管理(&X)");
    rights->addSeparator();
    AddCommand(rights, ID_ASX_LOG, "日志(&L)");

    QMenu* server = bar->addMenu(Q("服务器(&K)"));
    AddCommand(server, ID_MONITOR_CLIENT, "监视器 -客户端（&C）");
    AddCommand(server, ID_MONITOR_TESTBOX, "监视器 -网关报告(&R)");
    AddCommand(server, ID_BLACKLIST, "黑名单设备管理(&B)");
    server->addSeparator();
    AddCommand(server, ID_REBUILD_MIRROR, "重构镜像过滤器");

    QMenu* window = bar->addMenu(Q("窗口(&W)"));
    AddCommand(window, ID_VIEW_NAVI, "导航面板(&N)")->setCheckable(true);
    AddCommand(window, ID_VIEW_OUTPUT, "信息窗口(&O)")->setCheckable(true);
    AddCommand(window, ID_VIEW_CONFIG, "配置面板(&X)");
    window->addSeparator();
    AddCommand(window, ID_WINDOW_MANAGER, "窗口(&W)...");

    QMenu* help = bar->addMenu(Q("帮助(&H)"));
    AddCommand(help, ID_CHECK_UPDATE, "检查更新(&K)...");
    AddCommand(help, ID_EXIT_OPTIONS, "退出选项(&E)");
    help->addSeparator();
    AddCommand(help, ID_HELP_MANUAL, "帮助手册(&H)...");
    AddCommand(help, ID_APP_ABOUT, "关于(&A)...");

    // States are refreshed just before a menu opens, so a pane or window closed by its own close
    // button still shows the right check mark.
    for (QMenu* menu : {sys, view, svc, rights, server, window, help})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });

    m_pToolBar = addToolBar(Q("标准"));
    m_pToolBar->setObjectName(QStringLiteral("128"));
    // The toolbar reuses the actions AddCommand registered above, so a button shares its enable
    // and check state with the menu entry. An id must have been added before it is used here.
    m_pToolBar->addAction(m_actions[ID_APP_OPTIONS]);
    m_pToolBar->addAction(m_actions[ID_VIEW_NAVI]);
    m_pToolBar->addAction(m_actions[ID_VIEW_OUTPUT]);
    m_pToolBar->addSeparator();
    m_pToolBar->addAction(m_actions[ID_CHECK_UPDATE]);
    m_pToolBar->addAction(m_actions[ID_APP_ABOUT]);

    // The tray menu (resource 315).
    m_pTrayMenu = new QMenu(this);
    AddCommand(m_pTrayMenu, ID_TRAY_LINK_WND, "通讯观察(&W)");
    AddCommand(m_pTrayMenu, ID_TRAY_SHOW, "显示(&S)");
    AddCommand(m_pTrayMenu, ID_TRAY_EXIT, "退出(&E)");
    // Runs once all actions exist. Toolbar buttons do not go through aboutToShow and would
    // otherwise start without their states.
    UpdateCommandStates();
}


void CMainFrame::UpdateCommandStates()
{
    const std::uint32_t r = App().m_dwRights;
    const bool bit0 = (r & 1) != 0;
    auto set = [this](int id, bool enabled) {
        if (QAction* a = Action(id))
            a->setEnabled(enabled);
    };
    UpdateFleetCommandStates();
    // AdminCommandState tells by its result whether the id is one of its own and puts the state in
    // enabled; other ids keep what they had. The flag starts as false again for each action.
    for (auto& [id, action] : m_actions)
        if (bool enabled = false; AdminCommandState(id, r, enabled))
            action->setEnabled(enabled);
    set(ID_REBUILD_MIRROR, bit0);
    set(ID_VIEW_CONFIG, false);
    set(ID_HELP_MANUAL, false);
    // The marks follow real visibility. Qt reports a child as not visible while its frame is
    // hidden, so the first call from BuildMenus leaves them clear until a later refresh.
    if (QAction* a = Action(ID_VIEW_NAVI))
        a->setChecked(m_pNaviDock && m_pNaviDock->isVisible());
    if (QAction* a = Action(ID_VIEW_OUTPUT))
        a->setChecked(m_pOutputDock && m_pOutputDock->isVisible());
    if (QAction* a = Action(ID_VIEW_TOOLBAR))
        a->setChecked(m_pToolBar && m_pToolBar->isVisible());
    if (QAction* a = Action(ID_VIEW_STATUS_BAR))
        a->setChecked(statusBar()->isVisible());
}

void CMainFrame::TogglePane(QDockWidget* dock)
{
    if (dock->isVisible()) {
        dock->hide();
    } else {
        dock->show();
        dock->raise();
    }
    // Qt has already flipped a checkable action when it is clicked; this sets the mark again from
    // what the dock really shows.
    UpdateCommandStates();
}

void CMainFrame::RunCommand(int id)
{
    // A disabled action stops the command, even when it is asked for by code and not by a click.
    // An id without an action goes on to the switch.
    if (QAction* a = Action(id); a && !a->isEnabled())
        return;
    CVQApp* app = TheApp();
    switch (id) {
    case ID_APP_OPTIONS: {
        CAppOptDlg dlg(this);
        if (RunModal(dlg) == QDialog::Accepted) {
            App().SaveSettings();
            // The tree is refilled only when the leaf limit changed, and after the settings are
            // saved; other options leave it alone.
            if (dlg.LeafLimitChanged() && m_pNavi)
                m_pNavi->RefillTree();
        }
        break;
    }
    case ID_APP_EXIT:
        OnClosePath();
        break;
    case ID_VIEW_NAVI:
        TogglePane(m_pNaviDock);
        break;
    case ID_VIEW_OUTPUT:
        TogglePane(m_pOutputDock);
        break;
    case ID_VIEW_TOOLBAR:
        m_pToolBar->setVisible(!m_pToolBar->isVisible());
        UpdateCommandStates();
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        UpdateCommandStates();
        break;
    case ID_WINDOW_MANAGER:
        // A maximised or minimised active window is set back to normal size before the tiling
        // arranges it with the others.
        if (QMdiSubWindow* sub = m_pMdi->activeSubWindow())
            sub->showNormal();
        m_pMdi->tileSubWindows();
        break;
    case ID_REBUILD_MIRROR:
        // Without a link the request is dropped silently.
        if (app && app->m_pRMClient)
            app->m_pRMClient->SendKMsg({}, 0, 0, {}, KMSG_REBUILD_MIRROR_FILTER, 0, 0, {}, nullptr, 0);
        break;
    case ID_CHECK_UPDATE:
        CheckForUpdates();
        break;
    case ID_EXIT_OPTIONS: {
        CAppExitOptDlg dlg(this);
        if (RunModal(dlg) == QDialog::Accepted)
            App().SaveSettings();
        break;
    }
    case ID_APP_ABOUT: {
        CAboutDlg dlg(this);
        RunModal(dlg);
        break;
    }
    case ID_TRAY_LINK_WND:
        if (m_pLinkView)
            m_pLinkView->ShowWindow();
        break;
    case ID_TRAY_SHOW:
        ShowNormalMaximized();
        break;
    // Goes straight to Shutdown, whereas ID_APP_EXIT takes OnClosePath, where the exit choice
    // decides.
    case ID_TRAY_EXIT:
        Shutdown();
        break;
    default:
        // The fleet commands are asked first; only an id they answer with false reaches the
        // administration commands.
        if (!RunFleetCommand(id))
            RunAdminCommand(id, this);
        break;
    }
}

void CMainFrame::ShowNormalMaximized()
{
    qvui::ShowMaximized(*this);
    raise();
    activateWindow();
}

CRMClientWnd* CMainFrame::RMClient()
{
    CVQApp* app = TheApp();
    return app ? app->m_pRMClient.get() : nullptr;
}

bool CMainFrame::CanRun(int commandId)
{
    // These four are offered whatever the rights are; only the root assignment below depends on
    // them.
    if (commandId == CMainPanelNavi::kCmdConfig || commandId == CMainPanelNavi::kCmdStateChange ||
        commandId == CMainPanelNavi::kCmdMaintenance || commandId == CMainPanelNavi::kCmdAutoUpgrade)
        return true;
    return commandId == CMainPanelNavi::kCmdRootAssign && CanAssignToApp(App().m_dwRights);
}

void CMainFrame::Run(int commandId, CXBox& box)
{
    if (RunFleetBoxCommand(commandId, box))
        return;
    // The rights are tested again, so the command does not rely on the caller having asked CanRun
    // first.
    if (commandId == CMainPanelNavi::kCmdRootAssign && CanAssignToApp(App().m_dwRights))
        RunAssignToApp(box, this);
}

void CMainFrame::OpenBoxWindow(CXBox& box)
{
    // Needs no null check here or in the two methods below: the template lives from the
    // constructor until the destructor resets it.
    m_pDocTemplate->OpenBoxWindow(box);
}

void CMainFrame::CloseBoxWindow(CXBox& box)
{
    m_pDocTemplate->CloseBoxWindow(box);
}

void CMainFrame::RaiseBoxWindow(CXBox& box)
{
    m_pDocTemplate->RaiseBoxWindow(box);
}

void CMainFrame::OnLinkLog(const std::string& line)
{
    // Lines that arrive before the link view exists are not kept.
    if (m_pLinkView)
        m_pLinkView->AppendLine(line);
}

// Makes the windows that RunFleetCommand and the seams only look up; until this has run, their
// commands and replies have no effect. The first four slots are filled without a test, so they are
// expected to be empty. Qt keeps each new window hidden until it is shown.
void CMainFrame::CreateFleetWindows()
{
    CVQApp* app = TheApp();
    if (!app)
        return;
    app->m_pBoxRSMgrWnd = new CBoxRSMgrWnd(this);
    app->m_pUxRecordsWnd = new CUxRecordsWnd(this);
    app->m_pBoxBlackRSMgrWnd = new CBoxBlackRSMgrWnd(this);
    app->m_pTestBoxMonitorWnd = new CTestBoxMonitorWnd(this);
    if (!app->m_pDlgMinitorRM) // made before the logon, with the link window
        app->m_pDlgMinitorRM = new CDlgMinitorRM(this);
}

} // namespace qvconsole
