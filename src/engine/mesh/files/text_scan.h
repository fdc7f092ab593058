// Taking lines, words and numbers off the front of a text, without allocating.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace scan {

/// Ends at LF, CR or CR LF.
inline std::string_view TakeLine(std::string_view& text) {
  const std::string_view line(text.begin(), std::ranges::find_if(text, [](char c) { return c == '\n' || c == '\r'; }));
  text.remove_prefix(line.size());
  text.remove_prefix(text.starts_with("\r\n") ? 2 : !text.empty());
  return line;
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// Empty at the end of the line.
inline std::string_view TakeWord(std::string_view& line) {
  const auto start = std::ranges::find_if_not(line, IsBlank), end = std::find_if(start, line.end(), IsBlank);
  line = {end, line.end()};
  return {start, end};
}

/// The finite number that a word starts with.
template <class T>
std::optional<T> Number(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  T value{};
  if (std::from_chars(word.data(), word.data() + word.size(), value).ec != std::errc()) return std::nullopt;
  return std::isfinite(double(value)) ? std::optional(value) : std::nullopt;
}

/// 0 when the next word is no number.
inline double TakeNumber(std::string_view& line) { return Number<double>(TakeWord(line)).value_or(0); }

}  // namespace scan

/// A vertex colour from channels of 0 to 255.
inline int PackVertexColor(double red, double green, double blue, double alpha = 255) {
  const auto byte = [](double value) { return unsigned(std::lrint(std::fmin(std::fmax(value, 0), 255))); };
  return int(byte(red) | byte(green) << 8 | byte(blue) << 16 | byte(alpha) << 24);
}
