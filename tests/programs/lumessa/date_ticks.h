// Tick counts of local dates for tests of times.
#pragma once

#include "programs/lumessa/engine/dates.h"

namespace lumessa::testing {

inline int64_t At(int year, int month, int day, int hour, int minute) {
  DateParts parts;
  parts.year = uint16_t(year);
  parts.month = uint16_t(month);
  parts.day = uint16_t(day);
  parts.hour = uint16_t(hour);
  parts.minute = uint16_t(minute);
  return DatePartsToTicks(parts);
}

}  // namespace lumessa::testing
