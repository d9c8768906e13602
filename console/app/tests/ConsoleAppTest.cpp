// The console as a whole, in this process, against the fake platform: logon, the gateway
// tree, the box list file, descriptions, operation records, the updater mailbox and the
// orderly shutdown.
#include "common/sys/Process.h"
#include "common/text/qt/QtText.h"
#include "common/ui/TrayFallback.h"
#include "common/sys/WindowRegistry.h"
#include "common/wire/KMsg.h"
#include "common/wire/KMsgEnvelope.h"
#include "common/wire/RPFrame.h"
#include "console/app/tests/ConsoleAppFixture.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/model/XDb.h"
#include "console/shell/MainFrame.h"
#include "console/shell/MainPanelNavi.h"
#include "console/shell/MainPanelNaviTreeCtrl.h"
#include "common/ui/ModalRunner.h"
#include "console/shell/RMLogonDlg.h"
#include "console/shell/UpdaterLink.h"
#include "console/shell/VQApp.h"
#include "console/fleet/BoxBlackRSMgrWnd.h"
#include "console/fleet/BoxRSMgrWnd.h"
#include "console/fleet/UxRecordsWnd.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "console/fleet/BoxesExportAWnd.h"
#include "console/fleet/BoxesRxCommST0Wnd.h"
#include "console/fleet/XProjectSyncWnd.h"
#include "console/fleet/XUpdateAPatchWnd.h"
#include "console/fleet/XUpdateAutoWnd.h"
#include "console/fleet/XUpdateBPatchWnd.h"
#include "testpeers/FakeFleetReplies.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormDb.h"
#include "console/devicewnd/BoxFormDbSensor.h"
#include "console/devicewnd/BoxEzAppConsoleWnd.h"
#include "console/devicewnd/BoxFormDX.h"
#include "console/devicewnd/BoxFormDXInfo.h"
#include "console/devicewnd/BoxFormEzApp.h"
#include "console/devicewnd/BoxFormSOE.h"
#include "console/devicewnd/BoxFormShell.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/DbPointModel.h"
#include "console/devicewnd/HistoryRowsModel.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/devicewnd/SensorHDQueryDlg.h"
#include "console/model/XSensor.h"
#include "common/text/TimeText.h"
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeGateway.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/InfluxFixture.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/RuntimeLeftovers.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidgetItem>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace qvconsole;
using namespace qvui;
using namespace std::chrono_literals;

namespace {

using namespace qvconsole_apptest;

TEST_F(ConsoleApp, LogsOnShowsGatewaysAndFollowsTheirState)
{
    Start();
    // The start-up record, with the account's name in it.
    ASSERT_TRUE(qvtest::WaitFor([&] { return !OpRecords("启用企业管理器登录服务器.").empty(); }));
    // Follow mode 0: the console registers for every gateway.
    EXPECT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdRegisterAll).has_value());

    CMainPanelNavi* navi = Frame().NaviPane();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010003") != nullptr; }));
    EXPECT_EQ(qvtext::QStringToGbk(navi->RootItem()->text(0)), "设备列表");
    EXPECT_EQ(navi->RootItem()->childCount(), 3);
    EXPECT_EQ(CMainPanelNavi::ItemImage(Leaf("QV10010001")), 1);
    EXPECT_EQ(CMainPanelNavi::ItemImage(Leaf("QV10010003")), 0);

    // The box list reaches its file within the 5 s of the save timer.
    const fs::path list = App().m_strWorkDir / CXDb::kBoxListFileName;
    ASSERT_TRUE(qvtest::WaitFor([&] { return fs::exists(list); }));
    EXPECT_NE(ReadFile(list).find("QV10010002"), std::string::npos);

    // A status push turns the third gateway online. The platform's own state changes with it:
    // a reply to a status request of the console's still on its way must not turn it back.
    auto gateways = m_fake.Gateways();
    gateways[2].state = 1;
    m_fake.SetGateways(gateways);
    qvwire::RPFrameHeader header{};
    header.command = qvpeers::kCmdBoxStatus;
    header.value = m_fake.DbVersion();
    ASSERT_GT(m_fake.Broadcast(header, qvpeers::BuildBoxStatusBody(gateways)), 0);
    EXPECT_TRUE(qvtest::WaitFor([&] { return CMainPanelNavi::ItemImage(Leaf("QV10010003")) == 1; }));

    // A description that arrives is cached as <SN>/_box.xml.
    header.command = qvpeers::kCmdBoxDescGet;
    ASSERT_GT(m_fake.Broadcast(header, qvpeers::BuildBoxDescBody("QV10010002", &gateways[1])), 0);
    const fs::path desc = App().m_strWorkDir / "QV10010002" / CXDb::kBoxDescFileName;
    EXPECT_TRUE(qvtest::WaitFor([&] { return fs::exists(desc); }));

    // The orderly exit sends the exit record: 84 bytes for the account "admin".
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
    EXPECT_TRUE(m_app->IsShutDown());
    ASSERT_TRUE(qvtest::WaitFor([&] { return !OpRecords("退出企业管理器.").empty(); }));
    EXPECT_EQ(OpRecords("退出企业管理器.").front(), 84u);
}

