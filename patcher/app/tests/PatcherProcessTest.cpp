// QVPatcher as a process in its own program folder: it binds the mailbox as the updater's
// side, keeps to one instance, quits on its quit code and finishes an install that a
// crash cut short.
#include "common/sys/MsgTarget.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "patcher/core/ModulePackage.h"
#include "patcher/patcherlink/UpdaterLink.h"
#include "testpeers/FakeStore.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace qvpatcher;
namespace fs = std::filesystem;

namespace {

// Ignores its messages: the test needs a registered window id for the console's side of the link,
// and reads the link by polling.
class ConsoleWindow : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
};

// Plays the console against a real updater process: binds the console side, starts the updater,
// tries a second one, posts the quit code, then reads the log the updater left.
TEST(PatcherProcessTest, OneInstanceThatTalksThroughTheMailboxAndQuits)
{
    qvtest::TempDir temp;
    // Set before the processes start, as they inherit it. Both updaters get the same runtime
    // folder, which the one-instance check needs.
    setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
    const fs::path app = temp.path() / "app";
    fs::create_directories(app);
    fs::copy_file(QV_PATCHER_EXE, app / "QVPatcher");
    fs::copy_file(QV_PATCHERLINK_SO, app / "QVPatcherLink.so");
    qvpeers::CFakeStore store;
    ASSERT_TRUE(store.Start());
    // Written after the store has started, because the port is known only then.
    std::ofstream(app / "QVPatcher.ini") << "[Store]\nHost=127.0.0.1\nPort=" << store.Port() << "\n";

    // Declared before the registry so that it outlives it.
    ConsoleWindow wnd;
    qvsys::CWindowRegistry registry;
    ASSERT_TRUE(registry.Register("PROCESS_TEST_CONSOLE", wnd));
    auto* console = new TUpdaterLink(app);
    ASSERT_EQ(kLinkBound, LoadQVPatcherLink(*console, registry.Id(), QVPATCHERLINK_SIDE_CONSOLE));

    const pid_t pid = qvsys::StartProcess(app / "QVPatcher", {});
    ASSERT_GT(pid, 0);
    std::uint32_t peer = 0;
    // The peer id stays 0 until the updater has bound its side, so it is polled. The process check
    // after it shows that the id belongs to the updater started here.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        console->m_pfnGetPeerHWnd(console->m_hLink, &peer);
        return peer != 0;
    }));
    EXPECT_EQ(pid, qvsys::CWindowRegistry::WindowProcessId(peer));
    EXPECT_TRUE(qvtest::WaitFor(
        [&] { return qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(app, qvsys::kTagPatcher)) != 0; }));

    // The second start must end by itself with code 0 and leave the first one running.
    const pid_t second = qvsys::StartProcess(app / "QVPatcher", {});
    ASSERT_GT(second, 0);
    ASSERT_TRUE(qvsys::WaitProcessEnd(second, qvtest::Patient(qvtest::kWaitLimit)));
    EXPECT_EQ(0, WEXITSTATUS(qvsys::ChildExitStatus(second)));
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));

    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(peer, WM_PATCHER_MAILBOX, PATCHER_MAIL_QUIT, PATCHER_MAIL_QUIT));
    // The wait also orders the log: the closing line is written as the updater quits, so reading
    // earlier could miss it.
    ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)));
    const int status = qvsys::ChildExitStatus(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<unsigned char> buffer(QVPATCHERLINK_READ_ALL_SIZE);
    TQVPatcherLinkLog* records = nullptr;
    int count = 0;
    // The log is still readable after the updater's end because the console side keeps its own
    // link open.
    ASSERT_GE(console->m_pfnReadLog(console->m_hLink, buffer.data(), buffer.size(), &records, &count), 0);
    for (int i = 0; i < count; ++i)
        lines.emplace_back(records[i].category, records[i].text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::make_pair(std::string("升级程序"), std::string("启动.")), lines.front());
    EXPECT_EQ(std::make_pair(std::string("升级服务"), std::string("退出.")), lines.back());
    // Comes after the lines were copied into strings, so the checks above do not depend on the
    // link.
    FreeQVPatcherLink(console);
    unsetenv("QV_RUNTIME_DIR");
}

// A program folder with the updater, its store, and a module of three files whose install
// runs in a child (patcher_install_child) that a fault stops after its first rename.
class UnfinishedInstallTest : public ::testing::Test {
protected:
    static constexpr const char* kNames[] = {"f01.bin", "f02.bin", "f03.bin"};

    void SetUp() override
    {
        setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
        // The cache lies below the program folder, so this creates app as well, which the copies
        // need.
        fs::create_directories(folders.cacheDir);
        fs::copy_file(QV_PATCHER_EXE, app / "QVPatcher");
        fs::copy_file(QV_PATCHERLINK_SO, app / "QVPatcherLink.so");
        ASSERT_TRUE(store.Start());
        std::ofstream(app / "QVPatcher.ini") << "[Store]\nHost=127.0.0.1\nPort=" << store.Port() << "\n";
        std::vector<qvpeers::PackageEntry> entries;
        fs::create_directories(app / "data");
        for (const char* name : kNames) {
            // Old and new contents differ in length and bytes, so a file's state can be told from
            // its content alone.
            qvtest::WriteFileBytes(app / "data" / name, "old");
            entries.push_back({1, "data", name, std::string(100000, 'n')});
        }
        // The package is put straight into the cache, where the child's install looks for it.
        qvtest::WriteFileBytes(*CachedPackagePath(folders, module), qvpeers::BuildModulePackage("2.0.0.0", entries));
    }
    void TearDown() override
    {
        // The test is needed because kill() with 0 would signal the whole process group of the
        // test. Waiting for the end keeps the updater from using the folder while temp is removed.
        if (patcher > 0) {
            ::kill(patcher, SIGTERM);
            EXPECT_TRUE(qvsys::WaitProcessEnd(patcher, qvtest::Patient(qvtest::kWaitLimit)));
        }
        unsetenv("QV_RUNTIME_DIR");
    }

