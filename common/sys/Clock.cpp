#include "common/sys/Clock.h"

#include <atomic>
#include <ctime>
#include <new>

namespace qvsys {

namespace {

// Built in place and never destroyed: worker threads may still read the clock while exit()
// runs the static destructors (a program whose display went away ends that way).
alignas(CSystemClock) unsigned char g_systemClockSpace[sizeof(CSystemClock)];
CSystemClock& g_systemClock = *new (g_systemClockSpace) CSystemClock;
std::atomic<IClock*> g_clock{nullptr};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

SYSTEMTIME FromTm(const std::tm& tm, int milliseconds)
{
    SYSTEMTIME st;
    st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    st.wMilliseconds = static_cast<std::uint16_t>(milliseconds);
    return st;
}

SYSTEMTIME Breakdown(std::int64_t seconds, int milliseconds, bool local)
{
    // Milliseconds outside 0-999 carry into the seconds.
    seconds += FloorDiv(milliseconds, 1000);
    milliseconds = static_cast<int>(milliseconds - FloorDiv(milliseconds, 1000) * 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if ((local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)) == nullptr)
        return SYSTEMTIME{};
    if (tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 65535)
        return SYSTEMTIME{};
    return FromTm(tm, milliseconds);
}

SYSTEMTIME FromWallMs(std::int64_t ms, bool local)
{
    const std::int64_t s = FloorDiv(ms, 1000);
    return Breakdown(s, static_cast<int>(ms - s * 1000), local);
}

} // namespace

std::int64_t CSystemClock::WallMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::uint64_t CSystemClock::TickMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

IClock& CurrentClock()
{
    IClock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

void SetClock(IClock* clock)
{
    g_clock.store(clock, std::memory_order_release);
}

CScopedClock::CScopedClock(IClock& clock) : m_previous(g_clock.load(std::memory_order_acquire))
{
    SetClock(&clock);
}

CScopedClock::~CScopedClock()
{
    SetClock(m_previous);
}

std::int64_t Time64()
{
    return FloorDiv(CurrentClock().WallMs(), 1000);
}

std::uint32_t GetTickCount()
{
    return static_cast<std::uint32_t>(CurrentClock().TickMs());
}

std::uint64_t GetTickCount64()
{
    return CurrentClock().TickMs();
}

std::int64_t SecondsSince(std::int64_t& stamp, std::int64_t now)
{
    if (stamp > now)
        stamp = now;
    return now - stamp;
}

bool DueEvery(std::int64_t& stamp, std::int64_t now, std::int64_t every)
{
    if (SecondsSince(stamp, now) < every)
        return false;
    stamp = now;
    return true;
}

SYSTEMTIME GetLocalTime()
{
    return FromWallMs(CurrentClock().WallMs(), true);
}

SYSTEMTIME GetSystemTime()
{
    return FromWallMs(CurrentClock().WallMs(), false);
}

SYSTEMTIME ToLocalTime(std::int64_t seconds, int milliseconds)
{
    return Breakdown(seconds, milliseconds, true);
}

SYSTEMTIME ToUtcTime(std::int64_t seconds, int milliseconds)
{
    return Breakdown(seconds, milliseconds, false);
}

} // namespace qvsys
