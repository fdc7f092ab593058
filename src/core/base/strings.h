// Formatting and small text helpers. Texts are UTF-8 bytes; case is ASCII case only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define MV_PRINTF(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

std::string StringPrintf(const char* format, ...) MV_PRINTF(1, 2);
std::string StringVPrintf(const char* format, va_list arguments) MV_PRINTF(1, 0);
void AppendPrintf(std::string& text, const char* format, ...) MV_PRINTF(2, 3);

/// -1, 0 or 1, comparing upper-cased signed bytes.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
/// The index of the first match, or npos.
size_t FindNoCase(std::string_view text, std::string_view wanted);
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

/// Without leading and trailing NULs, tabs, line ends and spaces.
std::string_view Trimmed(std::string_view text);
/// The pieces between separators, empty ones included.
std::vector<std::string> Split(std::string_view text, char separator);
/// The runs of bytes other than tabs, line ends and spaces.
std::vector<std::string> SplitWords(std::string_view text);
/// The lines without their ends (LF or CR LF); a final line end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
std::string Join(const std::vector<std::string>& pieces, std::string_view separator);
/// Returns the number of replacements; replaced text is not scanned again.
int ReplaceAll(std::string& text, std::string_view find, std::string_view replacement);
/// Cuts the text at the first `c`, if any.
void TruncateAtChar(std::string& text, char c);
/// Rewrites each CR, LF, CR LF and LF CR as `lineEnd`.
std::string NormalizeLineEnds(std::string_view text, std::string_view lineEnd = "\n");
/// Copies at most size - 1 bytes and a terminator.
void CopyStringN(char* destination, std::string_view source, int size);

/// The whole text, after leading white space, must be one number.
std::optional<double> ParseDouble(std::string_view text);
std::optional<int> ParseInt(std::string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);

/// Appends `text` in the form encoding of web requests.
void FormEncodeAppend(std::string_view text, std::string& out);
