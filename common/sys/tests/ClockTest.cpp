#include "common/sys/Clock.h"
#include "common/sys/FakeClock.h"
#include "common/sys/MsgTarget.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace qvsys;

TEST(Clock, FakeClockReplacesAndRestores)
{
    const std::int64_t realNow = Time64();
    {
        CFakeClock fake(1000);
        CScopedClock use(fake);
        EXPECT_EQ(Time64(), 1000);
        EXPECT_EQ(GetTickCount64(), 0u);

        fake.Advance(1500);
        EXPECT_EQ(Time64(), 1001);
        EXPECT_EQ(GetTickCount64(), 1500u);
        EXPECT_EQ(GetSystemTime().wMilliseconds, 500);

        // Setting the wall clock back leaves the tick count alone.
        fake.SetTime64(10);
        EXPECT_EQ(Time64(), 10);
        EXPECT_EQ(GetTickCount64(), 1500u);

        // The 32-bit tick count wraps as GetTickCount does.
        fake.SetTickMs(0x100000005ull);
        EXPECT_EQ(GetTickCount(), 5u);
    }
    EXPECT_GE(Time64(), realNow);
    EXPECT_LT(Time64(), realNow + 3600);
}

TEST(Clock, BreaksTimeDown)
{
    const SYSTEMTIME epoch = ToUtcTime(0, 5);
    EXPECT_EQ(epoch.wYear, 1970);
    EXPECT_EQ(epoch.wMonth, 1);
    EXPECT_EQ(epoch.wDay, 1);
    EXPECT_EQ(epoch.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(epoch.wHour, 0);
    EXPECT_EQ(epoch.wMilliseconds, 5);

    // Negative milliseconds borrow from the second.
    const SYSTEMTIME before = ToUtcTime(1, -1);
    EXPECT_EQ(before.wSecond, 0);
    EXPECT_EQ(before.wMilliseconds, 999);

    const std::time_t t = 1700000000;
    std::tm tm{};
    localtime_r(&t, &tm);
    const SYSTEMTIME local = ToLocalTime(t, 123);
    EXPECT_EQ(local.wHour, tm.tm_hour);
    EXPECT_EQ(local.wMinute, tm.tm_min);
    EXPECT_EQ(local.wMilliseconds, 123);

    CFakeClock fake(1700000000);
    CScopedClock use(fake);
    fake.Advance(250);
    const SYSTEMTIME now = GetLocalTime();
    EXPECT_EQ(now.wHour, tm.tm_hour);
    EXPECT_EQ(now.wMilliseconds, 250);
}

// A redial rule of the kind the links use: on a real timer, try again only when 30 s
// of the clock have passed since the last attempt (DueEvery, which pulls a future attempt
// back to now).
TEST(Clock, FakeClockDrivesPacing)
{
    struct Redialer : CMsgTarget {
        std::int64_t lastAttempt = 0;
        int attempts = 0;
        int ticks = 0;
        void OnMessage(std::uint32_t, WPARAM, LPARAM) override {}
        void OnTimer(std::uint32_t) override
        {
            ++ticks;
            if (!DueEvery(lastAttempt, Time64(), 30))
                return;
            ++attempts;
        }
    } r;
    CFakeClock fake(5000);
    CScopedClock use(fake);
    r.SetTimer(1, 1);
    auto settle = [&] {
        const int t = r.ticks;
        return qvtest::WaitFor([&] { return r.ticks >= t + 3; });
    };

    ASSERT_TRUE(qvtest::WaitFor([&] { return r.attempts == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(r.attempts, 1); // real time passes, the clock does not
    fake.AdvanceSeconds(29);
    ASSERT_TRUE(settle());
    EXPECT_EQ(r.attempts, 1);
    fake.AdvanceSeconds(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(r.attempts, 2);
    // A clock set back by an hour does not hold attempts off for an hour.
    fake.SetTime64(5030 - 3600);
    ASSERT_TRUE(settle());
    fake.AdvanceSeconds(30);
    ASSERT_TRUE(settle());
    EXPECT_EQ(r.attempts, 3);
    r.KillTimer(1);
}
