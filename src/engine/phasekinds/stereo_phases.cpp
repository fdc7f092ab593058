// The stereo kinds: how a camera pair is solved, changed on the way through the graph. Stereo Modes overrides the
// per-axis solving modes of the pair's shots, Stereo Locks adds, removes or restores per-frame axis locks over a range,
// Stereo Values replaces or blends the lock-to values with animated values of its own, and Stereo Duplicate rebuilds
// one camera of the pair from the other when it runs.
//
// The six stereo axes, in this order: inter-ocular distance, direction, elevation, vergence, tilt and roll. Each kind
// names one camera; its overrides answer only for the shots of that camera and its partner, and only while the
// camera has a partner.
#include <numbers>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

namespace {

constexpr int kAxes = 6;
constexpr int kIodAxis = 0, kVergenceAxis = 3;

/// The stored values of a shot's stereo modes: a mode phase's Main choice.
constexpr int kModeMain = 4;

class StereoPhase : public CoordinatePhase {
 public:
  using CoordinatePhase::CoordinatePhase;

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0)));
  }

 protected:
  /// Whether a query about the shot is this phase's: the shot is the named camera's or its partner's.
  bool OwnsShot(int shot) const {
    const int camera = GetObject();
    if (camera < 0 || !Input().HasObjOpposite(camera)) return false;
    const int partner = Input().GetObjOpposite(camera);
    return shot == Objects(Scene()).GetObjShot(camera) ||
           (partner >= 0 && shot == Objects(Scene()).GetObjShot(partner));
  }
  /// The shot range of the current shot as this phase presents it, into parameters `start` and `stop`.
  void DefaultRange(int start, int stop) {
    const int shot = std::max(Focus(Scene()).ActiveShot(), 0);
    SetParamInt(start, GetShotStart(shot));
    SetParamInt(stop, GetShotEnd(shot));
  }
};

// Stereo Modes.

constexpr std::string_view kModeGroup = "Stereo Mode Phase";
constexpr std::string_view kModeChoices = "-1=Unchanged|As-Is|Known|Fixed|Varying|Main";
/// Stereo Modes' slots: the solving mode of each axis, in the axes' order.
enum StereoModeSlot : int {
  kIodModeSlot = 0,
  kDirectionModeSlot = 1,
  kElevationModeSlot = 2,
  kVergenceModeSlot = 3,
  kTiltModeSlot = 4,
  kRollModeSlot = 5
};

constexpr PhaseParamDesc kModeParams[] = {
    CameraRow("Change the modes of this camera pair", kModeGroup),
    {ParamAttribute(kIodModeSlot), "iodmode", kModeChoices, PhaseControl::Choice, "IOD", "0",
     "Update the inter-ocular distance's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(kDirectionModeSlot), "dirmode", kModeChoices, PhaseControl::Choice, "Direction", "0",
     "Update the direction channel's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(kElevationModeSlot), "elevmode", kModeChoices, PhaseControl::Choice, "Elevation", "0",
     "Update the elevation channel's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(kVergenceModeSlot), "vergmode", kModeChoices, PhaseControl::Choice, "Vergence", "0",
     "Update the vergence angle's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(kTiltModeSlot), "tiltmode", kModeChoices, PhaseControl::Choice, "Tilt", "0",
     "Update the tilt angle's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(kRollModeSlot), "rollmode", kModeChoices, PhaseControl::Choice, "Roll", "0",
     "Update the roll angle's stereo-solving mode for the camera pair.", kModeGroup},
};
constexpr PhaseKindInfo kModeInfo{kKindStereoModes, "Stereo Modes", "Stereo",
                                  "Change the per-axis stereo solving modes of a camera pair", kModeParams};
const bool modeTableNamed = NameKindTable(kModeInfo, "stereomode_phase");

class StereoModePhase final : public StereoPhase {
 public:
  StereoModePhase(MrvI& scene, int number) : StereoPhase(scene, number, kModeInfo) {}

  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    for (int axis = 0; axis < kAxes; ++axis) SetParamInt(kIodModeSlot + axis, -1);
  }
  int GetShotStereoMode(int axis, int shot) const override {
    const int input = Input().GetShotStereoMode(axis, shot);
    if (axis < 0 || axis >= kAxes || !OwnsShot(shot)) return input;
    const int mode = GetParamInt(kIodModeSlot + axis);
    if (mode == -1) return input;
    return mode == kModeMain ? Db(Scene()).GetOr(0, SHOT, shot, SHOT_STIOD_MD + axis) : mode;
  }
};

// Stereo Locks.

