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
    SetObject(TopParentObject(Scene(), std::max(Scene().ActiveObject(), 0)));
  }

 protected:
  /// Whether a query about the shot is this phase's: the shot is the named camera's or its partner's.
  bool OwnsShot(int shot) const {
    const int camera = GetObject();
    if (camera < 0 || !Input().HasObjOpposite(camera)) return false;
    const int partner = Input().GetObjOpposite(camera);
    return shot == Scene().GetObjShot(camera) || (partner >= 0 && shot == Scene().GetObjShot(partner));
  }
  /// The shot range of the current shot as this phase presents it, into parameters `start` and `stop`.
  void DefaultRange(int start, int stop) {
    const int shot = std::max(Scene().ActiveShot(), 0);
    SetParamInt(start, GetShotStart(shot));
    SetParamInt(stop, GetShotEnd(shot));
  }
};

// Stereo Modes.

constexpr std::string_view kModeGroup = "Stereo Mode Phase";
constexpr std::string_view kModeChoices = "-1=Unchanged|As-Is|Known|Fixed|Varying|Main";
constexpr PhaseParamDesc kModeParams[] = {
    {A_PHASE_OBJECT, "camera", "cam", PhaseControl::ObjectChooser, "Camera", "0",
     "Change the modes of this camera pair", kModeGroup},
    {ParamAttribute(0), "iodmode", kModeChoices, PhaseControl::Choice, "IOD", "0",
     "Update the inter-ocular distance's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(1), "dirmode", kModeChoices, PhaseControl::Choice, "Direction", "0",
     "Update the direction channel's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(2), "elevmode", kModeChoices, PhaseControl::Choice, "Elevation", "0",
     "Update the elevation channel's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(3), "vergmode", kModeChoices, PhaseControl::Choice, "Vergence", "0",
     "Update the vergence angle's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(4), "tiltmode", kModeChoices, PhaseControl::Choice, "Tilt", "0",
     "Update the tilt angle's stereo-solving mode for the camera pair.", kModeGroup},
    {ParamAttribute(5), "rollmode", kModeChoices, PhaseControl::Choice, "Roll", "0",
     "Update the roll angle's stereo-solving mode for the camera pair.", kModeGroup},
};
constexpr PhaseKindInfo kModeInfo{kKindStereoModes, "Stereo Modes", "Stereo",
                                  "Change the per-axis stereo solving modes of a camera pair", kModeParams};

class StereoModePhase final : public StereoPhase {
 public:
  StereoModePhase(MrvI& scene, int number) : StereoPhase(scene, number, kModeInfo) {}

  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    for (int n = 0; n < kAxes; ++n) SetParamInt(n, -1);
  }
  int GetShotStereoMode(int axis, int shot) const override {
    const int input = Input().GetShotStereoMode(axis, shot);
    if (axis < 0 || axis >= kAxes || !OwnsShot(shot)) return input;
    const int mode = GetParamInt(axis);
    if (mode == -1) return input;
    return mode == kModeMain ? Scene().GetOr(0, SHOT, shot, SHOT_STIOD_MD + axis) : mode;
  }
};

// Stereo Locks.

