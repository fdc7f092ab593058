// Steps of a parser that reads by taking bytes off the front of a string_view.
#pragma once

#include <algorithm>
#include <string_view>

namespace text_cursor {

inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";
inline constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

/// The next byte, or NUL at the end.
inline char Peek(std::string_view cursor) { return cursor.empty() ? '\0' : cursor.front(); }

/// Takes at most `count` bytes.
inline std::string_view Take(std::string_view& cursor, size_t count) {
  const std::string_view taken = cursor.substr(0, count);
  cursor.remove_prefix(taken.size());
  return taken;
}

/// Takes `wanted` if that is what comes next.
inline bool Accept(std::string_view& cursor, std::string_view wanted) {
  if (!cursor.starts_with(wanted)) return false;
  cursor.remove_prefix(wanted.size());
  return true;
}

/// Takes at most `limit` bytes that are in `set`.
inline std::string_view TakeWhile(std::string_view& cursor, std::string_view set,
                                  size_t limit = std::string_view::npos) {
  return Take(cursor, std::min(cursor.substr(0, limit).find_first_not_of(set), limit));
}

/// Takes everything before the first byte that is in `set`.
inline std::string_view TakeUntil(std::string_view& cursor, std::string_view set) {
  return Take(cursor, cursor.find_first_of(set));
}

enum class NumberScan { Ok, NoDigits, NoExponentDigits };

/// Takes an unsigned decimal number such as 5, 5., .5 or 2.5E-3.
inline NumberScan TakeDecimal(std::string_view& cursor) {
  size_t digits = TakeWhile(cursor, kDigits).size();
  if (Accept(cursor, ".")) digits += TakeWhile(cursor, kDigits).size();
  if (digits == 0) return NumberScan::NoDigits;
  if (TakeWhile(cursor, "eE", 1).empty()) return NumberScan::Ok;
  TakeWhile(cursor, "+-", 1);
  return TakeWhile(cursor, kDigits).empty() ? NumberScan::NoExponentDigits : NumberScan::Ok;
}

/// What has been taken since the cursor was `start`.
inline std::string_view TakenSince(std::string_view start, std::string_view cursor) {
  return start.substr(0, start.size() - cursor.size());
}

/// The value of hexadecimal digits, keeping the low 32 bits; 0 for none.
inline unsigned HexValue(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return value;
}

}  // namespace text_cursor
