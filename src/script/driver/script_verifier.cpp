/*
 * Measures the scripts under the system and user folders against the list in scriptlist.txt,
 * matching by base name without regard to case. A scan reads the list, notes the entries absent
 * from their places, then walks both trees and leaves its findings in the two folders, in the
 * missing list and in the sorted suppressed paths. The query methods read that shared state and
 * scan nothing themselves, so their answers are as old as the latest scan.
 */
#include "script/driver/script_verifier.h"

#include <algorithm>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/os/file_system.h"
#include "core/prefs/prefs.h"
#include "scene/project/path_tokens.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"

namespace {

// Takes either kind of slash, so "old\Fit" and "old/Fit" both give "Fit". The result is a view
// into the argument and must not outlive it.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool CompareBaseNameNoCase(const std::string& a, const std::string& b) {
  return CompareNoCase(BaseName(a), BaseName(b)) < 0;
}

bool CompareFullPathNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; }

/// The official scripts, by base name; one entry for each base name.
std::vector<std::string> ReadOfficialList(const std::string& systemFolder) {
  std::vector<std::string> official;
  // Without a readable list nothing is official: every file found then counts as novel, and
  // nothing is missing or misplaced.
  const std::optional<std::string> text = ReadWholeFile(systemFolder + "/scriptlist.txt");
  if (!text) return official;
  for (std::string_view rest = *text; !rest.empty();) {
    // Both minimums serve a last line with no line end. For "a\nb" the first pass takes "a" and
    // drops two characters; the second finds no '\n', takes "b" and drops just the one that is
    // left.
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) official.push_back(std::move(line));
  }
  // The sort must come before std::unique, which compares neighbours only. Being stable, it lets
  // the entry listed first in the file win among those that share a base name.
  std::ranges::stable_sort(official, CompareBaseNameNoCase);
  const auto same = [](const std::string& a, const std::string& b) { return EqualsNoCase(BaseName(a), BaseName(b)); };
  official.erase(std::unique(official.begin(), official.end(), same), official.end());
  return official;
}

/// Each file of the folder against the official list: its own place is dropped (or, in the user folder, kept as an
/// override); elsewhere it is misplaced; a name that isn't official is novel.
void Classify(ScriptVerifier::Folder& folder, const std::vector<std::string>& official, bool isUser) {
  std::vector<ScriptVerifier::File> files;
  std::vector<std::string> found = ScanFolderTree(folder.path);
  std::ranges::stable_sort(found, CompareBaseNameNoCase);
  for (std::string& path : found) {
    // At most one entry can match, since the list holds each base name once. With "tools/Fit"
    // official, a found "tools/fit" is in its place, "old/Fit" is misplaced and "New" is novel.
    const auto match = std::ranges::find_if(
        official, [&](const std::string& entry) { return EqualsNoCase(BaseName(entry), BaseName(path)); });
    if (match == official.end()) {
      files.push_back({std::move(path), ScriptVerifier::Standing::Novel});
    } else if (EqualsNoCase(*match, path)) {
      if (isUser) files.push_back({std::move(path), ScriptVerifier::Standing::Override, *match});
    } else {
      files.push_back({std::move(path), ScriptVerifier::Standing::Misplaced, *match});
    }
  }
  folder.files = std::move(files);
}

}  // namespace

std::vector<std::string> ScanFolderTree(const std::string& folder) {
  std::vector<std::string> files;
  // The lambda is handed itself as `self` in order to recurse. `prefix` carries the path so far
  // with its closing slash, so results read like "sub/deeper/name".
  const auto scan = [&](auto& self, const std::string& path, const std::string& prefix) -> void {
    for (const FolderEntry& entry : ListFolder(path)) {
      // Tested before the folder check, so a folder with a leading dot is skipped with everything
      // in it.
      if (entry.name.starts_with('.')) continue;
      if (entry.isFolder) {
        self(self, path + "/" + entry.name, prefix + entry.name + "/");
      } else {
        files.push_back(prefix + entry.name);
      }
    }
  };
  scan(scan, folder, "");
  return files;
}

ScriptVerifier& ScriptVerifier::Instance() {
  static ScriptVerifier verifier;
  return verifier;
}

