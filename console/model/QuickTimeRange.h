#pragma once
// The quick time ranges of the query dialogs ("今日", "昨日", "前三日", "本月", "上月") and the
// day/month shifts of the history query. Widget-free: a dialog asks for a range for "now"
// and puts the result into its pickers. All calendar arithmetic is in local time; the
// fixed spans (86400 s, 259200 s) are exact second counts, as the dialogs show them.
#include <cstdint>
#include <optional>

namespace qvconsole {

enum class EQuickTimeRange : int {
    Today = 1061,      // "今日": today 00:00:00 .. start + 86400 s
    ThisMonth = 1062,  // "本月": the 1st of this month 00:00:00 .. now
    Yesterday = 1063,  // "昨日": end - 86400 s .. today 00:00:00
    LastThreeDays = 1064, // "前三日": now - 259200 s .. now
    LastMonth = 1065,  // "上月": the 1st of the previous month .. the 1st of this month
};

struct TTimeRange {
    std::int64_t from = 0; // seconds since 1970 UTC
    std::int64_t to = 0;
    bool operator==(const TTimeRange&) const = default;
};

// The range a quick button gives when pressed at `now` (seconds since 1970 UTC).
TTimeRange QuickTimeRange(EQuickTimeRange choice, std::int64_t now);

// The button caption of a choice (GBK), e.g. "今日".
const char* QuickTimeRangeCaption(EQuickTimeRange choice);

// The choice of a control id (1061..1065); empty for any other id.
std::optional<EQuickTimeRange> QuickTimeRangeFromId(int controlId);

// The five choices in button order: "今日", "昨日", "前三日", "本月", "上月".
inline constexpr EQuickTimeRange kQuickTimeRanges[] = {
    EQuickTimeRange::Today, EQuickTimeRange::Yesterday, EQuickTimeRange::LastThreeDays,
    EQuickTimeRange::ThisMonth, EQuickTimeRange::LastMonth};

// Local midnight of the day holding `t`.
std::int64_t LocalDayStart(std::int64_t t);

// `t` moved by `months` calendar months in local time, day and time of day kept
// (January back to December of the year before and the other way). A day that the
// target month lacks (31 into a 30-day month) is clamped to that month's last day.
std::int64_t ShiftMonths(std::int64_t t, int months);

} // namespace qvconsole
