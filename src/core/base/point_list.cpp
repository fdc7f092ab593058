/*
 * Reads points line by line, taking words off the front of a view and trying the two column orders
 * in turn.
 */
#include "core/base/point_list.h"

#include "core/base/strings.h"
#include "core/base/text_cursor.h"

namespace {

// Moves the caller's view past the word, so successive calls walk along the line.
std::string_view TakeWord(std::string_view& line) {
  text_cursor::TakeWhile(line, text_cursor::kWhiteSpace);
  return text_cursor::TakeUntil(line, text_cursor::kWhiteSpace);
}

}  // namespace

std::optional<std::array<double, 3>> ParseXYZ(std::string_view x, std::string_view y, std::string_view z) {
  const auto a = ParseDouble(x), b = ParseDouble(y), c = ParseDouble(z);
  if (!a || !b || !c) return std::nullopt;
  return std::array{*a, *b, *c};
}

std::vector<NamedPoint> ReadPointList(std::string_view text) {
  std::vector<NamedPoint> points;
  for (const std::string& whole : SplitLines(text)) {
    std::string_view line = whole;
    const std::string_view first = TakeWord(line), second = TakeWord(line), third = TakeWord(line);
    // The rest of the line is kept before the fourth word is taken from it, since in the second
    // form all of it is the name.
    std::string_view name = Trimmed(line);
    // The name-first form wins when both fit: "1 2 3 4" is the point "1" at 2, 3, 4, while "1 2 3
    // left eye" falls through to the other form.
    auto position = ParseXYZ(second, third, TakeWord(line));
    if (position) {
      name = first;
    } else {
      position = ParseXYZ(first, second, third);
    }
    if (position) points.push_back({std::string(name), (*position)[0], (*position)[1], (*position)[2]});
  }
  return points;
}
