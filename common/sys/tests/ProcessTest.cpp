/*
 * Checks starting, finding and ending programs with real child processes. A test starts its copy
 * of the sleeper and waits for the "started" file in the child's work folder before it looks the
 * program up by path or ends it. ChildExitStatus then tells which signal ended a child that
 * StartProcess started; the last test forks by itself and has to collect its child with waitpid.
 */
#include "common/sys/Process.h"

#include "CrossProcessFixture.h"

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Each test runs its own copy of the sleeper, as a program installed in its own folder, so
// that "is it running" never sees another test's child.
class ProcessTest : public CrossProcessTest {
protected:
    void SetUp() override
    {
        CrossProcessTest::SetUp();
        m_program = m_temp.path() / "app" / "QVPortHub";
        fs::create_directories(m_program.parent_path());
        // copy_file carries the permissions over, so the copy can be executed.
        fs::copy_file(Helper("sysxp_sleeper"), m_program);
    }

    pid_t StartSleeper(const std::vector<std::string>& args, const fs::path& workDir)
    {
        const pid_t pid = qvsys::StartProcess(m_program, args, workDir);
        // A failed start gives -1, which must not be kept as a child: to kill and waitpid that
        // number stands for many processes, not one.
        if (pid > 0)
            m_children.push_back(pid);
        return pid;
    }

    fs::path m_program;
};

} // namespace

TEST_F(ProcessTest, StartFindTerminateRoundTrip)
{
    const fs::path work = m_temp.path() / "work";
    fs::create_directory(work);
    EXPECT_FALSE(qvsys::IsProcessRunning(m_program));

    // Arguments reach the child as they are: no shell sees them.
    const std::vector<std::string> args = {"a b", "$HOME", "; rm -rf /", "", "\xB6\xCB\xBF\xDA"};
    const pid_t pid = StartSleeper(args, work);
    ASSERT_GT(pid, 0);
    // The child writes one argument per line, so the empty argument shows as an empty line and the
    // bytes above 7F come back unchanged.
    EXPECT_EQ(WaitForFile(work / "started"), "a b\n$HOME\n; rm -rf /\n\n\xB6\xCB\xBF\xDA\n");

    EXPECT_TRUE(qvsys::IsProcessRunning(m_program));
    EXPECT_EQ(qvsys::FindProcessId(m_program), pid);
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));
    // The same program in another folder is another program.
    fs::create_directory(m_temp.path() / "other");
    EXPECT_FALSE(qvsys::IsProcessRunning(m_temp.path() / "other" / "QVPortHub"));

    EXPECT_TRUE(qvsys::TerminateProgram(m_program));
    EXPECT_FALSE(qvsys::IsProcessRunning(m_program));
    EXPECT_FALSE(qvsys::IsProcessAlive(pid));
    const int status = qvsys::ChildExitStatus(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The plain sleeper ends at the first, polite signal; SIGKILL here would mean that the grace
    // time had run out.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(ProcessTest, WorkFolderDefaultsToTheProgramFolder)
{
    ASSERT_GT(StartSleeper({}, {}), 0);
    EXPECT_EQ(WaitForFile(m_program.parent_path() / "started"), "");
    // With no arguments the expected text is empty, so it is this check that shows in which folder
    // the child ran.
    EXPECT_TRUE(fs::exists(m_program.parent_path() / "started"));
}

TEST_F(ProcessTest, ProgramIgnoringTermIsKilled)
{
    const pid_t pid = StartSleeper({"--ignore-term"}, m_temp.path());
    ASSERT_GT(pid, 0);
    // The child must be up before the signal is sent: a SIGTERM that came before it was set to
    // ignore it would end it, and the status below would show SIGTERM.
    ASSERT_FALSE(WaitForFile(m_temp.path() / "started").empty());

    // SIGTERM has no effect here, so the 100 ms run out and SIGKILL follows; a short time keeps
    // the test quick.
    EXPECT_TRUE(qvsys::TerminateProcess(pid, std::chrono::milliseconds(100)));
    const int status = qvsys::ChildExitStatus(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(qvsys::IsProcessRunning(m_program));
}

TEST_F(ProcessTest, ProgramReplacedOnDiskStillCountsAsRunning)
{
    const pid_t pid = StartSleeper({}, m_temp.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return fs::exists(m_temp.path() / "started"); }));
    // An update puts a new file in place of the running one.
    fs::remove(m_program);
    // The old file is removed first, so the copy is a new file and the running child keeps the old
    // one; Linux refuses to write into a program that is running.
    fs::copy_file(Helper("sysxp_sleeper"), m_program);
    // On Linux the /proc exe link of such a process reads with " (deleted)" after the path, so a
    // plain comparison of paths would miss it.
    EXPECT_EQ(qvsys::FindProcessId(m_program), pid);
    EXPECT_TRUE(qvsys::TerminateProgram(m_program));
}

TEST_F(ProcessTest, MissingOrNotExecutableProgramIsNotStarted)
{
    // A start fails with -1 in three ways here: there is no such file, the file has no execute
    // permission, or the program is good but its work folder is missing.
    EXPECT_EQ(qvsys::StartProcess(m_temp.path() / "missing", {}), -1);
    const fs::path text = m_temp.path() / "notes.txt";
    std::ofstream(text) << "not a program";
    EXPECT_EQ(qvsys::StartProcess(text, {}), -1);
    EXPECT_EQ(qvsys::StartProcess(m_program, {}, m_temp.path() / "no-such-folder"), -1);

    EXPECT_EQ(qvsys::FindProcessId(m_temp.path() / "missing"), 0);
    EXPECT_TRUE(qvsys::TerminateProgram(m_temp.path() / "missing"));
    // Nothing to end counts as success. The pid -1 must not reach kill, where it means every
    // process the caller may signal.
    EXPECT_TRUE(qvsys::TerminateProcess(-1));
    // The test's own process outlives the 10 ms, so this is the answer when the time runs out.
    EXPECT_FALSE(qvsys::WaitProcessEnd(::getpid(), std::chrono::milliseconds(10)));
}

TEST_F(ProcessTest, ProgramStartedByOthersIsFoundAndEnded)
{
    // Not started through us, as the console is for the updater: no reaping of ours helps.
    const std::string exe = m_program.string();
    // Made before the fork, like exe, so that the child allocates nothing between fork and exec.
    const std::string dir = m_temp.path().string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) == 0)
            ::execl(exe.c_str(), exe.c_str(), "--ignore-term", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return fs::exists(m_temp.path() / "started"); }));
    EXPECT_EQ(qvsys::FindProcessId(m_program), pid);
    // This child did not come from StartProcess, so no exit status is known for it.
    EXPECT_EQ(qvsys::ChildExitStatus(pid), -1);

    EXPECT_TRUE(qvsys::TerminateProgram(m_program, std::chrono::milliseconds(100)));
    EXPECT_FALSE(qvsys::IsProcessRunning(m_program)); // its zombie does not count
    int status = 0;
    // The zombie stays until this call, which also shows that TerminateProgram left the status to
    // the parent.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
