/*
 * Loads calibration maps from preset files and distortion images, and keeps them in one sorted
 * list shared by the program. A map is loaded from its path, given the name it is to be listed
 * under, and placed so that the order by name holds, because Acquire finds entries by binary
 * search. The stored file time tells whether an entry is still current: Rescan compares it with
 * the file's, and Refresh sets it to 0 to force another read. The public list operations take the
 * lock themselves.
 */
#include "engine/lens/lens_presets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/xml.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/wf_prefs.h"

namespace {

// Its tables come from the file; everything goes by them.
class TabLensCali final : public CaliMap {};

// Must order names just as the search in Acquire does, or its lower_bound would miss entries.
bool ByName(const CaliMapPtr& a, const CaliMapPtr& b) { return a->name < b->name; }

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

double ParseNumber(const std::string& text) {
  double value = 0;
  return std::sscanf(text.c_str(), "%lg", &value) == 1 ? value : 0;
}

}  // namespace

// Opening the file first makes one that exists but can't be read count as absent.
std::optional<int64_t> LensFileTime(const std::string& path) {
  if (!std::ifstream(path, std::ios::binary).is_open()) return std::nullopt;
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::shared_ptr<CaliMap> ReadLensFile(const std::string& path) {
  // The time is taken before parsing, so if the file is rewritten during the read, the map keeps
  // the older time and the next Rescan loads it again.
  const std::optional<int64_t> time = LensFileTime(path);
  if (!time) return nullptr;
  XmlNode root;
  if (!root.ReadFile(path) || root.name != "Lens") return nullptr;
  auto map = std::make_shared<TabLensCali>();
  map->path = path;
  map->fileTime = *time;
  if (auto title = root.GetAttribute("title")) map->name = *title;
  if (auto mm = root.GetAttribute("mm")) map->inMillimetres = std::atoi(mm->c_str()) != 0;
  for (const XmlNodePtr& child : root.children) {
    if (child->name == "FLEN") {
      map->nominalFocal = ParseNumber(child->text);
    } else if (child->name == "BPW") {
      map->nominalBackPlate = ParseNumber(child->text);
    } else if (child->name == "DATA") {
      RadiusTable& table = map->forward;
      table.in.clear();
      table.out.clear();
      double rin = 0, rout = 0, previous = 0;
      for (const XmlNodePtr& sample : child->children) {
        if (sample->name != "sample") continue;
        // A sample without a radius repeats the one before.
        if (auto value = sample->GetAttribute("rin")) rin = ParseNumber(*value);
        if (auto value = sample->GetAttribute("rout")) rout = ParseNumber(*value);
        // Keeps the output radii from ever falling: of 0, 1.01, 1.2, 1.1, 1.3 the first three
        // stay, and nothing after the drop is used.
        if (rout < previous) break;
        previous = rout;
        table.in.push_back(rin);
        table.out.push_back(rout);
      }
    }
  }
  // Must precede the call to back() below, which is undefined on an empty table.
  if (map->forward.in.empty()) return nullptr;
  map->forward.Finish();
  map->maxRadius = map->forward.out.back();
  map->BuildInverseTable();
  return map;
}

std::shared_ptr<CaliMap> LoadLensCaliMap(const std::string& path) {
  if (EndsWith(path, ".lni")) return ReadLensFile(path);
  const std::optional<int64_t> time = LensFileTime(path);
  if (!time) return nullptr;
  std::shared_ptr<CaliMap> map = MakeImageMapCali(path, Prefs().GetString(Pref::uvMapSuffix));
  if (!map->IsValid()) return nullptr;
  map->name = map->path = path;
  map->fileTime = *time;
  return map;
}

// Entries of equal name keep their relative order, and Acquire finds the first of them.
void LensPresetList::Sort() { std::stable_sort(entries_.begin(), entries_.end(), ByName); }

// The new list is built from the scan alone, so entries that were added by path and aren't in the
// scan drop out, as do files that no longer load.
void LensPresetList::Rescan(const std::vector<LensPresetFile>& files) {
  std::lock_guard hold(lock_);
  std::vector<CaliMapPtr> fresh;
  for (const LensPresetFile& file : files) {
    const auto old =
        std::find_if(entries_.begin(), entries_.end(), [&](const CaliMapPtr& map) { return map->name == file.name; });
    if (old != entries_.end()) {
      const std::optional<int64_t> time = LensFileTime(file.path);
      // An unchanged file keeps the same map object, shared with its present users. An entry
      // marked with time 0 fails this test and is loaded anew.
      if (time && *time == (*old)->fileTime) {
        fresh.push_back(*old);
        continue;
      }
    }
    if (std::shared_ptr<CaliMap> map = LoadLensCaliMap(file.path)) {
      map->name = file.name;
      fresh.push_back(std::move(map));
    }
  }
  entries_ = std::move(fresh);
  Sort();
}

CaliMapPtr LensPresetList::Acquire(const std::string& name) {
  if (name.empty()) return nullptr;
  std::lock_guard hold(lock_);
  const auto place = std::lower_bound(entries_.begin(), entries_.end(), name,
                                      [](const CaliMapPtr& map, const std::string& key) { return map->name < key; });
  if (place != entries_.end() && (*place)->name == name) {
    // A file time of 0 marks an entry whose file was rewritten: it is read again now, keeping its name.
    if ((*place)->fileTime == 0 && !(*place)->path.empty()) {
      // If the load fails, the old map is returned and its time stays 0, so the next call tries
      // again.
      if (std::shared_ptr<CaliMap> map = LoadLensCaliMap((*place)->path)) {
        map->name = name;
        *place = std::move(map);
      }
    }
    return *place;
  }
  std::shared_ptr<CaliMap> map = LoadLensCaliMap(name);
  if (!map) return nullptr;
  map->name = name;
  // The search position is where the new name belongs: with "a" and "c" listed, "b" goes in before
  // "c", and no sort is needed.
  entries_.insert(place, map);
  return map;
}

int LensPresetList::Reload(int index) {
  std::lock_guard hold(lock_);
  if (index < 0 || index >= static_cast<int>(entries_.size())) return -1;
  // A copy of the pointer, so the old map outlives its removal from the list.
  const CaliMapPtr old = entries_[index];
  const bool namedByPath = old->name == old->path;
  std::shared_ptr<CaliMap> map = LoadLensCaliMap(old->path);
  if (!map) {
    entries_.erase(entries_.begin() + index);
    return -1;
  }
  // Loading names a preset file by its title, so an entry listed by path needs that name put back.
  if (namedByPath) map->name = map->path;
  // Copied before the map is moved away; the name is needed to find the entry again, since sorting
  // may shift it.
  const std::string name = map->name;
  entries_[index] = std::move(map);
  Sort();
  for (int i = static_cast<int>(entries_.size()) - 1; i >= 0; --i) {
    if (entries_[i]->name == name) return i;
  }
  return -1;
}

bool LensPresetList::AddFile(const std::string& path) {
  std::lock_guard hold(lock_);
  return AddFileLocked(path);
}

bool LensPresetList::Refresh(const std::string& name, const std::string& path) {
  std::lock_guard hold(lock_);
  // The mark is set on the map itself, and it stays even when loading the file at the path fails.
  for (const CaliMapPtr& entry : entries_) {
    if (entry->name == name) entry->fileTime = 0;
  }
  return AddFileLocked(path);
}

// The caller must hold the lock: std::mutex can't be taken twice by one thread, so Refresh
// couldn't call AddFile. A failed load leaves an existing entry alone, and a replacement keeps its
// name and so its place.
bool LensPresetList::AddFileLocked(const std::string& path) {
  std::shared_ptr<CaliMap> map = LoadLensCaliMap(path);
  if (!map) return false;
  map->name = path;
  const auto old = std::find_if(entries_.begin(), entries_.end(), [&](const CaliMapPtr& m) { return m->name == path; });
  if (old != entries_.end()) {
    *old = std::move(map);
    return true;
  }
  entries_.push_back(std::move(map));
  Sort();
  return true;
}

std::string LensPresetList::GetName(int index) const {
  std::lock_guard hold(lock_);
  return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index]->name : std::string();
}

// Copying the pointers lets callers walk the entries without the lock, while the list itself may
// change.
std::vector<CaliMapPtr> LensPresetList::Entries() const {
  std::lock_guard hold(lock_);
  return entries_;
}

// The count may be out of date once the lock is released, so GetName checks its index itself.
int LensPresetList::Count() const {
  std::lock_guard hold(lock_);
  return static_cast<int>(entries_.size());
}

// Built on the first call, which makes it usable from other static initialisers.
LensPresetList& LensPresets() {
  static LensPresetList list;
  return list;
}

void SetUpLensPresets(const std::vector<LensPresetFile>& files) {
  IdentityLensCaliMap();
  LensPresets().Rescan(files);
}

// Goes through the same lookup as any preset, so ".lni" names work here too.
CaliMapPtr AcquireImageMapCali(const std::string& name) { return LensPresets().Acquire(name); }