TEST_F(ConsoleApp, RightsDecideTheAdministrationCommands)
{
    auto reply = m_fake.LogonReplyScript();
    reply.rights = 0x2; // bit 1 only
    m_fake.SetLogonReply(reply);
    Start();
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(CMainFrame::ID_REBUILD_MIRROR)->isEnabled());
    EXPECT_FALSE(Frame().Action(CMainFrame::ID_HELP_MANUAL)->isEnabled());
    EXPECT_FALSE(Frame().Action(CMainFrame::ID_VIEW_CONFIG)->isEnabled());
    EXPECT_TRUE(Frame().Action(CMainFrame::ID_CHECK_UPDATE)->isEnabled());

    // The status bar carries the three lock-key panes, blank while no lock state is known.
    for (const char* key : {"CAP", "NUM", "SCRL"}) {
        auto* pane = Frame().statusBar()->findChild<QLabel*>(QString::fromLatin1(key));
        ASSERT_NE(pane, nullptr) << key;
        EXPECT_TRUE(pane->text().isEmpty()) << key;
        EXPECT_GT(pane->minimumWidth(), 0) << key;
    }

    // The output pane starts hidden and its window command shows it.
    EXPECT_FALSE(Frame().OutputDock()->isVisible());
    Frame().RunCommand(CMainFrame::ID_VIEW_OUTPUT);
    EXPECT_TRUE(Frame().OutputDock()->isVisible());
    EXPECT_TRUE(Frame().Action(CMainFrame::ID_VIEW_OUTPUT)->isChecked());
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

TEST_F(ConsoleApp, SecondStartRaisesTheFirstAndExits)
{
    Start();
    Frame().showMinimized();
    ASSERT_TRUE(Frame().isMinimized());
    const pid_t second = qvsys::StartProcess(QV_CONSOLE_EXE, {"--appdir", m_dir.path().string()});
    ASSERT_GT(second, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !qvsys::IsProcessAlive(second); }));
    EXPECT_EQ(qvsys::ChildExitStatus(second), 0);
    EXPECT_TRUE(qvtest::WaitFor([&] { return !Frame().isMinimized(); }));
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// A second start while the logon dialog is open brings that dialog forward, not the frame
// behind it that the dialog blocks (where no window manager stacks them, nothing else would
// reach the dialog again).
TEST_F(ConsoleApp, SecondStartDuringTheLogonBringsTheLogonForward)
{
    bool logonForward = false;
    int secondExit = -1;
    SetModalRunner([&](QDialog& dialog) -> int {
        auto* logon = dynamic_cast<CRMLogonDlg*>(&dialog);
        if (!logon)
            return QDialog::Rejected;
        QTimer::singleShot(0, logon, [&, logon] {
            QWidget elsewhere; // another program has the input meanwhile
            elsewhere.show();
            elsewhere.activateWindow();
            const pid_t second = qvsys::StartProcess(QV_CONSOLE_EXE, {"--appdir", m_dir.path().string()});
            if (second > 0 && qvtest::WaitFor([&] { return !qvsys::IsProcessAlive(second); }))
                secondExit = qvsys::ChildExitStatus(second);
            logonForward = qvtest::WaitFor([&] { return QApplication::activeWindow() == logon; });
            logon->reject();
        });
        return logon->exec();
    });
    m_app = std::make_unique<CVQApp>();
    m_app->SetAppDir(m_dir.path());
    m_app->InitInstance();
    EXPECT_EQ(secondExit, 0);
    EXPECT_TRUE(logonForward);
    EXPECT_TRUE(m_app->IsShutDown()); // the cancelled logon ended it
}

TEST_F(ConsoleApp, WithoutATrayTheTrayExitOptionMinimisesAndASecondStartRaises)
{
    Start();
    ASSERT_FALSE(qvui::TrayAvailable());
    App().m_nExitType = 1; // "后台运行,托盘显示图标", remembered
    App().m_nExitRemember = 1;
    Frame().close();
    EXPECT_FALSE(m_app->IsShutDown());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(Frame().isMinimized());
    EXPECT_EQ(App().m_nExitType, 1); // the choice stays as stored

    const pid_t second = qvsys::StartProcess(QV_CONSOLE_EXE, {"--appdir", m_dir.path().string()});
    ASSERT_GT(second, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !qvsys::IsProcessAlive(second); }));
    EXPECT_TRUE(qvtest::WaitFor([&] { return !Frame().isMinimized(); }));
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

TEST_F(ConsoleApp, KilledConsoleLeavesNothingThatStopsTheNextStart)
{
    const std::string prop = qvsys::MainWndPropName(m_dir.path(), qvsys::kTagConsole);
    const std::vector<std::string> args{"--appdir", m_dir.path().string()};
    const pid_t first = qvsys::StartProcess(QV_CONSOLE_EXE, args);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return qvsys::CWindowRegistry::FindWindow(prop) != 0; }));
    ::kill(first, SIGKILL);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !qvsys::IsProcessAlive(first); }));

    const pid_t next = qvsys::StartProcess(QV_CONSOLE_EXE, args);
    ASSERT_GT(next, 0);
    EXPECT_TRUE(qvtest::WaitFor([&] {
        const auto id = qvsys::CWindowRegistry::FindWindow(prop);
        return id != 0 && qvsys::CWindowRegistry::WindowProcessId(id) == next;
    }, 20s));
    EXPECT_TRUE(qvsys::IsProcessAlive(next));
    qvsys::TerminateProcess(next);
}

