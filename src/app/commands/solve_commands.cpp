#include "app/commands/solve_commands.h"

#include "app/listener/listener_server.h"
#include "core/language/language.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "ui/solver/solver_dialog.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"

// The question about calibrating the solver for this computer, listed for translation.
const TipRecord kSolverCalibrationQuestion(
    "askSolverCalibration",
    "Would you like to run Solver Calibration? It takes a few minutes to optimize Moravelle's solver for your "
    "processor, cache, and memory. Select YES to do so (canceling this solve). Select NO to skip it and use generic "
    "settings now and in the future. Select CANCEL to skip it, but ask again later. You can run the Solver "
    "Calibration script manually at any time.");

namespace {

constexpr int kSolveRequestedEvent = 13;

}  // namespace

void RequestSolve(MrvI& scene, SolveRequest request) {
  // The solve starts from the root whoever runs it: the dialog here, or a connected assistant told of the request.
  SolveAllFromRoot(scene);
  if (CommandListener::CountVerifiedClients() > 0) {
    const int value = request == SolveRequest::FullAutomatic ? Db(scene).Get<int>(SCENE, SCENE_AUTO_PLACE) : 0;
    NotifyUIEvent(value, nullptr, kSolveRequestedEvent);
    return;
  }
  // Posted: the dialog changes the room, which must not delete the panel whose button is being handled.
  if (MainWindowOf(scene)) PostMessage(MainWindowOf(scene), kMsgRunSolver, WPARAM(request), 0);
}

namespace {

void RegisterSolveCommands() {
  RegisterCommands({{IDC_SLV_GO, [](MrvI& scene) { RequestSolve(scene, SolveRequest::Plain); }}});
}
const Feature kSolveFeature(RegisterSolveCommands);

}  // namespace
