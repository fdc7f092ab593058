// Set Distortion and Set Anamorphic: a camera's lens values, and whether a later solve calculates them, changed on
// the way through the graph. Each value has a mode: unchanged, set (this value, fixed), refine (calculated from the
// incoming value), seeded (calculated from this value) or lock (the incoming value, fixed).
#include <algorithm>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

enum ValueMode { kUnchanged = 0, kSet = 1, kRefine = 2, kSeeded = 3, kLock = 4 };
constexpr std::string_view kModes = "0=---|Set|Refine|Seeded|Lock";
constexpr std::string_view kModeTip =
    "---: no change to value or mode; Set: set and keep value; Refine: calculate from incoming value; Seeded: "
    "calculate from this seed; Lock: lock at incoming value.";

#define MV_MODE(n, key, label, tip, group) \
  { ParamAttribute(n), key, kModes, PhaseControl::Choice, label, "0", tip, group }
#define MV_VALUE(n, key, label, range, def, tip, group) \
  { ParamAttribute(n), key, range, PhaseControl::FloatSpinner, label, def, tip, group }

/// Set Distortion's slots: the mode and value of the quadratic, cubic and quartic terms, then the centre's mode and its
/// u and v.
enum DistortSlot : int {
  kQuadraticModeSlot = 0,
  kQuadraticSlot = 1,
  kCubicModeSlot = 2,
  kCubicSlot = 3,
  kQuarticModeSlot = 4,
  kQuarticSlot = 5,
  kCentreModeSlot = 6,
  kCentreUSlot = 7,
  kCentreVSlot = 8
};

constexpr std::string_view kDistortGroup = "Set Distortion Phase";
constexpr PhaseParamDesc kDistortParams[] = {
    {A_PHASE_OBJECT, "camera", "cam", PhaseControl::ObjectChooser, "Camera", "0", "Change this object", kDistortGroup},
    MV_MODE(kQuadraticModeSlot, "quadmode", "Quadratic", kModeTip, kDistortGroup),
    MV_VALUE(kQuadraticSlot, "quadval", "**2 Value", "-1.0 1.0 0.001", "0",
             "Force to this quadratic distortion, or calculate starting from this value.", kDistortGroup),
    MV_MODE(kCubicModeSlot, "cubemode", "Cubic", kModeTip, kDistortGroup),
    MV_VALUE(kCubicSlot, "cubeval", "**3 Value", "-1.0 1.0 0.001", "0",
             "Force to this cubic distortion value, or calculate starting from this value.", kDistortGroup),
    MV_MODE(kQuarticModeSlot, "quarmode", "Quartic", kModeTip, kDistortGroup),
    MV_VALUE(kQuarticSlot, "quarval", "**4 Value", "-1.0 1.0 0.001", "0",
             "Force to this quartic distortion value, or calculate starting from this value.", kDistortGroup),
    MV_MODE(kCentreModeSlot, "centermode", "Center",
            "Rarely necessary or feasible. ---: no change to value or mode; Set: set and keep value; Refine: "
            "calculate from incoming value; Seeded: calculate from this seed; Lock: lock at incoming value.",
            kDistortGroup),
    MV_VALUE(kCentreUSlot, "ctruval", "U Center", "-1.0 1.0 0.001", "0",
             "Horizontal coordinate to force, or seed to calculate starting from.", kDistortGroup),
    MV_VALUE(kCentreVSlot, "ctrvval", "V Center", "-1.0 1.0 0.001", "0",
             "Horizontal coordinate to force, or seed to calculate starting from.", kDistortGroup),
};

/// Set Anamorphic's slots: the mode and value of the eccentricity, the squash slope and the squash field of view, then
/// whether zoom affects the distortion (unchanged, set, cleared).
enum AnamorphSlot : int {
  kEccentricityModeSlot = 0,
  kEccentricitySlot = 1,
  kSquashSlopeModeSlot = 2,
  kSquashSlopeSlot = 3,
  kSquashFovModeSlot = 4,
  kSquashFovSlot = 5,
  kZoomDistortionSlot = 6
};

