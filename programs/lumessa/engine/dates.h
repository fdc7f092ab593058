// Dates and times of the rules language. All times the engine builds are local wall-clock times with minute
// resolution, held as tick counts: 100-nanosecond units since 1601-01-01 00:00, the scale of the platform's file times.
// Only the rule ids are UTC; `LocalOffsetMinutes` converts between the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumessa {

class RCLWorld;

inline constexpr int64_t kTicksPerMinute = 600'000'000;
inline constexpr int64_t kTicksPerHour = 36'000'000'000;
inline constexpr int64_t kTicksPerDay = 864'000'000'000;
inline constexpr int64_t kTicksPerWeek = 6'048'000'000'000;

/// A broken-down date and time. Month and day count from 1; weekday 0 is Sunday.
struct DateParts {
  uint16_t year = 1601, month = 1, weekday = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

/// Fields past their ranges carry forward (30 February is 2 March); the weekday is ignored.
int64_t DatePartsToTicks(const DateParts& parts);
/// Every field, the weekday included, from a tick count.
DateParts TicksToDateParts(int64_t ticks);
/// The same into `parts`, answering whether the year is 1910 or later: earlier tick counts are taken for unset times.
bool TicksToDateParts(int64_t ticks, DateParts& parts);

/// The present in the local time zone, to the minute (second and millisecond are 0).
DateParts LocalNow();
/// Makes `LocalNow` answer the given local tick count (rounded down to its minute) instead of the clock, or the clock
/// again when empty. For tests and for replaying a session.
void SetLocalNowOverride(std::optional<int64_t> localTicks);

/// A unit of `AddInterval`, told by its first letters: d, h, w, y, "mi" minutes, "mo" months.
enum class IntervalUnit { None, Minute, Hour, Day, Week, Month, Year };
IntervalUnit ReadIntervalUnit(std::string_view unit);
/// Moves the date by count units; an unknown unit leaves it unchanged. Months keep the day within the new month.
void AddInterval(DateParts& date, int count, std::string_view unit);

/// Appends the written ("3:05 pm tomorrow") and the spoken ("3 oh 5 p m tomorrow") forms of a date and time.
void SayTime(const DateParts& date, std::string& written, std::string& spoken);
/// Local time minus UTC at this moment, in minutes.
int LocalOffsetMinutes();

}  // namespace lumessa
