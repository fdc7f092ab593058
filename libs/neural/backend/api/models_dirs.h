// The model folders setting: folder paths joined with ':'.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ML::Util {

/// The folders of a ':'-separated list in order, each made absolute; empty pieces are skipped.
inline std::vector<std::filesystem::path> splitModelsDirs(const std::string& text) {
  std::vector<std::filesystem::path> folders;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(':', start), text.size());
    if (end > start) folders.push_back(std::filesystem::absolute(text.substr(start, end - start)));
    start = end + 1;
  }
  return folders;
}

inline std::string joinModelsDirs(const std::vector<std::filesystem::path>& folders) {
  std::string text;
  for (const auto& folder : folders) text += (text.empty() ? "" : ":") + folder.string();
  return text;
}

}  // namespace ML::Util
