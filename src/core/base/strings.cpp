/*
 * Formats, compares, splits, rewrites and parses text held as bytes. Results are new strings,
 * apart from Trimmed, which returns a view into its argument, and the functions that edit a string
 * or buffer in place. Case handling rests on Upper and Lower, formatting on StringVPrintf, and
 * integer parsing on one template.
 */
#include "core/base/strings.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Leading blanks are skipped but trailing ones are not: " 12" gives 12, while "12 " gives nothing.
// A value that overflows the type gives nothing too.
template <typename Integer>
std::optional<Integer> ParseInteger(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  // from_chars takes a minus but no plus, so one plus is dropped here; "+-5" keeps its plus and
  // therefore fails.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  Integer value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string StringVPrintf(const char* format, va_list arguments) {
  char small[256];
  // Formatting consumes a va_list, and the second pass below needs an unread one.
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // A result of 255 bytes still fits beside its terminator; 256 takes the second pass. A negative
  // length, meaning a formatting error, gives an empty text.
  if (length < int(sizeof small)) return std::string(small, std::max(length, 0));
  std::string text(length, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

std::string StringPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = StringVPrintf(format, arguments);
  va_end(arguments);
  return text;
}

void AppendPrintf(std::string& text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  text += StringVPrintf(format, arguments);
  va_end(arguments);
}

int CompareNoCase(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    // The shorter text is padded with NULs. Signed bytes put non-ASCII ones below NUL, so "a"
    // sorts after "a" followed by byte C3.
    const signed char x = i < a.size() ? Upper(a[i]) : '\0', y = i < b.size() ? Upper(b[i]) : '\0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The sizes are compared because the padding makes "a" compare equal to "a" plus a NUL.
bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Lowering keeps the length, so the index also holds for the original text.
size_t FindNoCase(std::string_view text, std::string_view wanted) { return ToLower(text).find(ToLower(wanted)); }

std::string ToLower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), Lower);
  return result;
}

std::string ToUpper(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), Upper);
  return result;
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kTrimmed("\0 \t\r\n", 5);
  const size_t first = text.find_first_not_of(kTrimmed);
  if (first == text.npos) return text.substr(0, 0);
  return text.substr(first, text.find_last_not_of(kTrimmed) + 1 - first);
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const size_t end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    if (end == text.npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  for (size_t start = text.find_first_not_of(kBlanks); start != text.npos;) {
    const size_t end = text.find_first_of(kBlanks, start);
    // At the last word `end` may be npos; substr then clamps the count and the next search ends
    // the loop.
    words.emplace_back(text.substr(start, end - start));
    start = text.find_first_not_of(kBlanks, end);
  }
  return words;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines = Split(text, '\n');
  // Split returns at least one piece, so back() exists; empty text ends up with no lines.
  if (lines.back().empty()) lines.pop_back();
  for (std::string& line : lines) {
    if (line.ends_with('\r')) line.pop_back();
  }
  return lines;
}

std::string Join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += separator;
    text += pieces[i];
  }
  return text;
}

int ReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
  // An empty `find` would match at the same place forever.
  if (find.empty()) return 0;
  std::string result;
  int count = 0;
  size_t start = 0;
  for (size_t at; (at = text.find(find, start)) != text.npos; start = at + find.size(), ++count) {
    result.append(text, start, at - start).append(replacement);
  }
  if (count > 0) text = result.append(text, start);
  return count;
}

void TruncateAtChar(std::string& text, char c) { text.resize(std::min(text.find(c), text.size())); }

std::string NormalizeLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      result += c;
      continue;
    }
    result += lineEnd;
    // Only the opposite character completes a pair: CR LF LF makes two line ends, and so does LF
    // LF.
    if (i + 1 < text.size() && text[i + 1] == (c == '\r' ? '\n' : '\r')) ++i;
  }
  return result;
}

void CopyStringN(char* destination, std::string_view source, int size) {
  // copy returns the count copied, which is where the terminator goes; a size of 1 writes just
  // that.
  if (size > 0) destination[source.copy(destination, size - 1)] = '\0';
}

std::optional<double> ParseDouble(std::string_view text) {
  // Files use a decimal point whatever the user's language.
  static const locale_t kPlainLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string terminated(text);
  char* end = nullptr;
  const double value = strtod_l(terminated.c_str(), &end, kPlainLocale);
  // With nothing parsed `end` stays at the start, which for empty text is also its end, hence the
  // separate test.
  if (text.empty() || end != terminated.c_str() + terminated.size()) return std::nullopt;
  return value;
}

std::optional<int> ParseInt(std::string_view text) { return ParseInteger<int>(text); }

std::optional<int64_t> ParseInt64(std::string_view text) { return ParseInteger<int64_t>(text); }

void FormEncodeAppend(std::string_view text, std::string& out) {
  std::string encoded;
  for (char c : text) {
    if (Upper(c) != Lower(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      // Without the cast a negative char would be widened with its sign; byte C3 must give %C3.
      AppendPrintf(encoded, "%%%02X", static_cast<unsigned char>(c));
    }
  }
  out += encoded;
}
