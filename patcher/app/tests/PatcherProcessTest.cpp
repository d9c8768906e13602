// QVPatcher as a process in its own program folder: it binds the mailbox as the updater's
// side, keeps to one instance and quits on its quit code.
#include "common/sys/MsgTarget.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "patcher/patcherlink/UpdaterLink.h"
#include "testpeers/FakeStore.h"
#include "tests/support/TestSupport.h"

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
    ASSERT_TRUE(qvsys::WaitProcessEnd(second, std::chrono::seconds(10)));
    EXPECT_EQ(0, WEXITSTATUS(qvsys::ChildExitStatus(second)));
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));

    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(peer, WM_PATCHER_MAILBOX, PATCHER_MAIL_QUIT, PATCHER_MAIL_QUIT));
    ASSERT_TRUE(qvsys::WaitProcessEnd(pid, std::chrono::seconds(20)));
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

} // namespace
