// Splitting a text at a separator, for the backend and the kit alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ML::Util {

/// The pieces between the separators, empty ones kept: "14." gives "14" and "", and an empty text one empty piece.
inline std::vector<std::string> splitText(const std::string& text, std::string_view separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at; !separator.empty() && (at = text.find(separator, start)) != std::string::npos;
       start = at + separator.size())
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace ML::Util
