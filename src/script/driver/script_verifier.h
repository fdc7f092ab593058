// Compares the script folders with "scriptlist.txt", the installation's own list. A copy of an official script in
// another place is misplaced, and is never offered in the menus.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "core/platform/types.h"

class MrvI;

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
  /// Scans, and shows the tidy-up dialog if anything is misplaced or `mode` is not 0; any mode but 0 lists the
  /// scripts that are merely new as well. Returns MisplacedCount as it stands once the dialog has closed.
  int TidyUp(int mode);
  /// The tidy-up window over the latest scan; it re-scans the same folders. Returns MisplacedCount once it has closed.
  int ShowTidyUp(bool includeNovel);
  void Rescan() { Scan(std::string(system.path), std::string(user.path)); }
  int MisplacedCount() const { return int(suppressed_.size()); }
  bool IsIgnored(const std::string& path) const;
  /// The line of the tidy-up window's list for a file.
  std::string ListLine(const Folder& folder, const File& file) const;
  /// What a file of either folder is, by its header, and how it compares with the official script of its name.
  /// Empty when the folder has no such file.
  std::string DescribeFile(const Folder& folder, const std::string& path) const;
  /// The full paths of a folder's files that have one of these standings, in list order.
  std::vector<std::string> FilesOf(const Folder& folder, std::initializer_list<Standing> standings) const;

  /// The tidy-up window's two lists from the latest scan, novel files only while its check box is checked.
  void FillLists();
  /// Asks `question` (formatted with `name` when one is given, else with the number of paths), deletes the files,
  /// tells which could not be deleted, re-scans and fills the lists again.
  void DeleteListed(bool needsNovel, const std::string& question, const std::vector<std::string>& paths,
                    const std::string& name = {});

  /// With a scene, a scan resolves the Scripts folder preference first.
  MrvI* scene = nullptr;
  Folder system, user;
  /// Official scripts that are not in their places.
  std::vector<std::string> missing;
  /// While the tidy-up window is open: the window, and the relative path that each row of its lists stands for.
  HWND dialog = nullptr;
  std::vector<std::string> systemRows, userRows;
  /// Whether the window starts with the novel files shown.
  bool includeNovel = false;

 private:
  std::vector<std::string> suppressed_;
};

/// The files of a folder tree, relative to it and in order, without those hidden by a leading dot.
std::vector<std::string> ScanFolderTree(const std::string& folder);
