// The port-mapping program as a whole, in this process, against the fake platform: the
// start from a launch line, from the autorun file and interactively, the runtime package
// check, operation records, the daemon quit link and the orderly exits.
#include "porthub/core/shell/tests/PortHubAppFixture.h"

#include "common/sys/WindowRegistry.h"
#include "common/ui/TrayFallback.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/DaemonQuitLink.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/shell/MainPanelNavi.h"
#include "porthub/core/shell/ModuleMultiDocTemplate.h"
#include "porthub/core/shell/PortHubIni.h"
#include "porthub/core/shell/RunWndFactory.h"
#include "porthub/core/shell/StatusTextPanes.h"

#include <QDialog>
#include <QDockWidget>
#include <QTreeWidgetItem>

namespace qvporthub {
namespace {

using qvtest::WaitFor;
using namespace std::chrono_literals;

// Notes whether the platform session still had its socket when the channel was stopped.
class CRecordingRunWnd : public IChannelRunWnd {
public:
    explicit CRecordingRunWnd(int& stoppedWithSession) : m_result(stoppedWithSession) {}
    void StopMapping() override
    {
        CRMClientWnd* session = PortHubApp().m_pRMClientWnd;
        m_result = session && session->Socket() ? 1 : 0;
    }
    void OnPortReply(std::uint16_t, const std::string&, const qvsys::TGuid&, std::uint32_t,
                     std::int32_t, const std::string&, std::int32_t, const std::uint8_t*) override
    {
    }

private:
    int& m_result;
};

TEST_F(PortHubAppTest, LaunchLineLogsOnByItselfInEitherGeneration)
{
    for (int gen : {1, 2}) {
        SCOPED_TRACE(gen);
        const std::uint64_t after = m_fake.LastSeq();
        ASSERT_TRUE(Start(LaunchLine(gen)));
        const auto logon = m_fake.WaitForCommand(gen == 1 ? qvpeers::kCmdLogon : qvpeers::kCmdLogonV2,
                                                 10s, after);
        ASSERT_TRUE(logon);
        EXPECT_EQ(logon->header.value, 0u);
        const auto fields = m_fake.LastLogon();
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->clientKind, qvwire::LogonRequest::kClientKindPortHub);
        EXPECT_EQ(fields->account, "admin");
        // Unattended: the frame is hidden, also without a tray (its window would be the run
        // window), the kind picker asked; cancelling it ends the program.
        EXPECT_EQ(m_pickers, 1);
        EXPECT_FALSE(qvui::TrayAvailable());
        EXPECT_TRUE(Frame().isHidden());
        ASSERT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
        EXPECT_TRUE(WaitFor([&] { return !OpRecords("启用并登录远程编程").empty(); }));
        // The launch line is no autorun file: no quit link, nothing saved.
        EXPECT_FALSE(m_app->m_pAutoRun->m_bEnabled);
        EXPECT_FALSE(fs::exists(m_dir.path() / "QVPortHub.ini"));
        Stop();
        m_pickers = 0;
    }
}

TEST_F(PortHubAppTest, LaunchLineWithPickedKindCreatesOneChannelForTheGateway)
{
    m_pickerKind = kModuleTcpClient;
    ASSERT_TRUE(Start(LaunchLine(1)));
    ASSERT_EQ(m_app->m_pModuleMgr->Count(), 1u);
    CModule* module = m_app->m_pModuleMgr->At(0);
    EXPECT_EQ(module->m_nKind, kModuleTcpClient);
    EXPECT_EQ(module->m_strBoxSn, "QV10010001");
    EXPECT_NE(module->RunWnd(), nullptr);
    EXPECT_FALSE(m_app->IsShutDown());
    // Unattended: channels are not saved at exit, and closing the frame ends at once.
    Frame().close();
    EXPECT_TRUE(m_app->IsShutDown());
    EXPECT_FALSE(fs::exists(m_app->m_strProjectDir / CModuleMgr::kFileName));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(PortHubAppTest, InteractiveStartWritesTheIniOnlyAfterALogon)
{
    const fs::path ini = m_dir.path() / CPortHubIni::kFileName;
    m_logonPassword.reset();
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(m_logons, 1);
    EXPECT_TRUE(m_app->IsShutDown());
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_EQ(m_fake.LogonCount(), 0);
    Stop();

    m_logonPassword = kPassword;
    ASSERT_TRUE(Start({}));
    EXPECT_FALSE(m_app->IsShutDown());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(Frame().OutputDock()->isVisibleTo(&Frame()));
    // The navigation pane opens wide enough for its caption.
    auto* navi = Frame().findChild<QDockWidget*>(QStringLiteral("navi"));
    ASSERT_NE(navi, nullptr);
    EXPECT_GE(navi->width(), navi->fontMetrics().horizontalAdvance(navi->windowTitle()) + 40);
    EXPECT_EQ(m_pickers, 0);
    const std::string text = ReadFile(ini);
    EXPECT_NE(text.find("IpPort=" + std::to_string(m_fake.Port())), std::string::npos) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return OpRecords("启用并登录远程编程").size() == 1u; }));
    // The session's lines go to the second status pane; the first is left alone.
    EXPECT_FALSE(Frame().StatusPanes()->Text(1).empty());
    EXPECT_TRUE(Frame().StatusPanes()->Text(0).empty());
}

