// Bytes as text, and zlib streams. The decoders skip blanks and control characters and give nothing for invalid input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string BytesToHex(std::string_view bytes);
std::optional<std::string> HexToBytes(std::string_view text);

std::string BytesToBase64(std::string_view bytes);
/// Takes the standard and the URL-safe alphabet, with any padding.
std::optional<std::string> Base64ToBytes(std::string_view text);

std::optional<std::string> DeflateBytes(std::string_view bytes, int level);

/// What inflating a zlib stream gives: its bytes, or why there are none.
struct Inflated {
  std::optional<std::string> bytes;
  /// True when the stream was sound but its bytes passed the limit or found no memory.
  bool outOfMemory = false;
};
Inflated InflateBytes(std::string_view bytes, size_t limit);
