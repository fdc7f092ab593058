#include "app/commands/solve_commands.h"

#include "app/listener/listener_server.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/control_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/auto_track.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/window_messages.h"

namespace {

constexpr int kSolveRequestedEvent = 13;

/// The coordinate-system question of the first AUTO; false when the user cancels.
bool SettleAutoPlace(MrvI& scene) {
  int answer = PrefInt(Pref::autoplace);
  if (answer == -1) {
    const int choice = MessageBox(
        scene.mainWindow,
        "Create a coordinate system automatically after full-automatic track and solve? You can change this later via "
        "the preferences.",
        "Full-automatic track and solve", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (choice == IDCANCEL) return false;
    answer = choice == IDYES ? 1 : 0;
    SetPref(Pref::autoplace, answer, "Autoplace setting");
  }
  if (scene.Get<int>(SCENE, SCENE_AUTO_PLACE) != answer) {
    SceneTransaction transaction(scene);
    scene.Put(answer, SCENE, SCENE_AUTO_PLACE);
    transaction.Accept("Update autoplace setting");
    scene.RedrawAll();
  }
  return true;
}

}  // namespace

void RequestSolve(MrvI& scene, SolveRequest request) {
  if (CommandListener::CountVerifiedClients() > 0) {
    const int value = request == SolveRequest::FullAutomatic ? scene.Get<int>(SCENE, SCENE_AUTO_PLACE) : 0;
    NotifyUIEvent(value, nullptr, kSolveRequestedEvent);
    return;
  }
  // Posted: the dialog changes the room, which must not delete the panel whose button is being handled.
  if (scene.mainWindow) PostMessage(scene.mainWindow, kMsgRunSolver, WPARAM(request), 0);
}

bool RunFullAutomatic(MrvI& scene) {
  if (!SettleAutoPlace(scene)) return false;
  const int shot = scene.ActiveShot();
  if (shot < 0 || shot >= scene.Count(SHOT) || scene.GetShotName(shot).empty()) {
    if (scene.mainWindow) SendMessage(scene.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_FILE_NEW, 1));
    const int chosen = scene.ActiveShot();
    if (chosen < 0 || chosen >= scene.Count(SHOT) || scene.GetShotName(chosen).empty()) return false;
  }
  const AutoTrackResult result = RunAutoTrack(scene);
  scene.RedrawAll();
  if (result != AutoTrackResult::Done) return false;
  RequestSolve(scene, SolveRequest::FullAutomatic);
  return true;
}

namespace {

void RegisterSolveCommands() {
  RegisterCommands({
      {IDK_CORE_AUTOTRACK, [](MrvI& scene) { RunFullAutomatic(scene); }},
      {IDM_SOLVER_GO, [](MrvI& scene) { RequestSolve(scene, SolveRequest::Plain); }},
      {IDC_SLV_GO, [](MrvI& scene) { RequestSolve(scene, SolveRequest::Plain); }},
  });
}
const Feature kSolveFeature(RegisterSolveCommands);

}  // namespace