TEST_F(PortHubAppTest, InteractiveStartLoadsAndSavesTheChannels)
{
    {
        CModuleMgr saved;
        auto module = saved.Create(kModuleUdp);
        module->m_strBoxSn = "QV42";
        saved.Add(std::move(module));
        fs::create_directories(m_dir.path() / "PHProject");
        ASSERT_EQ(saved.SaveXml(m_dir.path() / "PHProject"), 0);
    }
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(m_app->m_pModuleMgr->Count(), 1u);
    EXPECT_EQ(m_app->m_pModuleMgr->At(0)->m_strBoxSn, "QV42");
    EXPECT_NE(m_app->m_pModuleMgr->At(0)->RunWnd(), nullptr);
    EXPECT_EQ(Frame().NaviPane()->RootItem()->childCount(), 1);

    // A channel made from the pane's command: the picker's kind, saved at exit.
    m_pickerKind = kModuleCan;
    EXPECT_NE(Frame().CreateChannel(-1, 1), nullptr);
    EXPECT_EQ(Frame().NaviPane()->RootItem()->childCount(), 2);
    // Kind 7 only once.
    EXPECT_NE(Frame().CreateChannel(kModulePPClient, 1), nullptr);
    EXPECT_EQ(Frame().CreateChannel(kModulePPClient, 1), nullptr);
    EXPECT_EQ(m_boxes.LastText(), "您已经创建了一个Orvane服务,请通过选择不同的网关进行现场切换.");
    EXPECT_FALSE(m_app->IsShutDown());

    int stoppedWithSession = -1;
    m_app->m_pModuleMgr->At(1)->AttachRunWnd(std::make_unique<CRecordingRunWnd>(stoppedWithSession));
    // A channel's document window is open when the exit request comes.
    ASSERT_NE(m_app->m_pDocTemplate, nullptr);
    EXPECT_NE(m_app->m_pDocTemplate->OpenModuleWindow(0, m_app->m_pModuleMgr->At(0), true), nullptr);

    const qvsys::WindowId wnd = qvsys::CWindowRegistry::FindWindow(m_app->m_strMainWndProp);
    ASSERT_NE(wnd, 0u);
    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(wnd, qvsys::WM_PATCHER_EXIT_REQUEST));
    ASSERT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
    EXPECT_EQ(m_app->m_pDocTemplate->DocumentCount(), 0u);
    EXPECT_EQ(stoppedWithSession, 1);   // channels stop before the session closes
    EXPECT_EQ(qvsys::CWindowRegistry::FindWindow(m_app->m_strMainWndProp), 0u);
    EXPECT_EQ(m_app->m_pModuleMgr->At(0)->RunWnd(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return !OpRecords("退出远程编程软件.").empty(); }));

    CModuleMgr reread;
    ASSERT_EQ(reread.LoadXml(m_dir.path() / "PHProject"), 0);
    EXPECT_EQ(reread.Count(), 3u);
}

