// The moving-object scale kinds. Scaling a moving object's path about its camera, with its trackers, leaves every
// image the same; these kinds choose the factor from the world: Moving-Obj Path the scale at which the object's
// trackers stand still (or move along straight lines at constant speed) over a range of frames, Moving-Obj Position
// the one at which they land on a target in chosen axes. The factor is fitted from a start of 1, normalised over 0.1
// to 10, and applied through the phase's own writers. The fit's own verdict is not asked: the scale it has reached when
// it returns is applied.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/math/varmet.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"

namespace {

// Doubles as the fallback text and as the key for the translation lookup in MObjMatchPhase::Store,
// so the two uses must go on sharing this one constant.
constexpr const char* kNeedOneTargetTracker =
    "There must be exactly one tracker selected on an active camera to be the target tracker";
// Shown in the loaded language when it has the text.
const TipTable kStoreMessages{kNeedOneTargetTracker};

// What both kinds gather: the stored trackers' positions in their object, and for every frame of the range where the
// camera and the object are both solved, the camera's pose in the world and the object's pose relative to it.
struct ObjectMotion {
  // Both stay -1 when no stored tracker names an object. They then compare equal, which is why the
  // callers test for empty points before they compare object with camera.
  int object = -1, camera = -1;
  // Set as soon as two stored trackers have different owners, solved or not. The gathering still
  // goes on with the first owner, so a caller has to test this flag before it uses the rest.
  bool multipleObjects = false;
  // Positions in the object's own coordinates, taken from the stored trackers whose solved status
  // is 1. It can be empty although trackers are stored.
  std::vector<Vector> points;
  // Parallel arrays: entry k of both belongs to the same frame. They are pushed together, so their
  // lengths stay equal and the length of one stands for the number of usable frames.
  std::vector<Transform> cameraPoses, relativePoses;
};

// Reads the trackers and paths through the phase's own getters, but the ownership and parent links
// from the scene. An empty range, with last below first, leaves the pose arrays empty; the callers
// turn that into a message.
ObjectMotion GatherMotion(const Phase& phase, int first, int last) {
  ObjectMotion motion;
  const MrvI& scene = phase.Scene();
  // A negative entry is skipped before its owner is looked up. The first remaining tracker decides
  // which object will be scaled, even if that tracker itself has no solve.
  for (int i = 0; i < phase.ParamTkSelCount(); ++i) {
    const int tk = phase.ParamTkSelAt(i);
    if (tk < 0) continue;
    const int owner = Trackers(scene).GetTkObject(tk);
    // For stored trackers owned by objects 2, 2 and 3, the first sets object to 2, the second
    // agrees, and the third raises multipleObjects while object stays 2.
    if (motion.object < 0) {
      motion.object = owner;
    } else if (owner != motion.object) {
      motion.multipleObjects = true;
    }
    // An unsolved tracker still counts towards ownership above but adds no point, so it has no
    // pull on the fitted scale.
    if (phase.GetTkSolvedStatus(tk) == 1) motion.points.push_back(phase.GetTkSolvePos(tk));
  }
  // Without an object there is no camera to find and no path to read, so the struct goes back with
  // its -1 values and empty arrays.
  if (motion.object < 0) return motion;
  // For a tracker that sits on a camera this can be the very object it belongs to. Both Validate
  // methods refuse that case, because scaling a camera about itself is not what the fit describes.
  motion.camera = TopParentObject(scene, motion.object);
  for (int f = first; f <= last; ++f) {
    Transform camera, object;
    // Both poses are needed, so a frame lacking either is left out of both arrays. Index k
    // therefore counts gathered frames, not frame numbers: with frames 10, 11 and 13 solved, k = 2
    // is frame 13.
    if (!phase.GetObjTransform(motion.camera, f, camera) || !phase.GetObjTransform(motion.object, f, object)) continue;
    motion.cameraPoses.push_back(camera);
    // The camera's inverse times the object's pose carries a point from object coordinates
    // straight into camera coordinates. Precomputing it here leaves the trial scale as the one
    // thing that changes while the objective is being evaluated.
    motion.relativePoses.push_back(Transform::Invert(camera) * object);
  }
  return motion;
}

// A one-variable fit of the scale, normalised over 0.1 to 10, with central differences.
class ScaleVarMet : public VarMet {
 public:
  explicit ScaleVarMet(const ObjectMotion& motion) : motion_(motion) {}

