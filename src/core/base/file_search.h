#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/// Looks for file names in a folder and its subfolders on a thread of its own. Each name is taken from the first folder
/// visited that holds it; empty names are not wanted. Destruction stops the search and waits for it.
class FileSearch {
 public:
  FileSearch(std::string root, std::vector<std::string> names);

  void Stop() { thread_.request_stop(); }
  bool Done() const { return done_; }
  int FoldersVisited() const { return folders_; }
  int Found() const { return found_; }
  int ToFind() const { return toFind_; }
  /// The full path for each name, empty where none was found. Only once Done.
  const std::vector<std::string>& Results() const { return results_; }

  /// Asked before each subfolder with the number of names still missing; false stops the search.
  using ProgressCheck = std::function<bool(const std::string& folder, int remaining)>;
  /// The same search on the calling thread.
  static std::vector<std::string> Search(const std::string& root, const std::vector<std::string>& names,
                                         const ProgressCheck& goOn);

 private:
  const int toFind_;
  std::atomic<int> folders_ = 0, found_ = 0;
  std::atomic<bool> done_ = false;
  std::vector<std::string> results_;
  std::jthread thread_;
};
