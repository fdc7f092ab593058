// Main-menu items that reach engines built elsewhere: the merging of trackers, and exports again.

#include "core/platform/ids/window_command_ids.h"
#include "engine/autotrack/tools/coalesce.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "script/driver/multi_export.h"
#include "script/driver/run_script.h"
#include "ui/tracking/coalesce_dialog.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"

namespace {

void CoalesceClosestTrackers(MrvI& scene) {
  SceneTransaction transaction(scene);
  CoalesceClosest(scene, scene.ActiveObject(), CoalesceClosestSettings{});
  transaction.Accept("Coalesce closest trackers");
}

void RegisterReachedCommands() {
  RegisterCommands({
      {IDM_TRACK_COALESCE,
       [](MrvI& scene) {
         RecordUsage("CoalesceTrackers");
         RunCoalesceDialog(scene, scene.ActiveObject(), MainWindowOf(scene));
       },
       [](MrvI& scene) { return !CoalesceRefusal(scene, scene.ActiveObject()); }},
      {IDM_LAUNCH_COACLOSE, CoalesceClosestTrackers,
       [](MrvI& scene) { return !scene.ObjTrackers(scene.ActiveObject()).empty(); }},
      {IDM_EXPORT_AGAIN, [](MrvI& scene) { ExportWithExporter(scene); },
       [](MrvI& scene) {
         return !scene.GetS(SCENE, SCENE_EXPTYPE).empty() && !scene.GetS(SCENE, SCENE_EXPFIL).empty();
       }},
      {IDM_EXPORT_MULTIPLE, [](MrvI& scene) { RunMultiExport(scene); }},
  });
}
const Feature kReachedCommandsFeature(RegisterReachedCommands);

}  // namespace