// A console whose X server is killed ends as Qt ends it (exit code 1) and leaves neither the
// updater's mailbox in /dev/shm nor its window entries in the runtime folder. Needs Xvfb and
// Qt's X11 plug-in (packages xvfb, qt6-qpa-plugins).
TEST_F(ConsoleApp, LostDisplayLeavesNoMailboxOrWindowEntries)
{
    const fs::path xcb = fs::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms" /
                         "libqxcb.so";
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists(xcb))
        GTEST_SKIP() << "needs /usr/bin/Xvfb and " << xcb;
    fs::copy_file(QV_PATCHERLINK_SO, m_dir.path() / "QVPatcherLink.so");
    // Xvfb picks a free display and writes its number to the descriptor it inherits.
    const fs::path displayFile = m_dir.path() / "display";
    const int fd = ::open(displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const pid_t xvfb = qvsys::StartProcess("/usr/bin/Xvfb", {"-displayfd", std::to_string(fd), "-screen", "0",
                                                             "1280x1024x24", "-nolisten", "tcp"});
    ::close(fd);
    ASSERT_GT(xvfb, 0);
    struct XvfbEnd {
        pid_t pid;
        ~XvfbEnd() { qvsys::TerminateProcess(pid); }
    } xvfbEnd{xvfb};
    std::string display;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        display = ReadFile(displayFile);
        return !display.empty() && display.back() == '\n';
    }));
    display.pop_back();

    // The console alone goes to the X server; this process stays headless.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> platform = saved("QT_QPA_PLATFORM"), oldDisplay = saved("DISPLAY"),
                                     asan = saved("ASAN_OPTIONS");
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // In the sanitizer build: the X keyboard library copies names that end at their length,
    // not at a zero byte, which the strict string check would take for an overrun.
    if (asan)
        ::setenv("ASAN_OPTIONS", (*asan + ":strict_string_checks=0").c_str(), 1);
    const pid_t console = qvsys::StartProcess(QV_CONSOLE_EXE, {"--appdir", m_dir.path().string()});
    for (const auto& [name, value] : {std::pair{"QT_QPA_PLATFORM", platform}, std::pair{"DISPLAY", oldDisplay},
                                      std::pair{"ASAN_OPTIONS", asan}})
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    ASSERT_GT(console, 0);
    struct ConsoleEnd {
        pid_t pid;
        ~ConsoleEnd() { qvsys::TerminateProcess(pid); }
    } consoleEnd{console};

    // Its logon dialog is up: the window is registered and the mailbox open.
    const std::string prop = qvsys::MainWndPropName(m_dir.path(), qvsys::kTagConsole);
    const auto left = [&] { return qvtest::RuntimeLeftovers(m_runtime.path()); };
    const auto mailboxOpen = [&] {
        for (const std::string& name : left())
            if (name.find("WQDEFINE_QVPATCHERCOMM") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(qvtest::WaitFor([&] { return qvsys::CWindowRegistry::FindWindow(prop) != 0 && mailboxOpen(); }, 20s))
        << ::testing::PrintToString(left());

    ::kill(xvfb, SIGKILL);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !qvsys::IsProcessAlive(console); }));
    const int status = qvsys::ChildExitStatus(console);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(ConsoleApp, CancelledLogonEndsTheConsole)
{
    SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    m_app = std::make_unique<CVQApp>();
    m_app->SetAppDir(m_dir.path());
    EXPECT_TRUE(m_app->InitInstance());
    EXPECT_TRUE(m_app->IsShutDown());
    EXPECT_EQ(qvsys::CWindowRegistry::FindWindow(App().m_strMainWndProp), 0u);
}

TEST_F(ConsoleApp, UpdaterHearsShowAndExitAndItsExitRequestEndsTheConsole)
{
    fs::copy_file(QV_STUB_UPDATER_EXE, m_dir.path() / "QVPatcher");
    fs::copy_file(QV_PATCHERLINK_SO, m_dir.path() / "QVPatcherLink.so");
    const fs::path log = m_dir.path() / "updater.log";
    ::setenv("QV_STUB_UPDATER_LOG", log.c_str(), 1);
    ::setenv("QV_STUB_UPDATER_EXIT_REQUEST", "1", 1);
    Start();
    // The start-up started the updater; it binds its side of the mailbox (after its window:
    // the console finds the updater through the mailbox, so that is the one to wait for).
    const std::string updaterProp = qvsys::MainWndPropName(m_dir.path(), qvsys::kTagPatcher);
    ASSERT_TRUE(qvtest::WaitFor([&] { return qvsys::CWindowRegistry::FindWindow(updaterProp) != 0; }));
    ASSERT_NE(Frame().UpdaterLink(), nullptr);
    ASSERT_TRUE(qvtest::WaitFor([&] { return qvconsole::QueryUpdaterWindow(*Frame().UpdaterLink()) != 0; }));

    Frame().RunCommand(CMainFrame::ID_CHECK_UPDATE);
    // The updater answers 240 with its exit request, which runs the orderly shutdown.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_app->IsShutDown(); }));
    EXPECT_TRUE(qvtest::WaitFor([&] { return ReadFile(log) == "240\n255\n"; })) << ReadFile(log);
    EXPECT_TRUE(qvtest::WaitFor([&] { return !qvsys::IsProcessRunning(m_dir.path() / "QVPatcher"); }));
    EXPECT_TRUE(qvtest::WaitFor([&] { return !OpRecords("退出企业管理器.").empty(); }));
}

} // namespace

