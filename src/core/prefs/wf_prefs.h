// Preferences as they are kept in the preset store. For plain reads and single changes, prefs.h is enough.
#pragma once

#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"

/// The preferences of one source, under its "Current" / "Preferences" / group. What is absent or of the wrong type
/// reads as 0 or empty. Writes need an open preset transaction, and do nothing to a locked group or unused number.
class WFPrefs {
 public:
  explicit WFPrefs(int source = WFSRC_USER) : source_(source) {}

  void Begin(std::source_location where = std::source_location::current()) const { PresetStore().Begin(where); }
  void Accept(std::string_view name) const;
  void Cancel() const { PresetStore().Cancel(); }
  /// What the store's listeners are told of a change of these preferences.
  WFPresetStore::Modification Change(std::string_view name) const;

  /// WFVT_dbl, WFVT_str, or WFVT_missing for anything else.
  WFValueType GetType(PrefId pref) const;
  int GetInt(PrefId pref) const;
  /// A Secure permission is 0 unless the group's signature verifies.
  int GetIntChecked(PrefId pref) const;
  double GetDouble(PrefId pref) const;
  std::string GetString(PrefId pref) const;
  uint32_t GetColor(UiColor color) const;

  void SetInt(PrefId pref, int value) const { SetDouble(pref, value); }
  /// Refuses the Secure group.
  void SetIntChecked(PrefId pref, int value) const;
  /// Changes a permission and signs the group again. Refused for an AI's command, or when the signature is broken.
  void SetSecureInt(PrefId pref, int value, bool commandIsFromAi) const;
  void SetDouble(PrefId pref, double value) const;
  void SetString(PrefId pref, std::string_view text) const;
  void SetColor(UiColor color, uint32_t value) const;

  // The lists: colours, folders, and the recent files, exporters and scripts.
  int GetListCount(PrefId list) const;
  /// WFVT_rgb, WFVT_str, or WFVT_missing when it is no list.
  static WFValueType GetListType(PrefId list);
  std::string GetListItem(PrefId list, int position) const;
  /// A recent list ignores the position and puts the item first.
  void SetListItem(PrefId list, int position, std::string_view text) const;
  /// Folders only.
  void RemoveListItems(PrefId list, int position, int count) const;
  void SetFolderByName(std::string_view name, std::string_view path) const;

  /// Adds what the other source has and this one lacks, and drops obsolete values. False when locked or missing.
  bool CompleteFrom(int source) const;
  /// Makes this source's preferences a copy of the other's. An AI client's request keeps the values it may not change.
  bool ReplaceFrom(int source) const;

  /// The "Preferences" preset and one of its groups; created if asked while this thread may edit.
  WFPreset* Preferences(bool create = false) const;
  WFPreset* Group(std::string_view name, bool create = false) const;

 private:
  const WFValue* Find(PrefId pref, WFValueType type) const;
  WFPreset* WritableGroup(std::string_view name) const;
  bool IsUser() const { return source_ == WFSRC_USER; }

  int source_;
};

/// The user's preferences.
inline WFPrefs Prefs() { return WFPrefs(); }

/// Completes a source from the built-in one; the user's are then applied. Needs a transaction.
void CompletePreferenceSource(int source);
/// Writes every factory value, as the undo step "Reset Preferences" unless a transaction is held.
void WritePreferenceDefaults(int source);
/// Gives the user the built-in preferences in place of theirs, obsolete ones dropped, as the undo step "Reset
/// Preferences"; applies and saves them. False with the reason when they are locked or can't be saved.
bool ResetUserPreferences(std::string& error);

// The recent lists are Pref::recentFiles, recentExporters and recentScripts. These join an open transaction or make
// their own.
/// Newest first.
std::vector<std::string> GetMRUList(PrefId list);
/// Empty past the end.
std::string GetMRUItem(PrefId list, int position);
/// Also saves the user's presets.
void AddToMRUPreset(PrefId list, std::string_view path);
void DropMRUFile(std::string_view path);
void ClearMRUPreset(PrefId list);

/// The export files (and render files) that the user chose in a file chooser, or started a render to, on this machine,
/// kept in the user's presets. A project keeps the file of its last export and its shots' render files, but they are
/// the choice of whoever saved the project: each is written to unasked only when it is one of these. Also saves the
/// user's presets. A multi-export stage's file template that the user set here is kept the same way. Nothing is kept
/// while the change is an AI client's (a word it sent, a window it drove): what it names is not the user's choice.
void RememberChosenExportFile(std::string_view path);
bool IsChosenExportFile(std::string_view path);