  // Must stay above zero: ObjMotAnlVarMet divides by the scale. Together with the upper limit it
  // gives the fit a factor of ten either way from its start of 1.
  double LowerLimit(int) override { return 0.1; }
  double UpperLimit(int) override { return 10; }
  int DifferenceKind(int) override { return kCentral; }
  int MaxIterations() override { return 120; }
  int MaxRestarts() override { return 5; }
  double DiffStep() override { return 5e-6; }

  /// The scale reached by minimising the objective from a start of 1, whether or not the minimisation converged.
  double Fit() {
    // Declares one variable. It has to come before the lines below, which read the params, centre
    // and halfRange that belong to the base class.
    Init(1);
    params[0] = 1;
    // The minimiser works on the normalised variable, so the start is converted first. For limits
    // of 0.1 and 10, the midpoint 5.05 and half width 4.95 put a scale of 1 at about -0.818.
    std::vector<double> x = {(params[0] - centre[0]) / halfRange[0]};
    Minimize(x);
    // The answer is read from params, which holds the scale itself, and not from x, which holds
    // the normalised value.
    return params[0];
  }

 protected:
  /// Tracker i at frame k in the world, with the object scaled by s about the camera.
  Vector World(int i, int k, double s) const {
    // The inner transform takes the point into camera coordinates, where the camera is the origin,
    // so multiplying by s slides it along its line of sight. A point at (2, 0, 10) with s = 0.5
    // goes to (1, 0, 5): x over z is 0.2 both times. The outer transform then places it in the
    // world. Scaling after the outer transform would pull towards the world origin instead and
    // change the images.
    return TransformPoint(TransformPoint(motion_.points[i], motion_.relativePoses[k]) * s, motion_.cameraPoses[k]);
  }
  // Counts the frames that were gathered, which can be fewer than the range asked for.
  int Frames() const { return int(motion_.cameraPoses.size()); }
  int Points() const { return int(motion_.points.size()); }

 private:
  // Held by reference, so the gathered motion must outlive the metric. Both Validate methods keep
  // to this by declaring the motion before the metric in the same scope.
  const ObjectMotion& motion_;
};

// How far the trackers move from frame to frame beyond a constant step (none when stationary), per unit of scale, so
// that shrinking everything to nothing does not win.
class ObjMotAnlVarMet final : public ScaleVarMet {
 public:
  // With linear false the expected step is zero and any movement counts; with linear true the
  // average step of each tracker is allowed for.
  ObjMotAnlVarMet(const ObjectMotion& motion, bool linear) : ScaleVarMet(motion), linear_(linear) {}

  // Example with a camera moving 1 along X per frame and a tracker whose camera-space X goes from
  // 0 to -0.5: its world X goes from 0 to 1 - 0.5 s. At s = 1 the result is 0.5, at s = 2 it is 0,
  // and at s = 0.1 it is 0.95 / 0.1 = 9.5, so the fit is drawn to 2, where the tracker stands
  // still.
  double Objective() override {
    const double s = params[0];
    const int n = Frames();
    // One frame or none holds no movement to measure, and the linear step below would divide by n
    // - 1, which is zero for a single frame.
    if (n < 2) return 0;
    double sum = 0;
    for (int i = 0; i < Points(); ++i) {
      // The constant step is the line from the first to the last gathered position, shared equally
      // among the n - 1 moves. It depends on s, so it is worked out again for each trial scale.
      // World X values of 0, 1 and 4 give a step of 2 and deviations of 1 and 1, so a sum of 2;
      // values of 0, 2 and 4 give 0.
      const Vector step = linear_ ? (World(i, n - 1, s) - World(i, 0, s)) * (1.0 / (n - 1)) : Vector{};
      for (int k = 1; k < n; ++k) sum += Length(World(i, k, s) - World(i, k - 1, s) - step);
    }
    // World distances shrink along with s, so a bare sum would favour small scales. If the camera
    // stands still, the sum is proportional to s and this quotient is the same at every scale:
    // such a range cannot tell one scale from another.
    return sum / s;
  }

