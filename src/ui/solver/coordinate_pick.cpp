/*
 * Turns a sequence of tracker clicks into a coordinate system for the active object: an origin,
 * then a tracker on the X or Y axis, then one on the ground plane. PickCoordinateTracker is the
 * state machine; each accepted click writes a seed and lock bits as its own undo step and moves
 * the scene's set-up step forward. The origin and axis picks are kept in the attached
 * CoordinateSetup, because later clicks need them for the axis distance and for the check of the
 * three points. After the third click the user may be asked to pick again, and otherwise is
 * offered a new solve.
 */
#include "ui/solver/coordinate_pick.h"

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/window.h"
#include "engine/phases/phase.h"
#include "engine/solve/auto_place.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

namespace {

constexpr const char* kCaption = "Moravelle";
// The low bits of TRACKER_AXLOCK that the set-up writes; the bits above them are kept.
constexpr int kLockOrigin = TKLOCK_ANY, kLockPoint = TKLOCK_XYZ, kLockAnyX = TKLOCK_Y | TKLOCK_Z,
              kLockAnyY = TKLOCK_X | TKLOCK_Z, kLockOnPlane = TKLOCK_Z | TKLOCK_ZERO;
constexpr int kPolarPlusX = 1, kPolarPlusY = 2;

// Strings passed to Ask and Lookup must match these entries word for word, so a change here has to
// be repeated at the call.
const TipTable kPickTexts{
    "There are existing links to other cameras. You should probably Cancel and switch to the other shot. Delete them "
    "instead?",
    "There are existing axis constraints on trackers, remove them?",
    "This coordinate system setup is only applicable for Automatic, Stereo, or Refine solving mode. You likely need to "
    "change something.",
    "Coordinate system will be applied once the scene is solved.",
    "Apply coordinate system? (Change to refine mode if necessary.)",
    "Pick the three trackers again?",
    "A tripod solve has no origin to pick: its trackers are directions from the camera. To level it, lock two of its "
    "trackers in the Coordinates panel: one straight ahead with Lock Point and a seed of X 1, Y 0, Z 0, and one on "
    "the horizon with On XY Plane (On XZ Plane where Y is up); then solve."};

/// `text` is one of kPickTexts, shown in the interface language.
int Ask(MrvI& scene, std::string_view text, UINT buttons = MB_OK) {
  const std::string shown = kPickTexts.Lookup(text);
  MV_ASSERT(!shown.empty());
  return MessageBox(MainWindowOf(scene), shown, kCaption, buttons);
}

// Returns the whole field, including the bits above the locks, so callers mask with TKLOCK_ANY to
// ask whether a tracker is constrained.
int LockBits(MrvI& scene, int tracker) { return Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK); }
void SetLockBits(MrvI& scene, int tracker, int bits) {
  // Clears the old lock before setting the new one; a plain OR would mix, say, an earlier point
  // lock into an axis lock. Passing 0 removes the constraint. The caller must have an undo step
  // open.
  Db(scene).Put((LockBits(scene, tracker) & ~TKLOCK_ANY) | bits, TRACKER, tracker, TRACKER_AXLOCK);
}

void SelectOnly(MrvI& scene, int tracker) {
  Trackers(scene).ClearTkSelection();
  Trackers(scene).SetTkSelected(tracker);
}

/// The existing constraints go, stay, or the set-up is abandoned.
void Start(MrvI& scene) {
  Scene& db = Db(scene);
  // With -1 in both, AxisDistance falls back to the world size and PickAgain stays silent until
  // new picks are made.
  Attached<CoordinateSetup>(scene).origin = Attached<CoordinateSetup>(scene).axis = -1;
  const int object = Focus(scene).ActiveObject();
  std::vector<int> locked;
  for (const int tracker : Trackers(scene).ObjTrackers(object))
    if (LockBits(scene, tracker) & TKLOCK_ANY) locked.push_back(tracker);
  if (locked.empty()) return;
  int linkedAway = 0;
  for (const int tracker : locked) {
    const int target = db.Get<int>(TRACKER, tracker, TRACKER_LINK);
    // A link counts only if it names an existing tracker on a different object; links within the
    // object are no reason to suggest the other shot.
    if (target >= 0 && target < db.Count(TRACKER) && Trackers(scene).GetTkObject(target) != object) ++linkedAway;
  }
  // The two questions have different buttons: the stereo one offers only OK or Cancel, while the
  // other also has No, which keeps the locks and lets the set-up go on.
  const int answer =
      linkedAway > 0 && Objects(scene).GetObjOpposite(object) >= 0
          ? Ask(scene,
                "There are existing links to other cameras. You should probably Cancel and switch to the other shot. "
                "Delete them instead?",
                MB_OKCANCEL)
          : Ask(scene, "There are existing axis constraints on trackers, remove them?", MB_YESNOCANCEL);
  // OK and Yes come from different questions but both mean removal. All trackers are cleared in
  // one undo step.
  if (answer == IDOK || answer == IDYES) {
    db.Begin();
    for (const int tracker : locked) SetLockBits(scene, tracker, 0);
    db.Accept("Remove existing coordinate system settings");
    Windows(scene).RedrawAll();
  } else if (answer == IDCANCEL) {
    CoordSetupStep(scene) = CoordinateStep::Off;
  }
}