namespace {

TEST_F(ConsoleApp, OpensOneDeviceWindowPerGateway)
{
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010001") != nullptr; }));
    CMainPanelNavi* navi = Frame().NaviPane();
    CXBox* box = App().m_pXDb->FindBox("QV10010001");
    navi->OnDoubleClick(Leaf("QV10010001"));
    ASSERT_EQ(Frame().DocTemplate()->OpenCount(), 1u);
    EXPECT_NE(box->m_hBoxWnd, 0u);
    EXPECT_TRUE(qvtest::WaitFor([&] { return CMainPanelNavi::ItemImage(Leaf("QV10010001")) == 5; }));
    // The real-time values are fetched once the window ticks.
    EXPECT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdBoxRTData, qvtest::kWaitLimit).has_value());

    navi->OnDoubleClick(Leaf("QV10010001"));
    EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 1u);

    Frame().DocTemplate()->CloseBoxWindow(*box);
    EXPECT_EQ(box->m_hBoxWnd, 0u);
    EXPECT_EQ(box->m_bWndOpen, 0);
    EXPECT_TRUE(qvtest::WaitFor([&] { return CMainPanelNavi::ItemImage(Leaf("QV10010001")) == 1; }));
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// The demo platform follows a gateway's description with its values, so a window that
// opens shows them with its first answer: here the fetch goes unanswered and nothing is
// pushed, so the values can only come with the description.
TEST_F(ConsoleApp, DemoGatewayWindowShowsValuesWithTheDescription)
{
    qvpeers::ScriptDemoPlatform(m_fake);
    m_fake.RegisterHandler(qvpeers::kCmdBoxRTData, [](qvpeers::ConnId, const qvwire::CRPFrame&) { return true; });
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010001") != nullptr; }));
    CXBox* box = App().m_pXDb->FindBox("QV10010001");
    Frame().NaviPane()->OnDoubleClick(Leaf("QV10010001"));
    CBoxDoc* doc = Frame().DocTemplate()->FindDoc(*box);
    ASSERT_NE(doc, nullptr);
    auto* db = dynamic_cast<CBoxFormDb*>(doc->m_pTabView->Page(CBoxTabView::kTabDb));
    ASSERT_NE(db, nullptr);
    CBoxFormDbSensor* list = db->SensorPage();
    const std::string today = qvtext::TimeToText(static_cast<std::int32_t>(std::time(nullptr))).substr(0, 10);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        list->OnTimer(CBoxFormDbSensor::kValueTimer);
        return list->Model().rowCount() > 0 &&
               list->Model().CellText(0, CDbPointModel::kColTime).rfind(today, 0) == 0;
    })) << list->Model().CellText(0, CDbPointModel::kColValue);
    EXPECT_EQ(list->Model().CellText(0, CDbPointModel::kColValue).find("null"), std::string::npos);
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// The demo platform names its firmware version at logon: the batch firmware window's title
// shows it at once, and its default filter lists the gateways that run an older one.
TEST_F(ConsoleApp, DemoPlatformFirmwareNamesTheFirmwareWindowAndFillsItsList)
{
    qvpeers::ScriptDemoPlatform(m_fake);
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010003") != nullptr; }));
    Frame().RunCommand(CMainFrame::ID_FW_APATCH);
    auto* fw = dynamic_cast<CXUpdateAPatchWnd*>(m_app->m_pXUpdateAPatchWnd.data());
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(qvtext::QStringToGbk(fw->windowTitle()), "设备固件自动升级 批量设定 服务器固件版本:1.3.0.22");
    EXPECT_TRUE(fw->UpgradeOnlyCheck()->isChecked());
    EXPECT_EQ(fw->Model().Count(), 3);
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// Tiling device windows (whose pages want more room than half a screen) must not widen the
// frame past the screen, nor should closing one leave the others out of view.
TEST_F(ConsoleApp, TilingDeviceWindowsKeepsTheFrameItsSize)
{
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010001") && Leaf("QV10010002"); }));
    Frame().showNormal();
    Frame().resize(1600, 1000);
    QCoreApplication::processEvents();
    const QSize before = Frame().size();
    CMainPanelNavi* navi = Frame().NaviPane();
    navi->OnDoubleClick(Leaf("QV10010001"));
    navi->OnDoubleClick(Leaf("QV10010002"));
    ASSERT_EQ(Frame().DocTemplate()->OpenCount(), 2u);
    // Each carries the program's icon.
    for (QMdiSubWindow* sub : Frame().findChild<QMdiArea*>()->subWindowList())
        EXPECT_EQ(sub->windowIcon().cacheKey(), Frame().windowIcon().cacheKey());
    Frame().RunCommand(CMainFrame::ID_WINDOW_MANAGER);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_LE(Frame().width(), before.width());
    EXPECT_LE(Frame().height(), before.height());
    Frame().DocTemplate()->CloseBoxWindow(*App().m_pXDb->FindBox("QV10010001"));
    QCoreApplication::processEvents();
    EXPECT_LE(Frame().width(), before.width());
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// A maximised gateway window follows its frame when the output pane opens and closes: it
// never holds the frame wider than the room it has, so no sideways scroll bar appears.
TEST_F(ConsoleApp, MaximisedDeviceWindowFitsWhenTheOutputPaneComesAndGoes)
{
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010001") != nullptr; }));
    Frame().showNormal();
    Frame().resize(1600, 900); // room for the pages' own minimum width, which may scroll
    Frame().NaviPane()->OnDoubleClick(Leaf("QV10010001"));
    auto* mdi = Frame().findChild<QMdiArea*>();
    ASSERT_NE(mdi, nullptr);
    ASSERT_EQ(mdi->subWindowList().size(), 1);
    QMdiSubWindow* sub = mdi->subWindowList().front();
    sub->showMaximized();
    const auto fits = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(mdi->horizontalScrollBar()->isVisible());
        EXPECT_LE(sub->width(), mdi->viewport()->width());
    };
    fits();
    for (int round = 0; round < 2; ++round) {
        Frame().RunCommand(CMainFrame::ID_VIEW_OUTPUT);
        fits();
        Frame().resize(Frame().width() - 150, Frame().height());
        fits();
        Frame().RunCommand(CMainFrame::ID_VIEW_OUTPUT);
        fits();
    }
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// The device administration commands follow the rights; their windows open from the menus
// and the navigator, and the platform's replies reach them through the dispatcher.
TEST_F(ConsoleApp, DeviceAdministrationWindowsFollowRightsAndGetReplies)
{
    m_fake.SetKMsgScript(qvpeers::FleetDemoScript(nullptr));
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010003") != nullptr; }));
    Frame().UpdateCommandStates();
    for (int id : {CMainFrame::ID_BOXCFG_APATCH, CMainFrame::ID_HPCONFIG, CMainFrame::ID_UX_RECORDS,
                   CMainFrame::ID_BOXES_EXPORT, CMainFrame::ID_BOXES_RXST, CMainFrame::ID_BOXES_PROJECT,
                   CMainFrame::ID_MONITOR_CLIENT, CMainFrame::ID_MONITOR_TESTBOX, CMainFrame::ID_BLACKLIST})
        EXPECT_TRUE(Frame().Action(id)->isEnabled()) << id;
    App().m_dwRights = 0x2;
    Frame().UpdateCommandStates();
    for (int id : {CMainFrame::ID_HPCONFIG, CMainFrame::ID_MONITOR_CLIENT, CMainFrame::ID_BLACKLIST})
        EXPECT_FALSE(Frame().Action(id)->isEnabled()) << id;
    EXPECT_TRUE(Frame().Action(CMainFrame::ID_BOXES_EXPORT)->isEnabled());
    App().m_dwRights = 0x3;
    Frame().UpdateCommandStates();

    // Device information: filled when shown, then the platform's facts through the dispatcher.
    Frame().RunCommand(CMainFrame::ID_BOXES_EXPORT);
    auto* info = dynamic_cast<CBoxesExportAWnd*>(m_app->m_pBoxesExportAWnd.data());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->Model().Count(), 3);
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(CMainFrame::ID_BOXES_EXPORT)->isChecked());
    info->OnCommand(CBoxesExportAWnd::ID_REFRESH);
    EXPECT_TRUE(qvtest::WaitFor([&] { return info->Model().Count() == 3 && info->Model().Cell(0, 5) == "1.3.0.20"; }));
    EXPECT_EQ(App().m_pXDb->m_strPlatformFw, "1.3.0.22");

    // The blacklist list reply is held by the window and shown.
    Frame().RunCommand(CMainFrame::ID_BLACKLIST);
    auto* black = dynamic_cast<CBoxBlackRSMgrWnd*>(m_app->m_pBoxBlackRSMgrWnd.data());
    ASSERT_NE(black, nullptr);
    black->OnRefresh();
    EXPECT_TRUE(qvtest::WaitFor([&] { return black->Model().Count() == 1; }));
    EXPECT_NE(black->StatusText().find("列表信息获取成功!"), std::string::npos);

    // The navigator's state change shows the window for the gateway.
    CXBox* box = App().m_pXDb->FindBox("QV10010002");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(Frame().CanRun(CMainPanelNavi::kCmdStateChange));
    Frame().Run(CMainPanelNavi::kCmdStateChange, *box);
    auto* state = dynamic_cast<CBoxRSMgrWnd*>(m_app->m_pBoxRSMgrWnd.data());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isVisible());
    EXPECT_TRUE(state->SubmitButton()->isEnabled());
    // The demo platform answers the change: the reply shows and the gateway leaves the tree.
    {
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
        state->OnSubmit();
    }
    EXPECT_TRUE(qvtest::WaitFor([&] { return state->ReplyText() == "OK"; }));
    EXPECT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010002") == nullptr; }));

    // Operation records: the demo's own and the ones this console wrote at logon.
    Frame().RunCommand(CMainFrame::ID_UX_RECORDS);
    auto* records = dynamic_cast<CUxRecordsWnd*>(m_app->m_pUxRecordsWnd.data());
    ASSERT_NE(records, nullptr);
    {
        qvui::CScopedModalRunner all([](QDialog& d) {
            static_cast<CCVEventQueryDlg&>(d).OnQuick(CCVEventQueryDlg::kIdQueryAll);
            return d.result();
        });
        records->OnCommand(CUxRecordsWnd::ID_QUERY);
    }
    EXPECT_TRUE(qvtest::WaitFor([&] { return records->Model().Count() >= 2; }));
    EXPECT_EQ(records->Model().Cell(1, 6), "QV10010001");
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// The demo answers as the demo run serves them: the platform data page shows values of
// today, the SOE page lists records after a query, and the history dialog reads rows from
// a real influxd named in the logon reply.
// Menu 32821 opens the batch firmware window; the platform's state and version-list
// replies reach it through the dispatcher.
TEST_F(ConsoleApp, FirmwareWindowOpensFromItsMenuAndGetsItsReplies)
{
    m_fake.SetKMsgScript(qvpeers::FleetDemoScript(nullptr));
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010003") != nullptr; }));
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(CMainFrame::ID_FW_APATCH)->isEnabled());
    Frame().RunCommand(CMainFrame::ID_FW_APATCH);
    auto* fw = dynamic_cast<CXUpdateAPatchWnd*>(m_app->m_pXUpdateAPatchWnd.data());
    ASSERT_NE(fw, nullptr);
    EXPECT_TRUE(fw->isVisible());
    fw->UpgradeOnlyCheck()->setChecked(false);
    fw->FillDeviceList();
    ASSERT_EQ(fw->Model().Count(), 3);
    fw->OnCommand(CXUpdateAPatchWnd::ID_REFRESH);
    ASSERT_TRUE(qvtest::WaitFor([&] { return fw->Model().Cell(2, 4) == "允许"; }));
    EXPECT_EQ(fw->Model().Cell(2, 6), "文件:QVFW_1.3.0.22.bin 进度:40.00%");
    EXPECT_EQ(App().m_pXDb->FindBox(fw->Model().Cell(2, 1))->m_nAutoUpgState, 1);

    // The version list rebuilds the rows from the platform's answer.
    fw->UpgradeOnlyCheck()->setChecked(true);
    fw->OnFilterDisplay();
    ASSERT_TRUE(qvtest::WaitFor([&] { return fw->Model().Count() == 3 && fw->Model().Cell(0, 4).empty(); }));
    EXPECT_EQ(fw->Model().Cell(0, 5), "1.3.0.20");
    EXPECT_EQ(qvtext::QStringToGbk(fw->windowTitle()), "设备固件自动升级 批量设定 服务器固件版本:1.3.0.22");
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

