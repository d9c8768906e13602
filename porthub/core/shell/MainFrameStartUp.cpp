// The frame's start-up half: project folder, edge runtime package, session data, logon,
// saved channels and their run windows, and the creation of new channels.
#include "porthub/core/shell/MainFrame.h"

#include "common/sys/ElfVersion.h"
#include "common/sys/MessageBox.h"
#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"
#include "common/text/Gbk.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/text/TextCase.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/shell/CVPortKindDlg.h"
#include "porthub/core/shell/MainPanelNavi.h"
#include "porthub/core/shell/PortHubApp.h"
#include "porthub/core/shell/PortHubIni.h"
#include "porthub/core/shell/RMLogonDlg.h"
#include "porthub/core/shell/RunWndFactory.h"
#include "porthub/core/shell/ShellHooks.h"

#include <QDialog>
#include <QDockWidget>

#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace qvporthub {

namespace {

// The start-up functions use the result without a null test, so the application object has to
// exist before any of them is called.
CPortHubApp* StartUpApp() { return ThePortHubApp(); }

bool IsDirectory(const fs::path& path)
{
    // The error_code overload keeps a path that cannot be read from throwing; it simply counts as
    // not being a directory.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool IsExistingFile(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

} // namespace

std::string CMainFrame::FileVersionText(const fs::path& file)
{
    return qvsys::ReadElfVersion(file).value_or(std::string());
}

int CMainFrame::CreateProjectFolder()
{
    CPortHubApp* app = StartUpApp();
    const fs::path dir = app->m_strProjectDir;
    if (!IsDirectory(dir)) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    // The second test decides, not ec: a folder that another program made in the meantime counts
    // as success as well.
    if (!IsDirectory(dir)) {
        qvsys::QvMessageBox(qvtext::FormatStdString("创建工程目录失败! PATH=%s", qvtext::Utf8ToGbkLossy(dir.string()).c_str()), "提示",
                            qvsys::MB_OK, this);
        return kProjectFolderError;
    }
    return 0;
}

int CMainFrame::CheckRuntimePackage()
{
    const fs::path exeDir = StartUpApp()->m_strExeDir;
    const std::string lib = qvsys::NativeFileName(kRuntimeLib);
    const std::string installed = FileVersionText(exeDir / kRuntimeFolder / lib);
    const std::string shipped = FileVersionText(exeDir / lib);
    // A library without a readable version gives an empty text, so a missing file is caught here
    // as well.
    if (shipped.empty() || shipped == "0.0.0.0") {
        qvsys::QvMessageBox("缺少支撑模块,请下载orvane相关组件!", {}, qvsys::MB_OK, this);
        return 0;
    }
    if (!IsExistingFile(exeDir / kRuntimeZip)) {
        qvsys::QvMessageBox("缺少支撑模块orvane,请下载orvane相关组件!", {}, qvsys::MB_OK, this);
        return 0;
    }
    const fs::path zip = exeDir / kZipFolder / qvsys::NativeFileName(kZipExe);
    if (!IsExistingFile(zip)) {
        qvsys::QvMessageBox("缺少支撑模块zip,请下载orvane相关组件!", {}, qvsys::MB_OK, this);
        return 0;
    }
    // With no unpacked copy the installed text is empty. It cannot equal the shipped one, for
    // which empty was refused above, so a first start goes on to unpack.
    if (qvtext::CompareNoCase(installed.c_str(), shipped.c_str()) == 0)
        return 1;
    // Unpacks with full paths, overwriting everything, in the program folder. Its exit code
    // is not looked at; a program that cannot start ends the start-up.
    const pid_t pid = qvsys::StartProcess(zip, {"x", kRuntimeZip, "-aoa", "-y", "-bso0", "-bsp0"}, exeDir);
    if (pid < 0)
        return 0;
    // The hour is only the length of one wait: the loop starts another until the process has
    // ended, and the start-up stands still for that time.
    while (!qvsys::WaitProcessEnd(pid, std::chrono::hours(1))) {
    }
    return 1;
}

// A launch line comes first and skips both the plug-ins and the check of the channel kind.
// Otherwise the document comes from the plug-ins, if set, and goes to Load together with the
// program folder. A result of -1 ends the start.
int CMainFrame::ObtainSessionData()
{
    CPortHubApp* app = StartUpApp();
    CAutoRunning& autoRun = *app->m_pAutoRun;
    if (!app->m_strLaunchLine.empty()) {
        autoRun.ReadLaunchLine(app->m_strLaunchLine, app->m_strHandedPassword);
        return 0;
    }
    // The customer plug-ins may log on themselves or supply the unattended-start document.
    std::string document;
    // A plug-in receives the frame and can ask for the exit itself, so a result of 0 is not enough
    // to go on.
    if (const auto& plugins = ShellHooks().customerPlugins)
        if (plugins(*this, document) != 0 || IsEnding())
            return -1;
    autoRun.Load(document, app->m_strExeDir);
    // Checked before a channel is made because CreateChannel reads a negative kind as a request
    // for the picker, which would leave an unattended start waiting for a user.
    if (autoRun.m_bEnabled && !IsModuleKind(autoRun.m_nPortKind)) {
        app->FailStart(qvtext::FormatStdString("the unattended start names channel kind %d, which is none of 0 to 7",
                                               autoRun.m_nPortKind));
        return -1;
    }
    return 0;
}

int CMainFrame::Logon()
{
    CPortHubApp* app = StartUpApp();
    // Edition 2 works without a platform logon, so no session object is created here.
    if (app->m_nEdition == 2)
        return 0;
    CRMClientWnd& session = app->CreateRMClient();
    session.SetStatusSink([this](const std::string& line, std::int32_t level) {
        SetStatusText(1, line.c_str(), level);
    });
    // The dialog works on the session by reference, so the session has to exist first. Going
    // through RunModalHere lets an exit that is asked for meanwhile reject it.
    auto dlg = std::make_unique<CRMLogonDlg>(session, app->m_strExeDir / CPortHubIni::kFileName, this);
    const int result = RunModalHere(*dlg);
    // Only an unattended logon fails the start: a user who cancels the dialog ends the program.
    if (result != QDialog::Accepted && !IsEnding() && dlg->IsUnattended() && !dlg->FailureText().empty())
        app->FailStart(qvtext::FormatStdString("the unattended logon to %s:%d failed: ",
                                               app->m_platformServer.m_strHost.c_str(), app->m_platformServer.m_nPort) +
                       qvtext::GbkToUtf8Lossy(dlg->FailureText()));
    dlg.reset();
    // An accepted logon still counts as refused when the exit was asked for while the dialog was
    // open.
    return result == QDialog::Accepted && !IsEnding() ? 0 : -1;
}

// The steps build on each other: the folder is needed for the saved channels, the logon comes
// before the hub socket, and run windows are attached before the pane lists the channels. A result
// of 0 does not prove that the program runs on, as a folder or package failure also returns it
// after asking for the exit.
int CMainFrame::StartUp()
{
    CPortHubApp* app = StartUpApp();
    setWindowTitle(qvtext::GbkToQString(kTitle));
    if (CreateProjectFolder() != 0) {
        app->FailStart("the project folder " + app->m_strProjectDir.string() + " cannot be made");
        Shutdown();
        return 0;
    }
    if (CheckRuntimePackage() == 0) {
        app->FailStart("the edge runtime package in " + app->m_strExeDir.string() +
                       " is incomplete or cannot be unpacked");
        Shutdown();
        return 0;
    }
    app->InitVspc();
    // Registered before the logon, so a second start can bring this frame forward even while the
    // logon dialog is open.
    m_registry.Register(app->m_strMainWndProp, *this, [this] { ShowFromFront(); });

    // The short circuit leaves out the logon dialog when the session data could not be obtained.
    if (ObtainSessionData() != 0 || Logon() != 0) {
        Shutdown();
        return -1;
    }
    app->OpenHubSocket();
    CAutoRunning& autoRun = *app->m_pAutoRun;
    if (autoRun.m_bEnabled) {
        app->m_pDaemonLink->Start(autoRun.m_nDaemonPort, autoRun.m_strQuitString, TargetId());
        app->ReportEvent(autoRun.m_strBoxSn, 0, "系统", "启用并登录远程编程(自动)");
    } else {
        app->ReportEvent({}, 0, "系统", "启用并登录远程编程");
    }
    CModuleMgr& mgr = *app->m_pModuleMgr;
    // An unattended start leaves the saved channels unread and works with the one channel made
    // below. ShutdownNow in turn does not save in that mode, so that channel does not replace the
    // user's list.
    if (autoRun.m_nPlatVer == 0)
        mgr.LoadXml(app->m_strProjectDir);
    for (const auto& module : mgr.Modules())
        module->AttachRunWnd(MakeRunWnd(*module, this));
    m_pNavi->LoadChannels(mgr);
    OutputDock()->show();
    // The tray menu can show run windows, so the icon appears only after the saved channels have
    // theirs.
    CreateTray();

    if (IsUnattended()) {
        // Hidden, tray or not: an unattended program's window is its channel's run window,
        // and its frame never comes back (not even from the tray), so minimising it instead
        // would only leave it on a screen without a window manager.
        hide();
        // The kind is known from the unattended data or in edition 2. In other cases -1 makes
        // CreateChannel ask, even though the frame is hidden.
        const bool fixedKind = autoRun.m_bEnabled || app->m_nEdition == 2;
        CreateChannel(fixedKind ? autoRun.m_nPortKind : -1, 0);
    }
    // The dialogs inside CreateChannel may have led to an exit; no monitor is made for a frame
    // that is going down.
    if (const auto& monitor = ShellHooks().createServerMonitor; monitor && !IsEnding())
        monitor(*this);
    return 0;
}

// The new channel belongs to a local pointer until Add takes it. A return before that destroys it
// and leaves the manager and the pane unchanged.
CModule* CMainFrame::CreateChannel(std::int32_t kind, std::int32_t showSettings)
{
    CPortHubApp* app = StartUpApp();
    CModuleMgr& mgr = *app->m_pModuleMgr;
    const CAutoRunning& autoRun = *app->m_pAutoRun;
    const bool unattended = IsUnattended();
    // why: the start fails (a user's cancel has none).
    auto nothing = [&](const std::string& why = {}) -> CModule* {
        if (unattended && !IsEnding()) {
            if (!why.empty())
                app->FailStart(why);
            // Goes by way of OnMessage to Shutdown. For an attended program a cancel only returns
            // null and the program stays.
            Post(WM_APP_QUIT);
        }
        return nullptr;
    };

    if (kind < 0) {
        CCVPortKindDlg picker(0, this);
        if (RunModalHere(picker) != QDialog::Accepted || IsEnding())
            return nothing();
        kind = picker.m_nKind;
    }
    // One channel of this kind is the limit. The test stands after the picker, so it also covers a
    // kind the user has just chosen.
    if (kind == kModulePPClient && mgr.FindByKind(kModulePPClient)) {
        qvsys::QvMessageBox("您已经创建了一个Orvane服务,请通过选择不同的网关进行现场切换.", "提示",
                            qvsys::MB_OK, this);
        return nullptr;
    }
    std::unique_ptr<CModule> module = mgr.Create(kind);
    if (!module)
        return nothing(qvtext::FormatStdString("a channel of kind %d cannot be created", kind));
    // Depends on unattended mode alone, so the channel gets the number even when m_bEnabled is off
    // and no preset values follow.
    if (unattended)
        module->m_strBoxSn = autoRun.m_strBoxSn;
    // The preset values go in before the settings dialog is made, so the dialog receives a channel
    // that already has them. Kinds other than these three keep what Create gave them.
    if (autoRun.m_bEnabled) {
        TModuleParams& p = module->m_params;
        if (kind == kModuleSerial) {
            p.m_nPort = autoRun.m_params.m_nPort;
            p.m_nBaud = autoRun.m_params.m_nBaud;
            p.m_nDataBits = autoRun.m_params.m_nDataBits;
            p.m_nStopBits = autoRun.m_params.m_nStopBits;
            p.m_nParity = autoRun.m_params.m_nParity;
            p.m_nSpeed = autoRun.m_params.m_nSpeed;
        } else if (kind == kModuleTcpClient) {
            auto& tcp = static_cast<CModuleTCPClient&>(*module);
            p.m_strTcpTarAddr = autoRun.m_params.m_strTcpTarAddr;
            p.m_nTcpTarPort = autoRun.m_params.m_nTcpTarPort;
            p.m_strTcpBindAddr = autoRun.m_params.m_strTcpBindAddr;
            p.m_nTcpBindPort = autoRun.m_params.m_nTcpBindPort;
            tcp.m_nListenPort = autoRun.m_nListenPort;
            tcp.m_strBindAddr = autoRun.m_strBindAddr;
        } else if (kind == kModulePPClient) {
            auto& pp = static_cast<CModulePPClient&>(*module);
            // Bit 0x8 follows the lowest bit of m_nDyLink and the other flags stay. Flags 0x9 with
            // m_nDyLink 2 become 0x1; with 3 they remain 0x9.
            pp.m_dwFlags = (pp.m_dwFlags & ~0x8u) | ((autoRun.m_nDyLink & 1) ? 0x8u : 0u);
            pp.m_strPresetAddr = autoRun.m_strLocalIpAddr;
            pp.m_bAutoStart = autoRun.m_nAutoStart != 0;
        }
    }
    // The remote-programming dialog is asked for only by the pane's create command; the
    // unattended start takes the channel as it is.
    const bool ask = kind != kModulePPClient || showSettings != 0;
    // A kind without an entry or without a dialog function is created with no questions, and so is
    // one whose function returns null.
    if (const TChannelKindUi* ui = FindChannelKindUi(kind); ask && ui && ui->makeNewSettingsDlg) {
        if (std::unique_ptr<QDialog> dlg = ui->makeNewSettingsDlg(*module, this)) {
            const int result = RunModalHere(*dlg);
            dlg.reset();
            if (result != QDialog::Accepted || IsEnding())
                return nothing();
        }
    }
    module->AttachRunWnd(MakeRunWnd(*module, this));
    if (IChannelRunWnd* wnd = module->RunWnd())
        wnd->ShowRunWnd();
    // After the move the local pointer is empty, so the run window is attached and shown before
    // it, and the later steps use the pointer that Add returns.
    CModule* added = mgr.Add(std::move(module));
    // Without this mark ShutdownNow would skip the save and the new channel would be missing at
    // the next start.
    mgr.SetDirty();
    m_pNavi->AddChannelItem(*added);
    return added;
}

} // namespace qvporthub
