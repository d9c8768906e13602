// QVPatcher as a process in its own program folder: it binds the mailbox as the updater's
// side, keeps to one instance, quits on its quit code and finishes an install that a
// crash cut short.
#include "common/sys/MsgTarget.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "patcher/core/ModulePackage.h"
#include "patcher/patcherlink/UpdaterLink.h"
#include "testpeers/FakeStore.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace qvpatcher;
namespace fs = std::filesystem;

namespace {

class ConsoleWindow : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
};

TEST(PatcherProcessTest, OneInstanceThatTalksThroughTheMailboxAndQuits)
{
    qvtest::TempDir temp;
    setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
    const fs::path app = temp.path() / "app";
    fs::create_directories(app);
    fs::copy_file(QV_PATCHER_EXE, app / "QVPatcher");
    fs::copy_file(QV_PATCHERLINK_SO, app / "QVPatcherLink.so");
    qvpeers::CFakeStore store;
    ASSERT_TRUE(store.Start());
    std::ofstream(app / "QVPatcher.ini") << "[Store]\nHost=127.0.0.1\nPort=" << store.Port() << "\n";

    ConsoleWindow wnd;
    qvsys::CWindowRegistry registry;
    ASSERT_TRUE(registry.Register("PROCESS_TEST_CONSOLE", wnd));
    auto* console = new TUpdaterLink(app);
    ASSERT_EQ(kLinkBound, LoadQVPatcherLink(*console, registry.Id(), QVPATCHERLINK_SIDE_CONSOLE));

    const pid_t pid = qvsys::StartProcess(app / "QVPatcher", {});
    ASSERT_GT(pid, 0);
    std::uint32_t peer = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        console->m_pfnGetPeerHWnd(console->m_hLink, &peer);
        return peer != 0;
    }));
    EXPECT_EQ(pid, qvsys::CWindowRegistry::WindowProcessId(peer));
    EXPECT_TRUE(qvtest::WaitFor(
        [&] { return qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(app, qvsys::kTagPatcher)) != 0; }));

    const pid_t second = qvsys::StartProcess(app / "QVPatcher", {});
    ASSERT_GT(second, 0);
    ASSERT_TRUE(qvsys::WaitProcessEnd(second, qvtest::Patient(qvtest::kWaitLimit)));
    EXPECT_EQ(0, WEXITSTATUS(qvsys::ChildExitStatus(second)));
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));

    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(peer, WM_PATCHER_MAILBOX, PATCHER_MAIL_QUIT, PATCHER_MAIL_QUIT));
    ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)));
    const int status = qvsys::ChildExitStatus(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<unsigned char> buffer(QVPATCHERLINK_READ_ALL_SIZE);
    TQVPatcherLinkLog* records = nullptr;
    int count = 0;
    ASSERT_GE(console->m_pfnReadLog(console->m_hLink, buffer.data(), buffer.size(), &records, &count), 0);
    for (int i = 0; i < count; ++i)
        lines.emplace_back(records[i].category, records[i].text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::make_pair(std::string("升级程序"), std::string("启动.")), lines.front());
    EXPECT_EQ(std::make_pair(std::string("升级服务"), std::string("退出.")), lines.back());
    FreeQVPatcherLink(console);
    unsetenv("QV_RUNTIME_DIR");
}

TEST(PatcherProcessTest, AnInstallKilledBetweenItsRenamesIsFinishedByTheNextStart)
{
    qvtest::TempDir temp;
    setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
    const fs::path app = temp.path() / "app";
    const PatcherFolders folders{app, app / "QVStoreCache" / "ClientModules"};
    fs::create_directories(folders.cacheDir);
    fs::copy_file(QV_PATCHER_EXE, app / "QVPatcher");
    fs::copy_file(QV_PATCHERLINK_SO, app / "QVPatcherLink.so");
    qvpeers::CFakeStore store;
    ASSERT_TRUE(store.Start());
    std::ofstream(app / "QVPatcher.ini") << "[Store]\nHost=127.0.0.1\nPort=" << store.Port() << "\n";
    const char* names[] = {"f01.bin", "f02.bin", "f03.bin"};
    std::vector<qvpeers::PackageEntry> entries;
    fs::create_directories(app / "data");
    for (const char* name : names) {
        qvtest::WriteFileBytes(app / "data" / name, "old");
        entries.push_back({1, "data", name, std::string(100000, 'n')});
    }
    CQVModule module(2, "Data");
    qvtest::WriteFileBytes(*CachedPackagePath(folders, module), qvpeers::BuildModulePackage("2.0.0.0", entries));

    // Record (write, rename), three writes, three renames: killed right after the first rename.
    setenv("QV_KILL_POINT", std::to_string(2 * (2 + 3 + 1)).c_str(), 1);
    const pid_t child = qvsys::StartProcess(QV_INSTALL_CHILD, {folders.appDir.string(), folders.cacheDir.string(), "2",
                                                               "Data", (temp.path() / "count").string()});
    unsetenv("QV_KILL_POINT");
    ASSERT_GT(child, 0);
    ASSERT_TRUE(qvsys::WaitProcessEnd(child, qvtest::Patient(std::chrono::seconds(30))));
    ASSERT_TRUE(WIFSIGNALED(qvsys::ChildExitStatus(child)));
    ASSERT_EQ(std::string(100000, 'n'), qvtest::ReadFileBytes(app / "data" / "f01.bin"));
    ASSERT_EQ("old", qvtest::ReadFileBytes(app / "data" / "f02.bin")) << "the module is mixed until the next start";

    const pid_t pid = qvsys::StartProcess(app / "QVPatcher", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(qvtest::WaitFor(
        [&] { return qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(app, qvsys::kTagPatcher)) != 0; }));
    for (const char* name : names)
        EXPECT_EQ(std::string(100000, 'n'), qvtest::ReadFileBytes(app / "data" / name)) << name;
    EXPECT_FALSE(fs::exists(InstallRecordPath(folders)));
    EXPECT_NE(std::string::npos, qvtest::ReadFileBytes(folders.cacheDir / TModuleCatalog::kFileName).find("lver=\"2.0.0.0\""));
    for (const auto& entry : fs::recursive_directory_iterator(app))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();

    ::kill(pid, SIGTERM);
    EXPECT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)));
    unsetenv("QV_RUNTIME_DIR");
}

} // namespace