 private:
  bool linear_;
};

// The squared distances of the trackers from the target, in the chosen axes (bit 1 X, 2 Y, 4 Z).
class MObjMatchVarMet final : public ScaleVarMet {
 public:
  // The target and the axis bits are both in the scene's own axes, whatever the labels in the
  // panel say, so no conversion is done here.
  MObjMatchVarMet(const ObjectMotion& motion, int axes, const Vector& target)
      : ScaleVarMet(motion), axes_(axes), target_(target) {}

  // The target is fixed in the world, so shrinking the path brings no gain of its own and the sum
  // needs no division by s. Every tracker counts at every gathered frame; when they cannot all
  // land on the target, the result is a least-squares compromise.
  double Objective() override {
    const double s = params[0];
    double sum = 0;
    for (int i = 0; i < Points(); ++i) {
      for (int k = 0; k < Frames(); ++k) {
        const Vector d = World(i, k, s) - target_;
        // The bits are tested one by one, so any combination works. For axes 5 and an offset of
        // (1, 2, 3) the sum gains 1 + 9 = 10 and the Y offset of 2 is ignored.
        if (axes_ & 1) sum += d.x * d.x;
        if (axes_ & 2) sum += d.y * d.y;
        if (axes_ & 4) sum += d.z * d.z;
      }
    }
    return sum;
  }

 private:
  int axes_;
  Vector target_;
};

// Shared ground of the two kinds: applying the fitted scale, storing the current frame, and a
// default frame range taken from the shot.
class MovingObjectScalePhase : public CoordinatePhase {
 public:
  using CoordinatePhase::CoordinatePhase;