constexpr std::string_view kLockGroup = "Stereo Lock Phase";
/// Stereo Locks' slots: add, remove or restore; whether each axis's lock changes, in the axes' order, and the IOD and
/// vergence holds; the frame range; whether the axes become Varying.
enum StereoLockSlot : int {
  kLockModeSlot = 0,
  kIodAxisSlot = 1,
  kDirectionAxisSlot = 2,
  kElevationAxisSlot = 3,
  kVergenceAxisSlot = 4,
  kTiltAxisSlot = 5,
  kRollAxisSlot = 6,
  kIodHoldSlot = 7,
  kVergenceHoldSlot = 8,
  kLockStartSlot = 9,
  kLockStopSlot = 10,
  kVarySlot = 11
};

constexpr PhaseParamDesc kLockParams[] = {
    CameraRow("Change the mode of this object", kLockGroup),
    {ParamAttribute(kLockModeSlot), "mode", "0=Add|1=Remove|2=Restore", PhaseControl::Choice, "Mode", "0",
     "Select what should be done to the selected axes' stereo locks.", kLockGroup},
    MV_FRAME_REGION_ROWS(kLockStartSlot, kLockStopSlot, kLockGroup),
    {ParamAttribute(kVarySlot), "vary", "", PhaseControl::CheckBox, "Make 'Varying'", "0",
     "If checked, put the affected channels in stereo 'Varying' mode, as required for animated locks.", kLockGroup},
    {ParamAttribute(kIodAxisSlot), "iodaxis", "", PhaseControl::CheckBox, "IOD Axis", "0",
     "Affect the inter-ocular distance's stereo axis lock.", kLockGroup},
    {ParamAttribute(kDirectionAxisSlot), "diraxis", "", PhaseControl::CheckBox, "Direction Axis", "0",
     "Affect the direction channel's stereo axis lock.", kLockGroup},
    {ParamAttribute(kElevationAxisSlot), "elevaxis", "", PhaseControl::CheckBox, "Elevation Axis", "0",
     "Affect the elevation channel's stereo axis lock.", kLockGroup},
    {ParamAttribute(kVergenceAxisSlot), "vergaxis", "", PhaseControl::CheckBox, "Vergence Axis", "0",
     "Affect the vergence angle's stereo axis lock.", kLockGroup},
    {ParamAttribute(kTiltAxisSlot), "tiltaxis", "", PhaseControl::CheckBox, "Tilt Axis", "0",
     "Affect the tilt angle's stereo axis lock.", kLockGroup},
    {ParamAttribute(kRollAxisSlot), "rollaxis", "", PhaseControl::CheckBox, "Roll Axis", "0",
     "Affect the roll angle's stereo axis lock.", kLockGroup},
    {ParamAttribute(kIodHoldSlot), "iodhold", "", PhaseControl::CheckBox, "IOD Hold", "0", "Affect the IOD hold lock.",
     kLockGroup},
    {ParamAttribute(kVergenceHoldSlot), "verghold", "", PhaseControl::CheckBox, "Vergence Hold", "0",
     "Affect the vergence hold lock.", kLockGroup},
};
constexpr PhaseKindInfo kLockInfo{kKindStereoLocks, "Stereo Locks", "Stereo",
                                  "Add or remove locks to a stereo camera pair", kLockParams};
const bool lockTableNamed = NameKindTable(kLockInfo, "stereolock_phase");

class StereoLockPhase final : public StereoPhase {
 public:
  StereoLockPhase(MrvI& scene, int number) : StereoPhase(scene, number, kLockInfo) {}

  enum LockMode { kAdd = 0, kRemove = 1, kRestore = 2 };

  std::string KindName() const override {
    if (Number() < 0) return "Stereo Locks";
    switch (GetParamInt(kLockModeSlot)) {
      case kAdd: return "Add Stereo Locks";
      case kRemove: return "Remove Stereo Locks";
      case kRestore: return "Restore Stereo Locks";
      default: return "Stereo Locks";
    }
  }
  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    for (int slot = kLockModeSlot; slot <= kVergenceHoldSlot; ++slot) SetParamInt(slot, 0);
    DefaultRange(kLockStartSlot, kLockStopSlot);
    SetParamInt(kVarySlot, 1);
  }
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? kLockStartSlot : kLockStopSlot); }

  // The axes whose locks change are put in Varying mode, whatever the frame range.
  int GetShotStereoMode(int axis, int shot) const override {
    const int input = Input().GetShotStereoMode(axis, shot);
    if (!GetParamInt(kVarySlot) || !OwnsShot(shot)) return input;
    bool selected = axis >= 0 && axis < kAxes && GetParamInt(kIodAxisSlot + axis);
    if (axis == kIodAxis) selected = selected || GetParamInt(kIodHoldSlot);
    if (axis == kVergenceAxis) selected = selected || GetParamInt(kVergenceHoldSlot);
    return selected ? STEREO_VARYING : input;
  }
  int GetShotStereoAxisLock(int shot, int frame) const override {
    const int input = Input().GetShotStereoAxisLock(shot, frame);
    if (!OwnsShot(shot) || frame < GetParamInt(kLockStartSlot) || frame > GetParamInt(kLockStopSlot)) return input;
    int bits = 0;
    for (int slot = kIodAxisSlot; slot <= kVergenceHoldSlot; ++slot) {
      if (GetParamInt(slot)) bits |= 1 << (slot - kIodAxisSlot);
    }
    switch (GetParamInt(kLockModeSlot)) {
      case kAdd: return input | bits;
      case kRestore: return (LeafPhase(Scene()).GetShotStereoAxisLock(shot, frame) & bits) | (input & ~bits);
      default: return input & ~bits;
    }
  }
};

