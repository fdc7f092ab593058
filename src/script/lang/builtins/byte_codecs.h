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
/// Nothing, too, when the result would be longer than `limit`.
std::optional<std::string> InflateBytes(std::string_view bytes, size_t limit);