constexpr std::string_view kAnamorphGroup = "Set Anamorphic Phase";
constexpr PhaseParamDesc kAnamorphParams[] = {
    {A_PHASE_OBJECT, "camera", "cam", PhaseControl::ObjectChooser, "Camera", "0", "Change this object", kAnamorphGroup},
    MV_MODE(kEccentricityModeSlot, "eccenmode", "Eccentric", kModeTip, kAnamorphGroup),
    MV_VALUE(kEccentricitySlot, "eccenval", "Ecc Value", "0.001 10.0 0.001", "0",
             "Force to this eccentricity, or calculate starting from this value.", kAnamorphGroup),
    MV_MODE(kSquashSlopeModeSlot, "sqslpmode", "SqshSlope", kModeTip, kAnamorphGroup),
    MV_VALUE(kSquashSlopeSlot, "sqslpval", "Slope", "-10.0 10.0 0.001", "1",
             "Force to this squash slope value, or calculate starting from this value.", kAnamorphGroup),
    MV_MODE(kSquashFovModeSlot, "sqfovmode", "SqshFOV", kModeTip, kAnamorphGroup),
    {ParamAttribute(kSquashFovSlot), "sqfovval", "0 160.0 0.02", PhaseControl::AngleSpinner, "FOV", "60",
     "Force to this squash FOV value, or calculate starting from this value.", kAnamorphGroup},
    {ParamAttribute(kZoomDistortionSlot), "zoomdis", "0=---|Set|Clear", PhaseControl::Choice, "ZoomDisto", "0",
     "---: no change to value or mode; Set: turn on; Clear: turn off.", kAnamorphGroup},
};
#undef MV_MODE
#undef MV_VALUE

constexpr PhaseKindInfo kDistortInfo{
    kKindSetDistortion, "Set Distortion", "Solver",
    "Sets pre-existing distortion values or lens center; adjusts whether they are calculated or not.", kDistortParams};
const bool distortTableNamed = NameKindTable(kDistortInfo, "setdistort_phase");
constexpr PhaseKindInfo kAnamorphInfo{
    kKindSetAnamorphic, "Set Anamorphic", "Solver",
    "Sets pre-existing anamorphic distortion values; adjusts whether they are calculated or not.", kAnamorphParams};
const bool anamorphTableNamed = NameKindTable(kAnamorphInfo, "setanamorph_phase");

class LensValuePhase : public KindPhase {
 public:
  using KindPhase::KindPhase;

 protected:
  bool Ours(int obj) const { return obj >= 0 && obj == GetObject(); }
  bool UsesOwnValue(int modeParam) const {
    const int mode = GetParamInt(modeParam);
    return mode == kSet || mode == kSeeded;
  }
  // The calculate bit of one value under its mode.
  int ApplyMode(int bits, int modeParam, int bit) const {
    switch (GetParamInt(modeParam)) {
      case kSet:
      case kLock: return bits & ~bit;
      case kRefine:
      case kSeeded: return bits | bit;
      default: return bits;
    }
  }
  int ActiveCamera() const { return TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0)); }
  int InitialMode(int calc, int bit) const { return calc & bit ? kRefine : kUnchanged; }
};

class SetDistortPhase final : public LensValuePhase {
 public:
  SetDistortPhase(MrvI& scene, int number) : LensValuePhase(scene, number, kDistortInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(ActiveCamera());
    WriteFromActive(kQuadraticModeSlot);
  }
  int UpgradeParams() override {
    if (ParamCount() > kCentreVSlot) return 0;
    // Records of the first layout: whether the quadratic term is calculated, its value, and whether the value is used.
    enum FirstLayoutSlot : int { kCalculatedSlot = 0, kValueSlot = 1, kValueUsedSlot = 2 };
    const bool calculate = GetParamInt(kCalculatedSlot) != 0, useValue = GetParamInt(kValueUsedSlot) != 0;
    const double value = GetParamDouble(kValueSlot);
    DeleteParam(kValueUsedSlot);
    WriteFromActive(kCubicModeSlot);
    SetParamInt(kQuadraticModeSlot, calculate && useValue ? kSeeded
                                    : calculate           ? kRefine
                                    : useValue            ? kSet
                                                          : kUnchanged);
    SetParamDouble(kQuadraticSlot, value);
    return 1;
  }

  int GetObjLensCalc(int obj) const override {
    int bits = Input().GetObjLensCalc(obj);
    if (!Ours(obj)) return bits;
    bits = ApplyMode(bits, kQuadraticModeSlot, LENSCALC_QUADRATIC);
    bits = ApplyMode(bits, kCubicModeSlot, LENSCALC_CUBIC);
    bits = ApplyMode(bits, kQuarticModeSlot, LENSCALC_QUARTIC);
    return ApplyMode(bits, kCentreModeSlot, LENSCALC_CENTER);
  }
  double GetObjDistortion(int obj) const override {
    return Ours(obj) && UsesOwnValue(kQuadraticModeSlot) ? GetParamDouble(kQuadraticSlot)
                                                         : KindPhase::GetObjDistortion(obj);
  }
  double GetObjLensCubic(int obj) const override {
    return Ours(obj) && UsesOwnValue(kCubicModeSlot) ? GetParamDouble(kCubicSlot) : KindPhase::GetObjLensCubic(obj);
  }
  double GetObjLensQuartic(int obj) const override {
    return Ours(obj) && UsesOwnValue(kQuarticModeSlot) ? GetParamDouble(kQuarticSlot)
                                                       : KindPhase::GetObjLensQuartic(obj);
  }
  MvPoint GetObjLensCentre(int obj) const override {
    return Ours(obj) && UsesOwnValue(kCentreModeSlot)
               ? MvPoint{GetParamDouble(kCentreUSlot), GetParamDouble(kCentreVSlot)}
               : KindPhase::GetObjLensCentre(obj);
  }

