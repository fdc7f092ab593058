// Running scripts. A Tessel run is one undo step. Main thread only.
//
// Given a `result` text, a run shows no error boxes and appends its errors there. Each run answers whether the script
// ran to its end without one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/prefs/pref_id.h"
#include "script/objects/scene_globals.h"

class MrvI;

class TslInterp;

/// The room switch and the save that a script asked for, once its files are closed: after the run, or at once for a
/// panel's interpreter, which outlives it. Every interpreter of the scene closes with it, as TslInterp::afterClose.
void CarryOutRequests(MrvI& scene, TslInterp& run);

struct ScriptRunOptions {
  std::string* result = nullptr;
  /// As TslInterp::noDialogs.
  int noDialogs = 0;
};

/// `menuPath` is what the script sees as its place in the menus: a listed tool's, or "Run Script" for a file.
bool RunTool(MrvI& scene, const std::string& path, const std::string& title, const std::string& menuPath,
             const ScriptRunOptions& options = {});

/// `importer` is an index of Scripts().importers. Without a file it asks for one.
bool RunImporter(MrvI& scene, int importer, std::string inputFile = {}, const ScriptRunOptions& options = {});

struct ExportRequest {
  /// An index of Scripts().exporters.
  int exporter;
  std::string outputFile;
  ExportMode mode = ExportMode::Normal;
  /// The preset that holds the settings; 0 for the scene's own for this exporter.
  int64_t presetUid = 0;
  bool multiExport = false;
};

/// A run that fails or is cancelled leaves an earlier file as it was.
bool RunExporter(MrvI& scene, const ExportRequest& request, const ScriptRunOptions& options = {});

/// A tool in any of the languages, told apart by extension.
bool RunScriptFile(MrvI& scene, const std::string& path, const ScriptRunOptions& options = {});
/// Parses a Tessel script (.tsl) without running it; false with the first error in `result`. Any other file is
/// refused unread.
bool SyntaxCheckScript(const std::string& path, std::string& result);

/// Asks for the file; or, without a title, repeats the scene's last export.
bool ExportWithExporter(MrvI& scene, const std::optional<std::string>& title = {}, std::string* result = nullptr);

/// What a menu item does for an entry of Scripts().menuScripts.
void RunListedTool(MrvI& scene, int tool);

/// The presets of an exporter's run: its settings (the one handed in, or its own in the scene's presets) and its most
/// recently used values.
inline constexpr int kExporterRecentValues = 2, kExporterSettingsPreset = 3;
/// Marks the preset as the exporter's: its name when it has none, the output file (none when only configuring), and
/// "Multi-export enabled" 0 when it has none, so that multi-export can run it.
void SetExporterPresetValues(TslInterp& interp, int which, const std::string& title, const std::string* outputFile);
/// Has the tool run once the current message is handled. False when none has that title.
bool RunToolByTitle(MrvI& scene, std::string_view title);
/// The preference holds a file's path or a tool's title.
void RunScriptFromPreference(MrvI& scene, PrefId preference);