constexpr std::string_view kLockGroup = "Stereo Lock Phase";
constexpr PhaseParamDesc kLockParams[] = {
    {A_PHASE_OBJECT, "camera", "cam", PhaseControl::ObjectChooser, "Camera", "0", "Change the mode of this object",
     kLockGroup},
    {ParamAttribute(0), "mode", "0=Add|1=Remove|2=Restore", PhaseControl::Choice, "Mode", "0",
     "Select what should be done to the selected axes' stereo locks.", kLockGroup},
    {-1, "getf0", "0", PhaseControl::Button, "Set 'in' frame", "", "Store the current frame# as the starting frame",
     kLockGroup},
    {ParamAttribute(9), "start", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame of the region to be set or added", kLockGroup},
    {ParamAttribute(10), "stop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame of the region to be set or added", kLockGroup},
    {-1, "getf1", "1", PhaseControl::Button, "Set 'out' frame", "", "Store the current frame# as the ending frame",
     kLockGroup},
    {ParamAttribute(11), "vary", "", PhaseControl::CheckBox, "Make 'Varying'", "0",
     "If checked, put the affected channels in stereo 'Varying' mode, as required for animated locks.", kLockGroup},
    {ParamAttribute(1), "iodaxis", "", PhaseControl::CheckBox, "IOD Axis", "0",
     "Affect the inter-ocular distance's stereo axis lock.", kLockGroup},
    {ParamAttribute(2), "diraxis", "", PhaseControl::CheckBox, "Direction Axis", "0",
     "Affect the direction channel's stereo axis lock.", kLockGroup},
    {ParamAttribute(3), "elevaxis", "", PhaseControl::CheckBox, "Elevation Axis", "0",
     "Affect the elevation channel's stereo axis lock.", kLockGroup},
    {ParamAttribute(4), "vergaxis", "", PhaseControl::CheckBox, "Vergence Axis", "0",
     "Affect the vergence angle's stereo axis lock.", kLockGroup},
    {ParamAttribute(5), "tiltaxis", "", PhaseControl::CheckBox, "Tilt Axis", "0",
     "Affect the tilt angle's stereo axis lock.", kLockGroup},
    {ParamAttribute(6), "rollaxis", "", PhaseControl::CheckBox, "Roll Axis", "0",
     "Affect the roll angle's stereo axis lock.", kLockGroup},
    {ParamAttribute(7), "iodhold", "", PhaseControl::CheckBox, "IOD Hold", "0", "Affect the IOD hold lock.",
     kLockGroup},
    {ParamAttribute(8), "verghold", "", PhaseControl::CheckBox, "Vergence Hold", "0", "Affect the vergence hold lock.",
     kLockGroup},
};
constexpr PhaseKindInfo kLockInfo{kKindStereoLocks, "Stereo Locks", "Stereo",
                                  "Add or remove locks to a stereo camera pair", kLockParams};

class StereoLockPhase final : public StereoPhase {
 public:
  StereoLockPhase(MrvI& scene, int number) : StereoPhase(scene, number, kLockInfo) {}

  enum LockMode { kAdd = 0, kRemove = 1, kRestore = 2 };
  static constexpr int kStartParam = 9, kStopParam = 10, kVaryParam = 11;

  std::string KindName() const override {
    if (Number() < 0) return "Stereo Locks";
    switch (GetParamInt(0)) {
      case kAdd: return "Add Stereo Locks";
      case kRemove: return "Remove Stereo Locks";
      case kRestore: return "Restore Stereo Locks";
      default: return "Stereo Locks";
    }
  }
  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    for (int n = 0; n <= 8; ++n) SetParamInt(n, 0);
    DefaultRange(kStartParam, kStopParam);
    SetParamInt(kVaryParam, 1);
  }
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? kStartParam : kStopParam); }

  // The axes whose locks change are put in Varying mode, whatever the frame range.
  int GetShotStereoMode(int axis, int shot) const override {
    const int input = Input().GetShotStereoMode(axis, shot);
    if (!GetParamInt(kVaryParam) || !OwnsShot(shot)) return input;
    bool selected = axis >= 0 && axis < kAxes && GetParamInt(1 + axis);
    if (axis == kIodAxis) selected = selected || GetParamInt(7);
    if (axis == kVergenceAxis) selected = selected || GetParamInt(8);
    return selected ? STEREO_VARYING : input;
  }
  int GetShotStereoAxisLock(int shot, int frame) const override {
    const int input = Input().GetShotStereoAxisLock(shot, frame);
    if (!OwnsShot(shot) || frame < GetParamInt(kStartParam) || frame > GetParamInt(kStopParam)) return input;
    int bits = 0;
    for (int n = 1; n <= 8; ++n) {
      if (GetParamInt(n)) bits |= 1 << (n - 1);
    }
    switch (GetParamInt(0)) {
      case kAdd: return input | bits;
      case kRestore: return (LeafPhase(Scene()).GetShotStereoAxisLock(shot, frame) & bits) | (input & ~bits);
      default: return input & ~bits;
    }
  }
};

// Stereo Duplicate.

constexpr std::string_view kDuplGroup = "Stereo Duplicate Phase";
constexpr PhaseParamDesc kDuplParams[] = {
    {A_PHASE_OBJECT, "camera", "cam", PhaseControl::ObjectChooser, "Camera", "0", "Work on this camera's stereo pair",
     kDuplGroup},
    {ParamAttribute(0), "dir", "1=L->R|-1=R->L|0=Average", PhaseControl::Choice, "Direction", "0",
     "Duplicate and offset from the left to right camera or vice versa, or work out from the average of the two.",
     kDuplGroup},
    {-1, "getf0", "0", PhaseControl::Button, "Set 'in' frame", "", "Store the current frame# as the starting frame",
     kDuplGroup},
    {ParamAttribute(1), "start", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame of the region to be set or added", kDuplGroup},
    {ParamAttribute(2), "stop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame of the region to be set or added", kDuplGroup},
    {-1, "getf1", "1", PhaseControl::Button, "Set 'out' frame", "", "Store the current frame# as the ending frame",
     kDuplGroup},
};
constexpr PhaseKindInfo kDuplInfo{
    kKindStereoDuplicate, "Stereo Duplicate", "Stereo",
    "Duplicate and reposition one camera in a stereo pair relative to the other, using the inter-camera stereo lock "
    "values",
    kDuplParams};

class StereoDuplPhase final : public StereoPhase {
 public:
  StereoDuplPhase(MrvI& scene, int number) : StereoPhase(scene, number, kDuplInfo) {}

  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    SetParamInt(0, 1);
    DefaultRange(1, 2);
  }
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? 1 : 2); }

  bool Validate() override {
    const int camera = GetObject();
    if (camera < 0 || !HasObjOpposite(camera)) return Fail("Not part of a stereo pair");
    // Every stereo value as this phase presents it, written into this phase's solved paths.
    ApplyStereo(Scene().GetObjShot(camera), GetParamInt(1), GetParamInt(2), GetParamInt(0), 2, -1);
    return true;
  }
};

