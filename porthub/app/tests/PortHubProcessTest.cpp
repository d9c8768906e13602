// QVPortHub as a process: unattended start from the autorun file ended by the quit
// datagram, a second start that gives way to the first, and the updater's exit request.
#include "porthub/core/shell/tests/PortHubAppFixture.h"

#include "common/sys/HandedSecret.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestTime.h"

#include <sys/wait.h>

namespace qvporthub {
namespace {

using namespace std::chrono_literals;

class PortHubProcessTest : public PortHubAppTest {
protected:
    void TearDown() override
    {
        for (pid_t pid : m_pids)
            if (qvsys::IsProcessAlive(pid))
                qvsys::TerminateProcess(pid);
        PortHubAppTest::TearDown();
    }

    pid_t Launch(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--appdir", m_dir.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t pid = qvsys::StartProcess(QV_PORTHUB_EXE, args, m_dir.path());
        if (pid > 0)
            m_pids.push_back(pid);
        return pid;
    }

    // The exit code once the process ended within the timeout, -1 otherwise.
    static int ExitCodeOf(pid_t pid, std::chrono::milliseconds timeout = qvtest::kWaitLimit)
    {
        if (!qvsys::WaitProcessEnd(pid, qvtest::Patient(timeout)))
            return -1;
        const int status = qvsys::ChildExitStatus(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string PropName() const { return qvsys::MainWndPropName(m_dir.path(), qvsys::kTagPortHub); }

    bool WaitForWindow()
    {
        return qvtest::WaitFor([&] { return qvsys::CWindowRegistry::FindWindow(PropName()) != 0; });
    }

    std::vector<pid_t> m_pids;
};

TEST_F(PortHubProcessTest, AutorunStartEndsWithCodeZeroOnTheQuitDatagram)
{
    const int port = FreeUdpPort();
    WriteAutorun(port, CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
    const pid_t pid = Launch();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdLogon, qvtest::kWaitLimit));
    ASSERT_TRUE(m_fake.WaitUntil([&] { return !OpRecords("启用并登录远程编程(自动)").empty(); }));
    // The link listens once the logon is through; a datagram before that would be lost.
    SendUdp(port, "quitnow");
    EXPECT_EQ(ExitCodeOf(pid), 0);
    EXPECT_TRUE(m_fake.WaitUntil([&] { return !OpRecords("退出远程编程软件.").empty(); }));
}

TEST_F(PortHubProcessTest, SecondStartGivesWayAndTheExitRequestEndsTheFirst)
{
    WriteAutorun(FreeUdpPort(), CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
    const pid_t first = Launch();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForWindow());

    const pid_t second = Launch();
    ASSERT_GT(second, 0);
    EXPECT_EQ(ExitCodeOf(second), 0);
    EXPECT_TRUE(qvsys::IsProcessAlive(first));

    const qvsys::WindowId wnd = qvsys::CWindowRegistry::FindWindow(PropName());
    ASSERT_NE(wnd, 0u);
    EXPECT_EQ(qvsys::CWindowRegistry::WindowProcessId(wnd), first);
    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(wnd, qvsys::WM_PATCHER_EXIT_REQUEST));
    EXPECT_EQ(ExitCodeOf(first), 0);
    EXPECT_EQ(qvsys::CWindowRegistry::FindWindow(PropName()), 0u);
}

// The whole launch line, password included (one argument, after the program folder, as a
// user's script may give it), passes the command line and logs the program on by itself.
TEST_F(PortHubProcessTest, ConsolesLaunchLineLogsOn)
{
    const pid_t pid = Launch({" " + LaunchLine(1)});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdLogon, qvtest::kWaitLimit));
    EXPECT_TRUE(m_fake.WaitUntil([&] { return m_fake.AcceptedLogonCount() == 1; }));
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));
}

std::string ProcFile(pid_t pid, const char* name)
{
    return ReadFile(fs::path("/proc") / std::to_string(pid) / name);
}

// As the console starts it: from its own folder, with the launch line as its one argument but
// the password field empty, and the password in its environment. The program logs on with that
// password, which is neither in the command line every local user can read, nor, once taken,
// in its environment block.
TEST_F(PortHubProcessTest, PasswordHandedOverBesideTheLineLogsOnAndStaysOutOfTheProcessList)
{
    const fs::path exe = m_dir.path() / "QVPortHub";
    fs::copy_file(QV_PORTHUB_EXE, exe);
    const std::string line = " 1;127.0.0.1;" + std::to_string(m_fake.Port()) + ";6180;Root;admin;;0;QV10010001";
    const pid_t pid = qvsys::StartProcess(exe, {line}, {},
                                          {qvsys::HandedSecretEntry(qvsys::kPortHubPasswordVar, kPassword)});
    ASSERT_GT(pid, 0);
    m_pids.push_back(pid);
    ASSERT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdLogon, qvtest::kWaitLimit));
    ASSERT_TRUE(m_fake.WaitUntil([&] { return m_fake.AcceptedLogonCount() == 1; }));
    const auto logon = m_fake.LastLogon();
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->account, "admin");
    EXPECT_EQ(logon->password, kPassword);

    const std::string cmdline = ProcFile(pid, "cmdline");
    EXPECT_EQ(cmdline, exe.string() + '\0' + line + '\0');
    const std::string environ = ProcFile(pid, "environ");
    EXPECT_FALSE(environ.empty());
    EXPECT_EQ(environ.find(kPassword), std::string::npos);
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));
}

} // namespace
} // namespace qvporthub