    // The install in a child with the fault (faultVar=point): the record (write, rename), three
    // writes, three backups linked, three renames; point 18 is right after the first rename.
    pid_t StartInstall(const char* faultVar)
    {
        // Set just around the start: the child inherits the fault, while an updater started later
        // does not. The "2" and "Data" passed below match the fixture's module.
        setenv(faultVar, "18", 1);
        const pid_t child = qvsys::StartProcess(QV_INSTALL_CHILD, {folders.appDir.string(), folders.cacheDir.string(),
                                                                   "2", "Data", (temp.path() / "count").string()});
        unsetenv(faultVar);
        return child;
    }
    // Starts the updater in the program folder; true once its window is registered.
    bool StartPatcher()
    {
        // Kept in the fixture so that TearDown stops the updater even when the test fails.
        patcher = qvsys::StartProcess(app / "QVPatcher", {});
        return patcher > 0 && qvtest::WaitFor([&] {
                   return qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(app, qvsys::kTagPatcher)) != 0;
               });
    }
    int NewFiles() const
    {
        // A file counts when its whole content is new, so a partly written one does not.
        int n = 0;
        for (const char* name : kNames)
            n += qvtest::ReadFileBytes(app / "data" / name) == std::string(100000, 'n');
        return n;
    }
    // Temporaries (".tmp") or backups (".bak") below the program folder.
    int Temporaries(const char* mark = ".tmp") const
    {
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(app))
            n += entry.path().filename().string().find(mark) != std::string::npos;
        return n;
    }

    // The order matters: app and folders are built from temp, and temp is destroyed last.
    qvtest::TempDir temp;
    fs::path app = temp.path() / "app";
    PatcherFolders folders{app, app / "QVStoreCache" / "ClientModules"};
    CQVModule module{2, "Data"};
    qvpeers::CFakeStore store;
    pid_t patcher = 0;
};

// A kill after the first rename leaves one new file and two old ones; the updater's start must
// bring the module to three.
TEST_F(UnfinishedInstallTest, AnInstallKilledBetweenItsRenamesIsFinishedByTheNextStart)
{
    const pid_t child = StartInstall("QV_KILL_POINT");
    ASSERT_GT(child, 0);
    ASSERT_TRUE(qvsys::WaitProcessEnd(child, qvtest::Patient(std::chrono::seconds(30))));
    // Shows that the fault struck, and that the child did not simply finish or fail.
    ASSERT_TRUE(WIFSIGNALED(qvsys::ChildExitStatus(child)));
    ASSERT_EQ(1, NewFiles()) << "the module is mixed until the next start";

    ASSERT_TRUE(StartPatcher());
    // Read without a further wait, so the recovery must be complete before the updater registers
    // its window.
    EXPECT_EQ(3, NewFiles());
    EXPECT_FALSE(HasInstallRecord(folders, module));
    EXPECT_NE(std::string::npos, qvtest::ReadFileBytes(folders.cacheDir / TModuleCatalog::kFileName).find("lver=\"2.0.0.0\""));
    EXPECT_EQ(0, Temporaries());
    EXPECT_EQ(0, Temporaries(".bak"));
}

// The counterpart of the killed install: here the installer is stopped but alive, so its record,
// temporaries and backups must be left for it.
TEST_F(UnfinishedInstallTest, ASecondUpdaterWithAnotherRuntimeFolderLeavesALiveInstallAlone)
{
    // The installer stops after its first rename, holding what it holds.
    const pid_t child = StartInstall("QV_STOP_POINT");
    ASSERT_GT(child, 0);
    // The third field of /proc/<pid>/stat is the state, as in "812 (name) T". Reading by words
    // works as long as the program name has no space.
    const auto stopped = [child] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "T";
    };
    ASSERT_TRUE(qvtest::WaitFor(stopped));
    ASSERT_EQ(1, NewFiles());
    const int temporaries = Temporaries();
    // Of three temporaries one has been renamed into place, which leaves 2; all three backups were
    // linked before the first rename.
    ASSERT_EQ(2, temporaries);
    ASSERT_EQ(3, Temporaries(".bak"));

    // Another updater of the same folder, from another runtime folder, so no instance lock meets it.
    setenv("QV_RUNTIME_DIR", (temp.path() / "run2").c_str(), 1);
    ASSERT_TRUE(StartPatcher());
    // The window is registered by now, so a recovery at start would already have changed these
    // counts.
    EXPECT_EQ(1, NewFiles());
    EXPECT_TRUE(HasInstallRecord(folders, module));
    EXPECT_EQ(temporaries, Temporaries());
    EXPECT_EQ(3, Temporaries(".bak")) << "a live installer's backups stay";

    // The live install goes on and ends whole.
    ::kill(child, SIGCONT);
    // SIGCONT lets the child run on from the fault point; a clean exit and three new files show
    // that the second updater took nothing it needed.
    ASSERT_TRUE(qvsys::WaitProcessEnd(child, qvtest::Patient(std::chrono::seconds(30))));
    const int status = qvsys::ChildExitStatus(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(3, NewFiles());
    EXPECT_FALSE(HasInstallRecord(folders, module));
    EXPECT_EQ(0, Temporaries());
    EXPECT_EQ(0, Temporaries(".bak"));
}

} // namespace
