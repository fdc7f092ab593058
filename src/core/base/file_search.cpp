#include "core/base/file_search.h"

#include <algorithm>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/paths.h"

namespace {

int CountNonEmpty(const std::vector<std::string>& texts) { return int(texts.size() - std::ranges::count(texts, "")); }

/// Returns the number of names newly found.
int CheckFolder(const std::string& folder, const std::vector<std::string>& names, std::vector<std::string>& results) {
  int found = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || !results[i].empty() || !FileExists(MakePath(folder, names[i]))) continue;
    results[i] = MakePath(folder, names[i]);
    ++found;
  }
  return found;
}

}  // namespace

FileSearch::FileSearch(std::string root, std::vector<std::string> names) : toFind_(CountNonEmpty(names)) {
  thread_ = std::jthread([this, root = std::move(root), names = std::move(names)](std::stop_token stop) {
    results_ = Search(root, names, [&](const std::string&, int remaining) {
      ++folders_;
      found_ = toFind_ - remaining;
      return !stop.stop_requested();
    });
    found_ = CountNonEmpty(results_);
    done_ = true;
  });
}

std::vector<std::string> FileSearch::Search(const std::string& root, const std::vector<std::string>& names,
                                            const ProgressCheck& goOn) {
  namespace fs = std::filesystem;
  std::vector<std::string> results(names.size());
  int remaining = CountNonEmpty(names) - CheckFolder(root, names, results);
  if (remaining == 0 || !goOn(root, remaining)) return results;

  std::error_code error, ignored;
  fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, error), end;
  for (; !error && entry != end && remaining > 0; entry.increment(error)) {
    const std::string folder = entry->path().string();
    if (!entry->is_directory(ignored) || FileNameOf(folder).starts_with('.')) continue;
    if (!goOn(folder, remaining)) break;
    remaining -= CheckFolder(folder, names, results);
  }
  return results;
}
