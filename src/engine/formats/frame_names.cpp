/*
 * Finds and replaces frame numbers in file names, working on the digits as text.
 */
#include "engine/formats/frame_names.h"

#include <algorithm>

#include "core/base/paths.h"
#include "core/base/strings.h"

namespace {
constexpr std::string_view kDigits = "0123456789";
constexpr size_t kShortestLongRun = 4;
}  // namespace

bool SetFrameNumber(std::string& name, int number) {
  if (number < 0) return false;
  // Without a dot rfind gives npos, and taking the smaller value makes the whole name count.
  const size_t end = std::min(name.rfind('.'), name.size());
  const size_t start = TrailingDigitsStart(std::string_view(name).substr(0, end));
  name.replace(start, end - start, StringPrintf("%0*d", int(end - start), number));
  return true;
}

std::optional<DigitRun> LastLongDigitRun(std::string_view text) {
  // Drops short runs from the end until one is long enough: "A001_0123_v02" passes over "02" and
  // returns start 5, count 4.
  for (size_t last; (last = text.find_last_of(kDigits)) != text.npos;) {
    const size_t start = TrailingDigitsStart(text.substr(0, last + 1));
    if (last + 1 - start >= kShortestLongRun) return DigitRun{start, last + 1 - start};
    text = text.substr(0, start);
  }
  return std::nullopt;
}

std::string_view DigitsBetween(std::string_view name, std::string_view head, std::string_view tail) {
  // The <= demands at least one character between head and tail and keeps the two from overlapping
  // in a short name.
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return {};
  const std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  return middle.find_first_not_of(kDigits) == middle.npos ? middle : std::string_view();
}
