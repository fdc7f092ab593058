// The Track menu's tools for the selected trackers and its settings of the active shot's tracking: each edit of the
// scene is one undo step, and each setting shows its check mark.

#include <utility>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/autotrack/feature_commands.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_commands.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"

namespace {

// The active shot can be negative or lie past the shot count, so both ends are checked before it
// is used as an index. It also serves as the enabling test of the commands that need a shot.
bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).CountOrZero(SHOT);
}
bool HasSelectedTrackers(MrvI& scene) { return !Trackers(scene).SelectedTrackers().empty(); }

/// Every result but success is cancelled, and all but the user's own cancel is told in a message box.
void CombineSelectedTrackers(MrvI& scene) {
  RecordUsage("CombineTrackers");
  SceneTransaction transaction(Db(scene));
  const CombineResult result = CombineTrackers(scene);
  if (result == CombineResult::Done) {
    transaction.Accept("Combine trackers");
    Trackers(scene).UpdateTkCache();
    RefreshCamReadout(scene);
    return;
  }
  // A null message is the silent case, so such a result ends here with nothing shown.
  if (const char* message = CombineResultMessage(result))
    MessageBox(MainWindowOf(scene), Translate(message), "Moravelle", MB_OK);
}

/// Trackers that find no namesake on another object are left selected, and their number is told.
void CrossLinkByName(MrvI& scene) {
  // The links are accepted even when some trackers stay unmatched: with 5 selected and 2
  // unmatched, the transaction is still kept and the 2 is logged.
  SceneTransaction transaction(Db(scene));
  const int unmatched = Trackers(scene).CrossLinkSelectedTrackers();
  transaction.Accept("Cross Link by Name");
  RefreshCamReadout(scene);
  if (unmatched > 0) LogInfof("%d selected trackers have no like-named tracker to link to", unmatched);
}

// Works on the active object at the current frame. The menu entry enables it only while trackers
// are selected and the scene has at least one mesh, and neither is checked again here.
void DropOntoMesh(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  Trackers(scene).DropTkSeedsOntoMeshes(Focus(scene).ActiveObject(), Focus(scene).CurrentFrame());
  transaction.Accept("Drop onto mesh");
}

// The whole selection shares one transaction, so a single undo takes back the keys of all its
// trackers.
void GenerateSelectedAutoKeys(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  for (const int tracker : Trackers(scene).SelectedTrackers()) KeyTkFromZWT(scene, tracker);
  transaction.Accept("Generate autokeys");
}

// Without a valid shot the answer is -1 and the scene is not read, so a test such as `> 0` leaves
// the item unchecked.
int ActiveShotValue(MrvI& scene, int attribute) {
  return HasShot(scene) ? Db(scene).Get<int>(SHOT, Focus(scene).ActiveShot(), attribute) : -1;
}

// Builds one of a group of exclusive items: each writes its own mode, and the check mark goes to
// the one equal to the shot's stored value. The lambdas hold `mode` by value because they outlive
// this call.
Command PredictionMode(int id, int mode) {
  return {id, [mode](MrvI& scene) { SetPredictionMode(scene, mode); }, HasShot,
          [mode](MrvI& scene) { return ActiveShotValue(scene, SHOT_HANDHELD) == mode; }};
}

// The order matters: an id's index is the choice number passed to SetHiRezChoice and compared with
// CurrentHiRezChoice. IDM_TRACK_NORESAMPLE is 0, IDM_TRACK_LINEAR4 is 1 and IDM_TRACK_LINEAR8 is
// 5, so moving an entry changes what its item sets.
constexpr int kResamplingCommands[] = {IDM_TRACK_NORESAMPLE, IDM_TRACK_LINEAR4,    IDM_TRACK_LANCZOS2_4,
                                       IDM_TRACK_LANCZOS3_4, IDM_TRACK_MITCHELL4,  IDM_TRACK_LINEAR8,
                                       IDM_TRACK_LANCZOS2_8, IDM_TRACK_LANCZOS3_8, IDM_TRACK_MITCHELL8};

void RegisterTrackMenuCommands() {
  // Each entry gives the id, the action, then optionally the enabling test and the check mark
  // test. An empty `{}` skips the enabling test to reach the check mark.
  std::vector<Command> commands = {
      {IDM_TRACK_COMBINE, CombineSelectedTrackers},
      {IDM_TRACK_CROSSLINK, CrossLinkByName, HasSelectedTrackers},
      {IDM_TRACK_DROPONMESH, DropOntoMesh,
       [](MrvI& scene) { return HasSelectedTrackers(scene) && Db(scene).CountOrZero(MESH) > 0; }},
      {IDM_TRACK_GENNOW, GenerateSelectedAutoKeys, HasSelectedTrackers},
      {IDM_TRACK_SELONLY, ToggleTrackOnlySelected, {}, [](MrvI& scene) { return SceneWide(scene).GetOnlySel(); }},
      {IDM_TRACK_LITRACKING, ToggleLightInvariantTracking, HasShot,
       [](MrvI& scene) { return ActiveShotValue(scene, SHOT_LI_TRACKING) > 0; }},
      PredictionMode(IDM_TRACK_STEADY, kPredictSteady),
      PredictionMode(IDM_TRACK_HANDHELD_LAZY, kPredictHandHeld),
      PredictionMode(IDM_TRACK_HANDHELD_PREDICT, kPredictUseOthers),
      PredictionMode(IDM_TRACK_SAME, kPredictRetrack),
  };
  // Catches an id added or dropped, but not a changed order.
  static_assert(std::size(kResamplingCommands) == 9);
  for (int choice = 0; choice < int(std::size(kResamplingCommands)); ++choice)
    commands.push_back({kResamplingCommands[choice], [choice](MrvI& scene) { SetHiRezChoice(scene, choice); }, HasShot,
                        [choice](MrvI& scene) { return HasShot(scene) && CurrentHiRezChoice(scene) == choice; }});
  // Runs once the resampling items have been appended, so the fixed entries and the loop's nine
  // are registered together.
  RegisterCommands(commands);
}
// Constructing this object hands over the registration function; nothing else in this file refers
// to it.
const Feature kTrackMenuFeature(RegisterTrackMenuCommands);

}  // namespace
