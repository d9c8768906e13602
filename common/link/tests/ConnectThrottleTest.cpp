#include "common/link/ConnectThrottle.h"

#include "common/sys/FakeClock.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectThrottle, OneAttemptPerIntervalAndAClockSetBackCostsOneInterval)
{
    struct Case {
        std::int64_t last, now, due, lastAfter;
    } cases[] = {
        {0, 9, false, 0},         // the first interval of a fresh throttle (tests' small times)
        {1000, 1009, false, 1000},
        {1000, 1010, true, 1000}, // exactly one interval later
        {1000, 500, false, 500},  // clock set back: the interval runs from the change
    };
    for (const Case& c : cases) {
        qvlink::CConnectThrottle throttle(10);
        throttle.SetLast(c.last);
        EXPECT_EQ(c.due, throttle.Due(c.now)) << c.last << " -> " << c.now;
        EXPECT_EQ(c.lastAfter, throttle.Last()) << c.last << " -> " << c.now;
    }
    qvlink::CConnectThrottle throttle(60);
    throttle.Mark(1000);
    throttle.MoveBack(55); // a failed start: the next attempt 5 s later
    EXPECT_FALSE(throttle.Due(1004));
    EXPECT_TRUE(throttle.Due(1005));
}

// The floor holds a whole second on the tick count, whatever second of the wall clock each
// attempt fell in and however far back the last attempt was moved.
TEST(ConnectThrottle, TheFloorIsAWholeSecondAcrossASecondsTurn)
{
    qvsys::CFakeClock clock(1700000000);
    qvsys::CScopedClock use(clock);
    qvlink::CConnectThrottle throttle(30);
    throttle.SetFloor(1);
    EXPECT_TRUE(throttle.Due(qvsys::Time64())) << "a fresh throttle waits for nothing";
    clock.Advance(950);
    throttle.Mark(qvsys::Time64());
    throttle.SetLast(0);  // a lost link: redial at once, but for the floor
    clock.Advance(100);   // the wall clock's next second, a tenth later
    EXPECT_FALSE(throttle.Due(qvsys::Time64()));
    clock.Advance(899);
    EXPECT_FALSE(throttle.Due(qvsys::Time64()));
    clock.Advance(1);
    EXPECT_TRUE(throttle.Due(qvsys::Time64()));
}

} // namespace
