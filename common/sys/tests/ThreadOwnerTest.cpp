/*
 * Tests a guard that ties an object to one thread: at first the creating thread, after Rebind()
 * the calling one. Check() passes on the owner's thread and, in builds where checking is on,
 * aborts elsewhere with the name of the method.
 */
#include "common/sys/ThreadOwner.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qvsys::CThreadOwner;

TEST(ThreadOwner, TheOwnerThreadPassesAndAHandedOverObjectFollows)
{
    CThreadOwner owner;
    EXPECT_TRUE(owner.IsOwnerThread());
    owner.Check("TheOwnerThread");
    bool workerOwns = true;
    std::thread worker([&] {
        workerOwns = owner.IsOwnerThread();
        owner.Rebind();
        owner.Check("AfterRebind");
    });
    worker.join();
    EXPECT_FALSE(workerOwns);
    EXPECT_FALSE(owner.IsOwnerThread());
}

TEST(ThreadOwnerDeathTest, ACallFromAnotherThreadAbortsNamingTheMethod)
{
    if (!CThreadOwner::Checking())
        GTEST_SKIP() << "thread checks are on in debug and sanitizer builds";
    // This style runs the death test in a freshly started copy of the test program, which suits a
    // statement that creates threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CThreadOwner owner;
    EXPECT_DEATH(
        {
            std::thread other([&] { owner.Check("SendOnLinkThread"); });
            other.join();
        },
        "wrong thread: SendOnLinkThread belongs to thread");
}

} // namespace
