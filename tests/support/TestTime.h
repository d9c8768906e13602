#pragma once
// How long a test waits for an event that must come. A loaded machine, a sanitizer build or a
// two-core CI box runs everything several times slower, so every such limit is a base limit
// stretched by one factor: QV_TEST_TIME_FACTOR (1 when unset; the sanitizer and stress runs
// raise it). An event that comes ends the wait at once, so a long limit costs nothing when
// the test passes. Header-only: the fake peers use it too, without GoogleTest.
#include <sys/time.h>

#include <chrono>
#include <cstdlib>

namespace qvtest {

// The base limit of a wait for an event (before the factor).
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(30);

inline double TimeFactor()
{
    static const double factor = [] {
        const char* text = std::getenv("QV_TEST_TIME_FACTOR");
        char* end = nullptr;
        const double f = text ? std::strtod(text, &end) : 1.0;
        return (text && end != text && f >= 1.0 && f <= 100.0) ? f : 1.0;
    }();
    return factor;
}

// The base limit stretched by the factor.
inline std::chrono::milliseconds Patient(std::chrono::milliseconds base)
{
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(base.count() * TimeFactor()));
}

// A window that must end before a timer of the program's own (a silence check, a stall
// limit): stretched like a limit, but never past `ceiling`, the timer less what the test
// spends before the window starts. Stretched past it, the window would see the timer fire.
inline std::chrono::milliseconds PatientBelow(std::chrono::milliseconds base, std::chrono::milliseconds ceiling)
{
    const std::chrono::milliseconds stretched = Patient(base);
    return stretched < ceiling ? stretched : ceiling;
}

// The same for APIs that take a limit in milliseconds as an int (QProcess::waitFor...).
inline int PatientMs(int baseMs)
{
    return static_cast<int>(Patient(std::chrono::milliseconds(baseMs)).count());
}

// The same as a socket's receive or send timeout (SO_RCVTIMEO, SO_SNDTIMEO).
inline timeval PatientTimeval(int baseMs)
{
    const int ms = PatientMs(baseMs);
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

} // namespace qvtest