TEST_F(ConsoleApp, DemoAnswersFillTheDataAndSoePagesAndTheHistoryDialog)
{
    if (!qvpeers::CInfluxFixture::Available())
        GTEST_SKIP() << qvpeers::CInfluxFixture::kInfluxdPath << " is not installed (Debian package influxdb)";
    qvpeers::CInfluxFixture influx;
    ASSERT_TRUE(influx.Start()) << influx.LastError();
    ASSERT_TRUE(influx.CreateDatabase("demo"));
    const std::int64_t now = std::time(nullptr);
    ASSERT_TRUE(influx.WritePoints("demo", qvpeers::DemoHistoryPoints(m_fake.Gateways(), now - 86400, now, 600)));
    qvpeers::ScriptDemoPlatform(m_fake);
    auto reply = m_fake.LogonReplyScript();
    reply.configXml = qvpeers::FakeLogonReply::ConfigXml(1, 0, influx.Host(), influx.HttpPort(), "demo", 3);
    m_fake.SetLogonReply(reply);

    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010001") != nullptr; }));
    CXBox* box = App().m_pXDb->FindBox("QV10010001");
    Frame().NaviPane()->OnDoubleClick(Leaf("QV10010001"));
    // The open window asks for the description, then for the values.
    ASSERT_TRUE(qvtest::WaitFor([&] { return !box->m_lstSensors.empty(); }));
    CBoxDoc* doc = Frame().DocTemplate()->FindDoc(*box);
    ASSERT_NE(doc, nullptr);

    // Platform data: the first point's value and today's date once the values arrived.
    auto* db = dynamic_cast<CBoxFormDb*>(doc->m_pTabView->Page(CBoxTabView::kTabDb));
    ASSERT_NE(db, nullptr);
    CBoxFormDbSensor* list = db->SensorPage();
    const std::string today = qvtext::TimeToText(static_cast<std::int32_t>(now)).substr(0, 10);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        list->OnTimer(CBoxFormDbSensor::kValueTimer);
        return list->Model().rowCount() > 0 &&
               list->Model().CellText(0, CDbPointModel::kColTime).rfind(today, 0) == 0;
    }, 15s)) << list->Model().CellText(0, CDbPointModel::kColTime);
    const std::string value = list->Model().CellText(0, CDbPointModel::kColValue);
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(value.find("null"), std::string::npos) << value;

    // SOE: records after the query.
    auto* soe = dynamic_cast<CBoxFormSOE*>(doc->m_pTabView->Page(CBoxTabView::kTabSOE));
    ASSERT_NE(soe, nullptr);
    soe->OnCommand(CBoxFormSOE::kIdQuery);
    ASSERT_TRUE(qvtest::WaitFor([&] { return soe->Model().Count() > 0; }));
    EXPECT_EQ(soe->Model().Cell(0, 1), "一号泵 合闸");

    // History: the first point's last hours from the demo influxd.
    CSensorHDQueryDlg dlg(*box);
    dlg.SetSensor(box->m_lstSensors.front());
    dlg.SetRange(now - 6 * 3600, now);
    dlg.OnQuery();
    ASSERT_TRUE(qvtest::WaitFor([&] { return !dlg.IsPending(); }, 40s));
    EXPECT_EQ(dlg.Result().result, 0);
    dlg.ShowTable();
    EXPECT_GE(dlg.TableModel().rowCount(), 30);
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// The maintenance, auto-upgrade and patch windows get the platform's replies through the
// link and the dispatcher. A reply for a gateway the console does not know, or whose window
// is not open, goes nowhere: no window is made or changed. The link handles frames in
// order, so a notice that reaches the maintenance window's log after them shows they were
// handled.
TEST_F(ConsoleApp, MaintenanceAndUpgradeRepliesReachOnlyTheirWindows)
{
    using qvtext::QStringToGbk;
    const std::string kSn1 = "QV10010001", kSn2 = "QV10010002", kUnknown = "QV19999999";
    qvwire::TKMsg verList;
    verList.m_nKind = 50020;
    verList.m_data = qvpeers::VerListReplyData(3, "5.1.0", {{1, "A", "1.0"}});
    m_fake.SetKMsgReply(50020, {verList});
    qvwire::TKMsg upgrade;
    upgrade.m_nKind = 6300;
    upgrade.m_nParam = 1;
    upgrade.m_data = qvpeers::AutoUpgradeReplyData("2.0.0.1", {{}, 0, "1.5.0.3", 1, "fw.bin", 50, 200, "信息", "", 0, 0});
    m_fake.SetKMsgReply(6300, {upgrade});
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010003") != nullptr; }));
    CXBox* box1 = App().m_pXDb->FindBox(kSn1);
    CXBox* box2 = App().m_pXDb->FindBox(kSn2);
    ASSERT_TRUE(box1 && box2);
    qvpeers::ConnId conn = 0;
    for (qvpeers::ConnId id : m_fake.ConnIds())
        if (auto info = m_fake.Conn(id); info && info->loggedOn && !info->zz)
            conn = id;
    ASSERT_NE(conn, 0);

    auto kmsg = [&](std::int32_t kind, const std::string& sn, std::string data, std::int32_t param = 0) {
        qvwire::TKMsg m;
        m.m_nKind = kind;
        m.m_strSN = sn;
        m.m_nParam = param;
        m.m_data = std::move(data);
        return m;
    };
    auto notice = [&](const std::string& sn, const std::string& text) {
        qvwire::TKMsg m = kmsg(9000, sn, {}, 1);
        m.m_nParam2 = 2;
        m.m_strText = text;
        return m;
    };
    auto push = [&](const std::vector<qvwire::TKMsg>& messages) { ASSERT_TRUE(m_fake.PushKMsg(conn, messages, true)); };

    // The maintenance window asks for the resources; the scripted answer shows there.
    Frame().Run(CMainPanelNavi::kCmdMaintenance, *box1);
    auto* sync = dynamic_cast<CXProjectSyncWnd*>(box1->m_pSyncWnd.get());
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isVisible());
    sync->OnQueryResources();
    ASSERT_TRUE(qvtest::WaitFor([&] { return QStringToGbk(sync->TargetInfo()->text()) == "类型:ARM 版本:5.1.0"; }));
    EXPECT_EQ(QStringToGbk(sync->TargetBox()->currentText()), "ARM");
    auto logLines = [&] {
        std::vector<std::string> lines;
        for (int i = 0; i < sync->LogList()->topLevelItemCount(); ++i)
            lines.push_back(QStringToGbk(sync->LogList()->topLevelItem(i)->text(1)));
        return lines;
    };
    int barriers = 0;
    auto barrier = [&] {
        const std::string text = "通知" + std::to_string(++barriers);
        push({notice(kSn1, text)});
        ASSERT_TRUE(qvtest::WaitFor([&] {
            const auto lines = logLines();
            return !lines.empty() && lines.back() == text;
        }));
    };
    barrier();

    // Resource replies and notices for the unknown gateway and for one without a window.
    const qvwire::TKMsg strays[] = {
        kmsg(50020, kUnknown, qvpeers::VerListReplyData(12, "9.9", {})),
        kmsg(50020, kSn2, qvpeers::VerListReplyData(12, "9.9", {})),
        notice(kUnknown, "不该出现"),
        notice(kSn2, "不该出现"),
        kmsg(6300, kUnknown, upgrade.m_data, 1),
        kmsg(6300, kSn2, upgrade.m_data, 1),
    };
    push({std::begin(strays), std::end(strays)});
    barrier();
    EXPECT_EQ(QStringToGbk(sync->TargetInfo()->text()), "类型:ARM 版本:5.1.0");
    EXPECT_EQ(sync->DeviceType(), 3);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"通知1", "通知2"}));
    EXPECT_EQ(box2->m_pSyncWnd, nullptr);
    EXPECT_EQ(box2->m_pAutoUpgWnd, nullptr);
    EXPECT_TRUE(box2->m_strFwVer.empty());

    // The auto-upgrade window refreshes when it opens; the answer fills its fields.
    Frame().Run(CMainPanelNavi::kCmdAutoUpgrade, *box1);
    auto* autoWnd = dynamic_cast<CXUpdateAutoWnd*>(box1->m_pAutoUpgWnd.get());
    ASSERT_NE(autoWnd, nullptr);
    ASSERT_TRUE(qvtest::WaitFor([&] { return QStringToGbk(autoWnd->Field(1035)->text()) == "1.5.0.3"; }));
    EXPECT_EQ(QStringToGbk(autoWnd->Field(1036)->text()), "允许 自动升级");
    EXPECT_EQ(QStringToGbk(autoWnd->Field(1024)->text()), "任务进行中.. 文件:fw.bin 进度:25.00%");
    EXPECT_TRUE(box2->m_strFwVer.empty());

    // The patch window does not exist yet: its replies are dropped and make none.
    ASSERT_TRUE(m_fake.Send(conn, qvpeers::kCmdPatchTask, qvpeers::PatchTaskReplyBody(kSn1, -3, "收到")));
    ASSERT_TRUE(m_fake.Send(conn, qvpeers::kCmdPatchReply, qvpeers::PatchGatewayReplyBody(kSn1, "{\"cmdrs\":{\"rsn\":1,\"rss\":\"x\"}}")));
    push({kmsg(6304, {}, qvpeers::PatchRefreshReplyData(2, {{kSn1, 0, "1.0.0.4"}}))});
    barrier();
    EXPECT_TRUE(m_app->m_pXUpdateBPatchWnd.isNull());

    Frame().RunCommand(CMainFrame::ID_TASK_BPATCH);
    auto* patch = dynamic_cast<CXUpdateBPatchWnd*>(m_app->m_pXUpdateBPatchWnd.data());
    ASSERT_NE(patch, nullptr);
    EXPECT_TRUE(patch->isVisible());
    const int row1 = patch->Model().FindSn(kSn1), row2 = patch->Model().FindSn(kSn2);
    ASSERT_GE(row1, 0);
    ASSERT_GE(row2, 0);
    EXPECT_EQ(patch->Model().Cell(row1, 4), "");
    EXPECT_EQ(patch->Model().Cell(row1, 5), "");
    push({kmsg(6304, {}, qvpeers::PatchRefreshReplyData(2, {{kSn1, 0, "1.0.0.4"}, {kSn2, 2, ""}, {kUnknown, 0, "7"}}))});
    ASSERT_TRUE(m_fake.Send(conn, qvpeers::kCmdPatchTask, qvpeers::PatchTaskReplyBody(kSn2, -3, "收到")));
    ASSERT_TRUE(m_fake.Send(conn, qvpeers::kCmdPatchReply,
                            qvpeers::PatchGatewayReplyBody(kSn1, "{\"cmdrs\":{\"rsn\":0,\"rss\":\"下载完成\"}}")));
    ASSERT_TRUE(qvtest::WaitFor([&] { return patch->Model().Cell(row1, 4) == "网关响应: 下载完成. Err:0"; }));
    EXPECT_EQ(patch->Model().Cell(row1, 5), "转发驱动:1.0.0.4");
    EXPECT_EQ(patch->Model().Cell(row2, 5), "Err:2 驱动未找到.");
    EXPECT_EQ(patch->Model().Cell(row2, 4), "平台响应: 收到. Err:-3");

    // Answers for a gateway the window does not list change no row.
    const auto rows = patch->Model().Rows();
    ASSERT_TRUE(m_fake.Send(conn, qvpeers::kCmdPatchTask, qvpeers::PatchTaskReplyBody(kUnknown, 5, "收到")));
    ASSERT_TRUE(m_fake.Send(conn, qvpeers::kCmdPatchReply,
                            qvpeers::PatchGatewayReplyBody(kUnknown, "{\"cmdrs\":{\"rsn\":5,\"rss\":\"y\"}}")));
    push({kmsg(6304, {}, qvpeers::PatchRefreshReplyData(2, {{kUnknown, 1, ""}}))});
    barrier();
    EXPECT_EQ(patch->Model().Rows(), rows);

    // Closed windows stay closed when their replies come.
    sync->close();
    autoWnd->close();
    patch->close();
    push({kmsg(50020, kSn1, qvpeers::VerListReplyData(1, "w", {})), kmsg(6300, kSn1, upgrade.m_data, 1),
          kmsg(6304, {}, qvpeers::PatchRefreshReplyData(2, {{kSn1, 0, "1.0.0.5"}})), notice(kSn1, "关闭后")});
    ASSERT_TRUE(qvtest::WaitFor([&] {
        const auto lines = logLines();
        return !lines.empty() && lines.back() == "关闭后";
    }));
    EXPECT_FALSE(sync->isVisible());
    EXPECT_FALSE(autoWnd->isVisible());
    EXPECT_FALSE(patch->isVisible());
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

