// Frame numbers within file names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// Replaces the digits before the last dot, keeping their width. False, and no change, for a negative number.
bool SetFrameNumber(std::string& name, int number);

struct DigitRun {
  size_t start = 0, count = 0;
};

/// The last run of at least four digits, which numbers the frames of a DNG sequence.
std::optional<DigitRun> LastLongDigitRun(std::string_view text);

/// The digits of a name that is `head`, one or more digits and `tail`; empty for any other name.
std::string_view DigitsBetween(std::string_view name, std::string_view head, std::string_view tail);
