// The scripts and other add-on files that the script folders hold. Main thread only.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/platform/common_dialogs.h"
#include "core/platform/menu.h"

class MrvI;

enum class ScriptKind { Unreadable = -1, None, Importer, Tool, Exporter };

struct ScriptHeader {
  ScriptKind kind = ScriptKind::None;
  /// Without a header, the file's name.
  std::string title;
  /// An exporter's ".fbx", or an importer's ".obj,.ply".
  std::string extension = {};
};

/// From a Tessel script's first line. The reason for Unreadable is appended to `errors`.
ScriptHeader ReadScriptHeader(const std::string& path, std::string* errors = nullptr);

/// What any add-on file is, going by its extension and first line.
struct AddOnFile {
  enum Use { kNone, kImporter, kTool, kExporter, kToolbar, kLensPreset, kColorMap, kLanguage };
  Use use = kNone;
  /// In the user's words.
  std::string kind, title;
  std::string extension = {};
};

AddOnFile ClassifySupportFile(const std::string& path);

struct ScriptEntry {
  enum Status { kSystem = 1, kUser, kOverride };

  /// The file dialog's choices: the title with the extension's pattern, and for an importer "All Files" after it.
  std::vector<FileFilter> Filters(ScriptKind kind) const;

  std::string title, path;
  /// As in ScriptHeader; ".py" and ".lma" for tools in other languages.
  std::string extension;
  /// Each folder name followed by '|'.
  std::string menuPath;
  Status status = kSystem;
};

using ScriptList = std::vector<ScriptEntry>;

/// Each list is in menu order. `menuScripts` are the Scripts menu's tools: entry i has command 54000 + i.
struct ScriptCatalogue {
  ScriptList exporters, importers, menuScripts, toolbars, lensPresets;
};

const ScriptCatalogue& Scripts();
/// Changes whenever the lists do, so that menus built from them know when to be built again.
int ScriptListsGeneration();

/// The built-in script folder (any kind but 1) or the user's (1).
std::string ScriptsFolder(int kind);

/// What a folder scan takes: colour maps, and scripts, toolbars, language files and lens presets.
inline constexpr int kScanColorMaps = 1, kScanScripts = 2, kScanEverything = 255;
/// Adds each file of the folder tree to the lists, leaving out what the verifier has set aside. `folderIndex` is -1 for
/// the system folder, 0 on for the extra folders in their order, and their count for the user folder; each sub-folder
/// extends `menuPath` by its name and '|'. Language files and colour maps go to their own registries.
void ScanScriptFolder(MrvI& scene, const std::string& folder, const std::string& menuPath, int folderIndex, int flags);
/// Kind 0 scans the system and the extra folders; kind 1 the user and the LUTs folders, and then puts the lists in
/// menu order, where of scripts with the same title that of the latest folder stays.
void FetchScripts(MrvI& scene, int kind);
/// Empties every list, the language files' and the colour maps' included.
void ClearScriptLists(MrvI& scene);
/// Clears the lists and fetches both kinds, logging each step; the verifier has had its say first.
void ReloadScriptLists(MrvI& scene);

/// Set when a script has asked for the folders to be read again; the driver does so once the run has ended.
bool& ScriptsToBeFetched();

/// -1 when no entry has exactly that title.
int FindScriptByTitle(const ScriptList& list, std::string_view title);

/// The components of a menu path, each without its '|'.
std::vector<std::string> SplitMenuPath(std::string_view path);
/// The entry's menu text: its mark ("***" for a user script that replaces another, "*" for another user script), then
/// its title, translated when the interface language translates script names.
std::string ScriptMenuLabel(const ScriptEntry& entry);

enum class ScriptFolder { System, User, Application, Logs };
/// Shows it in the desktop's file browser.
void OpenScriptFolder(MrvI* scene, ScriptFolder folder);
