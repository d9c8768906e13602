/*
 * Turns a quick choice and a moment into a from/to pair in seconds, and offers the local-time day
 * and month shifts behind it. Calendar steps go through ToLocal, change the wall-clock fields and
 * return through FromLocal, so month lengths and clock changes are respected. Day spans are plain
 * subtractions or additions of kDay instead.
 */
#include "QuickTimeRange.h"

#include <ctime>

namespace qvconsole {

namespace {

constexpr std::int64_t kDay = 86400;

std::tm ToLocal(std::int64_t t)
{
    std::tm tm{};
    const std::time_t tt = static_cast<std::time_t>(t);
    localtime_r(&tt, &tm);
    return tm;
}

// Local wall-clock fields to seconds; mktime decides daylight saving itself.
std::int64_t FromLocal(std::tm tm)
{
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::int64_t MonthStart(std::int64_t t, int monthsBack)
{
    std::tm tm = ToLocal(t);
    // tm_mon counts from 0, so in January one month back gives -1, which the loop turns into month
    // 11 of the year before.
    int month = tm.tm_mon - monthsBack;
    int year = tm.tm_year;
    while (month < 0) {
        month += 12;
        --year;
    }
    // Starting from a zeroed tm makes the time of day 00:00:00.
    std::tm start{};
    start.tm_year = year;
    start.tm_mon = month;
    start.tm_mday = 1;
    return FromLocal(start);
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = year + 1900;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Month 1 is February, and year counts from 1900 as in tm: 124 is 2024, a leap year, giving
    // 29.
    return month == 1 && leap ? 29 : kDays[month];
}

} // namespace

std::int64_t LocalDayStart(std::int64_t t)
{
    std::tm tm = ToLocal(t);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    return FromLocal(tm);
}

std::int64_t ShiftMonths(std::int64_t t, int months)
{
    std::tm tm = ToLocal(t);
    // Months are counted in one number: January 2024 is 124 * 12 + 0 = 1488, and one month back is
    // 1487, which splits into year 123 and month 11.
    int total = tm.tm_year * 12 + tm.tm_mon + months;
    int year = total / 12;
    int month = total % 12;
    // Division truncates toward zero, so a total below 0 (before 1900) can leave a negative
    // remainder: -1 becomes month 11 of year -1.
    if (month < 0) {
        month += 12;
        --year;
    }
    tm.tm_year = year;
    tm.tm_mon = month;
    const int last = DaysInMonth(year, month);
    // Without the clamp mktime would roll 31 February over into March.
    if (tm.tm_mday > last)
        tm.tm_mday = last;
    return FromLocal(tm);
}

TTimeRange QuickTimeRange(EQuickTimeRange choice, std::int64_t now)
{
    switch (choice) {
    case EQuickTimeRange::Today: {
        const std::int64_t start = LocalDayStart(now);
        // On a day when the clocks change, this end is not the next local midnight.
        return {start, start + kDay};
    }
    case EQuickTimeRange::Yesterday: {
        const std::int64_t end = LocalDayStart(now);
        return {end - kDay, end};
    }
    case EQuickTimeRange::LastThreeDays:
        return {now - 3 * kDay, now};
    case EQuickTimeRange::ThisMonth:
        return {MonthStart(now, 0), now};
    case EQuickTimeRange::LastMonth:
        return {MonthStart(now, 1), MonthStart(now, 0)};
    }
    return {now, now};
}

const char* QuickTimeRangeCaption(EQuickTimeRange choice)
{
    switch (choice) {
    case EQuickTimeRange::Today:
        return "今日";
    case EQuickTimeRange::Yesterday:
        return "昨日";
    case EQuickTimeRange::LastThreeDays:
        return "前三日";
    case EQuickTimeRange::ThisMonth:
        return "本月";
    case EQuickTimeRange::LastMonth:
        return "上月";
    }
    return "";
}

std::optional<EQuickTimeRange> QuickTimeRangeFromId(int controlId)
{
    // The range test relies on the ids being contiguous, with Today the lowest and LastMonth the
    // highest.
    if (controlId < static_cast<int>(EQuickTimeRange::Today) ||
        controlId > static_cast<int>(EQuickTimeRange::LastMonth))
        return std::nullopt;
    return static_cast<EQuickTimeRange>(controlId);
}

} // namespace qvconsole
