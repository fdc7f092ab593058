// The tracking panels take their places in the rooms.

#include "core/platform/ids/window_command_ids.h"
#include "engine/autotrack/tools/add_many.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/tracking/add_many_dialog.h"
#include "ui/tracking/feature_panel.h"
#include "ui/tracking/fine_tune_panel.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/tracking/hold_tool.h"
#include "ui/tracking/tracker_cleanup.h"
#include "ui/tracking/tracker_panel.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"

namespace {

void RegisterTrackingInterface() {
  RegisterPanel(PANEL_TRACKER, CreateTrackerPanel);
  RegisterPanel(PANEL_FEATURES, CreateFeaturePanel);
  // Shared test for the commands that work on a shot: the active shot must be an index below the
  // shot count. With two shots 0 and 1 pass, -1 and 2 don't; with none, nothing passes.
  const auto hasShot = [](MrvI& scene) {
    return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
  };
  // The last member of an entry, where given, is the test for whether the command applies.
  // Fine-tuning has none, so it isn't tied to an active shot.
  RegisterCommands({{IDM_TRACK_CLEANUP, [](MrvI& scene) { CleanupUI::Open(scene, MainWindowOf(scene)); }, hasShot},
                    {IDM_TRACK_MANYMORE,
                     [](MrvI& scene) {
                       RecordUsage("AddManyMore");
                       RunAddManyTrackers(scene, MainWindowOf(scene), Focus(scene).ActiveObject(),
                                          Focus(scene).CurrentFrame(), LastLasso(scene));
                     },
                     hasShot},
                    {IDM_LAUNCH_GRNSCRN, ToggleGreenScreenPanel, hasShot},
                    {IDM_LAUNCH_FINETUNE, ToggleFineTunePanel},
                    {IDM_LAUNCH_HOLDTOOL, HoldTool::Launch, hasShot}});
}

}  // namespace

// Constructed during static initialization, when there is no scene yet. The registered functions
// therefore receive the scene as an argument when they run.
const Feature kTrackingFeature(RegisterTrackingInterface);