 protected:
  /// Fits the scale and applies it to the object.
  bool FitAndApply(const ObjectMotion& motion, ScaleVarMet& metric) {
    // The transform passed is a default one, so the fitted scale is the one change asked for. The
    // callers must have finished their checks by now: the fit runs inside this call and its result
    // is applied without a further test.
    ApplyTransform(motion.object, -1, Transform(), kApplyWholeScene, metric.Fit());
    return true;
  }
  // The write sits between Begin and Accept, like the other edits made by buttons here. The name
  // goes to Accept as the label of the change.
  void SetFrame(int n, std::string_view name) {
    Db(Scene()).Begin();
    SetParamInt(n, Focus(Scene()).CurrentFrame());
    Db(Scene()).Accept(name);
  }
  // Writes two neighbouring slots, first and first + 1, so each kind has to keep its stop slot
  // directly after its start slot: 1 and 2 for the path kind, 0 and 1 for the position kind.
  void DefaultRange(int first) {
    // With no active object the index is negative and is raised to 0, so the range then comes from
    // the shot of object 0.
    const int shot = Objects(Scene()).GetObjShot(std::max(Focus(Scene()).ActiveObject(), 0));
    SetParamInt(first, Db(Scene()).GetOr(0, SHOT, shot, SHOT_START));
    SetParamInt(first + 1, Db(Scene()).GetOr(0, SHOT, shot, SHOT_END));
  }
};

// Moving-Obj Path.

constexpr std::string_view kPathGroup = "Object Motion Analysis Phase";
/// Moving-Obj Path's slots: the motion assumed (0 stationary, 1 linear) and the frame range.
enum ObjectMotionSlot : int { kMotionSlot = 0, kMotionStartSlot = 1, kMotionStopSlot = 2 };

// The rows numbered -1 are buttons with no stored value; their third field is the action number
// that DoAction receives, "3" for the in frame and "4" for the out frame. Renumbering a button
// means changing the switch too. The choice values 0 and 1 are stored as they stand and used as
// numbers in Validate.
constexpr PhaseParamDesc kPathParams[] = {
    {ParamAttribute(kMotionSlot), "motion", "0=Stationary|1=Linear", PhaseControl::Choice, "Motion", "0",
     "What the object is doing during this range of frames. IMPORTANT: operation of this phase requires both valid "
     "camera and object solves!",
     kPathGroup},
    {-1, "getf0", "3", PhaseControl::Button, "Set 'in' frame", "", "Store the current frame# as the starting frame",
     kPathGroup},
    {ParamAttribute(kMotionStartSlot), "start", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame in the stationary or linear-motion period", kPathGroup},
    {ParamAttribute(kMotionStopSlot), "stop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame in the stationary or linear-motion period", kPathGroup},
    {-1, "getf1", "4", PhaseControl::Button, "Set 'out' frame", "", "Store the current frame# as the ending frame",
     kPathGroup},
    StoreTrackersRow(kPathGroup, "Store trackers",
                     "Store the currently-selected trackers belonging to the moving object to be scaled"),
    FlashTrackersRow(kPathGroup, "Flash trackers"),
    ReselectTrackersRow(kPathGroup, "Select trackers"),
};
constexpr PhaseKindInfo kPathInfo{kKindMovingObjPath, "Moving-Obj Path", "Coordinates",
                                  "Moving-object scaling based on stationary or linear motion", kPathParams};
// The constant exists for the sake of its initialiser: the call runs during static initialisation
// and ties the name to the table.
const bool pathTableNamed = NameKindTable(kPathInfo, "obmotanl_phase");

class ObjMotAnlPhase final : public MovingObjectScalePhase {
 public:
  ObjMotAnlPhase(MrvI& scene, int number) : MovingObjectScalePhase(scene, number, kPathInfo) {}

  // The base call comes first so that the values written here have the last word: the shot's range
  // replaces the "0" that the table gives for both frames.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A phase with a negative number gets no further than the base defaults, and none of its slots
    // are written here.
    if (Number() < 0) return;
    SetParamInt(kMotionSlot, 0);
    DefaultRange(kMotionStartSlot);
  }
  // Actions 0 to 2 serve the tracker buttons, 3 and 4 the frame buttons whose numbers stand in
  // kPathParams. An unknown number does nothing.
  void DoAction(int action) override {
    switch (action) {
      case 0: StoreSelected(); break;
      case 1:
      case 2:
        TrackerSetAction(action, {.storeName = "Store the selected trackers",
                                  .reselectName = "Select the stored "
                                                  "trackers"});
        break;
      case 3: SetFrame(kMotionStartSlot, "Set beg frame from current"); break;
      case 4: SetFrame(kMotionStopSlot, "Set end frame from current"); break;
      default: break;
    }
  }

  // Gathers, checks, then fits. Each failed check returns before anything is applied, and the
  // order of the checks decides which message the user gets when several would fit.
  bool Validate() override {
    const int motionMode = GetParamInt(kMotionSlot);
    const ObjectMotion motion = GatherMotion(*this, GetParamInt(kMotionStartSlot), GetParamInt(kMotionStopSlot));
    if (motion.multipleObjects) return Fail("Multiple moving objects on object motion analysis");
    // Has to precede the comparison of object and camera: with nothing stored both are -1, and the
    // user would be told that the trackers are on the camera.
    if (motion.points.empty()) return Fail("No trackers set for object motion analysis");
    if (motion.object == motion.camera)
      return Fail("Trackers need to be on object, not camera, for object motion analysis");
    // The mode also serves as a count: stationary needs 0 + 2 = 2 frames, linear 1 + 2 = 3. Over
    // two frames the average step equals the single move, so the linear deviation would be 0 at
    // every scale and there would be nothing to fit.
    if (std::ssize(motion.cameraPoses) < motionMode + 2)
      return Fail("Too few valid frames with both object and camera solved for object motion analysis");
    ObjMotAnlVarMet metric(motion, motionMode == 1);
    return FitAndApply(motion, metric);
  }

 private:
  // Every selected tracker, whichever object it is on: the run tells the user when they are on several.
  void StoreSelected() {
    // The old list is cleared first, so the selection replaces it rather than adding to it; with
    // nothing selected, the stored list ends up empty. Clearing and storing share one Begin and
    // Accept and so form a single change.
    MrvI& scene = Scene();
    Db(scene).Begin();
    ClearParamTkSel();
    for (const int tk : Trackers(scene).SelectedTrackers()) SetParamTkSelected(tk, true);
    Db(scene).Accept("Store the selected trackers");
  }
};

// Moving-Obj Position.

/// Moving-Obj Position's slots: the frame range, the axes matched (bit 1 X, 2 Y, 4 Z, in the scene's own axes), the
/// target tracker, the target position without one, and the status text.
enum ObjectMatchSlot : int {
  // The start and stop slots must stay adjacent and in this order, because DefaultRange writes the
  // pair from the first one.
  kMatchStartSlot = 0,
  kMatchStopSlot = 1,
  kMatchAxesSlot = 2,
  // Holds -1 when there is no target tracker. Any value from 0 up takes precedence over the three
  // coordinate slots, which keep their numbers meanwhile and count again once the target is
  // cleared.
  kTargetSlot = 3,
  kTargetXSlot = 4,
  kTargetYSlot = 5,
  kTargetZSlot = 6,
  // Text for the user, derived from the stored trackers and the target. Nothing updates it by
  // itself, so code that changes either one calls RefreshStatus within the same edit.
  kStatusSlot = 7
};

constexpr std::string_view kMatchGroup = "Moving-Object Position Matching Phase";
// Builds the rows for one axis setting, so that the three tables below differ just in the axis
// choices, in which slots the Y and Z rows edit, and in the numbers of the Z spinner. The buttons
// carry action numbers 0 to 5 in their third field, and these must agree with the cases in
// MObjMatchPhase::DoAction.
#define MV_MATCH_ROWS(axisChoices, yKey, yParam, zKey, zParam, zRange)                                                \
  {-1,                                                                                                                \
   "getf0",                                                                                                           \
   "0",                                                                                                               \
   PhaseControl::Button,                                                                                              \
   "Set 'in' frame",                                                                                                  \
   "",                                                                                                                \
   "Store the current frame# as the starting frame",                                                                  \
   kMatchGroup},                                                                                                      \
      {ParamAttribute(kMatchStartSlot),                                                                               \
       "start",                                                                                                       \
       "0 2000000000",                                                                                                \
       PhaseControl::FrameSpinner,                                                                                    \
       "Start Frame",                                                                                                 \
       "0",                                                                                                           \
       "Starting frame in the period to be aligned",                                                                  \
       kMatchGroup},                                                                                                  \
      {ParamAttribute(kMatchStopSlot),                                                                                \
       "stop",                                                                                                        \
       "0 2000000000",                                                                                                \
       PhaseControl::FrameSpinner,                                                                                    \
       "End Frame",                                                                                                   \
       "0",                                                                                                           \
       "Ending frame in the period to be aligned",                                                                    \
       kMatchGroup},                                                                                                  \
      {-1,                                                                                                            \
       "getf1",                                                                                                       \
       "1",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Set 'out' frame",                                                                                             \
       "",                                                                                                            \
       "Store the current frame# as the ending frame",                                                                \
       kMatchGroup},                                                                                                  \
      TrackerChooserRow(kStatusSlot, kMatchGroup),                                                                    \
      {-1,                                                                                                            \
       "store",                                                                                                       \
       "2",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Store trackers",                                                                                              \
       "",                                                                                                            \
       "Store the currently-selected trackers: either on the moving object to be scaled, or on the camera, to be "    \
       "matched.",                                                                                                    \
       kMatchGroup},                                                                                                  \
      {-1,                                                                                                            \
       "flash",                                                                                                       \
       "3",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Flash trackers",                                                                                              \
       "",                                                                                                            \
       "Flash the stored trackers in the scene so you can identify them",                                             \
       kMatchGroup},                                                                                                  \
      {-1,                                                                                                            \
       "select",                                                                                                      \
       "4",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Select trackers",                                                                                             \
       "",                                                                                                            \
       "Select the stored trackers back into the scene so you can identify them. Selects the object trackers if the " \
       "object is active, or the camera match tracker if the camera is active.",                                      \
       kMatchGroup},                                                                                                  \
      {-1,                                                                                                            \
       "clear",                                                                                                       \
       "5",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Clear target",                                                                                                \
       "",                                                                                                            \
       "Clear the camera-space reference tracker, so the coordinates will be used instead.",                          \
       kMatchGroup},                                                                                                  \
      {ParamAttribute(kMatchAxesSlot),                                                                                \
       "axes",                                                                                                        \
       axisChoices,                                                                                                   \
       PhaseControl::Choice,                                                                                          \
       "Axes",                                                                                                        \
       "0",                                                                                                           \
       "What axes of the moving-object trackers we are trying to match to the target camera tracker or coordinates.", \
       kMatchGroup},                                                                                                  \
      {ParamAttribute(kTargetXSlot),                                                                                  \
       "xpos",                                                                                                        \
       "-1.0e10 1.0e10 0.1",                                                                                          \
       PhaseControl::DistanceSpinner,                                                                                 \
       "Target X",                                                                                                    \
       "0",                                                                                                           \
       "X coordinate used if no target tracker is present",                                                           \
       kMatchGroup},                                                                                                  \
      {ParamAttribute(yParam),                                                                                        \
       yKey,                                                                                                          \
       "-1.0e10 1.0e10 0.1",                                                                                          \
       PhaseControl::DistanceSpinner,                                                                                 \
       "Target Y",                                                                                                    \
       "0",                                                                                                           \
       "Y coordinate used if no target tracker is present",                                                           \
       kMatchGroup},                                                                                                  \
  {                                                                                                                   \
    ParamAttribute(zParam), zKey, zRange, PhaseControl::DistanceSpinner, "Target Z", "0",                             \
        "Z coordinate used if no target tracker is present", kMatchGroup                                              \
  }
// The parameters keep the scene's own axes; with Y up the rows labelled Y edit its Z and back, and with axis setting
// 1 the row labelled Z shows the scene's Y negated.
constexpr std::string_view kZUpMatchAxes = "1=X|2=Y|4=Z|7=XYZ|3=XY|5=XZ|6=YZ";
// The label follows the user's axes, the number the scene's. Choosing XY here stores 5, which is 1
// + 4, so the objective compares the scene's X and Z; under the Z-up list the same label stores 3.
constexpr std::string_view kYUpMatchAxes = "1=X|4=Y|2=Z|7=XYZ|5=XY|3=XZ|6=YZ";
// With Z up, labels and slots agree: the Y row edits the scene's Y and the Z row its Z.
constexpr PhaseParamDesc kMatchParams[] = {
    MV_MATCH_ROWS(kZUpMatchAxes, "ypos", kTargetYSlot, "zpos", kTargetZSlot, "-1.0e10 1.0e10 0.1 1.0")};
// The last number of the Z row is -1.0 here, so a scene Y of 3 is shown as -3. The slot still
// holds 3, and that is what the fit reads.
constexpr PhaseParamDesc kMatchYUpLeftParams[] = {
    MV_MATCH_ROWS(kYUpMatchAxes, "zpos", kTargetZSlot, "ypos", kTargetYSlot, "-1.0e10 1.0e10 0.1 -1.0")};
// Swaps the Y and Z rows as the table above does, but shows the scene's Y with its own sign.
constexpr PhaseParamDesc kMatchYUpParams[] = {
    MV_MATCH_ROWS(kYUpMatchAxes, "zpos", kTargetZSlot, "ypos", kTargetYSlot, "-1.0e10 1.0e10 0.1 1.0")};
#undef MV_MATCH_ROWS
constexpr PhaseKindInfo kMatchInfo{kKindMovingObjPosition, "Moving-Obj Position", "Coordinates",
                                   "Scale a moving object so some of its trackers match a world-coordinate tracker or "
                                   "position in one or all axes",
                                   kMatchParams};
// Runs during static initialisation, as for the path kind. The name is tied to the kind through
// its Z-up table; the other two tables come into play through ParamTable.
const bool matchTableNamed = NameKindTable(kMatchInfo, "mobjmatch_phase_ui");

class MObjMatchPhase final : public MovingObjectScalePhase {
 public:
  MObjMatchPhase(MrvI& scene, int number) : MovingObjectScalePhase(scene, number, kMatchInfo) {}

