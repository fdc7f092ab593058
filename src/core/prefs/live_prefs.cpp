/*
 * Holds a copy of the preferences that other threads can read without touching the preset behind
 * Prefs(). Reads come from this copy, while the SetPref functions write to the preset inside a
 * transaction and leave the copy alone. The Publish functions carry values from the preset to the
 * copy, so a change is visible to readers only after one of them has run.
 */
#include "core/prefs/live_prefs.h"

#include <array>
#include <atomic>
#include <mutex>

#include "core/prefs/folder_prefs.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"

namespace {

// Numbers and colours are atomics and are read without a lock. Strings can't be, so texts and
// folders are touched only under textLock.
struct LivePrefs {
  std::array<std::atomic<double>, kPrefCount> numbers{};
  std::array<std::atomic<uint32_t>, kUiColorCount> colors{};
  std::mutex textLock;
  std::array<std::string, kPrefCount> texts;
  std::array<std::optional<std::string>, PREF_FOLDER_COUNT> folders;  // nothing: the factory's
  std::atomic<bool> folderGroup{true};

  LivePrefs() { Reset(); }

  // First runs from the constructor, inside the initialisation of the static in Live(), and holds
  // textLock throughout. The factory functions called here must therefore not read a live
  // preference.
  void Reset() {
    const std::lock_guard guard(textLock);
    for (int i = 0; i < kPrefCount; ++i) {
      numbers[i] = FactoryPrefNumber(PrefId(i));
      texts[i] = FactoryPrefText(PrefId(i));
    }
    for (const ColorPrefEntry& entry : ColorPrefTable()) colors[int(entry.color)] = entry.defaultColor;
    folders = {};
    folderGroup = true;
  }
};

LivePrefs& Live() {
  static LivePrefs* live = new LivePrefs;  // never destroyed: threads may outlast static destructors
  return *live;
}

bool SecureGroupVerifies() {
  SecurePrefs snapshot;
  for (int i = 0; i < SecurePrefs::kCount; ++i) {
    // Reads the stored number directly. PrefDouble would call this function again for a secure
    // preference and never return.
    snapshot.values[i] = RoundPresetNumber(Live().numbers[int(SecurePrefs::Permission(i))]);
  }
  snapshot.signature = PrefText(Pref::secureSignature);
  return snapshot.Verify();
}

template <typename Write>
void Change(std::string_view undoName, const Write& write) {
  PresetTransaction transaction;
  write(Prefs());
  transaction.Commit(Prefs().Change(undoName));
}

}  // namespace

double PrefDouble(PrefId pref) {
  // The cast lets one comparison reject both ends: Pref::none, -1, becomes 4294967295 and reads as
  // 0.
  if (unsigned(pref) >= kPrefCount) return 0;
  const double value = Live().numbers[int(pref)].load(std::memory_order_relaxed);
  return IsSecurePref(pref) && !SecureGroupVerifies() ? 0 : value;
}

int PrefInt(PrefId pref) { return RoundPresetNumber(PrefDouble(pref)); }

std::string PrefText(PrefId pref) {
  if (unsigned(pref) >= kPrefCount) return "";
  const std::lock_guard guard(Live().textLock);
  return Live().texts[int(pref)];
}

uint32_t PrefColor(UiColor color) {
  return unsigned(color) < kUiColorCount ? Live().colors[int(color)].load(std::memory_order_relaxed) : 0;
}

std::string PrefFolder(PrefFolderIndex folder) {
  if (unsigned(folder) >= PREF_FOLDER_COUNT) return "";
  const std::lock_guard guard(Live().textLock);
  return Live().folders[folder] ? *Live().folders[folder] : FactoryPrefFolder(folder);
}

// Builds a channel mask, with bits 0 to 2 for position and 3 to 5 for rotation. Both linear gives
// 0x3F, rotation alone 0x38, and neither gives 0.
int DefaultKeyTypeMask() {
  constexpr int kLinear = 1, kPositionChannels = 0x07, kRotationChannels = 0x38;
  return (PrefInt(Pref::defkeytypePos) == kLinear ? kPositionChannels : 0) |
         (PrefInt(Pref::defkeytypeRot) == kLinear ? kRotationChannels : 0);
}

void SetPref(PrefId pref, double value, std::string_view undoName) {
  // A refused preference opens no transaction, so it leaves no undo step.
  if (!RefuseSecurePref(pref)) Change(undoName, [&](WFPrefs prefs) { prefs.SetDouble(pref, value); });
}

void SetPref(PrefId pref, std::string_view text, std::string_view undoName) {
  if (!RefuseSecurePref(pref)) Change(undoName, [&](WFPrefs prefs) { prefs.SetString(pref, text); });
}

void SetPrefColor(UiColor color, uint32_t value, std::string_view undoName) {
  Change(undoName, [&](WFPrefs prefs) { prefs.SetColor(color, value); });
}

void SetPrefFolder(PrefFolderIndex folder, std::string_view path, std::string_view undoName) {
  Change(undoName, [&](WFPrefs prefs) { prefs.SetListItem(Pref::folderList, folder, path); });
}

// The preference must be within 0 to kPrefCount - 1, as it isn't checked here. The text is fetched
// before the lock is taken, so readers wait only for the move.
void PublishPreference(PrefId pref) {
  Live().numbers[int(pref)] = Prefs().GetDouble(pref);
  std::string text = Prefs().GetString(pref);
  const std::lock_guard guard(Live().textLock);
  Live().texts[int(pref)] = std::move(text);
}

void PublishPreference(UiColor color) { Live().colors[int(color)] = Prefs().GetColor(color); }

bool UserKeepsFolderPrefs() { return Live().folderGroup.load(std::memory_order_relaxed); }

void PublishFolders() {
  Live().folderGroup = Prefs().Group(kFolderPrefGroup) != nullptr;
  for (int folder = 0; folder < PREF_FOLDER_COUNT; ++folder) {
    std::string path = Prefs().GetListItem(Pref::folderList, folder);
    const std::lock_guard guard(Live().textLock);
    // Each folder now holds a value, even an empty one, so PrefFolder stops using the factory
    // folder until the next Reset.
    Live().folders[folder] = std::move(path);
  }
}

void PublishPreferences() {
  for (int i = 0; i < kPrefCount; ++i) PublishPreference(PrefId(i));
  for (int i = 0; i < kUiColorCount; ++i) PublishPreference(UiColor(i));
  PublishFolders();
}

void PublishFactoryPreferences() { Live().Reset(); }