TEST_F(PortHubAppTest, RemoteProgrammingSettingsAreAskedOnlyWhenTheCallerSaysSo)
{
    int asked = 0;
    RegisterChannelKindUi(kModulePPClient,
                          {[](CModule&, QWidget*) { return std::unique_ptr<IChannelRunWnd>(); },
                           [&](CModule&, QWidget*) {
                               ++asked;
                               return std::make_unique<QDialog>();
                           }});
    struct Unregister {
        ~Unregister() { RegisterChannelKindUi(kModulePPClient, {}); }
    } unregister;
    ASSERT_TRUE(Start({}));
    // The pane's create command asks; the dialog cancelled, no channel.
    EXPECT_EQ(Frame().CreateChannel(kModulePPClient, 1), nullptr);
    EXPECT_EQ(asked, 1);
    // The unattended start's call does not.
    EXPECT_NE(Frame().CreateChannel(kModulePPClient, 0), nullptr);
    EXPECT_EQ(asked, 1);
}

TEST_F(PortHubAppTest, AFailedSaveOfTheChannelsIsShownAtExit)
{
    ASSERT_TRUE(Start({}));
    m_pickerKind = kModuleUdp;
    ASSERT_NE(Frame().CreateChannel(-1, 1), nullptr);
    ASSERT_TRUE(m_app->m_pModuleMgr->IsDirty());
    // A folder where the save writes its temporary file makes the save fail.
    fs::create_directories(m_dir.path() / "PHProject" / "modules.xml.tmp");
    const qvsys::WindowId wnd = qvsys::CWindowRegistry::FindWindow(m_app->m_strMainWndProp);
    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(wnd, qvsys::WM_PATCHER_EXIT_REQUEST));
    ASSERT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
    EXPECT_EQ(m_boxes.LastText().rfind("通道配置保存失败! File=", 0), 0u) << m_boxes.LastText();
    EXPECT_NE(m_boxes.LastText().find("modules.xml"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir.path() / "PHProject" / "modules.xml"));
}

TEST_F(PortHubAppTest, CloseBoxAsksInInteractiveMode)
{
    ASSERT_TRUE(Start({}));
    m_boxes.Reply(qvsys::IDNO);
    Frame().close();
    EXPECT_FALSE(m_app->IsShutDown());
    // No tray here: 否 minimises the frame instead of hiding it where nothing brings it back.
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(Frame().isMinimized());
    Frame().RunCommand(CMainFrame::ID_TRAY_SHOW_FRAME);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_FALSE(Frame().isMinimized());
    m_boxes.Reply(qvsys::IDCANCEL);
    Frame().close();
    EXPECT_TRUE(Frame().isVisible());
    m_boxes.Reply(qvsys::IDYES);
    Frame().close();
    EXPECT_TRUE(m_app->IsShutDown());
}

TEST_F(PortHubAppTest, EnabledAutorunFileEndsOnTheQuitDatagram)
{
    const int port = FreeUdpPort();
    WriteAutorun(port, CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
    ASSERT_TRUE(Start({}));
    EXPECT_TRUE(m_app->m_pAutoRun->m_bEnabled);
    EXPECT_EQ(m_logons, 0);     // the dialog ran unattended
    EXPECT_EQ(m_pickers, 0);    // the file names the kind
    ASSERT_EQ(m_app->m_pModuleMgr->Count(), 1u);
    EXPECT_EQ(m_app->m_pModuleMgr->At(0)->m_strBoxSn, "QV77");
    EXPECT_TRUE(Frame().isHidden()); // with no tray here, too
    EXPECT_TRUE(m_app->m_pDaemonLink->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return !OpRecords("启用并登录远程编程(自动)").empty(); }));
    EXPECT_EQ(OpRecordSn("启用并登录远程编程(自动)"), "QV77");

    SendUdp(port, "not the quit text");
    SendUdp(port, "quitnow");
    ASSERT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
    EXPECT_FALSE(m_app->m_pDaemonLink->IsRunning());
}

