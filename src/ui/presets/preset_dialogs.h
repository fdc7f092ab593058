// The two common dialogs of the workflow presets: pick an existing preset of a type to load, or pick the folder (and
// name) to save one into. They read the store; only the save dialog's "New Folder" changes it, inside the caller's
// preset transaction.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/platform/types.h"
#include "widgets/dialogs/dialog_helpers.h"

class WFPreset;

/// SelectSourcePreset's answer when the user cancelled (null means skipped, or nothing to offer).
WFPreset* CancelledPreset();

/// The presets the load dialog offers, and the one marked as the original.
struct PresetCandidates {
  std::vector<WFPreset*> presets;
  WFPreset* original = nullptr;
};

/// What the load dialog works on while it is open.
struct WFLoadDialog {
  /// Every preset of the type, depth first from the store's root, except `excluded`; keeps both. Without `original`,
  /// the preset named by `excluded`'s "SourcePresetID" is marked as the original. Answers how many there are.
  int CollectCandidates(const std::string& type, WFPreset* excluded, WFPreset* original);
  /// Shows the candidates of a source, or of every source for -1; OK is enabled while one of them is selected.
  void FillPresetList(HWND dialog, int source);

  HWND window = nullptr;         ///< the open dialog
  std::string type;              ///< the preset type offered
  WFPreset* excluded = nullptr;  ///< never offered (typically the caller's own working copy)
  PresetCandidates candidates;
  std::vector<WFPreset*> listed;  ///< the rows shown
  WFPreset* result = CancelledPreset();
  bool skipAllowed = false;
  std::function<bool(WFPreset*)> validator;
  std::vector<AnchorRecord> anchors;
};

/// The list rows of the load dialog for a source, or every source for -1.
std::vector<WFPreset*> PresetsOfSource(const PresetCandidates& candidates, int source);
/// A row's text: the path, with "   <ORIGINAL>" after the original and, when `lockGlyph`, "🔒 " before a locked one.
std::string PresetRowText(const WFPreset& preset, const WFPreset* original, bool lockGlyph);

/// "Load from an Existing Preset?": the chosen preset, null when skipped or there is none, or CancelledPreset(). With
/// `skipAllowed` the buttons read Apply, Skip and Cancel. A `validator` that answers false keeps the dialog open.
WFPreset* SelectSourcePreset(HWND parent, const std::string& type, WFPreset* excluded, WFPreset* original,
                             bool skipAllowed = false, std::function<bool(WFPreset*)> validator = {});

/// The folders that may hold a preset of `presetType`, each followed by the presets of that type in it.
struct SaveCandidates {
  std::vector<WFPreset*> folders, listed;
};
SaveCandidates CollectSaveCandidates(const std::string& folderType, const std::string& presetType,
                                     const WFPreset* saved);

/// What the save dialog works on while it is open.
struct WFSaveDialog {
  std::string folderType, presetType;
  WFPreset* saved = nullptr;
  WFPreset* original = nullptr;
  std::string* name = nullptr;
  SaveCandidates candidates;
  WFPreset* result = nullptr;
  std::vector<AnchorRecord> anchors;
  HWND window = nullptr;  ///< the open dialog
};

/// "Save Preset": the folder to save into, with `name` set to the typed name; null when cancelled.
WFPreset* SelectSaveDestination(HWND parent, const std::string& folderType, const std::string& presetType,
                                WFPreset* saved, WFPreset* original, std::string& name);
