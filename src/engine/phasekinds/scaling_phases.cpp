// The scene-scaling kinds: each measures one distance in the scene its input presents, divides a wanted value by it,
// and presents the whole object (or its camera with every object it carries) scaled by that factor about the origin.
#include <cmath>
#include <string>
#include <string_view>

#include "core/base/strings.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

// Placeholder text that SetDefaults puts in the chooser slot of the two tracker kinds. Validate
// goes by the stored tracker selection and not by this text, so the wording can change without
// affecting the measurement.
constexpr std::string_view kNoTracker = "(no tracker set)";

// Asks the phase itself for the object's pose at the frame and keeps the position, dropping the
// rest of the key. The Validate methods call this before they scale, so the position read is the
// one from before this phase's own change.
Vector PositionAt(const Phase& phase, int obj, int frame) {
  HexKey key;
  phase.GetObjHex(obj, frame, key, PATH_CURRENT);
  return {key.x, key.y, key.z};
}

/// A kind's distance wanted, in scene units, for parameter `slot`.
constexpr PhaseParamDesc DistanceRow(int slot, std::string_view tooltip, std::string_view group) {
  // The string's lower limit of 0 keeps a wanted distance from being negative. Camera Height
  // writes its own row instead of using this one, because its wanted value may lie below the
  // ground plane.
  return {ParamAttribute(slot), "dist", "0 1.0e10 0.1", PhaseControl::DistanceSpinner, "Distance", "0", tooltip, group};
}

// The scale is applied through this phase's own writers, so it lands in its results and nowhere else.
bool ScaleObject(Phase& phase, int obj, double factor) {
  // The default Transform() contributes no move of its own; the factor is what changes the scene.
  phase.ApplyTransform(obj, -1, Transform(), kApplyWholeScene, factor);
  // Returning true lets a Validate end with this call and report success. Whatever can fail, such
  // as a missing object or a zero distance, must therefore be refused before this point.
  return true;
}

// Travel of Cam/Obj.

/// Travel of Cam/Obj's slots: the two frames, the distance wanted between them, and whether the camera is scaled with
/// everything it carries.
enum TravelSlot : int {
  // ParamAttribute turns these numbers into the attributes under which the values are stored with
  // the phase. Renumbering a slot would make existing phases read one parameter as another, so a
  // new parameter needs a new number at the end.
  kTravelStartSlot = 0,
  kTravelStopSlot = 1,
  kTravelDistanceSlot = 2,
  kTravelWholeCameraSlot = 3
};

