// The updater application in-process against the fake store, with the console's side of
// the mailbox read by the test: start-up with and without the console, one instance per
// folder, the mailbox codes, the log lines, the catalogue file and installs left unfinished.
#include "common/sys/MessageBox.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/SingleInstance.h"
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/StopSignals.h"
#include "patcher/core/ClientPrograms.h"
#include "patcher/patcherlink/UpdaterLink.h"
#include "patcher/shell/PatcherApp.h"
#include "patcher/shell/UpdateWnd.h"
#include "testpeers/FakeStore.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/QuestionWatch.h"
#include "tests/support/TestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

using namespace qvpatcher;
namespace fs = std::filesystem;

namespace {

using Line = std::pair<std::string, std::string>; // category, text

// The console's side of the link is bound with a registered window, so the fixture needs one to
// register. Messages that reach it are dropped, because the tests read the console's view from the
// link's log.
class ConsoleWindow : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
};

class PatcherAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the console registers its window and before a test starts an updater, so that
        // both sides begin with the same runtime folder under the temporary one.
        setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
        app = temp.path() / "app";
        fs::create_directories(app);
        // The library lies in the program folder for TUpdaterLink below. Two tests also read its
        // version and publish a module with that same version as its main file.
        fs::copy_file(QV_PATCHERLINK_SO, app / "QVPatcherLink.so");
        ASSERT_TRUE(store.Start());
        qvpeers::StoreStamp stamp{};
        stamp[0] = 5;
        store.SetStamp(stamp);
        store.SetModuleList(qvpeers::BuildStoreModuleList(stamp, {{1, "Console", "控制台", "QVConsole.exe", "1.0.0.2", 99, "AB"}}));
        // The store's address is the fake store's real port, while the download base names port 1,
        // so nothing in these tests may depend on a download.
        std::ofstream(app / kSettingsFile) << "[Store]\nHost=127.0.0.1\nPort=" << store.Port()
                                           << "\nDownloadBase=http://127.0.0.1:1/qvmodulesv10/\n";
        ASSERT_TRUE(consoleRegistry.Register("CONSOLE_SIDE_TEST", consoleWnd));
        console = new TUpdaterLink(app);
        // The console binds before any test makes an updater; this is the side Lines() reads the
        // log from and PostFromConsole() asks for its peer.
        ASSERT_EQ(kLinkBound, LoadQVPatcherLink(*console, consoleRegistry.Id(), QVPATCHERLINK_SIDE_CONSOLE));
    }
    void TearDown() override
    {
        FreeQVPatcherLink(console);
        unsetenv("QV_RUNTIME_DIR");
    }

    // The path names the updater inside the program folder, though the fixture puts no such file
    // there. m_quit is replaced by a counter, so an updater that ends leaves the test's process
    // running and the test can tell how often it asked to quit.
    std::unique_ptr<CQVPatcherApp> MakeApp()
    {
        auto a = std::make_unique<CQVPatcherApp>(app / "QVPatcher");
        a->m_quit = [this](int) { ++quits; };
        return a;
    }
    // The updater's lines so far, as the console reads them.
    const std::vector<Line>& Lines()
    {
        // Adds the records of this read to lines, so a line seen in one read is still found by
        // later checks until a test clears the vector. The texts are copied into strings because
        // the buffer ends with the call.
        std::vector<unsigned char> buffer(QVPATCHERLINK_READ_ALL_SIZE);
        TQVPatcherLinkLog* records = nullptr;
        int count = 0;
        // A negative result adds nothing; the caller then gets the lines gathered so far.
        if (console->m_pfnReadLog(console->m_hLink, buffer.data(), buffer.size(), &records, &count) >= 0)
            for (int i = 0; i < count; ++i)
                lines.emplace_back(records[i].category, records[i].text);
        return lines;
    }
    // Both parts must be equal as a whole: a line that merely contains the text, or has it under
    // another category, does not count.
    bool HasLine(const std::string& category, const std::string& text)
    {
        const auto& all = Lines();
        return std::find(all.begin(), all.end(), Line(category, text)) != all.end();
    }
    bool WaitLine(const std::string& category, const std::string& text, int seconds = 30)
    {
        return qvtest::WaitFor([&] { return HasLine(category, text); }, std::chrono::seconds(seconds));
    }
    // The updater's window is asked for at each call, since a test may have started or ended an
    // updater in between. A peer of 0 gives false without posting. The code travels in both
    // message parameters.
    bool PostFromConsole(int code)
    {
        std::uint32_t peer = 0;
        console->m_pfnGetPeerHWnd(console->m_hLink, &peer);
        return peer != 0 && qvsys::CWindowRegistry::PostToWindow(peer, WM_PATCHER_MAILBOX, code, code);
    }

    // Declared first and so destroyed last: the folder outlives the store, the registry and the
    // other members.
    qvtest::TempDir temp;
    fs::path app;
    qvpeers::CFakeStore store;
    ConsoleWindow consoleWnd;
    qvsys::CWindowRegistry consoleRegistry;
    TUpdaterLink* console = nullptr;
    std::vector<Line> lines;
    int quits = 0;
};

