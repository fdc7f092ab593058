// Digests and encodings of byte strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Sixteen bytes.
std::string Md5(std::string_view bytes);

std::string EncodeBase64(std::string_view bytes);
/// Nothing unless the text is exactly what EncodeBase64 would write.
std::optional<std::string> DecodeBase64(std::string_view text);
