// The quick ranges of the query dialogs, in a fixed time zone, including the month and
// year turns and a day that daylight saving makes 23 hours long.
#include "console/model/QuickTimeRange.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace qvconsole;

// Runs the test body in a POSIX time zone and puts the old one back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

// Seconds of a UTC wall-clock time.
std::int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

constexpr std::int64_t kH8 = 8 * 3600; // UTC+8

TEST(QuickTimeRange, RangesAtFixedOffset)
{
    ScopedTz tz("CST-8");
    const std::int64_t now = Utc(2026, 3, 15, 10, 20, 30) - kH8; // 10:20:30 local
    const std::int64_t today = Utc(2026, 3, 15) - kH8;
    const struct {
        EQuickTimeRange choice;
        TTimeRange want;
    } cases[] = {
        {EQuickTimeRange::Today, {today, today + 86400}},
        {EQuickTimeRange::Yesterday, {today - 86400, today}},
        {EQuickTimeRange::LastThreeDays, {now - 259200, now}},
        {EQuickTimeRange::ThisMonth, {Utc(2026, 3, 1) - kH8, now}},
        {EQuickTimeRange::LastMonth, {Utc(2026, 2, 1) - kH8, Utc(2026, 3, 1) - kH8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuickTimeRange(c.choice, now), c.want) << QuickTimeRangeCaption(c.choice);
}

TEST(QuickTimeRange, LocalDayIsNotTheUtcDay)
{
    // 01:00 local on the 15th is still the 14th in UTC: "今日" starts at local midnight.
    ScopedTz tz("CST-8");
    const std::int64_t now = Utc(2026, 3, 15, 1) - kH8;
    EXPECT_EQ(QuickTimeRange(EQuickTimeRange::Today, now).from, Utc(2026, 3, 15) - kH8);
}

TEST(QuickTimeRange, JanuaryGoesBackToDecember)
{
    ScopedTz tz("CST-8");
    const std::int64_t now = Utc(2026, 1, 1, 0, 0, 5) - kH8;
    EXPECT_EQ(QuickTimeRange(EQuickTimeRange::LastMonth, now),
              (TTimeRange{Utc(2025, 12, 1) - kH8, Utc(2026, 1, 1) - kH8}));
    EXPECT_EQ(QuickTimeRange(EQuickTimeRange::Yesterday, now),
              (TTimeRange{Utc(2025, 12, 31) - kH8, Utc(2026, 1, 1) - kH8}));
}

TEST(QuickTimeRange, FixedSpansOnADaylightSavingDay)
{
    // Central Europe springs forward on 2026-03-29: the local day has 23 hours, but the
    // ranges keep their exact second counts.
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::int64_t now = Utc(2026, 3, 29, 12); // 14:00 CEST
    const TTimeRange today = QuickTimeRange(EQuickTimeRange::Today, now);
    EXPECT_EQ(today.from, Utc(2026, 3, 28, 23)); // 00:00 CET
    EXPECT_EQ(today.to - today.from, 86400);
    const TTimeRange yesterday = QuickTimeRange(EQuickTimeRange::Yesterday, now);
    EXPECT_EQ(yesterday.to, today.from);
    EXPECT_EQ(yesterday.to - yesterday.from, 86400);
    // The 1st of April is in summer time: the month's start is taken in its own offset.
    EXPECT_EQ(QuickTimeRange(EQuickTimeRange::LastMonth, Utc(2026, 4, 10)),
              (TTimeRange{Utc(2026, 2, 28, 23), Utc(2026, 3, 31, 22)}));
}

TEST(QuickTimeRange, ShiftMonthsKeepsDayAndTime)
{
    ScopedTz tz("CST-8");
    const struct {
        std::int64_t from;
        int months;
        std::int64_t want;
    } cases[] = {
        {Utc(2026, 1, 15, 9, 30), -1, Utc(2025, 12, 15, 9, 30)},
        {Utc(2025, 12, 15, 9, 30), 1, Utc(2026, 1, 15, 9, 30)},
        {Utc(2026, 5, 20, 23, 59, 59), -14, Utc(2025, 3, 20, 23, 59, 59)},
        // A day the target month lacks ends on that month's last day.
        {Utc(2026, 3, 31, 12), -1, Utc(2026, 2, 28, 12)},
        {Utc(2024, 1, 31, 12), 1, Utc(2024, 2, 29, 12)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShiftMonths(c.from - kH8, c.months), c.want - kH8) << c.from << " " << c.months;
}

TEST(QuickTimeRange, ControlIdsAndCaptions)
{
    EXPECT_EQ(QuickTimeRangeFromId(1061), EQuickTimeRange::Today);
    EXPECT_EQ(QuickTimeRangeFromId(1065), EQuickTimeRange::LastMonth);
    EXPECT_FALSE(QuickTimeRangeFromId(1060));
    EXPECT_FALSE(QuickTimeRangeFromId(1066)); // "查询全部" is no range
    EXPECT_STREQ(QuickTimeRangeCaption(EQuickTimeRange::LastThreeDays), "前三日");
    EXPECT_STREQ(QuickTimeRangeCaption(kQuickTimeRanges[1]), "昨日");
}

} // namespace
