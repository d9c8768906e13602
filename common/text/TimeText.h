#pragma once
// Time texts of log lines, lists and records, always in local time. The clock is the caller's:
// these only format a time they are given (NowText/LocalTimeText read the system clock).
#include <chrono>
#include <cstdint>
#include <string>

namespace qvtext {

// "%04d-%02d-%02d %02d:%02d:%02d %03d": local time with milliseconds, the log-line stamp.
std::string LocalTimeMsText(std::chrono::system_clock::time_point when);
// The stamp of the present moment (the console's and the port-mapping program's names).
std::string NowText();
inline std::string LocalTimeText() { return NowText(); }

// Seconds since 1970 as local "%04d-%02d-%02d %02d:%02d:%02d". A value that cannot be
// converted (one before 1970) shows year, month and day 0 and hour, minute, second -1.
std::string TimeToText(int32_t seconds);
// As TimeToText, followed by " %03d" of the milliseconds.
std::string TimeToTextMs(int32_t seconds, int milliseconds);

} // namespace qvtext