TEST_F(PortHubAppTest, AutorunFileWithAWrongPasswordGivesTheInteractiveStart)
{
    WriteAutorun(FreeUdpPort(), CAutoRunning::EncodePassword(kPassword, "another.key.16ch"),
                 kModuleTcpClient);
    m_logonPassword.reset();
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(m_logons, 1);
    EXPECT_FALSE(m_app->m_pAutoRun->m_bEnabled);
    EXPECT_EQ(m_fake.LogonCount(), 0);
    EXPECT_FALSE(m_app->m_pDaemonLink->IsRunning());
}

TEST_F(PortHubAppTest, EnabledAutorunFileWithAKindOutOfRangeEndsWithoutAMessage)
{
    WriteAutorun(FreeUdpPort(), CAutoRunning::EncodePassword(kPassword), 8);
    ASSERT_TRUE(Start({}));
    EXPECT_TRUE(m_app->IsShutDown());
    EXPECT_EQ(m_app->ExitCode(), qvui::kStartFailed);
    EXPECT_EQ(m_logons + m_fake.LogonCount(), 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// A start that cannot use its program folder fails (exit code 1, after its message); one that
// the user cancels does not.
TEST_F(PortHubAppTest, AStartThatCannotUseItsFolderFailsAndAUsersCancelDoesNot)
{
    const fs::path project = m_dir.path() / "PHProject";
    const struct {
        const char* name;
        const char* remove;   // taken from the program folder
        bool blockProject;    // a file where the project folder goes
        bool launchLine;      // else interactive, the logon dialog cancelled
        int code;
    } cases[] = {
        {"a file where the project folder goes", nullptr, true, false, qvui::kStartFailed},
        {"the runtime package's archive missing", "orvane.zip", false, false, qvui::kStartFailed},
        {"the logon dialog cancelled", nullptr, false, false, 0},
        {"the kind picker of a launch line's start cancelled", nullptr, false, true, 0},
    };
    m_logonPassword.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRuntimePackage(m_dir.path());
        std::error_code ec;
        fs::remove_all(project, ec);
        if (c.blockProject)
            WriteFile(project, "x");
        if (c.remove)
            fs::remove(m_dir.path() / c.remove);
        ASSERT_TRUE(Start(c.launchLine ? LaunchLine(1) : std::string()));
        ASSERT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
        EXPECT_EQ(m_app->ExitCode(), c.code);
        Stop();
    }
    EXPECT_EQ(m_boxes.Count(), 2u);   // the two failures said why on the screen too
}

TEST_F(PortHubAppTest, ExitRequestDuringTheLogonDialogEndsTheProgram)
{
    m_onLogon = [this] {
        const qvsys::WindowId wnd = qvsys::CWindowRegistry::FindWindow(m_app->m_strMainWndProp);
        EXPECT_NE(wnd, 0u);
        qvsys::CWindowRegistry::PostToWindow(wnd, qvsys::WM_PATCHER_EXIT_REQUEST);
    };
    ASSERT_TRUE(Start({}));
    EXPECT_TRUE(m_app->IsShutDown());
    EXPECT_EQ(m_app->ExitCode(), 0);
}

TEST_F(PortHubAppTest, ASecondInstanceRaisesTheFirstAndEnds)
{
    ASSERT_TRUE(Start({}));
    Frame().showMinimized();
    ASSERT_TRUE(Frame().isMinimized());
    qvsys::CSingleInstance probe(CPortHubApp::kInstanceName);
    EXPECT_FALSE(probe.TryAcquire());
    // The second start's check, without a second application object in this process.
    const qvsys::WindowId first = qvsys::CWindowRegistry::FindWindow(m_app->m_strMainWndProp);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(qvsys::CWindowRegistry::BringToFront(first));
    EXPECT_TRUE(WaitFor([&] { return !Frame().isMinimized(); }));
}

} // namespace
} // namespace qvporthub