// Rows with -1 in place of an attribute are buttons and hold no value. Their third field is the
// action number that reaches DoAction, so "0" and "1" here must agree with the test made there.
constexpr PhaseParamDesc kTravelParams[] = {
    ObjectRow("both", "Look at this object", "Camera Travel Phase"),
    {-1, "setf0", "0", PhaseControl::Button, "Set 'in' frame", "", "Store the current frame# as the starting frame",
     "Camera Travel Phase"},
    {ParamAttribute(kTravelStartSlot), "start", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame in the stationary or linear-motion period", "Camera Travel Phase"},
    {ParamAttribute(kTravelStopSlot), "stop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame in the stationary or linear-motion period", "Camera Travel Phase"},
    {-1, "setf1", "1", PhaseControl::Button, "Set 'out' frame", "", "Store the current frame# as the ending frame",
     "Camera Travel Phase"},
    DistanceRow(kTravelDistanceSlot, "Camera/object travel distance", "Camera Travel Phase"),
    CheckBoxRow(kTravelWholeCameraSlot, "doCam", "Do CAMERA?",
                "If a moving object, scale the whole camera+objects based on this object?", "Camera Travel Phase"),
};
constexpr PhaseKindInfo kTravelInfo{
    kKindTravel, "Travel of Cam/Obj", "Coordinates",
    "Scale the scene based on the straight-line travel distance of the cam/obj between two frames", kTravelParams};
// The bool exists for its initializer: naming the table happens as a side effect while the
// program's static objects are set up. The same pattern follows each kind's info below.
const bool travelTableNamed = NameKindTable(kTravelInfo, "camtravel_phase");

// Compares the object's positions on two frames and scales by wanted over measured. With a travel
// of 4 units and 10 wanted, the factor is 2.5.
class CamTravelPhase final : public CoordinatePhase {
 public:
  CamTravelPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kTravelInfo) {}

  // A phase made without a scene record has number -1 and sits on a shared scratch scene, so it
  // stops after the base's defaults and writes nothing there. Bound phases start with the active
  // object and the whole range of the active shot.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    // With no active shot the index would be negative, so shot 0 is used; GetOr then supplies 0 if
    // that shot has no stored start or end.
    const int shot = std::max(Focus(Scene()).ActiveShot(), 0);
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kTravelStartSlot, Db(Scene()).GetOr(0, SHOT, shot, SHOT_START));
    SetParamInt(kTravelStopSlot, Db(Scene()).GetOr(0, SHOT, shot, SHOT_END));
    SetParamDouble(kTravelDistanceSlot, 10.0);
    SetParamInt(kTravelWholeCameraSlot, 0);
  }
  // Action 0 is the 'in' button; any other number is taken as the 'out' button.
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? kTravelStartSlot : kTravelStopSlot); }
  // Does the phase's work as well as its checks: it measures, refuses what can't be measured, then
  // applies the scale.
  bool Validate() override {
    int obj = GetObject();
    if (obj < 0) return Fail("No camera/object to scale");
    const int a = GetParamInt(kTravelStartSlot), b = GetParamInt(kTravelStopSlot);
    const double wanted = GetParamDouble(kTravelDistanceSlot);
    // This is the straight line between the two positions, not the length of the path. An object
    // that goes out and comes back to its starting point measures 0 and is refused below.
    const double travel = Length(PositionAt(*this, obj, a) - PositionAt(*this, obj, b));
    // Without travel there is nothing to measure the scene by.
    if (travel == 0) return Fail("The camera/object doesn't move between the frames");
    // The switch to the top parent comes after the measurement on purpose: the travel is still
    // that of the chosen object, and only the thing being scaled becomes the whole camera. Moving
    // this line up would measure the camera's travel instead.
    if (GetParamInt(kTravelWholeCameraSlot)) obj = TopParentObject(Scene(), obj);
    return ScaleObject(*this, obj, wanted / travel);
  }
};

// Camera Height.

/// Camera Height's slots: the frame and the height wanted there.
enum HeightSlot : int { kHeightFrameSlot = 0, kHeightSlot = 1 };

// The height range reaches below zero, since a camera under the ground plane has a negative z and
// needs a negative target. The single button's action number is "0".
constexpr PhaseParamDesc kHeightParams[] = {
    CameraRow("Look at this camera", "Camera Height Phase"),
    {ParamAttribute(kHeightFrameSlot), "frame", "0 2000000000", PhaseControl::FrameSpinner, "Frame", "0",
     "Frame number on which to measure the height", "Camera Height Phase"},
    {-1, "setf", "0", PhaseControl::Button, "Set frame", "", "Measure on the current frame#", "Camera Height Phase"},
    {ParamAttribute(kHeightSlot), "height", "-1.0e10 1.0e10 0.1", PhaseControl::DistanceSpinner, "Height", "0",
     "Height the camera is to be set to on the specified frame", "Camera Height Phase"},
};
constexpr PhaseKindInfo kHeightInfo{kKindCameraHeight, "Camera Height", "Coordinates",
                                    "Scale the scene to achieve a certain camera height", kHeightParams};
const bool heightTableNamed = NameKindTable(kHeightInfo, "camheight_phase");

