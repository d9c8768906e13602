#pragma once
// The one clock that everything pacing on time reads: 64-bit seconds since 1970, a
// monotonic millisecond tick count and the wall time broken down with milliseconds.
// Timers still fire in real time; code that paces (redial after 30 s, idle close after
// 180 s...) reads this clock when they fire, so tests swap in a CFakeClock and move it
// by hand instead of waiting.
#include <cstdint>

namespace qvsys {

// Broken-down time with milliseconds, laid out as the Windows structure it stands for.
struct SYSTEMTIME {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;     // 1-12
    std::uint16_t wDayOfWeek = 0; // 0 = Sunday
    std::uint16_t wDay = 0;       // 1-31
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    // Wall clock in milliseconds since 1970-01-01 UTC (may jump when the clock is set).
    virtual std::int64_t WallMs() const = 0;
    // Milliseconds since an arbitrary start; never goes back.
    virtual std::uint64_t TickMs() const = 0;
};

// The real clocks of the system (CLOCK_REALTIME and CLOCK_MONOTONIC).
class CSystemClock : public IClock {
public:
    std::int64_t WallMs() const override;
    std::uint64_t TickMs() const override;
};

// The clock in use. Defaults to a CSystemClock; SetClock(nullptr) goes back to it.
IClock& CurrentClock();
// Does not take ownership: the clock must outlive its use (see CScopedClock).
void SetClock(IClock* clock);

// Replaces the current clock for a scope and restores the previous one after.
class CScopedClock {
public:
    explicit CScopedClock(IClock& clock);
    ~CScopedClock();
    CScopedClock(const CScopedClock&) = delete;
    CScopedClock& operator=(const CScopedClock&) = delete;

private:
    IClock* m_previous;
};

// Readers of the current clock, named after the calls they replace.
std::int64_t Time64();          // _time64: seconds since 1970 UTC
std::uint32_t GetTickCount();   // milliseconds, wraps after about 49.7 days
std::uint64_t GetTickCount64(); // milliseconds, does not wrap
SYSTEMTIME GetLocalTime();      // local wall time with milliseconds (log stamps)
SYSTEMTIME GetSystemTime();     // UTC wall time with milliseconds

// Pacing stamps in seconds of Time64. A stamp later than now (the clock was set back) is first
// taken as now, so a clock set back delays the next step by its own interval, never by the
// size of the jump. SecondsSince: the seconds since the stamp. DueEvery: true, and the stamp
// moved to now, once at least `every` seconds passed since it.
std::int64_t SecondsSince(std::int64_t& stamp, std::int64_t now);
bool DueEvery(std::int64_t& stamp, std::int64_t now, std::int64_t every);

// Breaks a moment (seconds since 1970 plus milliseconds) down as local time or UTC.
// A moment the system cannot represent gives an all-zero SYSTEMTIME.
SYSTEMTIME ToLocalTime(std::int64_t seconds, int milliseconds = 0);
SYSTEMTIME ToUtcTime(std::int64_t seconds, int milliseconds = 0);

} // namespace qvsys
