// A program that ends through exit() with its window registered and its shared-memory block
// open (as Qt ends one whose display went away) leaves neither behind; a block that another
// process still uses stays for that one. A library that added a step and was unloaded before
// the exit ran its step when it went, and the exit does not call into it.
#include "common/sys/Process.h"
#include "common/sys/SharedMemory.h"
#include "common/sys/WindowRegistry.h"

#include "CrossProcessFixture.h"
#include "tests/support/RuntimeLeftovers.h"
#include "tests/support/TestSupport.h"

#include <sys/wait.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr char kShmName[] = "QV_EXIT_STEPS_BLOCK";
constexpr char kProp[] = "_TMP_QV_EXIT_STEPS_QVCONSOLE_ORVTEK";

class ExitCleanupTest : public CrossProcessTest {
protected:
    std::vector<std::string> Entries() const { return qvtest::RuntimeLeftovers(m_runtime); }

    // Starts the child, waits until it holds both, lets it exit and returns its exit status.
    int RunChildToExit()
    {
        const fs::path out = m_temp.path() / "out";
        fs::create_directories(out);
        const pid_t pid = StartChild("sysxp_exit_holding", {kShmName, kProp, out.string()});
        EXPECT_GT(pid, 0);
        EXPECT_EQ(WaitForFile(out / "ready"), "ready");
        EXPECT_NE(qvsys::CWindowRegistry::FindWindow(kProp), 0u);
        EXPECT_EQ(Entries().size(), 3u) << "window socket, its name and the block";
        std::ofstream(out / "go").put('1');
        EXPECT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::kWaitLimit));
        return qvsys::ChildExitStatus(pid);
    }
};

} // namespace

TEST_F(ExitCleanupTest, ExitWithEverythingOpenLeavesNothing)
{
    const int status = RunChildToExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    EXPECT_EQ(qvsys::CWindowRegistry::FindWindow(kProp), 0u);
}

TEST_F(ExitCleanupTest, BlockStaysForTheUserThatRemains)
{
    qvsys::CSharedMemory mine;
    ASSERT_TRUE(mine.Open(kShmName, 4096));
    std::memcpy(mine.Data(), "kept", 5);
    const int status = RunChildToExit();
    EXPECT_TRUE(WIFEXITED(status));
    ASSERT_EQ(Entries().size(), 1u); // the block, no window entries
    qvsys::CSharedMemory again;
    ASSERT_TRUE(again.Open(kShmName, 4096));
    EXPECT_TRUE(again.Existed());
    EXPECT_STREQ(static_cast<const char*>(again.Data()), "kept");
    again.Close();
    mine.Close();
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// Every build mode alike: under ThreadSanitizer, whose runtime takes over atexit, a handler
// not tied to the library was still called by exit() after the library had gone.
TEST_F(ExitCleanupTest, LibraryUnloadedBeforeTheExitRunsItsStepsThen)
{
    const fs::path steps = m_temp.path() / "steps";
    const pid_t pid = StartChild("sysxp_unload_then_exit",
                                 {(qvtest::TestBinaryDir() / "sysxp_exit_step_lib.so").string(), steps.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)));
    const int status = qvsys::ChildExitStatus(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(steps), "step\nunloaded\n");
}