// Stereo Values.

constexpr std::string_view kValueGroup = "Stereo Value Phase";
constexpr std::string_view kValueChoices = "-1=Unchanged|This|Main";
constexpr PhaseParamDesc kValueParams[] = {
    {A_PHASE_OBJECT, "camera", "cam", PhaseControl::ObjectChooser, "Camera", "0", "Change the mode of this camera",
     kValueGroup},
    {ParamAttribute(1), "iodmode", kValueChoices, PhaseControl::Choice, "IOD Mode", "0",
     "Whether or how to update the inter-ocular distance's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(3), "dirmode", kValueChoices, PhaseControl::Choice, "Direction Mode", "0",
     "Whether or how to update the direction channel's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(5), "elevmode", kValueChoices, PhaseControl::Choice, "Elevation", "0",
     "Whether or how to update the elevation channel's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(7), "vergmode", kValueChoices, PhaseControl::Choice, "Vergence", "0",
     "Whether or how to update the vergence angle's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(9), "tiltmode", kValueChoices, PhaseControl::Choice, "Tilt Mode", "0",
     "Whether or how to update the tilt angle's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(11), "rollmode", kValueChoices, PhaseControl::Choice, "Roll Mode", "0",
     "Whether or how to update the roll angle's stereo lock value for the camera pair.", kValueGroup},
    {ParamAttribute(12), "wei", "0 1 0.01", PhaseControl::FloatSpinner, "Blend", "1",
     "Blending factor in This mode, from unchanged(0) to use these exclusively(1)", kValueGroup},
    {-1, "", "", PhaseControl::StaticText, "The following values used for the corresponding 'this' mode:", "", "",
     kValueGroup},
    {ParamAttribute(0), "iod", "0 1000 0.02", PhaseControl::DistanceSpinner, "IOD", "0.065",
     "Stereo inter-ocular distance lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(2), "dir", "-270 270 0.05", PhaseControl::FloatSpinner, "Direction", "0",
     "Stereo inter-camera direction lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(4), "elev", "-270 270 0.05", PhaseControl::FloatSpinner, "Elevation", "0",
     "Stereo elevation lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(6), "verg", "-270 270 0.05", PhaseControl::FloatSpinner, "Vergence", "0",
     "Stereo vergence lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(8), "tilt", "-270 270 0.05", PhaseControl::FloatSpinner, "Tilt", "0",
     "Stereo tilt lock-to value ('This' mode)", kValueGroup},
    {ParamAttribute(10), "roll", "-270 270 0.05", PhaseControl::FloatSpinner, "Roll", "0",
     "Stereo roll lock-to value ('This' mode)", kValueGroup},
};
constexpr PhaseKindInfo kValueInfo{kKindStereoValues, "Stereo Values", "Stereo",
                                   "Animate the inter-camera stereo lock values for a shot", kValueParams};

class StereoValuePhase final : public StereoPhase {
 public:
  StereoValuePhase(MrvI& scene, int number) : StereoPhase(scene, number, kValueInfo) {}

  enum ValueMode { kThis = 0, kMain = 1 };
  static constexpr int kBlendParam = 12;

  void SetDefaults() override {
    StereoPhase::SetDefaults();
    if (Number() < 0) return;
    for (int axis = 0; axis < kAxes; ++axis) {
      MakeParamAnimated(2 * axis, 0.0);
      SetParamInt(2 * axis + 1, -1);
    }
    MakeParamAnimated(kBlendParam, 1.0);
  }
  // Records written before the blend existed kept their angles in radians.
  int UpgradeParams() override {
    if (ParamCount() > kBlendParam) return 0;
    for (int axis = 1; axis < kAxes; ++axis) ScaleParamKeys(2 * axis, 180 / std::numbers::pi);
    MakeParamAnimated(kBlendParam, 1.0);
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
    const int p = 2 * axis;
    switch (GetParamInt(p + 1)) {
      case kMain: return Scene().GetShotStereoValue(axis, shot, frame);
      case kThis: {
        const double blend = GetParamAt(kBlendParam, frame);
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