/// Where the axis tracker is held: as far from the origin as it is solved, or a share of the world size.
double AxisDistance(MrvI& scene, int tracker) {
  const int origin = Attached<CoordinateSetup>(scene).origin;
  TrackerAccess& trackers = Trackers(scene);
  // The solved distance means something only between two different trackers of the same object
  // that both have a static solution. For example, an origin solved at (1, 2, 3) and an axis
  // tracker at (4, 6, 3) give 5, so the seed becomes (5, 0, 0) or (0, 5, 0).
  const bool solved = origin >= 0 && origin < Db(scene).Count(TRACKER) && origin != tracker &&
                      trackers.GetTkObject(origin) == trackers.GetTkObject(tracker) &&
                      trackers.GetTkSolveStatus(origin) == TKSOLVE_STATIC &&
                      trackers.GetTkSolveStatus(tracker) == TKSOLVE_STATIC;
  if (solved) {
    // Two points solved at the same place would put the axis seed on the origin, leaving no
    // direction, so zero falls through to the world size.
    if (const double d = Distance(trackers.GetTkSolved(origin), trackers.GetTkSolved(tracker)); d > 0) return d;
  }
  return kAxisTrackerDistance * Db(scene).Get<double>(OBJECT, trackers.GetTkObject(tracker), OBJ_WLDSZ);
}

void SetAxisTracker(MrvI& scene, int tracker, bool alongX) {
  Scene& db = Db(scene);
  const int object = Trackers(scene).GetTkObject(tracker);
  const double distance = AxisDistance(scene, tracker);
  db.Put(alongX ? Vector(distance, 0, 0) : Vector(0, distance, 0), TRACKER, tracker, TRACKER_SEED);
  // With a stereo base that fixes the scale, only the direction of the axis is imposed.
  const int shot = db.Get<int>(OBJECT, object, OBJ_SHOT);
  // The stereo base is looked up by the left object, which is this one or its opposite depending
  // on the shot's role.
  const int left = db.Get<int>(SHOT, shot, SHOT_STEREO) == STEREO_LEFT ? object : Objects(scene).GetObjOpposite(object);
  if (left >= 0 && Objects(scene).GetObjOpposite(object) >= 0 &&
      Shots(scene).StereoScaleFromIOD(left, Focus(scene).CurrentFrame())) {
    // Locking the two other coordinates leaves the tracker free to slide along its axis, so the
    // seed distance does not compete with the stereo base. The polarity then picks the positive
    // side, which the lock alone leaves open.
    SetLockBits(scene, tracker, alongX ? kLockAnyX : kLockAnyY);
    db.Put(alongX ? kPolarPlusX : kPolarPlusY, TRACKER, tracker, TRACKER_POLAR);
  } else {
    // Nothing else sets the scale here, so all three coordinates are held and the seed distance
    // fixes the size of the scene.
    SetLockBits(scene, tracker, kLockPoint);
  }
}

/// Warns of poor picks; true when the user picks again.
bool PickAgain(MrvI& scene, int plane) {
  const CoordinateSetup& setup = Attached<CoordinateSetup>(scene);
  const int count = Db(scene).Count(TRACKER);
  // The set-up may have started without an origin or axis, or the stored indices may no longer
  // exist; then there are no three points to judge.
  if (setup.origin < 0 || setup.origin >= count || setup.axis < 0 || setup.axis >= count) return false;
  PassThruPhase phase(scene);
  const std::string warning =
      ThreePointWarning(phase, Trackers(scene).GetTkObject(plane), setup.origin, setup.axis, plane);
  if (warning.empty()) return false;
  const std::string question = warning + "\n\n" + kPickTexts.Lookup("Pick the three trackers again?");
  return MessageBox(MainWindowOf(scene), question, kCaption, MB_YESNO | MB_ICONWARNING) == IDYES;
}

bool Applicable(int mode) { return mode == SOLVEMD_AUTOMATIC || mode == SOLVEMD_REFINE || mode == SOLVEMD_STEREO; }