// Measures the camera's z on one frame and scales so that z becomes the wanted height. Unlike the
// distance kinds it works with a signed value, so the signs of both heights matter.
class CamHeightPhase final : public CoordinatePhase {
 public:
  CamHeightPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kHeightInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kHeightFrameSlot, Focus(Scene()).CurrentFrame());
    SetParamDouble(kHeightSlot, 10.0);
  }
  // There is one button, so the action number need not be looked at.
  void DoAction(int) override { SetFrameFromCurrent(kHeightFrameSlot); }
  // A z of 4 with 10 wanted gives 2.5, and a z of -2 with -5 wanted also gives 2.5. A z of -2 with
  // 5 wanted gives -2.5 and is refused.
  bool Validate() override {
    const int camera = GetObject();
    if (camera < 0) return Fail("No camera to scale");
    const double z = PositionAt(*this, camera, GetParamInt(kHeightFrameSlot)).z;
    // Scaling about the origin leaves a z of 0 at 0 whatever the factor, and the division below
    // would have a zero divisor.
    if (z == 0) return Fail("Camera is on the ground plane, shift instead");
    const double factor = GetParamDouble(kHeightSlot) / z;
    // A negative factor would turn the scene through the origin as well as resize it, so a target
    // on the other side of the ground plane is an error.
    if (factor < 0) return Fail("Camera and height have opposing signs!");
    return ScaleObject(*this, camera, factor);
  }
};

// Distance to Tracker.

/// Distance to Tracker's slots: the frame, the distance wanted, the tracker chosen, and whether the camera is scaled
/// with everything it carries.
enum CameraTrackerSlot : int {
  // The tracker slot's number is repeated as the literal textParam in DoAction; the two must stay
  // equal.
  kCamTkFrameSlot = 0,
  kCamTkDistanceSlot = 1,
  kCamTkTrackerSlot = 2,
  kCamTkWholeCameraSlot = 3
};

constexpr std::string_view kCamTkGroup = "Distance to Tracker Phase";
// The frame button carries action "3", which DoAction picks out before handing the other actions
// to the shared tracker handling. There is no object row: the object follows from the stored
// tracker.
constexpr PhaseParamDesc kCamTkParams[] = {
    {ParamAttribute(kCamTkFrameSlot), "frame", "0 2000000000", PhaseControl::FrameSpinner, "Frame", "0",
     "Frame number on which to measure the distance", kCamTkGroup},
    {-1, "setf", "3", PhaseControl::Button, "Set frame", "", "Measure on the current frame#", kCamTkGroup},
    DistanceRow(kCamTkDistanceSlot, "Desired distance from the camera to the tracker on the given frame", kCamTkGroup),
    TrackerChooserRow(kCamTkTrackerSlot, kCamTkGroup),
    StoreTrackersRow(kCamTkGroup, "Store tracker",
                     "Store the currently-selected tracker in the scene as the ones to measure during operation"),
    FlashTrackersRow(kCamTkGroup, "Flash tracker", "Flash the stored tracker in the scene so you can identify it"),
    ReselectTrackersRow(kCamTkGroup, "Reselect tracker",
                        "Select the stored tracker in the scene so you can identify it"),
    CheckBoxRow(kCamTkWholeCameraSlot, "doCam", "Do CAMERA?",
                "If a moving object, scale the whole camera+objects based on this object?", kCamTkGroup),
};
constexpr PhaseKindInfo kCamTkInfo{kKindDistanceToTracker, "Distance to Tracker", "Coordinates",
                                   "Scale the scene to achieve a certain camera to tracker distance", kCamTkParams};
const bool camTkTableNamed = NameKindTable(kCamTkInfo, "camtrkdist");