void ScriptVerifier::Scan() {
  // With a scene, the Scripts folder preference is resolved, which makes its folder when it is missing.
  if (scene) SystemScriptsFolder(scene);
  Scan(OwnScriptsFolder(), UserScriptsFolder());
}

void ScriptVerifier::Scan(const std::string& systemFolder, const std::string& userFolder) {
  system = {systemFolder, {}};
  user = {userFolder, {}};
  missing.clear();
  suppressed_.clear();
  const std::vector<std::string> official = ReadOfficialList(systemFolder);
  for (const std::string& entry : official) {
    // The entry is kept exactly as the list spells it; ListLine later looks for that same
    // spelling.
    if (!FileExists(systemFolder + "/" + entry)) missing.push_back(entry);
  }
  Classify(system, official, false);
  Classify(user, official, true);
  for (const Folder* folder : {&system, &user}) {
    for (const File& file : folder->files) {
      // Misplaced files of both folders go in as full paths. Novel files and overrides stay out,
      // so IsIgnored never hides them.
      if (file.standing == Standing::Misplaced) suppressed_.push_back(folder->PathOf(file.path));
    }
  }
  // IsIgnored does a binary search with this same comparison, so the two must change together.
  std::ranges::sort(suppressed_, CompareFullPathNoCase);
}

bool ScriptVerifier::IsIgnored(const std::string& path) const {
  // The path has to be joined as PathOf does it, folder, '/' and relative path; only the case of
  // letters may differ.
  return std::ranges::binary_search(suppressed_, path, CompareFullPathNoCase);
}

std::string ScriptVerifier::ListLine(const Folder& folder, const File& file) const {
  // The folder is known by its address, so callers must pass this object's own `system` or `user`;
  // a copy of `user` would be described as the system folder.
  const bool isUser = &folder == &user;
  // An exact comparison is enough, because `official` and the entries of `missing` are copied from
  // the same list. It speaks of the system folder's copy even when the file is a user's.
  const bool officialExists = !file.official.empty() && std::ranges::find(missing, file.official) == missing.end();
  switch (file.standing) {
    case Standing::Novel:
      return file.path + (isUser ? " - novel user script" : " - not from this Moravelle distribution");
    case Standing::Override: return file.path + " - overrides the system script";
    case Standing::Misplaced:
      if (isUser) {
        return file.path +
               (officialExists ? " - misplaced override of system file "
                               : " - misplaced override of missing(!) system file ") +
               file.official;
      }
      return file.path +
             (officialExists ? " - misplaced, official version is at "
                             : " - misplaced, official version should be at ") +
             file.official + (officialExists ? "" : " but is missing");
  }
  return file.path;
}

std::string ScriptVerifier::DescribeFile(const Folder& folder, const std::string& path) const {
  // `path` is relative to the folder, as in the file's own record.
  const auto file = std::ranges::find_if(folder.files, [&](const File& f) { return EqualsNoCase(f.path, path); });
  if (file == folder.files.end()) return {};
  const AddOnFile found = ClassifySupportFile(folder.PathOf(file->path));
  std::string text = file->path + " in " + (&folder == &user ? "your user script folder" : "the system script folder") +
                     " is a " + found.kind + " titled '" + found.title + "'. ";
  // A novel file has no official counterpart, so its description ends with its own kind and title.
  if (file->official.empty()) return text;
  const AddOnFile official = ClassifySupportFile(system.PathOf(file->official));
  if (official.kind == found.kind && official.title == found.title) {
    text += "The official file " + file->official + " is the same type and title.";
  } else if (official.kind == found.kind) {
    text += "The official file " + file->official + " has a different title, '" + official.title + "'.";
  } else {
    text += "The official file " + file->official + " has a " + official.kind + " titled '" + official.title + "'.";
  }
  return text;
}

std::vector<std::string> ScriptVerifier::FilesOf(const Folder& folder,
                                                 std::initializer_list<Standing> standings) const {
  std::vector<std::string> paths;
  for (const File& file : folder.files) {
    if (std::ranges::find(standings, file.standing) != standings.end()) paths.push_back(folder.PathOf(file.path));
  }
  return paths;
}