  // Picks labels and display, never data: the three tables address the same slots, so changing the
  // axis setting leaves the stored target and axes as they are. Settings other than 0 and 1 share
  // the last table.
  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    if (axisMode == 0) return kMatchParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kMatchYUpLeftParams) : kMatchYUpParams;
  }
  // As in the path kind, the base call goes first and a phase with a negative number stops after
  // it.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    DefaultRange(kMatchStartSlot);
    // 7 is 1 + 2 + 4, so X, Y and Z are all matched. The "0" in the table is not among the
    // choices, and with no axis bit set the objective would be 0 at every scale.
    SetParamInt(kMatchAxesSlot, 7);
    // -1 means no target tracker, so a new phase aims at the coordinates set just below, which is
    // the scene's origin.
    SetParamTracker(kTargetSlot, -1);
    for (const int slot : {kTargetXSlot, kTargetYSlot, kTargetZSlot}) SetParamDouble(slot, 0.0);
    SetParamString(kStatusSlot, "0 trkrs, no target");
  }
  void DoAction(int action) override {
    switch (action) {
      case 0: SetFrame(kMatchStartSlot, "Set beg frame from current"); break;
      case 1: SetFrame(kMatchStopSlot, "Set end frame from current"); break;
      case 2: Store(); break;
      case 3: Flash(Listed()); break;
      case 4: Reselect(); break;
      // The status text is rebuilt after the slot is cleared and before the Accept, so that target
      // and text change in the same edit.
      case 5:
        Db(Scene()).Begin();
        SetParamTracker(kTargetSlot, -1);
        RefreshStatus();
        Db(Scene()).Accept("Clear target tracker");
        break;
      default: break;
    }
  }

  // Follows the same pattern as the path kind: gather, check, fit, apply. The extra input is the
  // point to land on, either a solved tracker or the typed coordinates.
  bool Validate() override {
    const int axes = GetParamInt(kMatchAxesSlot);
    const int target = GetParamTracker(kTargetSlot);
    // Read before the target is known to be solved, so the value must not be used until the solved
    // check below has passed. Typed coordinates need no swap for Y up, because the slots hold
    // scene axes.
    const Vector at =
        target >= 0 ? GetTkSolvePos(target)
                    : Vector{GetParamDouble(kTargetXSlot), GetParamDouble(kTargetYSlot), GetParamDouble(kTargetZSlot)};
    const ObjectMotion motion = GatherMotion(*this, GetParamInt(kMatchStartSlot), GetParamInt(kMatchStopSlot));
    if (motion.multipleObjects) return Fail("Multiple moving objects on object position matching");
    if (target >= 0 && GetTkSolvedStatus(target) != 1) return Fail("Target tracker has not been solved");
    // As in the path kind, this comes before the comparison of object and camera, which are both
    // -1 when nothing is stored.
    if (motion.points.empty()) return Fail("No trackers set for object position matching");
    if (motion.object == motion.camera)
      return Fail("Trackers need to be on object, not camera, for object position matching");
    // One frame is enough here, unlike in the path kind: the distance to a fixed target already
    // depends on the scale at a single frame.
    if (motion.cameraPoses.empty())
      return Fail("No valid frames with both object and camera solved for object position matching");
    MObjMatchVarMet metric(motion, axes, at);
    return FitAndApply(motion, metric);
  }

 private:
  // On a camera, the one selected tracker becomes the target; on a moving object, its selected trackers are stored.
  void Store() {
    // The active object decides which list is written, and the other one is left alone: setting a
    // target keeps the stored object trackers, and storing those keeps the target. With no active
    // object the second path is taken.
    MrvI& scene = Scene();
    const int active = Focus(scene).ActiveObject();
    const std::vector<int> selected = Trackers(scene).SelectedTrackers();
    if (active >= 0 && Objects(scene).IsCamera(active)) {
      // Refuses none as well as several. The return comes before Begin, so a refused click leaves
      // the phase and its status text untouched.
      if (selected.size() != 1) {
        // An empty result means that there is no translation, and the built-in English text is
        // shown instead.
        const std::string translated = kStoreMessages.Lookup(kNeedOneTargetTracker);
        Windows(scene).UserInterface().ShowMessage(translated.empty() ? kNeedOneTargetTracker : translated, "Moravelle",
                                                   app::kOk | app::kIconWarning);
        return;
      }
      Db(scene).Begin();
      SetParamTracker(kTargetSlot, selected[0]);
      RefreshStatus();
      Db(scene).Accept("Set a world target tracker");
      return;
    }
    Db(scene).Begin();
    // Clearing first makes the selection replace the earlier list. RefreshStatus has to follow the
    // loop, since it counts what is stored at that moment.
    ClearParamTkSel();
    for (const int tk : selected) SetParamTkSelected(tk, true);
    RefreshStatus();
    Db(scene).Accept("Store the selected moving-object trackers");
  }
  // The stored trackers that still exist, then the target tracker when there is one.
  std::vector<int> Listed() const {
    std::vector<int> listed = StoredTrackers();
    if (const int target = GetParamTracker(kTargetSlot); target >= 0) listed.push_back(target);
    return listed;
  }
  // Works on the stored trackers and the target together and lets the active object filter them,
  // so one button serves both the moving object and the camera.
  void Reselect() {
    MrvI& scene = Scene();
    const std::vector<int> listed = Listed();
    Db(scene).Begin();
    Trackers(scene).ClearTkSelection();
    for (const int tk : listed) {
      // Say trackers 4 and 5 are stored on object 1 and the target is tracker 9 on camera 0. With
      // object 1 active, 4 and 5 are selected; with camera 0 active, just 9. If neither is active,
      // the selection ends up empty.
      if (Trackers(scene).GetTkObject(tk) == Focus(scene).ActiveObject()) Trackers(scene).SetTkSelected(tk, true);
    }
    Db(scene).Accept("Select the stored trackers");
    // Flashes the whole list, including those that the filter above left unselected.
    Flash(listed);
  }
  // Has to be called between Begin and Accept, after the slots have changed. With three trackers
  // stored and a target named Tracker7 the text becomes "3 obj trkrs, Tracker7".
  void RefreshStatus() {
    const int target = GetParamTracker(kTargetSlot);
    const std::string name = target >= 0 ? Db(Scene()).GetS(TRACKER, target, TRACKER_NAME) : "no target";
    SetParamString(kStatusSlot, StringPrintf("%d obj trkrs, %s", ParamTkSelCount(), name.c_str()));
  }
};

}  // namespace

// Puts each maker at its own kind number. The class behind a maker has to carry the info with the
// same number, as kPathInfo and kMatchInfo do.
void AddMovingObjectKinds(PhaseMakerTable& table) {
  table[kKindMovingObjPath] = &MakeKind<ObjMotAnlPhase>;
  table[kKindMovingObjPosition] = &MakeKind<MObjMatchPhase>;
}
