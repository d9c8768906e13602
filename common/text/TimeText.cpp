#include "common/text/TimeText.h"

#include <cstdio>
#include <ctime>

namespace qvtext {

namespace {

// Fields of a local time; a failed conversion leaves the values every time text shows for it.
struct LocalFields {
    int year = 0, month = 0, day = 0;
    int hour = -1, minute = -1, second = -1;
};

LocalFields ToLocal(std::time_t t)
{
    LocalFields f;
    std::tm tm {};
    if (localtime_r(&t, &tm)) {
        f.year = tm.tm_year + 1900;
        f.month = tm.tm_mon + 1;
        f.day = tm.tm_mday;
        f.hour = tm.tm_hour;
        f.minute = tm.tm_min;
        f.second = tm.tm_sec;
    }
    return f;
}

std::string Format(const LocalFields& f, const int* ms)
{
    char buf[96];
    int n;
    if (ms)
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %03d", f.year, f.month,
                          f.day, f.hour, f.minute, f.second, *ms);
    else
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month,
                          f.day, f.hour, f.minute, f.second);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

LocalFields FromSeconds(int32_t seconds)
{
    // Times before 1970 are not converted: the records carry them only as invalid values,
    // and every reader expects the failure form for them.
    if (seconds < 0)
        return LocalFields {};
    return ToLocal(static_cast<std::time_t>(seconds));
}

} // namespace

std::string LocalTimeMsText(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto secs = floor<seconds>(when);
    const int ms = static_cast<int>(duration_cast<milliseconds>(when - secs).count());
    return Format(ToLocal(static_cast<std::time_t>(secs.time_since_epoch().count())), &ms);
}

std::string NowText()
{
    return LocalTimeMsText(std::chrono::system_clock::now());
}

std::string TimeToText(int32_t seconds)
{
    return Format(FromSeconds(seconds), nullptr);
}

std::string TimeToTextMs(int32_t seconds, int milliseconds)
{
    return Format(FromSeconds(seconds), &milliseconds);
}

} // namespace qvtext
