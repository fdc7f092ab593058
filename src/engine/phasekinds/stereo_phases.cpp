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

// The six axes in their order, for the slots and rows that each kind has once an axis: the enumerators' stem, the
// keys' stem, the label, what the tooltips call the axis, and the label of its mode in Stereo Values.
#define MV_STEREO_AXES(X)                                                 \
  X(Iod, "iod", "IOD", "inter-ocular distance", "IOD Mode")               \
  X(Direction, "dir", "Direction", "direction channel", "Direction Mode") \
  X(Elevation, "elev", "Elevation", "elevation channel", "Elevation")     \
  X(Vergence, "verg", "Vergence", "vergence angle", "Vergence")           \
  X(Tilt, "tilt", "Tilt", "tilt angle", "Tilt Mode")                      \
  X(Roll, "roll", "Roll", "roll angle", "Roll Mode")
/// An axis's row in a kind's table, with a default of 0; each kind's own macro gives it the axis's texts.
#define MV_AXIS_ROW(slot, key, range, control, label, tip, group) \
  {ParamAttribute(slot), key, range, control, label, "0", tip, group},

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
#define MV_MODE_SLOT(stem, key, label, what, valueModeLabel) k##stem##ModeSlot,
enum StereoModeSlot : int { MV_STEREO_AXES(MV_MODE_SLOT) };
#undef MV_MODE_SLOT
static_assert(kIodModeSlot == 0 && kRollModeSlot == kAxes - 1);

#define MV_MODE_ROW(stem, key, label, what, valueModeLabel)                             \
  MV_AXIS_ROW(k##stem##ModeSlot, key "mode", kModeChoices, PhaseControl::Choice, label, \
              "Update the " what "'s stereo-solving mode for the camera pair.", kModeGroup)
constexpr PhaseParamDesc kModeParams[] = {
    CameraRow("Change the modes of this camera pair", kModeGroup),
    MV_STEREO_AXES(MV_MODE_ROW)  // iodmode to rollmode
};
#undef MV_MODE_ROW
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
#define MV_AXIS_SLOT(stem, key, label, what, valueModeLabel) k##stem##AxisSlot,
enum StereoLockSlot : int {
  kLockModeSlot = 0,
  MV_STEREO_AXES(MV_AXIS_SLOT)  // kIodAxisSlot = 1 to kRollAxisSlot = 6
  kIodHoldSlot = 7,
  kVergenceHoldSlot = 8,
  kLockStartSlot = 9,
  kLockStopSlot = 10,
  kVarySlot = 11
};
#undef MV_AXIS_SLOT
static_assert(kIodAxisSlot == 1 && kRollAxisSlot + 1 == kIodHoldSlot);

#define MV_LOCK_ROW(stem, key, label, what, valueModeLabel)                             \
  MV_AXIS_ROW(k##stem##AxisSlot, key "axis", "", PhaseControl::CheckBox, label " Axis", \
              "Affect the " what "'s stereo axis lock.", kLockGroup)
constexpr PhaseParamDesc kLockParams[] = {
    CameraRow("Change the mode of this object", kLockGroup),
    {ParamAttribute(kLockModeSlot), "mode", "0=Add|1=Remove|2=Restore", PhaseControl::Choice, "Mode", "0",
     "Select what should be done to the selected axes' stereo locks.", kLockGroup},
    MV_FRAME_REGION_ROWS(kLockStartSlot, kLockStopSlot, kLockGroup),
    CheckBoxRow(kVarySlot, "vary", "Make 'Varying'",
                "If checked, put the affected channels in stereo 'Varying' mode, as required for animated locks.",
                kLockGroup),
    MV_STEREO_AXES(MV_LOCK_ROW)  // iodaxis to rollaxis
    CheckBoxRow(kIodHoldSlot, "iodhold", "IOD Hold", "Affect the IOD hold lock.", kLockGroup),
    CheckBoxRow(kVergenceHoldSlot, "verghold", "Vergence Hold", "Affect the vergence hold lock.", kLockGroup),
};
#undef MV_LOCK_ROW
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
#define MV_VALUE_SLOTS(stem, key, label, what, valueModeLabel) k##stem##ValueSlot, k##stem##ValueModeSlot,
enum StereoValueSlot : int {
  MV_STEREO_AXES(MV_VALUE_SLOTS)  // kIodValueSlot = 0, kIodValueModeSlot = 1 to kRollValueModeSlot = 11
  kBlendSlot = 12
};
#undef MV_VALUE_SLOTS
static_assert(kIodValueSlot == 0 && kRollValueModeSlot + 1 == kBlendSlot);

#define MV_VALUE_MODE_ROW(stem, key, label, what, valueModeLabel)                                      \
  MV_AXIS_ROW(k##stem##ValueModeSlot, key "mode", kValueChoices, PhaseControl::Choice, valueModeLabel, \
              "Whether or how to update the " what "'s stereo lock value for the camera pair.", kValueGroup)
constexpr PhaseParamDesc kValueParams[] = {
    CameraRow("Change the mode of this camera", kValueGroup),
    MV_STEREO_AXES(MV_VALUE_MODE_ROW)  // iodmode to rollmode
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
#undef MV_VALUE_MODE_ROW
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

#undef MV_AXIS_ROW
#undef MV_STEREO_AXES

}  // namespace

void AddStereoKinds(PhaseMakerTable& table) {
  table[kKindStereoModes] = &MakeKind<StereoModePhase>;
  table[kKindStereoLocks] = &MakeKind<StereoLockPhase>;
  table[kKindStereoDuplicate] = &MakeKind<StereoDuplPhase>;
  table[kKindStereoValues] = &MakeKind<StereoValuePhase>;
}
