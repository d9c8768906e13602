#include "common/sys/MsgTarget.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "console/shell/UpdaterLink.h"
#include "tests/support/TestSupport.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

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
        for (pid_t pid : children)
            qvsys::TerminateProcess(pid, std::chrono::milliseconds(0), std::chrono::seconds(5));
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
        const pid_t pid = qvconsole::StartUpdater(app);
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

// The file of a loaded library that has none of the mailbox's exports.
fs::path ForeignLibrary()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&::zlibVersion), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

TEST_F(UpdaterLinkTest, ResultCodesOfTheBinding)
{
    TUpdaterLink link(app);
    EXPECT_EQ(kLinkNoLibrary, LoadQVPatcherLink(link, 0)) << "no library in the folder";
    EXPECT_FALSE(link.m_hModule.IsLoaded());

    std::ofstream(app / "QVPatcherLink.so") << "not a shared library";
    EXPECT_EQ(kLinkNoLibrary, LoadQVPatcherLink(link, 0));

    const fs::path foreign = ForeignLibrary();
    ASSERT_FALSE(foreign.empty());
    InstallLibrary(foreign);
    EXPECT_EQ(kLinkNoInitialize, LoadQVPatcherLink(link, 0));
    EXPECT_FALSE(link.m_hModule.IsLoaded());
    EXPECT_EQ(nullptr, link.m_pfnInitialize);

    InstallLibrary(QV_PATCHERLINK_SO);
    // A runtime folder that cannot be made: the mailbox cannot be opened.
    std::ofstream(temp.path() / "blocked") << "a file";
    setenv("QV_RUNTIME_DIR", (temp.path() / "blocked" / "run").c_str(), 1);
    EXPECT_EQ(kLinkInitFailed, LoadQVPatcherLink(link, 0));
    EXPECT_FALSE(link.m_hModule.IsLoaded());
    EXPECT_EQ(nullptr, link.m_pfnReadLog);

    setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
    auto* bound = new TUpdaterLink(app);
    EXPECT_EQ(kLinkBound, LoadQVPatcherLink(*bound, 77));
    EXPECT_TRUE(bound->IsBound());
    EXPECT_NE(nullptr, bound->m_pfnWriteLog);
    EXPECT_NE(nullptr, bound->m_pfnReadLog);
    // No updater yet: nothing to post to.
    EXPECT_EQ(0u, QueryUpdaterWindow(*bound));
    EXPECT_FALSE(PostToUpdater(*bound, PATCHER_MAIL_SHOW));
    FreeQVPatcherLink(bound);
    FreeQVPatcherLink(nullptr);
}

TEST_F(UpdaterLinkTest, ReachesTheUpdaterWithShowAndExit)
{
    InstallLibrary(QV_PATCHERLINK_SO);
    fs::copy_file(QV_STUB_UPDATER, app / "QVPatcher");
    const fs::path log = temp.path() / "updater.log";
    setenv("QV_STUB_UPDATER_LOG", log.c_str(), 1);
    setenv("QV_STUB_UPDATER_EXIT_REQUEST", "1", 1);

    ConsoleWindow frame;
    qvsys::CWindowRegistry registry;
    ASSERT_TRUE(registry.Register(qvsys::MainWndPropName(app, qvsys::kTagConsole), frame));
    auto* link = new TUpdaterLink(app);
    ASSERT_EQ(kLinkBound, LoadQVPatcherLink(*link, registry.Id()));

    EXPECT_FALSE(IsUpdaterRunning(app));
    const pid_t pid = StartUpdater();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(IsUpdaterRunning(app));
    ASSERT_TRUE(qvtest::WaitFor([&] { return QueryUpdaterWindow(*link) != 0; }));
    EXPECT_EQ(pid, qvsys::CWindowRegistry::WindowProcessId(link->m_hPeerWnd));

    // A second copy finds the first one running and leaves at once.
    const pid_t second = StartUpdater();
    ASSERT_GT(second, 0);
    ASSERT_TRUE(qvsys::WaitProcessEnd(second, std::chrono::seconds(10)));
    const int secondStatus = qvsys::ChildExitStatus(second);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);

    ASSERT_TRUE(PostToUpdater(*link, PATCHER_MAIL_SHOW));
    EXPECT_TRUE(qvtest::WaitFor([&] { return ReadFile(log) == "240\n"; })) << ReadFile(log);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !frame.codes.empty(); }));
    EXPECT_EQ(qvsys::WM_PATCHER_EXIT_REQUEST, frame.codes.front());

    ASSERT_TRUE(PostToUpdater(*link, PATCHER_MAIL_PEER_EXIT));
    ASSERT_TRUE(qvsys::WaitProcessEnd(pid, std::chrono::seconds(10)));
    const int status = qvsys::ChildExitStatus(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("240\n255\n", ReadFile(log));
    EXPECT_FALSE(IsUpdaterRunning(app));
    // The updater closed its side: the console sees no updater window any more.
    EXPECT_EQ(0u, QueryUpdaterWindow(*link));
    FreeQVPatcherLink(link);
}

} // namespace
