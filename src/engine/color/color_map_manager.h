// The colour maps that shots can name.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/color/color_map.h"

/// A LUT file that the folder scan found.
struct ColorMapEntry {
  std::string name;  ///< without folder and extension
  std::string path;
};

/// A list sorted by name, whose files are read when first asked for. Safe on any thread.
class ColorMapManager {
 public:
  /// Makes the one manager, once, early in start-up and before the script folders are scanned; a later call leaves it
  /// as it is.
  static void Create();
  /// Throws std::logic_error before Create.
  static ColorMapManager& Instance();

  // The folder scan clears the entries, adds one for each file that passes IsColorMapExtension, and calls Rescan.
  void ClearEntries();
  void AddEntry(ColorMapEntry entry);
  /// Rebuilds the list from the entries. Maps whose files are unchanged stay loaded; those added by path leave.
  void Rescan();

  /// A listed map, or else the file at that path, which joins the list. Null when it can't be read.
  ColorMapPtr Find(const std::string& nameOrPath);
  /// Reads a file, named by its path. Returns its index, or -1 with the list left as it was.
  int Add(const std::string& path);
  /// Reads a listed map again. Returns its new index, or -1; an unreadable map leaves the list.
  int Reload(int index);

  int Count() const;
  /// Empty for an index out of range.
  std::string NameAt(int index) const;

 private:
  struct Slot {
    ColorMapEntry file;  // its name goes on finding a map that a title has renamed
    ColorMapPtr map;     // null until read
    const std::string& Name() const { return map ? map->Name() : file.name; }
  };

  int Load(ColorMapEntry file);
  int Place(ColorMapEntry file, ColorMapPtr map);

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<ColorMapEntry> entries_;
};
