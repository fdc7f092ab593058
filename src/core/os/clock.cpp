/*
 * Converts between calendar dates, Julian day numbers and 100-nanosecond ticks, and reads the
 * system's clocks. GetSystemTime splits a tick count into whole days and a remainder within the
 * day, and SystemTimeToFileTime joins the two again. Dates come from the settable wall clock,
 * while Stopwatch and the performance counter share the steady clock, so setting the date doesn't
 * disturb a measurement.
 */
#include "core/os/clock.h"

#include <chrono>
#include <ctime>

namespace {

constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kTicksPerDay = 864'000'000'000;
// The number DateToJulianDay(1601, 1, 1) gives. It shifts between day numbers and the days that
// ticks count.
constexpr int kJulianDayOf1601 = 2'305'814;
// Must agree with the nanoseconds that Counter answers: Elapsed divides by it to get seconds.
constexpr int64_t kCounterFrequency = 1'000'000'000;

int64_t Counter() { return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int DateToJulianDay(int year, int month, int day) {
  // A day past the month's end counts on into the next one: 31 February 2023 gets the number of 3
  // March.
  if (year == 0 || year < -4714 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  // Years are counted from March, which puts the leap day last.
  const int64_t y = int64_t(year < 0 ? year + 1 : year) + 4800 - (month <= 2);
  // March is 0, January 10 and February 11; the last two belong to the year before, hence the
  // `month <= 2` above.
  const int m = (month + 9) % 12;
  // `(153 * m + 2) / 5` is the number of days before month m: 0, 31, 61, 92 for March to June. For
  // 2000-01-01, y is 6799 and m is 10, which gives 2,451,545.
  const int64_t number = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return number > 0 ? int(number) : 0;
}

void JulianDayToDate(int dayNumber, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  if (dayNumber <= 0) return;
  const int64_t days = int64_t(dayNumber) + 32044;
  // 146,097 days make 400 years and, below, 1,461 make four. The `+ 3` rounds so that a leap day
  // stays in the year it ends.
  const int64_t century = (4 * days + 3) / 146097;
  const int dayOfCentury = int(days - 146097 * century / 4);
  const int yearOfCentury = (4 * dayOfCentury + 3) / 1461;
  const int dayOfYear = dayOfCentury - 1461 * yearOfCentury / 4;
  const int m = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * m + 2) / 5 + 1;
  *month = (m + 2) % 12 + 1;
  *year = int(100 * century) + yearOfCentury - 4800 + m / 10;
  // The arithmetic has a year 0, the calendar doesn't: 0 becomes -1, the reverse of `year + 1` in
  // DateToJulianDay.
  if (*year <= 0) --*year;
}

void GetSystemTimeAsFileTime(FILETIME* now) {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  *now = FILETIME::FromUnix(time.tv_sec, time.tv_nsec / 1000 * 1000);
}

void GetSystemTime(SYSTEMTIME* now) {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  const int dayNumber = int(time.Ticks() / kTicksPerDay) + kJulianDayOf1601;
  // Below 86,400,000, so it fits an int. The weekday beneath follows from the day number alone:
  // 2,451,546 % 7 is 6, a Saturday, for 2000-01-01.
  const int milliseconds = int(time.Ticks() % kTicksPerDay / kTicksPerMillisecond);
  int year, month, day;
  JulianDayToDate(dayNumber, &year, &month, &day);
  *now = {uint16_t(year),
          uint16_t(month),
          uint16_t((dayNumber + 1) % 7),
          uint16_t(day),
          uint16_t(milliseconds / 3'600'000),
          uint16_t(milliseconds / 60'000 % 60),
          uint16_t(milliseconds / 1000 % 60),
          uint16_t(milliseconds % 1000)};
}

bool SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out) {
  const int64_t days = DateToJulianDay(time->wYear, time->wMonth, time->wDay) - kJulianDayOf1601;
  const int64_t seconds = (int64_t(time->wHour) * 60 + time->wMinute) * 60 + time->wSecond;
  *out = FILETIME::FromTicks(days * kTicksPerDay + (seconds * 1000 + time->wMilliseconds) * kTicksPerMillisecond);
  return true;
}

int CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const uint64_t first = a->Ticks(), second = b->Ticks();
  // Comparing avoids a 64-bit difference that might not fit the int answer.
  return (first > second) - (first < second);
}

bool QueryPerformanceCounter(int64_t* ticks) {
  if (ticks) *ticks = Counter();
  return ticks != nullptr;
}

bool QueryPerformanceFrequency(int64_t* ticksPerSecond) {
  if (ticksPerSecond) *ticksPerSecond = kCounterFrequency;
  return ticksPerSecond != nullptr;
}

void Sleep(uint32_t milliseconds) {
  // A signal that interrupts the sleep ends it early.
  const timespec duration{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1'000'000};
  nanosleep(&duration, nullptr);
}

void Stopwatch::Restart() { start_ = Counter(); }

double Stopwatch::Elapsed() const { return double(Counter() - start_) / kCounterFrequency; }
