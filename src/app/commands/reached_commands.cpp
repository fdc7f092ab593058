// Main-menu items that reach engines built elsewhere: the merging of trackers, exports again and the newest script
// again.

#include <algorithm>
#include <string>

#include "app/commands/script_commands.h"

#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/autotrack/tools/coalesce.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"
#include "script/driver/multi_export.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "ui/tracking/coalesce_dialog.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"

namespace {

/// The newest of the recent scripts: a tool of the Script menu as its menu item runs it, any other script by its file.
void RerunRecentScript(MrvI& scene) {
  const std::string path = GetMRUItem(Pref::recentScripts, 0);
  if (path.empty()) return;
  const auto& tools = Scripts().menuScripts;
  const auto tool = std::ranges::find(tools, path, &ScriptEntry::path);
  if (tool != tools.end()) return ScriptMenuCommand(scene, kToolScriptCommands + int(tool - tools.begin()));
  RunScriptFile(scene, path);
}

void RegisterReachedCommands() {
  RegisterCommands({
      {IDM_TRACK_COALESCE,
       [](MrvI& scene) {
         RecordUsage("CoalesceTrackers");
         CoalesceNearbyTrackers(scene, Focus(scene).ActiveObject(), MainWindowOf(scene));
       },
       // Open whenever the object films a shot: on a 360VR shot or before the solve the command says why it stops.
       [](MrvI& scene) {
         const int object = Focus(scene).ActiveObject(), shot = Db(scene).GetOr(-1, OBJECT, object, OBJ_SHOT);
         return object >= 0 && object < Db(scene).Count(OBJECT) && shot >= 0 && shot < Db(scene).Count(SHOT);
       }},
      {IDM_LAUNCH_COACLOSE,
       [](MrvI& scene) {
         RecordUsage("CoalesceClosest");
         ToggleCoalesceClosestDialog(scene);
       },
       [](MrvI& scene) { return !Trackers(scene).ObjTrackers(Focus(scene).ActiveObject()).empty(); }},
      {IDM_EXPORT_AGAIN, [](MrvI& scene) { ExportWithExporter(scene); },
       [](MrvI& scene) {
         return !Db(scene).GetS(SCENE, SCENE_EXPTYPE).empty() && !Db(scene).GetS(SCENE, SCENE_EXPFIL).empty();
       }},
      {IDM_EXPORT_MULTIPLE, [](MrvI& scene) { RunMultiExport(scene); }},
      {IDM_SCRIPT_RERUN, RerunRecentScript, [](MrvI&) { return !GetMRUItem(Pref::recentScripts, 0).empty(); }},
  });
}
const Feature kReachedCommandsFeature(RegisterReachedCommands);

}  // namespace
