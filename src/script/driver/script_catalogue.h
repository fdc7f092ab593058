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

/// Each list is in menu order.
struct ScriptCatalogue {
  ScriptList exporters, importers, tools, toolbars, lensPresets;
};

const ScriptCatalogue& Scripts();

/// Reads the system, extra and user folders anew, leaving out what the verifier has set aside. Of scripts with the same
/// title, that of the latest folder stays. Language files and colour maps go to their own registries.
void FetchScripts(MrvI& scene);

/// Set when a script has asked for the folders to be read again; the driver does so once the run has ended.
bool& ScriptsToBeFetched();

/// -1 when no entry has exactly that title.
int FindScriptByTitle(const ScriptList& list, std::string_view title);

/// The list as nested menus; entry i has the command `firstId` + i.
std::vector<MenuEntry> ScriptMenuItems(const ScriptList& list, int firstId);

enum class ScriptFolder { System, User, Application, Logs };
/// Shows it in the desktop's file browser.
void OpenScriptFolder(ScriptFolder folder);
