/*
 * Keeps a list of colour maps sorted by name. Rescan builds it from the entries without reading
 * their contents, and Find reads a map when it is first asked for. Create must come before
 * Instance, and added or cleared entries take effect at the next Rescan. One mutex guards both
 * lists; Load and Place don't lock it, so their callers must hold it.
 */
#include "engine/color/color_map_manager.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/base/files.h"
#include "core/os/clock.h"

namespace {

// Never destroyed: fetcher threads may still ask at exit.
std::atomic<ColorMapManager*> theManager{nullptr};

}  // namespace

void ColorMapManager::Create() {
  static std::once_flag made;
  std::call_once(made, [] {
    auto* manager = new ColorMapManager;
    manager->Rescan();
    // Published last, so other threads see the manager only after its first scan.
    theManager.store(manager);
  });
}

ColorMapManager& ColorMapManager::Instance() {
  ColorMapManager* manager = theManager.load();
  if (!manager) throw std::logic_error("ColorMapManager not initialised");
  return *manager;
}

void ColorMapManager::ClearEntries() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
}

void ColorMapManager::AddEntry(ColorMapEntry entry) {
  const std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

void ColorMapManager::Rescan() {
  const std::lock_guard lock(mutex_);
  std::vector<Slot> fresh;
  for (const ColorMapEntry& entry : entries_) {
    FILETIME lastWrite;
    if (!GetFileModTime(entry.path, &lastWrite)) continue;
    // A map already read is kept when name, path and time still match; otherwise the slot starts
    // without one and Find reads it later.
    const auto old = std::ranges::find_if(slots_, [&](const Slot& slot) {
      if (!slot.map || slot.file.name != entry.name || slot.file.path != entry.path) return false;
      const FILETIME kept = slot.map->LastWrite();
      return CompareFileTime(&kept, &lastWrite) == 0;
    });
    fresh.push_back({entry, old != slots_.end() ? old->map : nullptr});
  }
  std::ranges::stable_sort(fresh, {}, &Slot::Name);
  // Slots for files outside the entries are dropped here, but maps still in use live on through
  // their shared pointers.
  slots_ = std::move(fresh);
}

// Reads a file into its sorted place, in place of an earlier reading; a file that can't be read leaves the list.
int ColorMapManager::Load(ColorMapEntry file) {
  ColorMapPtr map = ReadColorMapFile(file.path, file.name == file.path);
  return Place(std::move(file), std::move(map));
}

// A null map takes the file's slot out of the list.
int ColorMapManager::Place(ColorMapEntry file, ColorMapPtr map) {
  std::erase_if(slots_, [&](const Slot& slot) { return slot.file.name == file.name && slot.file.path == file.path; });
  if (!map) return -1;
  // Goes by the map's own name, which may be a title from the file, so a new reading can move the
  // slot. The search needs the slots sorted.
  const auto place = std::ranges::upper_bound(slots_, map->Name(), {}, &Slot::Name);
  // Taken before the insertion, which invalidates `place`.
  const int index = int(place - slots_.begin());
  slots_.insert(place, {std::move(file), std::move(map)});
  return index;
}

ColorMapPtr ColorMapManager::Find(const std::string& nameOrPath) {
  if (nameOrPath.empty()) return nullptr;
  const std::lock_guard lock(mutex_);
  auto slot = std::ranges::find(
      slots_, nameOrPath, [](const Slot& listed) -> auto& { return listed.file.name; });
  if (slot == slots_.end()) slot = std::ranges::find(slots_, nameOrPath, &Slot::Name);
  if (slot != slots_.end() && slot->map) return slot->map;
  // A listed file without a map is read now; a text that matches no slot is tried as a path.
  const int index = Load(slot != slots_.end() ? slot->file : ColorMapEntry{nameOrPath, nameOrPath});
  return index < 0 ? nullptr : slots_[index].map;
}

int ColorMapManager::Add(const std::string& path) {
  const std::lock_guard lock(mutex_);
  // A failed read leaves the list as it was, with any earlier reading of the path that shots may be using.
  ColorMapPtr map = ReadColorMapFile(path, true);
  return map ? Place({path, path}, std::move(map)) : -1;
}

int ColorMapManager::Reload(int index) {
  const std::lock_guard lock(mutex_);
  // Load gets its own copy of the entry, as Place erases the slot it came from.
  return index >= 0 && index < int(slots_.size()) ? Load(slots_[index].file) : -1;
}

int ColorMapManager::Count() const {
  const std::lock_guard lock(mutex_);
  return int(slots_.size());
}

std::string ColorMapManager::NameAt(int index) const {
  const std::lock_guard lock(mutex_);
  // The list may shrink between Count and this call, so an index past the end gives an empty name.
  return index >= 0 && index < int(slots_.size()) ? slots_[index].Name() : std::string();
}