// Stereo Duplicate.

constexpr std::string_view kDuplGroup = "Stereo Duplicate Phase";
/// Stereo Duplicate's slots: which camera is rebuilt from which (1 left to right, -1 right to left, 0 both from their
/// average), and the frame range.
enum StereoDuplicateSlot : int { kDuplicateDirectionSlot = 0, kDuplicateStartSlot = 1, kDuplicateStopSlot = 2 };

constexpr PhaseParamDesc kDuplParams[] = {
    CameraRow("Work on this camera's stereo pair", kDuplGroup),
    {ParamAttribute(kDuplicateDirectionSlot), "dir", "1=L->R|-1=R->L|0=Average", PhaseControl::Choice, "Direction", "0",
     "Duplicate and offset from the left to right camera or vice versa, or work out from the average of the two.",
     kDuplGroup},
    MV_FRAME_REGION_ROWS(kDuplicateStartSlot, kDuplicateStopSlot, kDuplGroup),
};
constexpr PhaseKindInfo kDuplInfo{
    kKindStereoDuplicate, "Stereo Duplicate", "Stereo",
    "Duplicate and reposition one camera in a stereo pair relative to the other, using the inter-camera stereo lock "
    "values",
    kDuplParams};
const bool duplTableNamed = NameKindTable(kDuplInfo, "stereodupl_phase");

class StereoDuplPhase final : public StereoPhase {
 public:
  StereoDuplPhase(MrvI& scene, int number) : StereoPhase(scene, number, kDuplInfo) {}

  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    SetParamInt(kDuplicateDirectionSlot, 1);
    DefaultRange(kDuplicateStartSlot, kDuplicateStopSlot);
  }
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? kDuplicateStartSlot : kDuplicateStopSlot); }

  bool Validate() override {
    const int camera = GetObject();
    if (camera < 0 || !HasObjOpposite(camera)) return Fail("Not part of a stereo pair");
    // Every stereo value as this phase presents it, written into this phase's solved paths.
    ApplyStereo(Objects(Scene()).GetObjShot(camera), GetParamInt(kDuplicateStartSlot), GetParamInt(kDuplicateStopSlot),
                GetParamInt(kDuplicateDirectionSlot), 2, -1);
    return true;
  }
};

// Stereo Values.

constexpr std::string_view kValueGroup = "Stereo Value Phase";
constexpr std::string_view kValueChoices = "-1=Unchanged|This|Main";
/// Stereo Values' slots: for each axis in order its animated value and its mode (this value or the main one's), then
/// the blend with the input.
enum StereoValueSlot : int {
  kIodValueSlot = 0,
  kIodValueModeSlot = 1,
  kDirectionValueSlot = 2,
  kDirectionValueModeSlot = 3,
  kElevationValueSlot = 4,
  kElevationValueModeSlot = 5,
  kVergenceValueSlot = 6,
  kVergenceValueModeSlot = 7,
  kTiltValueSlot = 8,
  kTiltValueModeSlot = 9,
  kRollValueSlot = 10,
  kRollValueModeSlot = 11,
  kBlendSlot = 12
};

