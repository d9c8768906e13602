/*
 * Tests a named lock that at most one holder can have at a time, within a process and across
 * processes. TryAcquire() takes it without waiting, Release() or the end of the holder frees it,
 * and the static IsLocked() probes it without keeping it. Helper processes hold the lock or merely
 * run alongside, and a ready or started file tells the test when they have got that far.
 */
#include "common/sys/SingleInstance.h"

#include "CrossProcessFixture.h"

namespace fs = std::filesystem;
using qvsys::CSingleInstance;

namespace {

class SingleInstanceTest : public CrossProcessTest {};

} // namespace

TEST_F(SingleInstanceTest, SecondHolderFailsUntilFirstReleases)
{
    CSingleInstance first("Global\\QV_FIELDGATE_V1");
    CSingleInstance second("Global\\QV_FIELDGATE_V1");
    EXPECT_FALSE(CSingleInstance::IsLocked("Global\\QV_FIELDGATE_V1"));
    ASSERT_TRUE(first.TryAcquire());
    // Repeated acquisition does not nest: the single Release() below frees the lock.
    EXPECT_TRUE(first.TryAcquire()); // holding already
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(CSingleInstance::IsLocked("Global\\QV_FIELDGATE_V1"));
    // A backslash and an underscore must not end up as the same lock name.
    EXPECT_FALSE(CSingleInstance::IsLocked("Global_QV_FIELDGATE_V1")); // another object

    first.Release();
    EXPECT_FALSE(CSingleInstance::IsLocked("Global\\QV_FIELDGATE_V1"));
    EXPECT_TRUE(second.TryAcquire());
}

TEST_F(SingleInstanceTest, ProbeLeavesNothingBehind)
{
    EXPECT_FALSE(CSingleInstance::IsLocked("HALVEX_QVCONSOLE_ORVTEK"));
    EXPECT_TRUE(fs::is_empty(m_runtime)) << "the probe created a file";

    // Probing an existing, free lock file leaves it free for a real starter.
    {
        // The inner scope ends the holder, which frees the lock without an explicit Release().
        CSingleInstance once("HALVEX_QVCONSOLE_ORVTEK");
        ASSERT_TRUE(once.TryAcquire());
    }
    EXPECT_FALSE(CSingleInstance::IsLocked("HALVEX_QVCONSOLE_ORVTEK"));
    ASSERT_GT(StartChild("sysxp_lock_holder", {"HALVEX_QVCONSOLE_ORVTEK", (m_temp.path() / "ready").string()}), 0);
    EXPECT_EQ(WaitForFile(m_temp.path() / "ready"), "held");
    EXPECT_TRUE(CSingleInstance::IsLocked("HALVEX_QVCONSOLE_ORVTEK"));
}

TEST_F(SingleInstanceTest, KilledHolderLeavesLockFree)
{
    const pid_t child = StartChild("sysxp_lock_holder", {"HALVEX_QVCONSOLE_ORVTEK", (m_temp.path() / "ready").string()});
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForFile(m_temp.path() / "ready"), "held");

    CSingleInstance mine("HALVEX_QVCONSOLE_ORVTEK");
    // Creating the object above took nothing; the lock seen here is the child's.
    EXPECT_TRUE(CSingleInstance::IsLocked("HALVEX_QVCONSOLE_ORVTEK"));
    EXPECT_FALSE(mine.TryAcquire());

    KillHard(child);
    EXPECT_FALSE(CSingleInstance::IsLocked("HALVEX_QVCONSOLE_ORVTEK"));
    EXPECT_TRUE(mine.TryAcquire());
}

TEST_F(SingleInstanceTest, StartedChildDoesNotInheritTheLock)
{
    CSingleInstance mine("Global\\QVPORTHUB_ORVTEK");
    ASSERT_TRUE(mine.TryAcquire());
    const fs::path work = m_temp.path() / "work";
    fs::create_directory(work);
    ASSERT_GT(StartChild("sysxp_sleeper", {}, work), 0);
    // The child must be running before the release. Had it inherited the lock, the lock would
    // outlive Release() and the probe below would still see it.
    ASSERT_TRUE(qvtest::WaitFor([&] { return fs::exists(work / "started"); }));

    mine.Release();
    EXPECT_FALSE(CSingleInstance::IsLocked("Global\\QVPORTHUB_ORVTEK"));
}

TEST_F(SingleInstanceTest, UnusableRuntimeFolderFailsCleanly)
{
    const fs::path file = m_temp.path() / "not-a-folder";
    std::ofstream(file) << "x";
    setenv("QV_RUNTIME_DIR", file.c_str(), 1);
    CSingleInstance lock("X");
    EXPECT_FALSE(lock.TryAcquire());
    EXPECT_FALSE(lock.IsHeld());
    // A lock that cannot be created reads as not locked, so a false result from the probe does not
    // promise that TryAcquire() will succeed.
    EXPECT_FALSE(CSingleInstance::IsLocked("X"));
}
