// UTF-8 by code point, and conversions to and from the 8-bit texts of bitmap fonts and old files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The code point at the start of `text`, or -1 when that is no valid sequence. `length` receives the bytes used, 1
/// for an invalid sequence. Surrogates are accepted.
int32_t DecodeUtf8(std::string_view text, int* length = nullptr);
/// Empty above U+10FFFF.
std::string EncodeUtf8(uint32_t codePoint);
void AppendCodePoint(std::string& text, uint32_t codePoint);

/// An undecodable byte b is kept as the code point kEscapedByteBase + b.
inline constexpr int32_t kEscapedByteBase = 0xDC00;
/// Replaces `codePoints` and returns the number of escaped bytes.
int Utf8ToCodePoints(std::string_view text, std::vector<int32_t>& codePoints);
/// By code point, losing no byte. A negative start counts from the end; a negative count takes the rest.
std::string Utf8Substring(std::string_view text, int start, int count);

bool IsAscii(std::string_view text);
std::string Cp1252ToUtf8(std::string_view text);

struct UniMapEntry {
  int32_t codePoint = 0;
  std::string text;
};
/// The Windows-1252 bullet, shown for characters that a font lacks.
inline constexpr char kUniMapMarker = char(149);
/// Windows-1252 bytes and transliterations, sorted by code point.
std::span<const UniMapEntry> BuiltInUniMap();
/// Keeps ASCII and replaces every other character by its row of the sorted `table`, or by `marker`.
std::string ApplyUniMap(std::string_view utf8, char marker = kUniMapMarker,
                        std::span<const UniMapEntry> table = BuiltInUniMap());
/// The table loaded from the interface-language files takes the built-in one's place while it is set; an empty
/// table gives the built-in one back. `table` must be sorted by code point.
void SetLanguageUniMap(std::vector<UniMapEntry> table);
/// ApplyUniMap with the marker and the language table when one is set, otherwise with the built-in table.
std::string ApplyLanguageUniMap(std::string_view utf8);
