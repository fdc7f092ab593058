// Texts about the machine for messages, such as a memory size in the largest fitting unit.
#pragma once

#include <cstdint>
#include <string>

namespace SystemInfo {

/// A memory size as texts: the number and the unit's symbol.
struct FormattedSize {
  std::string number, unit;
};

/// "Not Available" and "B" for 0, else the size, given in the unit of `unitIndex` (0 for bytes), scaled by 1024
/// into the largest unit up to "YiB", with one decimal.
FormattedSize formatMemorySize(uint64_t size, int unitIndex);

}  // namespace SystemInfo
