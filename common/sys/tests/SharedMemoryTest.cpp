/*
 * Exercises a named memory block that several openers share, together with the lock that belongs
 * to it. The first opener creates the block zeroed, later ones join it, and it vanishes with its
 * last user, even when that user was killed. Threads with separate mappings test timeouts and
 * exclusion; a helper process that is killed while holding the lock tests recovery. The helper
 * writes a ready file once it is set up, and the tests wait for that file before relying on its
 * state.
 */
#include "common/sys/SharedMemory.h"

#include "CrossProcessFixture.h"
#include "tests/support/TestTime.h"

#include <cstring>
#include <future>

using qvsys::CSharedMemory;
using LockStatus = CSharedMemory::LockStatus;

namespace {

constexpr char kName[] = "WQDEFINE_QVPATCHERCOMM_SPACEV1_ACC";
// This comes to 4,194,464 bytes, so the zero check and the size limit are tested on a block of
// many pages.
constexpr std::size_t kSize = 2 * 0x200000 + 160;

class SharedMemoryTest : public CrossProcessTest {};

bool AllZero(const CSharedMemory& shm)
{
    const auto* p = static_cast<const unsigned char*>(shm.Data());
    for (std::size_t i = 0; i < shm.Size(); ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

TEST_F(SharedMemoryTest, FirstOpenerCreatesZeroedBlockLaterOnesShareIt)
{
    CSharedMemory first, second;
    ASSERT_TRUE(first.Open(kName, kSize));
    EXPECT_FALSE(first.Existed());
    EXPECT_EQ(first.Size(), kSize);
    EXPECT_TRUE(AllZero(first));
    // Six bytes take the terminating zero along, which the string comparison through the other
    // mapping needs.
    std::memcpy(first.Data(), "hello", 6);

    ASSERT_TRUE(second.Open(kName, 160));  // a smaller view of the same block is fine
    EXPECT_TRUE(second.Existed());
    // Size() reports the real size of the block, not the 160 bytes asked for.
    EXPECT_EQ(second.Size(), kSize);
    EXPECT_STREQ(static_cast<const char*>(second.Data()), "hello");

    CSharedMemory larger;
    // One byte more than the existing block holds is refused. The object then stays closed, so
    // Data() is null and Lock() reports Error, not Timeout.
    EXPECT_FALSE(larger.Open(kName, kSize + 1));
    EXPECT_FALSE(larger.IsOpen());
    EXPECT_EQ(larger.Data(), nullptr);
    EXPECT_EQ(larger.Lock(std::chrono::milliseconds(0)), LockStatus::Error);
}

TEST_F(SharedMemoryTest, BlockGoesAwayWithItsLastUser)
{
    {
        CSharedMemory a, b;
        ASSERT_TRUE(a.Open(kName, 64));
        ASSERT_TRUE(b.Open(kName, 64));
        std::memcpy(a.Data(), "stale", 6);
        a.Close();
        CSharedMemory c;
        ASSERT_TRUE(c.Open(kName, 64)); // b still holds it
        EXPECT_TRUE(c.Existed());
        EXPECT_STREQ(static_cast<const char*>(c.Data()), "stale");
    }
    // All earlier users went out of scope above, so this open must create a new block without the
    // old text.
    CSharedMemory again;
    ASSERT_TRUE(again.Open(kName, 64));
    EXPECT_FALSE(again.Existed());
    EXPECT_TRUE(AllZero(again));
}

TEST_F(SharedMemoryTest, LockTimesOutWhileHeldElsewhere)
{
    CSharedMemory a, b;
    ASSERT_TRUE(a.Open(kName, 64));
    ASSERT_TRUE(b.Open(kName, 64));
    ASSERT_EQ(a.Lock(), LockStatus::Ok);
    // The holder is this thread: another thread must wait, and give up at its timeout, never
    // before it (999 ms carries into the next second of the deadline).
    for (const auto timeout : {std::chrono::milliseconds(0), std::chrono::milliseconds(50),
                               std::chrono::milliseconds(999)}) {
        // The async policy forces a separate thread. A deferred task would run inside get() on
        // this thread, which already holds the lock.
        auto other = std::async(std::launch::async, [&] {
            const auto start = std::chrono::steady_clock::now();
            const LockStatus s = b.Lock(timeout);
            return std::make_pair(s, std::chrono::steady_clock::now() - start);
        });
        const auto [status, waited] = other.get();
        EXPECT_EQ(status, LockStatus::Timeout) << timeout.count();
        // Only the lower bound is checked, because a busy machine may wake the waiter late.
        EXPECT_GE(waited, timeout);
    }
    a.Unlock();
    auto later = std::async(std::launch::async, [&] {
        const LockStatus s = b.Lock(qvtest::Patient(std::chrono::seconds(10)));
        b.Unlock();
        return s;
    });
    EXPECT_EQ(later.get(), LockStatus::Ok);
}

TEST_F(SharedMemoryTest, LockExcludesAcrossMappings)
{
    // Two opens map the block twice, as two processes would; the count is only exact when
    // the lock really excludes.
    CSharedMemory a, b;
    ASSERT_TRUE(a.Open(kName, sizeof(long)));
    ASSERT_TRUE(b.Open(kName, sizeof(long)));
    auto work = [](CSharedMemory* shm) {
        for (int i = 0; i < 20000; ++i) {
            if (shm->Lock(qvtest::Patient(std::chrono::seconds(10))) != LockStatus::Ok)
                return false;
            // Volatile makes each pass really read and write the memory, but it does not make the
            // increment atomic. A lost update would leave the total below 2 * 20000 = 40000.
            volatile long* counter = static_cast<long*>(shm->Data());
            *counter = *counter + 1;
            shm->Unlock();
        }
        return true;
    };
    auto t1 = std::async(std::launch::async, work, &a);
    auto t2 = std::async(std::launch::async, work, &b);
    EXPECT_TRUE(t1.get());
    EXPECT_TRUE(t2.get());
    EXPECT_EQ(*static_cast<long*>(a.Data()), 40000);
}

TEST_F(SharedMemoryTest, LockOfKilledHolderIsRecovered)
{
    CSharedMemory mine;
    ASSERT_TRUE(mine.Open(kName, 64));
    const pid_t child =
        StartChild("sysxp_shm_holder", {kName, "64", (m_temp.path() / "ready").string()});
    ASSERT_GT(child, 0);
    // The child finds the block that this process opened first, hence "existed".
    ASSERT_EQ(WaitForFile(m_temp.path() / "ready"), "existed");
    EXPECT_EQ(mine.Lock(std::chrono::milliseconds(50)), LockStatus::Timeout);

    KillHard(child);
    // OwnerDied still means that the lock was obtained, so it has to be unlocked. The data is as
    // the dead holder left it, and the next Lock() is back to a plain Ok.
    ASSERT_EQ(mine.Lock(qvtest::Patient(std::chrono::seconds(10))), LockStatus::OwnerDied);
    EXPECT_STREQ(static_cast<const char*>(mine.Data()), "child");
    mine.Unlock();
    EXPECT_EQ(mine.Lock(qvtest::Patient(std::chrono::seconds(10))), LockStatus::Ok);
    mine.Unlock();
}

TEST_F(SharedMemoryTest, BlockOfKilledSoleUserStartsAfresh)
{
    const pid_t child =
        StartChild("sysxp_shm_holder", {kName, "64", (m_temp.path() / "ready").string()});
    ASSERT_GT(child, 0);
    // Nobody else has the block open here, so the child is the one that creates it.
    ASSERT_EQ(WaitForFile(m_temp.path() / "ready"), "created");
    KillHard(child);

    // Its block, and the lock it died holding, went with it.
    CSharedMemory mine;
    ASSERT_TRUE(mine.Open(kName, 64));
    EXPECT_FALSE(mine.Existed());
    EXPECT_TRUE(AllZero(mine));
    EXPECT_EQ(mine.Lock(qvtest::Patient(std::chrono::seconds(1))), LockStatus::Ok);
    mine.Unlock();
}

TEST_F(SharedMemoryTest, UnusableRuntimeFolderFailsCleanly)
{
    // A regular file stands where the runtime folder should be, so nothing can be created inside
    // it.
    const auto file = m_temp.path() / "not-a-folder";
    std::ofstream(file) << "x";
    setenv("QV_RUNTIME_DIR", file.c_str(), 1);
    CSharedMemory shm;
    EXPECT_FALSE(shm.Open(kName, 64));
    EXPECT_FALSE(shm.IsOpen());
}
