#pragma once

#include <ctime>
#include <string>

/// "2027-01-31 18:30:00 UTC", or the same moment ending in "local".
inline std::string PresetTimeStamp(std::time_t time, bool utc) {
  std::tm parts{};
  utc ? gmtime_r(&time, &parts) : localtime_r(&time, &parts);
  char text[48];
  return {text, std::strftime(text, sizeof text, utc ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M:%S local", &parts)};
}
