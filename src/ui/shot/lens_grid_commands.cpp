// The Shot menu's lens-grid commands.
#include <cstdio>
#include <string>

#include "core/platform/common_dialogs.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/calibration/grid_detect.h"
#include "engine/calibration/lens_grid.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "ui/tracking/fine_tune_panel.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/progress_run.h"
#include "ui/window/scene_window.h"

namespace {

// Both lens-grid commands register this as their condition. The object is tested first, so
// GetObjShot is not asked about a negative index when nothing is active.
bool HasCamera(MrvI& scene) {
  return Focus(scene).ActiveObject() >= 0 && Objects(scene).GetObjShot(Focus(scene).ActiveObject()) >= 0;
}

// The grid type is the only question here. YES passes true for a checkerboard and NO passes false
// for dots, and the trackers go on the current frame of the active object as one undo step.
void CreateGridTrackers(MrvI& scene) {
  const int answer = Windows(scene).UserInterface().ShowMessage("Is this a checkerboard(YES) or a grid of dots(NO)?",
                                                                "Moravelle", app::kYesNoCancel | app::kIconQuestion);
  // Testing for the two usable answers, not for Cancel, makes any other result leave too. No
  // transaction is open yet, so there is nothing to take back.
  if (answer != app::kAnswerYes && answer != app::kAnswerNo) return;
  Db(scene).Begin();
  CreateLensGridTrackers(scene, Focus(scene).ActiveObject(), Focus(scene).CurrentFrame(), answer == app::kAnswerYes);
  Db(scene).Accept("Create lens grid trackers");
}

/// The analysis behind its progress dialog, in the caller's transaction: true when it finished; false when it failed,
/// with the reason in `why`, or was cancelled, with `why` empty.
bool RunLensGridAnalysis(MrvI& scene, HWND owner, const LensGridOptions& options, LensGridResult& result,
                         std::string& why) {
  // The context, `done` and the two members passed by address live on this stack frame, so the
  // code relies on the work being over when RunWithProgressDialog returns.
  LensGridAnalysis context(scene, options);
  bool done = false;
  // The cancel flag is tested again after the worker returns, so a worker that reports success
  // although the user cancelled still counts as not done.
  RunWithProgressDialog(scene, owner, kFineRun, IDC_FTUNE_PROGRESS, "Lens Grid Analysis in progress...",
                        [&](Progress&) { done = LensGridWorker(context, result) && !context.cancelled; },
                        {&context.progress, &context.cancelled});
  why = done || context.cancelled ? std::string() : context.errorText;
  return done;
}

// Callers must handle three answers, since the box also offers Cancel.
int Ask(MrvI& scene, const char* question) {
  return Windows(scene).UserInterface().ShowMessage(question, "Process Lens Grid",
                                                    app::kYesNoCancel | app::kIconQuestion);
}

// Asks everything first, then analyses inside one transaction. Each early return in the question
// part comes before Begin, so cancelling there leaves no transaction open.
void ProcessLensGrid(MrvI& scene) {
  LensGridOptions options{.object = Focus(scene).ActiveObject(), .frame = Focus(scene).CurrentFrame()};
  const int twoPass = Ask(scene,
                          "Use the two-pass workflow? YES enlarges the output to hold the whole source image; NO keeps "
                          "its size and zooms in until it shows source image only.");
  if (twoPass == app::kAnswerCancel) return;
  options.workflow = twoPass == app::kAnswerYes ? 2 : 1;
  const int higher = Ask(scene, "Fit the higher-order lens model? It is stored as a lens preset file.");
  if (higher == app::kAnswerCancel) return;
  // One answer sets both flags, so from this command a higher-order fit always comes with a preset
  // file, and the path is asked for below only in that case.
  options.higherOrder = options.writePreset = higher == app::kAnswerYes;
  const int centre = Ask(scene, "Calculate the lens center? NO takes the image center.");
  if (centre == app::kAnswerCancel) return;
  // The flag is the reverse of the question: YES calculates the center and leaves fixCentre false,
  // NO sets it.
  options.fixCentre = centre == app::kAnswerNo;
  if (options.writePreset) {
    const auto path = GetSaveFileName({.owner = MainWindowOf(scene),
                                       .title = "Save the lens preset",
                                       .filters = {{"Lens presets", "*.lni"}},
                                       .path = "Lens grid.lni"});
    if (!path) return;
    options.presetPath = *path;
    // The title is the file name without folder or extension. For "/shots/Lens grid.lni" slash is
    // 6 and dot is 16, so substr(7, 9) gives "Lens grid". Without a slash, npos + 1 wraps to 0,
    // which keeps the length right as well. A dot inside a folder name lies before the slash and
    // is ignored.
    const size_t slash = path->find_last_of('/'), dot = path->find_last_of('.');
    options.presetTitle =
        path->substr(slash == std::string::npos ? 0 : slash + 1,
                     dot == std::string::npos || dot < slash + 1 ? std::string::npos : dot - slash - 1);
  }

  Db(scene).Begin();
  LensGridResult result;
  std::string why;
  // The worker runs inside the transaction opened above, so a failed or cancelled run must end in
  // Cancel. It comes before the message, so the transaction is no longer open while the box waits.
  // A user's own cancel has an empty reason and shows no box.
  if (!RunLensGridAnalysis(scene, MainWindowOf(scene), options, result, why)) {
    Db(scene).Cancel();
    if (!why.empty())
      Windows(scene).UserInterface().ShowMessage(why, "Process Lens Grid", app::kOk | app::kIconWarning);
    return;
  }
  Db(scene).Accept("Process Lens Grid");
  char text[200];
  std::snprintf(text, sizeof text,
                "Remaining prediction error %.3lf hpix, lens center in source at U: %.3lg, V: %.3lg, image %dx%d",
                result.rmsPixels, result.centreU, result.centreV, result.width, result.height);
  Windows(scene).UserInterface().ShowMessage(text, "Process Lens Grid", app::kOk | app::kIconInformation);
}

void RegisterLensGridCommands() {
  // The handlers use the active object without testing it and rely on HasCamera, which goes with
  // each of them here.
  RegisterCommands(
      {{IDM_SHOT_GRIDTRACKERS, CreateGridTrackers, HasCamera}, {IDM_SHOT_PROCESSGRID, ProcessLensGrid, HasCamera}});
}

}  // namespace

// Nothing else in this file calls RegisterLensGridCommands; constructing this object is what
// passes it on.
const Feature kLensGridFeature(RegisterLensGridCommands);
