// Calendar, wall clock and monotonic clock.
#pragma once

#include <cstdint>

/// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;

  constexpr int64_t Ticks() const { return int64_t(uint64_t(dwHighDateTime) << 32 | dwLowDateTime); }
  static constexpr FILETIME FromTicks(int64_t ticks) { return {uint32_t(ticks), uint32_t(uint64_t(ticks) >> 32)}; }
  static constexpr FILETIME FromUnix(int64_t seconds, int64_t nanoseconds = 0) {
    return FromTicks((seconds + 11'644'473'600) * 10'000'000 + nanoseconds / 100);
  }
  bool operator==(const FILETIME&) const = default;
};

/// Month and day count from 1; day of week 0 is Sunday.
struct SYSTEMTIME {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

/// Proleptic Gregorian calendar without a year 0. Answers 0 for an invalid date; month lengths are not tested.
int DateToJulianDay(int year, int month, int day);
/// A day number of 0 or less gives 0, 0, 0.
void JulianDayToDate(int dayNumber, int* year, int* month, int* day);

void GetSystemTimeAsFileTime(FILETIME* now);
/// The current time in UTC.
void GetSystemTime(SYSTEMTIME* now);
bool SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out);
/// -1, 0 or 1.
int CompareFileTime(const FILETIME* a, const FILETIME* b);

bool QueryPerformanceCounter(int64_t* ticks);
bool QueryPerformanceFrequency(int64_t* ticksPerSecond);
void Sleep(uint32_t milliseconds);

/// Elapsed time on the monotonic clock. A new stopwatch reads as started long ago: call Restart to time something.
class Stopwatch {
 public:
  void Restart();
  /// Seconds.
  double Elapsed() const;

 private:
  int64_t start_ = 0;
};