// The tool pages of a gateway window as the demo run serves them: their replies reach the
// pages through the frame, as they do in the demo.
TEST_F(ConsoleApp, DemoAnswersFillTheToolPages)
{
    qvpeers::ScriptDemoPlatform(m_fake);
    Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf("QV10010001") != nullptr; }));
    CXBox* box = App().m_pXDb->FindBox("QV10010001");
    Frame().NaviPane()->OnDoubleClick(Leaf("QV10010001"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return Frame().DocTemplate()->FindDoc(*box) != nullptr; }));
    CBoxTabView& tabs = *Frame().DocTemplate()->FindDoc(*box)->m_pTabView;

    CBoxEzAppConsoleWnd* console = OpenFirstAppConsole(tabs);
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(qvtest::WaitFor([&] { return console->VarModel().rowCount() == 3; }));

    auto* forwarding = dynamic_cast<CBoxFormDX*>(tabs.Page(CBoxTabView::kTabDX));
    ASSERT_NE(forwarding, nullptr);
    forwarding->InfoView().Refresh();
    ASSERT_TRUE(qvtest::WaitFor([&] { return forwarding->InfoView().Model().rowCount() > 0; }));

    auto* shell = dynamic_cast<CBoxFormShell*>(tabs.Page(CBoxTabView::kTabShell));
    ASSERT_NE(shell, nullptr);
    shell->QueryNetwork();
    ASSERT_TRUE(qvtest::WaitFor([&] { return shell->NetModel().rowCount() == 2; }));
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
}

} // namespace