TEST_F(PatcherAppTest, WithoutTheConsoleTheWindowShowsAndTheMailboxCodesWork)
{
    auto patcher = MakeApp();
    // No one holds the console's instance lock in this test, which is why the window comes up by
    // itself; the next test holds it and expects a hidden window.
    ASSERT_TRUE(patcher->InitInstance());
    EXPECT_TRUE(fs::is_directory(app / "QVStoreCache" / "ClientModules"));
    EXPECT_EQ("Global\\QVV1_STOREUPDATE_QVPATCHER", patcher->InstanceName());
    EXPECT_TRUE(patcher->m_pUpdateWnd->isVisible());

    // The start-up lines and the store link's reach the console's reader with their categories.
    EXPECT_TRUE(WaitLine("升级程序", "启动."));
    EXPECT_TRUE(WaitLine("升级服务", "启动装载缓存列表..."));
    EXPECT_TRUE(WaitLine("升级服务", "启动平台通讯..."));
    EXPECT_TRUE(WaitLine("WComm", "初始化成功,进入正常工作状态."));
    EXPECT_TRUE(WaitLine("通讯链路", "网络连接成功!"));
    EXPECT_TRUE(WaitLine("通讯链路", "登录应用库成功"));
    ASSERT_TRUE(WaitLine("升级服务", "应用库列表获取成功!"));
    // Compared after the list has arrived, when the start-up exchange is complete: exactly these
    // two commands, in this order.
    EXPECT_EQ((std::vector<std::uint16_t>{1010, 1100}), store.Commands());
    // The frame's timer saves the merged catalogue (every 3 s).
    EXPECT_TRUE(qvtest::WaitFor([&] { return fs::exists(patcher->CatalogFile()); }));
    EXPECT_EQ("应用库列表获取成功", patcher->m_pUpdateWnd->StatusText());

    // 240 shows the window; 255 is ignored while it is visible.
    patcher->m_pUpdateWnd->hide();
    ASSERT_TRUE(PostFromConsole(PATCHER_MAIL_SHOW));
    ASSERT_TRUE(qvtest::WaitFor([&] { return patcher->m_pUpdateWnd->isVisible(); }));
    ASSERT_TRUE(PostFromConsole(PATCHER_MAIL_PEER_EXIT));
    ASSERT_TRUE(PostFromConsole(100)); // an unknown code is ignored
    // The condition is never true, so this is a plain wait of 300 ms. Without it the count below
    // would be checked before the two posted codes could be handled, and would pass for the wrong
    // reason.
    qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(0, quits);

    // Hidden, 255 quits: the catalogue is saved, the link stopped, "退出." logged.
    patcher->m_pCatalog->m_bChanged = true;
    // With the old file gone and the catalogue marked as changed, a file found after the quit must
    // have been written anew.
    fs::remove(patcher->CatalogFile());
    patcher->m_pUpdateWnd->hide();
    ASSERT_TRUE(PostFromConsole(PATCHER_MAIL_PEER_EXIT));
    ASSERT_TRUE(qvtest::WaitFor([&] { return quits == 1; }));
    EXPECT_TRUE(fs::exists(patcher->CatalogFile()));
    EXPECT_TRUE(WaitLine("升级服务", "退出."));
    EXPECT_TRUE(WaitLine("WComm", "服务停止成功."));
    EXPECT_EQ(0u, qvsys::CWindowRegistry::FindWindow(patcher->m_strPropName)) << "the window's mark is gone";
}