 private:
  // The modes and values from the active object, from slot `first` on.
  void WriteFromActive(int first) {
    const int active = std::max(Focus(Scene()).ActiveObject(), 0);
    const int calc = Db(Scene()).GetOr(0, OBJECT, active, OBJ_CALCLD);
    const MvPoint centre = Db(Scene()).GetOr(MvPoint{}, OBJECT, active, OBJ_LENS_CENTER);
    const double values[] = {Db(Scene()).GetOr(0.0, OBJECT, active, OBJ_DISTORT),
                             Db(Scene()).GetOr(0.0, OBJECT, active, OBJ_CUBIC),
                             Db(Scene()).GetOr(0.0, OBJECT, active, OBJ_QUARTIC)};
    const int bits[] = {LENSCALC_QUADRATIC, LENSCALC_CUBIC, LENSCALC_QUARTIC};
    for (int k = (first - kQuadraticModeSlot) / 2; k < 3; ++k) {
      SetParamInt(kQuadraticModeSlot + 2 * k, InitialMode(calc, bits[k]));
      SetParamDouble(kQuadraticSlot + 2 * k, values[k]);
    }
    SetParamInt(kCentreModeSlot, InitialMode(calc, LENSCALC_CENTER));
    SetParamDouble(kCentreUSlot, centre.x);
    SetParamDouble(kCentreVSlot, centre.y);
  }
};

class SetAnamorphPhase final : public LensValuePhase {
 public:
  SetAnamorphPhase(MrvI& scene, int number) : LensValuePhase(scene, number, kAnamorphInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(ActiveCamera());
    const int active = std::max(Focus(Scene()).ActiveObject(), 0);
    const int calc = Db(Scene()).GetOr(0, OBJECT, active, OBJ_CALCLD);
    SetParamInt(kEccentricityModeSlot, InitialMode(calc, LENSCALC_ECCENTRICITY));
    SetParamDouble(kEccentricitySlot, Db(Scene()).GetOr(1.0, OBJECT, active, OBJ_ECCENTRICITY));
    SetParamInt(kSquashSlopeModeSlot, InitialMode(calc, LENSCALC_SQUASH_SLOPE));
    SetParamDouble(kSquashSlopeSlot, Db(Scene()).GetOr(1.0, OBJECT, active, OBJ_SQUASH_SLOPE));
    SetParamInt(kSquashFovModeSlot, InitialMode(calc, LENSCALC_SQUASH_FOV));
    SetParamDouble(kSquashFovSlot, Db(Scene()).GetOr(1.0471975511965976, OBJECT, active, OBJ_SQUASH_FOV));
    SetParamInt(kZoomDistortionSlot, calc & LENSCALC_ZOOM_AFFECTS ? 1 : 0);
  }

  int GetObjLensCalc(int obj) const override {
    int bits = Input().GetObjLensCalc(obj);
    if (!Ours(obj)) return bits;
    bits = ApplyMode(bits, kEccentricityModeSlot, LENSCALC_ECCENTRICITY);
    bits = ApplyMode(bits, kSquashSlopeModeSlot, LENSCALC_SQUASH_SLOPE);
    bits = ApplyMode(bits, kSquashFovModeSlot, LENSCALC_SQUASH_FOV);
    if (GetParamInt(kZoomDistortionSlot) == 1) bits |= LENSCALC_ZOOM_AFFECTS;
    if (GetParamInt(kZoomDistortionSlot) == 2) bits &= ~LENSCALC_ZOOM_AFFECTS;
    return bits;
  }
  double GetObjLensScaleA(int obj) const override {
    return Ours(obj) && UsesOwnValue(kEccentricityModeSlot) ? GetParamDouble(kEccentricitySlot)
                                                            : KindPhase::GetObjLensScaleA(obj);
  }
  double GetObjLensScaleB(int obj) const override {
    return Ours(obj) && UsesOwnValue(kSquashSlopeModeSlot) ? GetParamDouble(kSquashSlopeSlot)
                                                           : KindPhase::GetObjLensScaleB(obj);
  }
  double GetObjLensFOV(int obj) const override {
    return Ours(obj) && UsesOwnValue(kSquashFovModeSlot) ? GetParamDouble(kSquashFovSlot)
                                                         : KindPhase::GetObjLensFOV(obj);
  }
};

}  // namespace

void AddLensValueKinds(PhaseMakerTable& table) {
  table[kKindSetDistortion] = &MakeKind<SetDistortPhase>;
  table[kKindSetAnamorphic] = &MakeKind<SetAnamorphPhase>;
}