// Measures from the camera to one stored tracker on a given frame. If they are 25 units apart and
// 10 are wanted, the factor is 0.4.
class CamTkDisPhase final : public CoordinatePhase {
 public:
  CamTkDisPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kCamTkInfo) {}

  // No object is set here, because Validate takes it from the tracker. The chooser starts with the
  // placeholder text, and Validate fails until one tracker has been stored.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetParamInt(kCamTkFrameSlot, Focus(Scene()).CurrentFrame());
    SetParamDouble(kCamTkDistanceSlot, 10.0);
    SetParamString(kCamTkTrackerSlot, kNoTracker);
    SetParamInt(kCamTkWholeCameraSlot, 0);
  }
  void DoAction(int action) override {
    // Must come before the tracker handling, which would otherwise be given an action meant for
    // the frame button.
    if (action == 3) return SetFrameFromCurrent(kCamTkFrameSlot);
    TrackerSetAction(action, {.exactly = 1,
                              .textParam = 2,
                              .storeName = "Store the selected tracker",
                              .failure = kNeedOneTracker,
                              .reselectName = "Reselect the stored tracker"});
  }
  // The count is tested first, so the selection is not indexed when it is empty. A negative entry
  // means that the stored tracker can't be found and counts as having none.
  bool Validate() override {
    if (ParamTkSelCount() != 1 || ParamTkSelAt(0) < 0) return Fail("Not exactly one tracker to measure to");
    const int tk = ParamTkSelAt(0);
    const int obj = Db(Scene()).Get<int>(TRACKER, tk, TRACKER_OBJ);
    // The distance is taken from the camera that carries the tracker's object, even where only
    // that object is to be scaled.
    const int camera = TopParentObject(Scene(), obj);
    const int frame = GetParamInt(kCamTkFrameSlot);
    Vector point;
    // The world position is asked for on the same frame as the camera's, so that both ends of the
    // distance are in one space and at one moment. This matters for a tracker on a moving object.
    GetTkSolvedWorld(tk, frame, point);
    const double distance = Length(PositionAt(*this, camera, frame) - point);
    if (distance == 0) return Fail("Tracker is AT the camera");
    // The check box decides what is scaled, not what is measured; the factor is the same either
    // way.
    return ScaleObject(*this, GetParamInt(kCamTkWholeCameraSlot) ? camera : obj,
                       GetParamDouble(kCamTkDistanceSlot) / distance);
  }
};

// Tracker/Tracker Distance.

/// Tracker/Tracker Distance's slots: the distance wanted, the trackers chosen, whether the camera is scaled with
/// everything it carries, and whether the distance becomes a constraint.
enum TrackerTrackerSlot : int {
  // The constraint slot must stay the highest here: UpgradeParams tells from the parameter count
  // whether a record already has it.
  kTkTkDistanceSlot = 0,
  kTkTkTrackersSlot = 1,
  kTkTkWholeCameraSlot = 2,
  kTkTkConstraintSlot = 3
};

constexpr std::string_view kTkTkGroup = "Tracker/Tracker Distance Phase";
constexpr PhaseParamDesc kTkTkParams[] = {
    DistanceRow(kTkTkDistanceSlot, "Desired distance between the trackers", kTkTkGroup),
    TrackerChooserRow(kTkTkTrackersSlot, kTkTkGroup),
    StoreTrackersRow(kTkTkGroup, "Store trackers",
                     "Store the two currently-selected trackers in the scene as the ones to measure during operation"),
    FlashTrackersRow(kTkTkGroup, "Flash tracker"),
    ReselectTrackersRow(kTkTkGroup, "Reselect tracker"),
    CheckBoxRow(kTkTkWholeCameraSlot, "doCam", "Do CAMERA?",
                "If a moving object, scale the whole camera+objects based on this object?", kTkTkGroup),
    CheckBoxRow(kTkTkConstraintSlot, "genCns", "Constraint?", "Generate a corresponding distance constraint for this?",
                kTkTkGroup),
};
constexpr PhaseKindInfo kTkTkInfo{kKindTrackerDistance, "Tracker/Tracker Distance", "Coordinates",
                                  "Scale the scene to achieve a certain tracker to tracker distance", kTkTkParams};
const bool tkTkTableNamed = NameKindTable(kTkTkInfo, "trk2trkdist");

