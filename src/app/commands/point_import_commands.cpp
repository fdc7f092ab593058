// File > Import > Tracker Locations and Extra Points: text files of named 3-D points, each read as one undo step.

#include <string>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "engine/tracking/track_step.h"
#include "scene/items/point_import.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

std::optional<std::string> ChoosePointFile(MrvI& scene, const char* title, const char* fileType) {
  std::string path;
  const std::vector<FileFilter> filters{{fileType, "*.txt"}, {"All Files", "*.*"}};
  if (!ChooseFileName(false, path, filters, title, MainWindowOf(scene))) return std::nullopt;
  return path;
}

void ImportExtraPointsFile(MrvI& scene) {
  const auto path = ChoosePointFile(scene, "Select File of Points to Import", "Points File");
  if (!path) return;
  SceneTransaction transaction(Db(scene));
  ImportExtraPoints(scene, *path);
  transaction.Accept("Points Import");
}

/// A tracker that the file names but the scene lacks is made with the tracker panel's settings and tracked here.
void ImportTrackerLocationsFile(MrvI& scene) {
  const auto path = ChoosePointFile(scene, "Select File of Tracker Locations to Import", "Tracker Location File");
  if (!path) return;
  SceneTransaction transaction(Db(scene));
  const int frame = Focus(scene).CurrentFrame();
  ImportTrackerLocations(scene, *path, [&](int tracker) {
    ApplyTrackerPanelSettings(scene, tracker, frame);
    RunTrackerAtFrame(scene, tracker, frame);
  });
  transaction.Accept("Tracker Location Import");
  Trackers(scene).UpdateTkCache();
  RefreshCamReadout(scene);
}

void RegisterPointImportCommands() {
  RegisterCommands({
      {IDM_IMP_EXTRAS, ImportExtraPointsFile},
      {IDM_IMP_TRACKERS, ImportTrackerLocationsFile,
       [](MrvI& scene) {
         return Focus(scene).ActiveObject() >= 0 && Focus(scene).ActiveObject() < Db(scene).CountOrZero(OBJECT);
       }},
  });
}
const Feature kPointImportFeature(RegisterPointImportCommands);

}  // namespace
