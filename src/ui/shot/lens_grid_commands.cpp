// The Shot menu's lens-grid commands.
#include "core/platform/ids/window_command_ids.h"
#include "engine/calibration/grid_detect.h"
#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"

namespace {

bool HasCamera(MrvI& scene) { return scene.ActiveObject() >= 0 && scene.GetObjShot(scene.ActiveObject()) >= 0; }

void CreateGridTrackers(MrvI& scene) {
  const int answer = scene.UserInterface().ShowMessage("Is this a checkerboard(YES) or a grid of dots(NO)?",
                                                       "Moravelle", app::kYesNoCancel | app::kIconQuestion);
  if (answer != app::kAnswerYes && answer != app::kAnswerNo) return;
  scene.Begin();
  CreateLensGridTrackers(scene, scene.ActiveObject(), scene.CurrentFrame(), answer == app::kAnswerYes);
  scene.Accept("Create lens grid trackers");
}

void RegisterLensGridCommands() { RegisterCommands({{IDM_SHOT_GRIDTRACKERS, CreateGridTrackers, HasCamera}}); }

}  // namespace

const Feature kLensGridFeature(RegisterLensGridCommands);