// Has two independent effects. Validate scales the scene to bring the pair to the wanted distance,
// and, when the constraint box is on, the tracker queries below also present the pair as linked at
// that distance.
class Tk2TkDisPhase final : public CoordinatePhase {
 public:
  Tk2TkDisPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kTkTkInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetParamDouble(kTkTkDistanceSlot, 10.0);
    SetParamString(kTkTkTrackersSlot, kNoTracker);
    SetParamInt(kTkTkWholeCameraSlot, 0);
    SetParamInt(kTkTkConstraintSlot, 0);
  }
  // A record with three parameters holds slots 0 to 2, so slot 3 is added and 1 is returned; with
  // four there is nothing to do and the result is 0. The added value is 0, so an upgraded phase
  // does not start generating a constraint.
  int UpgradeParams() override {
    if (ParamCount() > kTkTkConstraintSlot) return 0;
    SetParamInt(kTkTkConstraintSlot, 0);
    return 1;
  }
  // Two copies of one tracker would measure 0, so the selection must be two different ones. The
  // literal textParam is the number of the trackers slot.
  void DoAction(int action) override {
    TrackerSetAction(action, {.exactly = 2,
                              .different = true,
                              .textParam = 1,
                              .storeName = "Store the selected trackers",
                              .failure = kNeedTwoDifferentTrackers,
                              .reselectName = "Reselect the stored trackers"});
  }
  // The checks build on one another: first that there are two trackers, then that each has a
  // usable solved position, then that the positions can be compared. The scale is applied only
  // after all have passed.
  bool Validate() override {
    if (ParamTkSelCount() != 2 || ParamTkSelAt(0) < 0 || ParamTkSelAt(1) < 0)
      return Fail("Not exactly two trackers to measure between");
    const int a = ParamTkSelAt(0), b = ParamTkSelAt(1);
    if (GetTkSolvedStatus(a) != 1 || GetTkSolvedStatus(b) != 1) return Fail("The trackers are not solved");
    if (GetTkGotFar(a) || GetTkGotFar(b)) return Fail("One or both trackers are Far");
    const int obj = Db(Scene()).Get<int>(TRACKER, a, TRACKER_OBJ);
    // The solved positions are subtracted as they stand, without being brought into world space as
    // Distance to Tracker does, so both must belong to the same object.
    if (Db(Scene()).Get<int>(TRACKER, b, TRACKER_OBJ) != obj) return Fail("Trackers are on different objects");
    const double distance = Length(GetTkSolvePos(a) - GetTkSolvePos(b));
    if (distance == 0) return Fail("Trackers are at the same location");
    // With trackers 5 units apart and 10 wanted, the factor is 2.
    return ScaleObject(*this, GetParamInt(kTkTkWholeCameraSlot) ? TopParentObject(Scene(), obj) : obj,
                       GetParamDouble(kTkTkDistanceSlot) / distance);
  }

  // Adds the pair's link without replacing a link to some third tracker. Take the pair 5 and 9: if
  // neither is linked, 5 answers 9, and 9 stays unlinked. If 5 is already linked to 12, it keeps
  // 12, and 9 answers 5 instead.
  int GetTkLink(int tk) const override {
    const int link = KindPhase::GetTkLink(tk);
    // These stay unset unless Pair returns true, so they may be read only after its result has
    // been tested.
    int t0, t1;
    if (!Pair(t0, t1)) return link;
    if (tk == t0 && (link < 0 || link == t1)) return t1;
    // The second tracker takes the link only when the first one's is occupied by another tracker.
    // Otherwise the first already points here, and linking both ways would state the constraint
    // twice.
    if (tk == t1 && link < 0) {
      const int other = KindPhase::GetTkLink(t0);
      if (other >= 0 && other != t1) return t0;
    }
    return link;
  }
  // Reads the same slot that Validate scales to, so the constraint and the scale can't ask for
  // different distances.
  double GetTkDist(int tk) const override {
    int t0, t1;
    if (Pair(t0, t1) && tk == t0) return GetParamDouble(kTkTkDistanceSlot);
    return KindPhase::GetTkDist(tk);
  }

 private:
  // Gives the pair only when the phase is bound to a scene, the constraint box is on and exactly
  // two valid trackers are stored. The number is tested first, so an unbound phase answers as if
  // it had no constraint.
  bool Pair(int& t0, int& t1) const {
    if (Number() < 0 || !GetParamInt(kTkTkConstraintSlot) || ParamTkSelCount() != 2) return false;
    t0 = ParamTkSelAt(0);
    t1 = ParamTkSelAt(1);
    return t0 >= 0 && t1 >= 0;
  }
};

}  // namespace

// The table is indexed by kind number, and each number must be the one in that class's info. An
// entry left unfilled stays null, and the factory then returns no phase for that kind.
void AddScalingKinds(PhaseMakerTable& table) {
  table[kKindTravel] = &MakeKind<CamTravelPhase>;
  table[kKindCameraHeight] = &MakeKind<CamHeightPhase>;
  table[kKindDistanceToTracker] = &MakeKind<CamTkDisPhase>;
  table[kKindTrackerDistance] = &MakeKind<Tk2TkDisPhase>;
}
