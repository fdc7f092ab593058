// Compares the script folders with "scriptlist.txt", the installation's own list. A copy of an official script in
// another place is misplaced, and is never offered in the menus.
#pragma once

#include <string>
#include <vector>

class ScriptVerifier {
 public:
  enum class Standing { Novel, Misplaced, Override };

  struct File {
    /// Relative to its folder.
    std::string path;
    Standing standing;
    /// The official script of the same name; empty for a novel file.
    std::string official;
  };

  struct Folder {
    std::string PathOf(const std::string& file) const { return path + '/' + file; }

    std::string path;
    /// By name. The system's official scripts in their places are left out.
    std::vector<File> files;
  };

  static ScriptVerifier& Instance();

  void Scan();
  void Scan(const std::string& systemFolder, const std::string& userFolder);
  /// Scans, and shows the tidy-up dialog if anything is misplaced or `includeNovel` is set. Returns MisplacedCount.
  int TidyUp(bool includeNovel);
  int MisplacedCount() const { return int(suppressed_.size()); }
  bool IsIgnored(const std::string& path) const;
  std::string DescribeFile(const Folder& folder, const File& file) const;

  Folder system, user;
  /// Official scripts that are not in their places.
  std::vector<std::string> missing;

 private:
  std::vector<std::string> suppressed_;
};

/// The files of a folder tree, relative to it and in order, without those hidden by a leading dot.
std::vector<std::string> ScanFolderTree(const std::string& folder);
