/*
 * Checks the console's side of its link to the updater with a real child process and a stub in the
 * updater's place. The fixture gives each test a private runtime folder and a program folder, into
 * which the link library and the stub are copied. The console's window is registered first, the
 * link is then loaded with the registry's id, and only after that is the updater started. Messages
 * flow both ways: the stub logs what it is sent, and ConsoleWindow records what comes back.
 */
#include "common/sys/MsgTarget.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "console/shell/UpdaterLink.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

using namespace qvconsole;
namespace fs = std::filesystem;

namespace {

// Records what the updater posts to the console's window.
class ConsoleWindow : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override { codes.push_back(code); }
    std::vector<std::uint32_t> codes;
};

class UpdaterLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A private runtime folder: a mailbox, locks and windows of this test alone.
        setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
        app = temp.path() / "app";
        fs::create_directories(app);
    }
    void TearDown() override
    {
        // Also reached after a failed ASSERT, so no updater is left running when a test breaks
        // off.
        for (pid_t pid : children)
            qvsys::TerminateProcess(pid, std::chrono::milliseconds(0), std::chrono::seconds(5));
        // The environment belongs to the whole test process and would otherwise leak into later
        // tests.
        unsetenv("QV_RUNTIME_DIR");
        unsetenv("QV_STUB_UPDATER_LOG");
        unsetenv("QV_STUB_UPDATER_EXIT_REQUEST");
    }

    void InstallLibrary(const fs::path& from)
    {
        fs::copy_file(from, app / "QVPatcherLink.so", fs::copy_options::overwrite_existing);
    }
    pid_t StartUpdater()
    {
        // The qualified name is needed, because inside the class the bare one finds this method.
        const pid_t pid = qvconsole::StartUpdater(app);
        // Only a real process id is kept; a failed start must not give TearDown a zero or negative
        // number to end.
        if (pid > 0)
            children.push_back(pid);
        return pid;
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    qvtest::TempDir temp;
    fs::path app;
    std::vector<pid_t> children;
};

TEST_F(UpdaterLinkTest, ReachesTheUpdaterWithShowAndExit)
{
    InstallLibrary(QV_PATCHERLINK_SO);
    fs::copy_file(QV_STUB_UPDATER, app / "QVPatcher");
    const fs::path log = temp.path() / "updater.log";
    // Set before the start, because the child gets its copy of the environment then.
    setenv("QV_STUB_UPDATER_LOG", log.c_str(), 1);
    setenv("QV_STUB_UPDATER_EXIT_REQUEST", "1", 1);

    ConsoleWindow frame;
    qvsys::CWindowRegistry registry;
    ASSERT_TRUE(registry.Register(qvsys::MainWndPropName(app, qvsys::kTagConsole), frame));
    // Released by FreeQVPatcherLink at the end of the test.
    auto* link = new TUpdaterLink(app);
    ASSERT_EQ(qvpatcher::kLinkBound, LoadQVPatcherLink(*link, registry.Id(), QVPATCHERLINK_SIDE_CONSOLE));

    EXPECT_FALSE(IsUpdaterRunning(app));
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(IsUpdaterRunning(app));
    // The process exists before its window does, so the window is polled for.
    ASSERT_TRUE(qvtest::WaitFor([&] { return QueryUpdaterWindow(*link) != 0; }));
    // Shows that the window found belongs to the child just started.
    EXPECT_EQ(pid, qvsys::CWindowRegistry::WindowProcessId(link->m_hPeerWnd));

    // A second copy finds the first one running and leaves at once.
    const pid_t second = StartUpdater();
    ASSERT_GT(second, 0);
    ASSERT_TRUE(qvsys::WaitProcessEnd(second, qvtest::Patient(qvtest::kWaitLimit)));
    const int secondStatus = qvsys::ChildExitStatus(second);
    // WEXITSTATUS has a meaning only for a normal exit, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);

    ASSERT_TRUE(PostToUpdater(*link, PATCHER_MAIL_SHOW));
    // The whole log is compared, so this also shows that the second copy wrote nothing to it.
    EXPECT_TRUE(qvtest::WaitFor([&] { return ReadFile(log) == "240\n"; })) << ReadFile(log);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !frame.codes.empty(); }));
    EXPECT_EQ(qvsys::WM_PATCHER_EXIT_REQUEST, frame.codes.front());

    ASSERT_TRUE(PostToUpdater(*link, PATCHER_MAIL_PEER_EXIT));
    ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)));
    const int status = qvsys::ChildExitStatus(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The exit message adds its own line after the first, which shows that both arrived, once each
    // and in order.
    EXPECT_EQ("240\n255\n", ReadFile(log));
    EXPECT_FALSE(IsUpdaterRunning(app));
    // The updater closed its side: the console sees no updater window any more.
    EXPECT_EQ(0u, QueryUpdaterWindow(*link));
    FreeQVPatcherLink(link);
}

} // namespace