/// Offers to re-solve in Refine mode so that the new constraints take effect.
void OfferToApply(MrvI& scene) {
  Scene& db = Db(scene);
  const int object = Focus(scene).ActiveObject();
  const int mode = db.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  if (!Applicable(mode)) return;
  // Without a solved path there is nothing to refine; the constraints simply wait for the first
  // solve.
  if (db.Count(OBJECT, object, OBJ_PATHHIST) == 0) {
    Ask(scene, "Coordinate system will be applied once the scene is solved.");
    return;
  }
  if (Ask(scene, "Apply coordinate system? (Change to refine mode if necessary.)", MB_YESNO) != IDYES) return;
  const int opposite = Objects(scene).GetObjOpposite(object);
  // Both halves of a stereo pair change mode in one undo step, so a single undo restores both.
  if (mode != SOLVEMD_REFINE && opposite >= 0) {
    db.Begin();
    db.Put(SOLVEMD_REFINE, OBJECT, object, OBJ_SOLVEMD);
    db.Put(SOLVEMD_REFINE, OBJECT, opposite, OBJ_SOLVEMD);
    db.Accept("Change to (stereo) refine mode");
  } else if (mode == SOLVEMD_AUTOMATIC) {
    db.Begin();
    db.Put(SOLVEMD_REFINE, OBJECT, object, OBJ_SOLVEMD);
    db.Accept("Change to refine mode");
  }
  // Posted rather than called, so the solve starts only after this click has been handled.
  PostMessage(MainWindowOf(scene), WM_COMMAND, IDM_SOLVER_GO);
}

/// The set-up belongs to the Coordinate panel's or the Summary panel's set-up button; without one on screen a
/// click has nothing to report to.
bool SetUpButtonShown(MrvI& scene) {
  const auto& panels = WindowState(scene).panelWindows;
  for (const int panel : {PANEL_COORDINATES, PANEL_SUMMARY}) {
    const HWND window = panels[size_t(panel)];
    if (window && IsWindow(window) && GetDlgItem(window, IDC_S3D_TRIGND)) return true;
  }
  return false;
}

}  // namespace

// Returns true when the set-up was refused and the user told why. With no valid active object it
// returns false and leaves the step alone.
bool RefuseCoordinateSetup(MrvI& scene) {
  const int object = Focus(scene).ActiveObject();
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return false;
  const int mode = Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD);
  if (Applicable(mode)) return false;
  // Refused before the first click, so that no lock and no undo step is left of a set-up the solve can't use.
  CoordSetupStep(scene) = CoordinateStep::Off;
  std::string text = kPickTexts.Lookup(
      "This coordinate system setup is only applicable for Automatic, Stereo, or Refine solving mode. You likely need "
      "to change something.");
  if (mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD)
    text += "\n\n" + kPickTexts.Lookup(
                         "A tripod solve has no origin to pick: its trackers are directions from the camera. To level "
                         "it, lock two of its trackers in the Coordinates panel: one straight ahead with Lock Point "
                         "and a seed of X 1, Y 0, Z 0, and one on the horizon with On XY Plane (On XZ Plane where Y "
                         "is up); then solve.");
  MessageBox(MainWindowOf(scene), text, kCaption, MB_OK);
  Windows(scene).RedrawAll();
  return true;
}

void PickCoordinateTracker(MrvI& scene, int tracker) {
  Scene& db = Db(scene);
  // A reference to the scene's own step, so assigning to it below, or in Start and
  // RefuseCoordinateSetup, changes the same state.
  CoordinateStep& step = CoordSetupStep(scene);
  if (!SetUpButtonShown(scene)) return;
  if (step != CoordinateStep::Off && RefuseCoordinateSetup(scene)) return;
  // A negative tracker is the signal to begin a set-up rather than a click.
  if (tracker < 0) return Start(scene);
  if (tracker >= db.Count(TRACKER) || step == CoordinateStep::Off) return;
  // Opened only after the early returns, since each case below must close it with its own Accept.
  db.Begin();
  switch (step) {
    case CoordinateStep::Origin:
      db.Put(Vector(), TRACKER, tracker, TRACKER_SEED);
      SetLockBits(scene, tracker, kLockOrigin);
      SelectOnly(scene, tracker);
      db.Accept("Set origin tracker");
      Attached<CoordinateSetup>(scene).origin = tracker;
      step = CoordinateStep::LeftRight;
      break;
    case CoordinateStep::LeftRight:
    case CoordinateStep::FrontBack:
      // Either axis step leads to the plane pick; the step only decides between X and Y. It must
      // be read before it is advanced.
      SetAxisTracker(scene, tracker, step == CoordinateStep::LeftRight);
      SelectOnly(scene, tracker);
      db.Accept("Set axis tracker");
      Attached<CoordinateSetup>(scene).axis = tracker;
      step = CoordinateStep::Plane;
      break;
    case CoordinateStep::Plane:
      db.Put(Vector(), TRACKER, tracker, TRACKER_SEED);
      SetLockBits(scene, tracker, kLockOnPlane);
      SelectOnly(scene, tracker);
      db.Accept("Set planar tracker");
      // Switched off and redrawn before the message boxes, so the finished set-up is on screen
      // while the user answers.
      step = CoordinateStep::Off;
      Windows(scene).RedrawAll();
      if (PickAgain(scene, tracker)) {
        // Set before Start, because Start turns the step off again if the user cancels there.
        step = CoordinateStep::Origin;
        Start(scene);
        return Windows(scene).RedrawAll();
      }
      OfferToApply(scene);
      return;
    case CoordinateStep::Off: break;
  }
  Windows(scene).RedrawAll();
}
