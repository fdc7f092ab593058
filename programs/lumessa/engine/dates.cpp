/*
 * Converts between broken-down dates and tick counts, moves dates by intervals and puts them into
 * words. Fixed-length units are added as ticks, so carrying across days, months and years falls to
 * the conversion, while months and years are changed in the fields directly. `LocalNow` supplies
 * the present for phrases such as "tomorrow", and its override is shared by the whole process.
 */
#include "programs/lumessa/engine/dates.h"

#include <algorithm>
#include <ctime>

#include "core/base/strings.h"
#include "core/os/clock.h"

namespace lumessa {
namespace {

std::optional<int64_t> gNowOverride;

// The order is that of `SYSTEMTIME`, where the weekday stands between month and day.
SYSTEMTIME ToSystemTime(const DateParts& p) {
  return {p.year, p.month, p.weekday, p.day, p.hour, p.minute, p.second, p.millisecond};
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

DateParts FromBrokenDown(const std::tm& parts) {
  DateParts now;
  now.year = uint16_t(parts.tm_year + 1900);
  now.month = uint16_t(parts.tm_mon + 1);
  now.weekday = uint16_t(parts.tm_wday);
  now.day = uint16_t(parts.tm_mday);
  now.hour = uint16_t(parts.tm_hour);
  now.minute = uint16_t(parts.tm_min);
  return now;
}

// 11, 12 and 13 are tested first because their last digits would otherwise give "st", "nd" and
// "rd"; 21 still becomes "21st".
const char* OrdinalSuffix(int day) {
  if (day % 100 >= 11 && day % 100 <= 13) return "th";
  switch (day % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

bool SameDay(const DateParts& a, const DateParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

int64_t DatePartsToTicks(const DateParts& parts) {
  const SYSTEMTIME time = ToSystemTime(parts);
  FILETIME ticks;
  SystemTimeToFileTime(&time, &ticks);
  return ticks.Ticks();
}

DateParts TicksToDateParts(int64_t ticks) {
  DateParts parts;
  TicksToDateParts(ticks, parts);
  return parts;
}

// Negative counts are treated as 0, the start of 1601. The fields are filled in even when the
// answer is false.
bool TicksToDateParts(int64_t ticks, DateParts& parts) {
  if (ticks < 0) ticks = 0;
  const int64_t days = ticks / kTicksPerDay;
  const int64_t rest = ticks % kTicksPerDay;
  int year = 0, month = 0, day = 0;
  // Shifts the day count onto Julian day numbers, so that the calendar arithmetic is left to
  // `JulianDayToDate`.
  const int dayNumber = int(days + DateToJulianDay(1601, 1, 1));
  JulianDayToDate(dayNumber, &year, &month, &day);
  const int64_t milliseconds = rest / 10'000;
  parts.year = uint16_t(year);
  parts.month = uint16_t(month);
  // Julian day 0 was a Monday, so adding 1 makes Sunday 0. For 1601-01-01, day 2305814, this gives
  // 2305815 % 7 = 1, a Monday.
  parts.weekday = uint16_t((dayNumber + 1) % 7);
  parts.day = uint16_t(day);
  parts.hour = uint16_t(milliseconds / 3'600'000);
  parts.minute = uint16_t(milliseconds / 60'000 % 60);
  parts.second = uint16_t(milliseconds / 1000 % 60);
  parts.millisecond = uint16_t(milliseconds % 1000);
  return year >= 1910;
}

void SetLocalNowOverride(std::optional<int64_t> localTicks) { gNowOverride = localTicks; }

DateParts LocalNow() {
  // Taking off the remainder drops seconds and milliseconds, matching the resolution of the clock
  // branch.
  if (gNowOverride) return TicksToDateParts(*gNowOverride - *gNowOverride % kTicksPerMinute);
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return FromBrokenDown(parts);
}

// Only the leading lower-case letters count, so "day" and "days" are the same. A lone "m" could be
// minutes or months and gives `None`.
IntervalUnit ReadIntervalUnit(std::string_view unit) {
  if (unit.empty()) return IntervalUnit::None;
  switch (unit[0]) {
    case 'd': return IntervalUnit::Day;
    case 'h': return IntervalUnit::Hour;
    case 'w': return IntervalUnit::Week;
    case 'y': return IntervalUnit::Year;
    case 'm':
      if (unit.size() > 1 && unit[1] == 'i') return IntervalUnit::Minute;
      if (unit.size() > 1 && unit[1] == 'o') return IntervalUnit::Month;
      return IntervalUnit::None;
    default: return IntervalUnit::None;
  }
}

void AddInterval(DateParts& date, int count, std::string_view unit) {
  int64_t step = 0;
  switch (ReadIntervalUnit(unit)) {
    case IntervalUnit::None: return;
    case IntervalUnit::Minute: step = kTicksPerMinute; break;
    case IntervalUnit::Hour: step = kTicksPerHour; break;
    case IntervalUnit::Day: step = kTicksPerDay; break;
    case IntervalUnit::Week: step = kTicksPerWeek; break;
    case IntervalUnit::Year: date.year = uint16_t(date.year + count); return;
    case IntervalUnit::Month: {
      // Counts months from year 0 with January as 0, so the division carries the year. 31 January
      // 2023 plus 1 gives 24277: year 2023, remainder 1, hence February. One month back from
      // January 2023 gives 24275, December 2022.
      const int months = date.year * 12 + (date.month - 1) + count;
      date.year = uint16_t(months / 12);
      date.month = uint16_t(months % 12 + 1);
      // Must come after year and month are set, since the limit is that of the new month: 31
      // January becomes 28 or 29 February.
      date.day = uint16_t(std::min<int>(date.day, DaysInMonth(date.year, date.month)));
      return;
    }
  }
  date = TicksToDateParts(DatePartsToTicks(date) + int64_t(count) * step);
}

void SayTime(const DateParts& date, std::string& written, std::string& spoken) {
  // Hours 0 and 12 are both said as 12, so midnight is "12 am" and noon "12 pm".
  const int h12 = date.hour % 12 == 0 ? 12 : date.hour % 12;
  const bool afternoon = date.hour >= 12;
  const char* half = afternoon ? "pm" : "am";
  const char* spokenHalf = afternoon ? "p m" : "a m";
  written += date.minute ? StringPrintf("%d:%02d %s", h12, date.minute, half) : StringPrintf("%d %s", h12, half);
  if (date.minute == 0)
    spoken += StringPrintf("%d oh clock %s", h12, spokenHalf);
  else if (date.minute < 10)
    spoken += StringPrintf("%d oh %d %s", h12, date.minute, spokenHalf);
  else
    spoken += StringPrintf("%d %d %s", h12, date.minute, spokenHalf);

  const DateParts today = LocalNow();
  DateParts tomorrow = today;
  // Added as ticks, so the day after the 31st is correctly the 1st of the next month.
  AddInterval(tomorrow, 1, "day");
  if (SameDay(date, tomorrow)) {
    written += " tomorrow";
    spoken += " tomorrow";
    return;
  }
  // A time today gets no date at all; other days apart from tomorrow are named by month and day,
  // without the year.
  if (SameDay(date, today)) return;
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const char* month = date.month >= 1 && date.month <= 12 ? kMonths[date.month - 1] : "";
  const std::string on = StringPrintf(" on %s %d%s", month, date.day, OrdinalSuffix(date.day));
  written += on;
  spoken += on;
}

int LocalOffsetMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  const int d = local.tm_mday - utc.tm_mday;
  // The two days differ by at most one, so a large difference means a month boundary lies between
  // them. Local 1st 01:00 against UTC 31st 23:00 gives d = -30, hence +24 hours and (1 + 24 - 23)
  // * 60 = 120 minutes.
  const int dayHours = d > 10 ? -24 : d < -10 ? 24 : d * 24;
  return (local.tm_hour + dayHours - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
}

}  // namespace lumessa
