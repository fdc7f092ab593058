#include "support/script/text_export.h"

#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"

std::string ExportCameraAndTrackersText(MrvI& scene, const std::string& file) {
  std::vector<std::string>& extra = ExtraScriptFolders();
  const std::string tools = TestSourceFolder() + "/tools/scripts";
  if (std::ranges::find(extra, tools) == extra.end()) extra.push_back(tools);
  ReloadScriptLists(scene);
  const int exporter = FindScriptByTitle(Scripts().exporters, "Camera and Trackers (text)");
  if (exporter < 0) return "The exporter is missing from " + tools;
  std::string result;
  const bool ran = RunExporter(scene, {.exporter = exporter, .outputFile = file}, {.result = &result, .noDialogs = 1});
  return ran ? std::string() : result.empty() ? "The export failed" : result;
}
