// The lens preset list: the calibration maps loaded from lens preset files (".lni") and distortion-map images, kept
// by name and sorted by it (byte-wise). A user holds a map while using it, so a map that the list drops lives on
// until its last user lets go. Every operation takes the list's lock, and loads files under it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/lens/cali_map.h"

struct LensPresetFile {
  std::string name, path;  ///< the name is the file's title
};

class LensPresetList {
 public:
  /// Rebuilds the list from the scan of the script folders. An entry whose file is unchanged is kept as it is.
  void Rescan(const std::vector<LensPresetFile>& files);
  /// The listed map of that name, or the file of that path, loaded and listed under it; null when neither.
  CaliMapPtr Acquire(const std::string& name);
  /// Reads an entry's file again. Returns its new index, or -1 when it no longer loads (it is then removed).
  int Reload(int index);
  /// Loads a file and lists it by its path, in place of an entry of that name. False, listing nothing, when the file
  /// can't be read as a lens map.
  bool AddFile(const std::string& path);
  /// After a lens file was written: the entries named `name` are read again when next acquired or rescanned, and the
  /// file at `path` is loaded as AddFile does.
  bool Refresh(const std::string& name, const std::string& path);
  /// Empty for an index outside the list.
  std::string GetName(int index) const;
  /// A copy of the entries, in order.
  std::vector<CaliMapPtr> Entries() const;
  int Count() const;

 private:
  void Sort();
  bool AddFileLocked(const std::string& path);

  mutable std::mutex lock_;
  std::vector<CaliMapPtr> entries_;
};

/// The program's one list.
LensPresetList& LensPresets();
/// Fills the list from the scan at start-up.
void SetUpLensPresets(const std::vector<LensPresetFile>& files);

/// A ".lni" path (the extension is case-sensitive) is read as a lens preset file; any other as a distortion-map
/// image. Null when the file doesn't load. The map is named by its path, or for a preset file by its title.
std::shared_ptr<CaliMap> LoadLensCaliMap(const std::string& path);
/// Null when the file can't be read or has no samples.
std::shared_ptr<CaliMap> ReadLensFile(const std::string& path);
/// The last-write time of a file, or nothing when it can't be opened.
std::optional<int64_t> LensFileTime(const std::string& path);