constexpr PhaseParamDesc kValueParams[] = {
    CameraRow("Change the mode of this camera", kValueGroup),
    {ParamAttribute(kIodValueModeSlot), "iodmode", kValueChoices, PhaseControl::Choice, "IOD Mode", "0",
     "Whether or how to update the inter-ocular distance's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(kDirectionValueModeSlot), "dirmode", kValueChoices, PhaseControl::Choice, "Direction Mode", "0",
     "Whether or how to update the direction channel's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(kElevationValueModeSlot), "elevmode", kValueChoices, PhaseControl::Choice, "Elevation", "0",
     "Whether or how to update the elevation channel's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(kVergenceValueModeSlot), "vergmode", kValueChoices, PhaseControl::Choice, "Vergence", "0",
     "Whether or how to update the vergence angle's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(kTiltValueModeSlot), "tiltmode", kValueChoices, PhaseControl::Choice, "Tilt Mode", "0",
     "Whether or how to update the tilt angle's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(kRollValueModeSlot), "rollmode", kValueChoices, PhaseControl::Choice, "Roll Mode", "0",
     "Whether or how to update the roll angle's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(kBlendSlot), "wei", "0 1 0.01", PhaseControl::FloatSpinner, "Blend", "1",
     "Blending factor in This mode, from unchanged(0) to use these exclusively(1)", kValueGroup},
    {-1, "", "", PhaseControl::StaticText, "The following values used for the corresponding 'this' mode:", "", "",
     kValueGroup},
    {ParamAttribute(kIodValueSlot), "iod", "0 1000 0.02", PhaseControl::DistanceSpinner, "IOD", "0.065",
     "Stereo inter-ocular distance lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(kDirectionValueSlot), "dir", "-270 270 0.05", PhaseControl::FloatSpinner, "Direction", "0",
     "Stereo inter-camera direction lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(kElevationValueSlot), "elev", "-270 270 0.05", PhaseControl::FloatSpinner, "Elevation", "0",
     "Stereo elevation lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(kVergenceValueSlot), "verg", "-270 270 0.05", PhaseControl::FloatSpinner, "Vergence", "0",
     "Stereo vergence lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(kTiltValueSlot), "tilt", "-270 270 0.05", PhaseControl::FloatSpinner, "Tilt", "0",
     "Stereo tilt lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(kRollValueSlot), "roll", "-270 270 0.05", PhaseControl::FloatSpinner, "Roll", "0",
     "Stereo roll lock-to value ('This' mode)", kValueGroup},
};
constexpr PhaseKindInfo kValueInfo{kKindStereoValues, "Stereo Values", "Stereo",
                                   "Animate the inter-camera stereo lock values for a shot", kValueParams};
const bool valueTableNamed = NameKindTable(kValueInfo, "stereoval_phase");

/// An axis's value slot; its mode's follows it.
constexpr int ValueSlotOf(int axis) { return kIodValueSlot + 2 * axis; }

class StereoValuePhase final : public StereoPhase {
 public:
  StereoValuePhase(MrvI& scene, int number) : StereoPhase(scene, number, kValueInfo) {}

  enum ValueMode { kThis = 0, kMain = 1 };

  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    for (int axis = 0; axis < kAxes; ++axis) {
      MakeParamAnimated(ValueSlotOf(axis), 0.0);
      SetParamInt(ValueSlotOf(axis) + 1, -1);
    }
    MakeParamAnimated(kBlendSlot, 1.0);
  }
  // Records written before the blend existed kept their angles in radians.
  int UpgradeParams() override {
    if (ParamCount() > kBlendSlot) return 0;
    for (int axis = 1; axis < kAxes; ++axis) ScaleParamKeys(ValueSlotOf(axis), 180 / std::numbers::pi);
    MakeParamAnimated(kBlendSlot, 1.0);
    return 1;
  }
  int OwnChannelFlags() const override { return kOwnStereoValues; }

  double GetShotStereoValue(int axis, int shot, int frame) const override {
    const double input = Input().GetShotStereoValue(axis, shot, frame);
    // Queries 6 to 11 are the values' weights, which this phase leaves alone.
    if (axis < 0 || axis >= kAxes) return input;
    const int camera = GetObject();
    if (camera < 0 || !Input().HasObjOpposite(camera)) {
      WritePhaseLog(Scene(), "Not part of a stereo pair");
      return input;
    }
    if (!OwnsShot(shot)) return input;
    const int p = ValueSlotOf(axis);
    switch (GetParamInt(p + 1)) {
      case kMain: return Shots(Scene()).GetShotStereoValue(axis, shot, frame);
      case kThis: {
        const double blend = GetParamAt(kBlendSlot, frame);
        const double unit = axis == kIodAxis ? 1 : std::numbers::pi / 180;
        return blend * GetParamAt(p, frame) * unit + (1 - blend) * input;
      }
      default: return input;
    }
  }
};

}  // namespace

void AddStereoKinds(PhaseMakerTable& table) {
  table[kKindStereoModes] = &MakeKind<StereoModePhase>;
  table[kKindStereoLocks] = &MakeKind<StereoLockPhase>;
  table[kKindStereoDuplicate] = &MakeKind<StereoDuplPhase>;
  table[kKindStereoValues] = &MakeKind<StereoValuePhase>;
}
