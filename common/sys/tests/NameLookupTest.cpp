// Name lookups off the caller's thread: the answer shared by everyone who asks meanwhile and
// told only to those still waiting, a wait that gives up at a stop, and programs that end
// while a lookup is still unanswered.
#include "common/sys/NameLookup.h"
#include "common/sys/Process.h"
#include "common/sys/ThreadOwner.h"

#include "CrossProcessFixture.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/wait.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>

using qvsys::CNameLookup;
using qvsys::LookupWait;

namespace {

std::string Dotted(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

TEST(NameLookup, OneLookupAnswersOnlyThoseStillWaiting)
{
    qvtest::CHeldNames names({{"hub.plant", "10.1.2.3"}}, true);
    CNameLookup dropped, kept;
    std::atomic<int> droppedWakes{0}, keptWakes{0};
    // The dropped one is first in line: were it told, it would be told before the kept one.
    dropped.Start("hub.plant", [&] { ++droppedWakes; });
    kept.Start("hub.plant", [&] { ++keptWakes; });
    in_addr address{};
    EXPECT_EQ(kept.Poll(address), CNameLookup::State::Running);
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    dropped.Cancel();
    EXPECT_EQ(dropped.Poll(address), CNameLookup::State::Idle);
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor([&] { return keptWakes.load() == 1; }));
    EXPECT_EQ(droppedWakes.load(), 0);
    ASSERT_EQ(kept.Poll(address), CNameLookup::State::Found);
    EXPECT_EQ(Dotted(address), "10.1.2.3");
    EXPECT_EQ(names.Lookups("hub.plant"), 1);

    // Asked again after the answer, the name is looked up again.
    kept.Start("hub.plant");
    ASSERT_TRUE(qvtest::WaitFor([&] { return kept.Poll(address) == CNameLookup::State::Found; }));
    EXPECT_EQ(names.Lookups("hub.plant"), 2);
}

TEST(NameLookup, WaitGivesUpAtStop)
{
    {
        qvtest::CHeldNames names({{"gw.plant", "10.0.0.7"}}, false);
        // On a thread of its own, as the waits are meant to run (never a window's).
        std::thread([] {
            in_addr address{};
            EXPECT_EQ(qvsys::WaitForIpv4("gw.plant", address, {}), LookupWait::Found);
            EXPECT_EQ(Dotted(address), "10.0.0.7");
            EXPECT_EQ(qvsys::WaitForIpv4("none.plant", address, {}), LookupWait::NotFound);
            EXPECT_EQ(qvsys::WaitForIpv4("", address, {}), LookupWait::NotFound);
            EXPECT_EQ(qvsys::WaitForIpv4("192.168.5.9", address, {}), LookupWait::Found);
            EXPECT_EQ(Dotted(address), "192.168.5.9");
        }).join();
        EXPECT_EQ(names.Lookups("192.168.5.9"), 0);
    }
    qvtest::CHeldNames names({{"gw.plant", "10.0.0.7"}}, true);
    std::stop_source stop;
    std::atomic<bool> done{false};
    LookupWait result = LookupWait::Found;
    std::thread waiter([&] {
        in_addr address{};
        result = qvsys::WaitForIpv4("gw.plant", address, stop.get_token());
        done = true;
    });
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    EXPECT_FALSE(done.load());
    stop.request_stop();
    EXPECT_TRUE(qvtest::WaitFor([&] { return done.load(); }));
    waiter.join();
    EXPECT_EQ(result, LookupWait::Stopped);
    EXPECT_EQ(names.Waiting(), 1);
}

// A window's thread that would wait for the name service is stopped at once where thread
// checks are on; a dotted address needs no name service there either.
TEST(NameLookupDeathTest, ABlockingLookupOfANameOnTheWindowsThreadAborts)
{
    if (!qvsys::CThreadOwner::Checking())
        GTEST_SKIP() << "thread checks are on in debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qvtest::CHeldNames names({{"gw.plant", "10.0.0.7"}}, false);
    in_addr address{};
    EXPECT_DEATH(qvsys::LookUpIpv4("gw.plant", address), "LookUpIpv4\\(\"gw.plant\"\\) on the window's thread");
    EXPECT_DEATH(qvsys::WaitForIpv4("gw.plant", address, {}), "WaitForIpv4\\(\"gw.plant\"\\) on the window's thread");
    EXPECT_TRUE(qvsys::LookUpIpv4("10.0.0.7", address));
}

// The end of a program waits for no lookup and meets nothing of it on the way out.
class NameLookupExit : public CrossProcessTest {};

TEST_F(NameLookupExit, ProgramEndsWithItsLookupUnanswered)
{
    for (const char* how : {"return", "exit"}) {
        const pid_t pid = StartChild("sysxp_lookup_exit", {how});
        ASSERT_GT(pid, 0) << how;
        ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::kWaitLimit)) << how;
        const int status = qvsys::ChildExitStatus(pid);
        ASSERT_TRUE(WIFEXITED(status)) << how << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << how;
    }
}

} // namespace