TEST_F(PatcherAppTest, WithTheConsoleOnlyTheTrayAndOneInstancePerFolder)
{
    // Holding the lock under the console's name is what makes the updater take the console as
    // running. It is kept to the end of the test because the close box depends on it too.
    qvsys::CSingleInstance consoleLock(kConsoleInstanceName);
    ASSERT_TRUE(consoleLock.TryAcquire());
    auto first = MakeApp();
    ASSERT_TRUE(first->InitInstance());
    EXPECT_FALSE(first->m_pUpdateWnd->isVisible());

    // A second start finds the first: it ends, and a hidden window stays hidden.
    auto second = MakeApp();
    EXPECT_FALSE(second->InitInstance());
    // A fixed wait again, so that a message from the second start has time to reach the first
    // window before it is found still hidden.
    qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(first->m_pUpdateWnd->isVisible());
    // A minimised window is restored.
    first->m_pUpdateWnd->showMinimized();
    // The minimised state is awaited first; otherwise the wait for its end could succeed before
    // the window had been minimised at all.
    ASSERT_TRUE(qvtest::WaitFor([&] { return first->m_pUpdateWnd->isMinimized(); }));
    auto third = MakeApp();
    EXPECT_FALSE(third->InitInstance());
    EXPECT_TRUE(qvtest::WaitFor([&] { return !first->m_pUpdateWnd->isMinimized(); }));

    // The close box hides while the console runs.
    first->m_pUpdateWnd->close();
    EXPECT_FALSE(first->m_pUpdateWnd->isVisible());
    EXPECT_EQ(0, quits);
}

TEST_F(PatcherAppTest, AStartFinishesARecordedInstallButASecondInstanceLeavesALiveOneAlone)
{
    // The same folders the updater derives from its own path, so the record and the package
    // written here are the ones its start finds.
    const PatcherFolders folders{app, app / "QVStoreCache" / "ClientModules"};
    fs::create_directories(folders.cacheDir);
    qvtest::WriteFileBytes(app / "a.txt", "old");
    CQVModule module(2, "Res");
    const std::string package =
        qvpeers::BuildModulePackage("2.0.0.0", {{1, "", "a.txt", "new"}, {1, "sub", "b.txt", "new b"}});
    qvtest::WriteFileBytes(*CachedPackagePath(folders, module), package);

    // The first instance is installing (its record is written): a second start touches nothing.
    auto first = MakeApp();
    ASSERT_TRUE(first->InitInstance());
    // Written after the first instance has started, so that instance has not replayed it. The
    // record carries the check of the intact package.
    ASSERT_TRUE(WriteInstallRecord(folders, module, qvpeers::PackageCheck(package)));
    auto second = MakeApp();
    EXPECT_FALSE(second->InitInstance());
    EXPECT_TRUE(HasInstallRecord(folders, module));
    EXPECT_EQ("old", qvtest::ReadFileBytes(app / "a.txt"));
    // Both instances must be gone before the next start, or it would find a live one and end as
    // the second did.
    second.reset();
    first.reset();

    // The installer died: the next start installs the recorded package, whole, and says so.
    auto next = MakeApp();
    ASSERT_TRUE(next->InitInstance());
    EXPECT_FALSE(HasInstallRecord(folders, module));
    EXPECT_EQ("new", qvtest::ReadFileBytes(app / "a.txt"));
    EXPECT_EQ("new b", qvtest::ReadFileBytes(app / "sub" / "b.txt"));
    const CQVModule* res = next->m_pCatalog->Find(2, "Res");
    ASSERT_NE(nullptr, res);
    EXPECT_EQ("2.0.0.0", res->m_strLVer);
    // Read without waiting, so the start itself has to save the new version and cannot leave that
    // to the frame's timer.
    EXPECT_NE(std::string::npos, qvtest::ReadFileBytes(next->CatalogFile()).find("lver=\"2.0.0.0\""));
}

