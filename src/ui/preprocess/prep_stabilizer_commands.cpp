// The stabiliser page's commands: the axis modes, autoscaling, the stabiliser's tracks, and carrying the
// stabilisation, padding and distortion over to the trackers.
#include "ui/preprocess/prep_commands.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/frames/save_sequence.h"
#include "engine/preprocess/stabilizer.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/preprocess/prep_commands_internal.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_layout.h"
#include "ui/preprocess/prep_lens_pages.h"
#include "ui/preprocess/prep_pages.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/preprocess/prepset_manager.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/tabber.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace prep_commands {

namespace {

// Carries out what the user does on the stabiliser page. A handler that changes the shot does so
// in one named undo step and answers Then::Redraw; an ignored notification or a declined question
// gives Then::Nothing. The axis, peg, animation and resample modes share one bit set,
// SHOT_GYRO_MODE, so a change to one of them has to keep the other bits. stabApplyFlags lies
// outside the shot: ToggleApplyEffect sets it, and ApplyStabilization reads it on the next press.
int stabApplyFlags = 2;
// This constant exists for its initialiser, which registers the flags under their key before any
// dialog opens; the comma makes the value true.
const bool stabApplyFlagsKept = (KeepWithProject("g.gyro_affect", stabApplyFlags), true);

/// The stabiliser's tracks are measured when an axis is first switched on, and refiltered afterwards.
void UpdateStabilizer(PrepUI& prep, int bit) {
  MrvI& scene = prep.scene;
  // The mode is read back from the database, so the caller must have stored the new one first.
  // With the axis at None the bit is clear, and the reference is refiltered even if no tracks
  // exist.
  const int mode = Db(scene).GetOr(0, SHOT, prep.shot, SHOT_GYRO_MODE);
  if ((mode & bit) && Db(scene).CountOrZero(SHOT, prep.shot, SHOT_GYRO_ACT) == 0)
    MakeStabilizeActual(scene, prep.shot);
  else
    MakeStabilizeReference(scene, prep.shot);
}

/// Auto-Scale's zoom and shift belong to the stabiliser: with both axes back to None they go too. The shift is
/// Auto-Scale's only where it animates the shift; otherwise the Delta U/V keys are the user's own and stay.
void ResetStabilizerZoom(MrvI& scene, int shot) {
  constexpr int kAllKeys = 8;
  ShotAccess& shots = Shots(scene);
  // Sampled before the keys go, and at the shot's two ends only. The result decides just whether
  // the message appears; the keys are removed either way.
  const bool zoomed = shots.GetShotStabScale(shot, shots.GetShotStart(shot)) != 1 ||
                      shots.GetShotStabScale(shot, shots.GetShotEnd(shot)) != 1;
  shots.DeleteShotStabScaleKeys(shot, 0, kAllKeys);
  shots.SetShotStabScaleKey(shot, 0, 1.0);
  if (Db(scene).GetOr(0, SHOT, shot, SHOT_GYRO_MODE) & GYRO_ANIMATE_SHIFT)
    shots.DeleteShotStabDeltaKeys(shot, 0, kAllKeys);
  if (zoomed) ShowStatus("The stabiliser is off: Auto-Scale's zoom and shift are removed"_tr);
}

// Row 0 is None, row 1 switches the axis on without its peg, row 2 switches on both. Row 0 clears
// only the axis bit and leaves the peg bit stored, which is why row 1 has to clear the peg itself.
void SetAxisMode(PrepUI& prep, int row, int on, int peg, const char* name) {
  Step(prep, name, [&] {
    int mode = Db(prep.scene).GetOr(0, SHOT, prep.shot, SHOT_GYRO_MODE);
    if (row == 0) mode &= ~on;
    if (row == 1) mode = (mode & ~(on | peg)) | on;
    if (row == 2) mode |= on | peg;
    // Stored before the two calls below, as both read the mode from the database again.
    Db(prep.scene).Put(mode, SHOT, prep.shot, SHOT_GYRO_MODE);
    UpdateStabilizer(prep, on);
    if (!(mode & (GYRO_TRANSLATE | GYRO_ROTATE))) ResetStabilizerZoom(prep.scene, prep.shot);
  });
}

/// What Get Tracks took: the frames it measured, from which trackers, and that it locked the camera's trackers.
void SayWhatGetTracksTook(MrvI& scene, int shot, int selected, int all) {
  // The track is counted from frame 0, so its length is one past the last measured frame: a count
  // of 100 in a shot that starts at 10 reads "frames 10-99", while a count of 10 or less means no
  // tracks.
  const int frames = Db(scene).CountOrZero(SHOT, shot, SHOT_GYRO_ACT);
  const int first = std::max(Shots(scene).GetShotStart(shot), 0);
  std::string from = selected > 0 ? StringPrintf("the %d selected trackers", selected)
                                  : StringPrintf("all %d of the camera's trackers", all);
  ShowStatus(frames > first
                 ? StringPrintf("Stabiliser tracks of frames %d-%d, measured from %s; the camera's %d trackers are "
                                "locked",
                                first, frames - 1, from.c_str(), all)
                 : StringPrintf("No stabiliser tracks: %s give none", from.c_str()));
}

void ImportDistortion(PrepUI& prep) {
  MrvI& scene = prep.scene;
  // Asked before the step opens, so Cancel leaves no undo entry. Yes and No both import; Yes also
  // resets the camera's own lens values.
  const int answer =
      MessageBox(prep.controls, Message(kAskClearDistortion), "Moravelle", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return;
  const int camera = Shots(scene).GetShotCamera(prep.shot);
  if (camera < 0) return;
  Step(prep, "Import distortion", [&] {
    // The false entries go in before the change and the true ones after it, in mirrored order, so
    // that they bracket the import.
    prep.PushLensPageUndo(false);
    prep.PushValidateShot(false);
    ImportSolverDistortion(scene, prep.shot);
    prep.PushValidateShot(true);
    prep.PushLensPageUndo(true);
    if (answer == IDYES) {
      // The reset follows the import, which would otherwise find the solved lens values gone. The
      // tracks are then measured again, within the same undo step.
      Objects(scene).ResetObjLensValues(camera);
      Objects(scene).ResetObjAdvParms(camera, kResetAllParms);
      MakeStabilizeActual(scene, prep.shot);
    }
  });
  SelectPrepTab(prep, kTabLensModel);
}

}  // namespace

Then ChooseAxisMode(PrepUI& prep, HWND page, int id, int code) {
  if (!Chosen(code)) return Then::Nothing;
  if (id == IDC_GYRO_TRANS)
    SetAxisMode(prep, Selection(page, id), GYRO_TRANSLATE, GYRO_PEG_TRANSLATION, "Translation stabilization mode");
  else
    SetAxisMode(prep, Selection(page, id), GYRO_ROTATE, GYRO_PEG_ROTATION, "Rotation stabilization mode");
  prep.Refresh();
  return Then::Redraw;
}

Then AutoScale(PrepUI& prep, HWND, int, int) {
  Step(prep, "autoscaling", [&] { AutoScaleStabilizer(prep.scene, prep.shot); });
  prep.Refresh();
  return Then::Redraw;
}

Then ChooseAutoscaleAnimation(PrepUI& prep, HWND page, int id, int code) {
  if (!Chosen(code)) return Then::Nothing;
  const int bits[] = {0, GYRO_ANIMATE_SHIFT, GYRO_ANIMATE_ZOOM, GYRO_ANIMATE_SHIFT | GYRO_ANIMATE_ZOOM};
  // Keeps the index inside bits: a selection of -1, for instance, becomes row 0, which animates
  // neither.
  const int row = std::clamp(Selection(page, id), 0, 3);
  Step(prep, "Autoscale animation mode", [&] {
    // Both animation bits are cleared before the chosen ones go in; otherwise a change from both
    // to shift alone would leave the zoom bit set.
    const int mode =
        Db(prep.scene).GetOr(0, SHOT, prep.shot, SHOT_GYRO_MODE) & ~(GYRO_ANIMATE_SHIFT | GYRO_ANIMATE_ZOOM);
    Db(prep.scene).Put(mode | bits[row], SHOT, prep.shot, SHOT_GYRO_MODE);
  });
  prep.Refresh();
  return Then::Redraw;
}

Then GetStabTracks(PrepUI& prep, HWND, int, int) {
  const int camera = Shots(prep.scene).GetShotCamera(prep.shot);
  // Both counts are taken before the step, so that the message tells what the measurement started
  // from.
  const int selected = int(Trackers(prep.scene).SelectedTrackers().size());
  const int all = camera >= 0 ? int(Trackers(prep.scene).ObjTrackers(camera).size()) : 0;
  Step(prep, "Get stab. tracks", [&] { MakeStabilizeActual(prep.scene, prep.shot); });
  SayWhatGetTracksTook(prep.scene, prep.shot, selected, all);
  prep.Refresh();
  return Then::Redraw;
}

Then ToggleResample(PrepUI& prep, HWND, int, int) {
  // On a refusal the refresh puts the control back to the stored mode, which the click did not
  // change.
  if (!Confirm(prep, kAskResample)) {
    prep.Refresh();
    return Then::Nothing;
  }
  MrvI& s = prep.scene;
  Step(
      prep, "stabilize resample",
      [&] {
        Db(s).Put(Db(s).GetOr(0, SHOT, prep.shot, SHOT_GYRO_MODE) ^ GYRO_RESAMPLE, SHOT, prep.shot, SHOT_GYRO_MODE);
      },
      true);
  prep.Refresh();
  return Then::Redraw;
}

Then ClearStabTracks(PrepUI& prep, HWND, int, int) {
  // Counted before the tracks are cleared; afterwards the count could not tell the two messages
  // apart.
  const int frames = Db(prep.scene).CountOrZero(SHOT, prep.shot, SHOT_GYRO_ACT);
  ShowStatus(frames > 0 ? "Cleared the stabiliser's tracks; the trackers stay locked"_tr
                        : "The stabiliser has no tracks to clear"_tr);
  Step(prep, "Clear stab. tracks", [&] {
    ClearStabTrack(prep.scene, StabTrack::Reference, prep.shot);
    ClearStabTrack(prep.scene, StabTrack::Actual, prep.shot);
  });
  prep.Refresh();
  return Then::Redraw;
}

Then SaveSequence(PrepUI& prep, HWND page, int, int) {
  // Over the page, for the shot that the preprocessor edits.
  ::SaveSequence(prep.scene, prep.shot, page, false, true, 1, 0);
  return Then::Nothing;
}

Then ImportFov(PrepUI& prep, HWND, int, int) {
  Step(prep, "import fov", [&] {
    ImportSolverFOV(prep.scene, prep.shot);
    MakeStabilizeActual(prep.scene, prep.shot);
  });
  prep.Refresh();
  return Then::Redraw;
}

Then ImportLensDistortion(PrepUI& prep, HWND, int, int) {
  ImportDistortion(prep);
  prep.Refresh();
  return Then::Redraw;
}

Then ApplyStabilization(PrepUI& prep, HWND, int id, int) {
  MrvI& s = prep.scene;
  // Bit 1 is the direction and is added for this call only: with the initial flags of 2, Apply
  // passes 2 and Remove passes 3.
  const int flags = stabApplyFlags | (id == IDC_GYRO_REMOVESTAB ? 1 : 0);
  Db(s).MondoBegin();
  AdjustTrackers(s, prep.shot, flags);
  // Keeps OfferToCarry from moving the same trackers a second time after OK.
  prep.trackersMoved = true;
  Db(s).MondoAccept(Translate(id == IDC_GYRO_REMOVESTAB ? "Remove stabilization" : "Apply stabilization"));
  return Then::Redraw;
}

Then ToggleApplyEffect(PrepUI&, HWND page, int id, int) {
  // Padding is 8, distortion 4 and the remaining box 2. Bit 1 is left out, as ApplyStabilization
  // uses it for the direction. Starting from 2, ticking padding gives 10, and unticking the
  // remaining box then gives 8.
  const int bit = id == IDC_GYRO_AFFPAD ? 8 : id == IDC_GYRO_AFFDIST ? 4 : 2;
  stabApplyFlags = Checked(page, id) ? stabApplyFlags | bit : stabApplyFlags & ~bit;
  return Then::Nothing;
}

}  // namespace prep_commands

int PrepStabApplyFlags() { return prep_commands::stabApplyFlags; }
