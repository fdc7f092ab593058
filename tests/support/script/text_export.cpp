/*
 * Runs exporters without dialogs and turns the outcome into one string. Both public functions
 * choose a script folder and pass it to a shared routine, which registers the folder, reloads the
 * script lists and looks the exporter up by title.
 */
#include "support/script/text_export.h"

#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"

namespace {

std::string Export(MrvI& scene, const std::string& folder, const std::string& title, const std::string& file) {
  std::vector<std::string>& extra = ExtraScriptFolders();
  // The folder list outlives the call, so a folder is added just once however often a test
  // exports.
  if (std::ranges::find(extra, folder) == extra.end()) extra.push_back(folder);
  ReloadScriptLists(scene);
  const int exporter = FindScriptByTitle(Scripts().exporters, title);
  if (exporter < 0) return "The exporter is missing from " + folder;
  std::string result;
  const bool ran = RunExporter(scene, {.exporter = exporter, .outputFile = file}, {.result = &result, .noDialogs = 1});
  // A failure that left no text still gets a message, because an empty string means success.
  return ran ? std::string() : result.empty() ? "The export failed" : result;
}

}  // namespace

std::string ExportCameraAndTrackersText(MrvI& scene, const std::string& file) {
  return Export(scene, TestSourceFolder() + "/tools/scripts", "Camera and Trackers (text)", file);
}

std::string ExportWithProgramExporter(MrvI& scene, const std::string& title, const std::string& file) {
  return Export(scene, TestProgramFolder() + "/scripts", title, file);
}