TEST_F(PatcherAppTest, AReplayThatMeetsADamagedPackageLeavesTheModuleOfferedNotCurrent)
{
    // The module's main file already has the published version, as after some of its renames.
    std::string version;
    ASSERT_TRUE(GetFileVersionText(app / "QVPatcherLink.so", version));
    const PatcherFolders folders{app, app / "QVStoreCache" / "ClientModules"};
    fs::create_directories(folders.cacheDir);
    CQVModule module(2, "Link");
    std::string package = qvpeers::BuildModulePackage(version, {{1, "", "QVPatcherLink.dll", "new"}});
    ASSERT_TRUE(WriteInstallRecord(folders, module, qvpeers::PackageCheck(package)));
    // The check is taken before the damage, and both the record and the store's list carry it.
    // Flipping one bit keeps the length, so the package still has the published size and differs
    // in its content alone.
    const std::string check = qvpeers::PackageCheck(package);
    package.back() ^= 1; // the cached package is damaged meanwhile
    qvtest::WriteFileBytes(*CachedPackagePath(folders, module), package);
    store.SetModuleList(qvpeers::BuildStoreModuleList(
        {}, {{2, "Link", "", "QVPatcherLink.dll", version, static_cast<std::uint32_t>(package.size()), check}}));

    auto patcher = MakeApp();
    ASSERT_TRUE(patcher->InitInstance());
    EXPECT_TRUE(WaitLine("升级服务", "安装未完成: 缓存文件校验失败!"));
    ASSERT_TRUE(WaitLine("升级服务", "应用库列表获取成功!"));
    const CQVModule* link = patcher->m_pCatalog->Find(2, "Link");
    ASSERT_NE(nullptr, link);
    // The file on disk has the published version, yet the local version stays empty. If it were
    // taken from that file, the module would count as current and its half-finished install would
    // no longer be offered.
    EXPECT_EQ("", link->m_strLVer);
    EXPECT_TRUE(link->IsUpdatable());
    EXPECT_TRUE(patcher->m_pUpdateWnd->IsChecked(link));
    EXPECT_EQ("可以更新", patcher->m_pUpdateWnd->CellText(link, CMyMainWnd::kColInfo));
    EXPECT_TRUE(HasInstallRecord(folders, module)) << "the next start tries again";
}

// A stop while the update window asks whether to install a current module again: the question
// is answered as its cancel, and the updater ends once its loop has returned, not under it.
TEST_F(PatcherAppTest, AStopWhileTheReinstallQuestionWaitsEndsTheQuestionFirst)
{
    std::string version;
    ASSERT_TRUE(GetFileVersionText(app / "QVPatcherLink.so", version));
    store.SetModuleList(qvpeers::BuildStoreModuleList({}, {{2, "Link", "", "QVPatcherLink.dll", version, 10, "AB"}}));
    // Both signals take the same way out. Each round has its own updater, and lines is cleared so
    // that the \"退出.\" of the first round cannot satisfy the second.
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        lines.clear();
        auto patcher = MakeApp();
        ASSERT_TRUE(patcher->InitInstance());
        ASSERT_TRUE(WaitLine("升级服务", "应用库列表获取成功!"));
        const CQVModule* link = patcher->m_pCatalog->Find(2, "Link");
        ASSERT_NE(nullptr, link);
        ASSERT_FALSE(link->IsUpdatable());

        bool openAtQuit = false;
        patcher->m_quit = [&](int) {
            ++quits;
            openAtQuit = QApplication::activeModalWidget() != nullptr;
        };
        // A real Qt box is needed here, because the test is about a question that waits in its own
        // event loop. The previous handler is put back at the end of the round.
        const qvsys::MessageBoxHandler boxes = qvsys::SetMessageBoxHandler(&qvui::ShowQtMessageBox);
        // While this lives, a stop signal leads to EndOnSignal() instead of ending the test's
        // process.
        const qvui::CStopSignalWatch stops([&] { patcher->EndOnSignal(); });
        const qvtest::CQuestionWatch watch([signo] { ::kill(::getpid(), signo); }, [&] { return quits > 0; });
        const int before = quits;
        const std::string state = patcher->m_pUpdateWnd->CellText(link, CMyMainWnd::kColState);
        // Returns once the question is closed. The signal arrives inside this call, so the quit is
        // awaited afterwards and counted against the value from before.
        patcher->m_pUpdateWnd->OnDownloadInstall(link);
        EXPECT_TRUE(watch.Taken());
        ASSERT_TRUE(qvtest::WaitFor([&] { return quits == before + 1; }));
        // Noted at the moment of the quit: a modal window still open then would mean that the
        // updater ended underneath the question's loop.
        EXPECT_FALSE(openAtQuit);
        EXPECT_FALSE(watch.LeftOpen());
        EXPECT_TRUE(WaitLine("升级服务", "退出."));
        EXPECT_EQ(state, patcher->m_pUpdateWnd->CellText(link, CMyMainWnd::kColState)) << "nothing queued";
        qvsys::SetMessageBoxHandler(boxes);
    }
}

} // namespace
