// Set Distortion and Set Anamorphic: a camera's lens values, and whether a later solve calculates them, changed on
// the way through the graph. Each value has a mode: unchanged, set (this value, fixed), refine (calculated from the
// incoming value), seeded (calculated from this value) or lock (the incoming value, fixed).
#include <algorithm>
#include <span>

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
#define MV_SPINNER(n, key, label, range, control, def, tip, group) \
  { ParamAttribute(n), key, range, PhaseControl::control, label, def, tip, group }
#define MV_VALUE(n, key, label, range, def, tip, group) MV_SPINNER(n, key, label, range, FloatSpinner, def, tip, group)
// A term's mode and value: slots n and n + 1, named after `stem`, and their two rows.
#define MV_TERM_SLOTS(stem, n) k##stem##ModeSlot = (n), k##stem##Slot = (n) + 1
#define MV_TERM_ROWS(stem, modeKey, modeLabel, valueKey, valueLabel, range, control, def, tip, group) \
  MV_MODE(k##stem##ModeSlot, modeKey, modeLabel, kModeTip, group),                                    \
      MV_SPINNER(k##stem##Slot, valueKey, valueLabel, range, control, def, tip, group)

/// Set Distortion's slots: the mode and value of the quadratic, cubic and quartic terms, then the centre's mode and its
/// u and v.
enum DistortSlot : int {
  MV_TERM_SLOTS(Quadratic, 0),
  MV_TERM_SLOTS(Cubic, 2),
  MV_TERM_SLOTS(Quartic, 4),
  kCentreModeSlot = 6,
  kCentreUSlot = 7,
  kCentreVSlot = 8
};

constexpr std::string_view kDistortGroup = "Set Distortion Phase";
constexpr PhaseParamDesc kDistortParams[] = {
    CameraRow("Change this object", kDistortGroup),
    MV_TERM_ROWS(Quadratic, "quadmode", "Quadratic", "quadval", "**2 Value", "-1.0 1.0 0.001", FloatSpinner, "0",
                 "Force to this quadratic distortion, or calculate starting from this value.", kDistortGroup),
    MV_TERM_ROWS(Cubic, "cubemode", "Cubic", "cubeval", "**3 Value", "-1.0 1.0 0.001", FloatSpinner, "0",
                 "Force to this cubic distortion value, or calculate starting from this value.", kDistortGroup),
    MV_TERM_ROWS(Quartic, "quarmode", "Quartic", "quarval", "**4 Value", "-1.0 1.0 0.001", FloatSpinner, "0",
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
  MV_TERM_SLOTS(Eccentricity, 0),
  MV_TERM_SLOTS(SquashSlope, 2),
  MV_TERM_SLOTS(SquashFov, 4),
  kZoomDistortionSlot = 6
};

constexpr std::string_view kAnamorphGroup = "Set Anamorphic Phase";
constexpr PhaseParamDesc kAnamorphParams[] = {
    CameraRow("Change this object", kAnamorphGroup),
    MV_TERM_ROWS(Eccentricity, "eccenmode", "Eccentric", "eccenval", "Ecc Value", "0.001 10.0 0.001", FloatSpinner, "0",
                 "Force to this eccentricity, or calculate starting from this value.", kAnamorphGroup),
    MV_TERM_ROWS(SquashSlope, "sqslpmode", "SqshSlope", "sqslpval", "Slope", "-10.0 10.0 0.001", FloatSpinner, "1",
                 "Force to this squash slope value, or calculate starting from this value.", kAnamorphGroup),
    MV_TERM_ROWS(SquashFov, "sqfovmode", "SqshFOV", "sqfovval", "FOV", "0 160.0 0.02", AngleSpinner, "60",
                 "Force to this squash FOV value, or calculate starting from this value.", kAnamorphGroup),
    {ParamAttribute(kZoomDistortionSlot), "zoomdis", "0=---|Set|Clear", PhaseControl::Choice, "ZoomDisto", "0",
     "---: no change to value or mode; Set: turn on; Clear: turn off.", kAnamorphGroup},
};
#undef MV_MODE
#undef MV_VALUE
#undef MV_SPINNER
#undef MV_TERM_SLOTS
#undef MV_TERM_ROWS

constexpr PhaseKindInfo kDistortInfo{
    kKindSetDistortion, "Set Distortion", "Solver",
    "Sets pre-existing distortion values or lens center; adjusts whether they are calculated or not.", kDistortParams};
const bool distortTableNamed = NameKindTable(kDistortInfo, "setdistort_phase");
constexpr PhaseKindInfo kAnamorphInfo{
    kKindSetAnamorphic, "Set Anamorphic", "Solver",
    "Sets pre-existing anamorphic distortion values; adjusts whether they are calculated or not.", kAnamorphParams};
const bool anamorphTableNamed = NameKindTable(kAnamorphInfo, "setanamorph_phase");

/// A lens value that a phase may set: its mode and value slots, its calculate bit, and the camera's attribute that
/// a new phase starts from, with the value that stands for it when the camera has none.
struct LensTerm {
  int modeSlot;
  int valueSlot;
  int calcBit;
  int attribute;
  double fallback;
};
// Set Distortion's terms, then Set Anamorphic's.
constexpr LensTerm kTerms[] = {
    {kQuadraticModeSlot, kQuadraticSlot, LENSCALC_QUADRATIC, OBJ_DISTORT, 0.0},
    {kCubicModeSlot, kCubicSlot, LENSCALC_CUBIC, OBJ_CUBIC, 0.0},
    {kQuarticModeSlot, kQuarticSlot, LENSCALC_QUARTIC, OBJ_QUARTIC, 0.0},
    {kEccentricityModeSlot, kEccentricitySlot, LENSCALC_ECCENTRICITY, OBJ_ECCENTRICITY, 1.0},
    {kSquashSlopeModeSlot, kSquashSlopeSlot, LENSCALC_SQUASH_SLOPE, OBJ_SQUASH_SLOPE, 1.0},
    {kSquashFovModeSlot, kSquashFovSlot, LENSCALC_SQUASH_FOV, OBJ_SQUASH_FOV, 1.0471975511965976},
};
constexpr std::span<const LensTerm> kDistortTerms = std::span(kTerms).first(3);
constexpr std::span<const LensTerm> kAnamorphTerms = std::span(kTerms).subspan(3);
constexpr const LensTerm &kQuadratic = kTerms[0], &kCubic = kTerms[1], &kQuartic = kTerms[2];
constexpr const LensTerm &kEccentricity = kTerms[3], &kSquashSlope = kTerms[4], &kSquashFov = kTerms[5];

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
  // The calculate bits of every term under its mode.
  int ApplyModes(int bits, std::span<const LensTerm> terms) const {
    for (const LensTerm& term : terms) bits = ApplyMode(bits, term.modeSlot, term.calcBit);
    return bits;
  }
  // This phase's value of the term for its camera where the mode uses it, else the incoming one.
  double TermValue(int obj, const LensTerm& term, double incoming) const {
    return Ours(obj) && UsesOwnValue(term.modeSlot) ? GetParamDouble(term.valueSlot) : incoming;
  }
  int ActiveCamera() const { return TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0)); }
  int InitialMode(int calc, int bit) const { return calc & bit ? kRefine : kUnchanged; }
  // Each term's mode and value as the active object has them.
  void WriteTermsFromActive(std::span<const LensTerm> terms, int calc) {
    const int active = std::max(Focus(Scene()).ActiveObject(), 0);
    for (const LensTerm& term : terms) {
      SetParamInt(term.modeSlot, InitialMode(calc, term.calcBit));
      SetParamDouble(term.valueSlot, Db(Scene()).GetOr(term.fallback, OBJECT, active, term.attribute));
    }
  }
  int ActiveLensCalc() const {
    return Db(Scene()).GetOr(0, OBJECT, std::max(Focus(Scene()).ActiveObject(), 0), OBJ_CALCLD);
  }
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
    return ApplyMode(ApplyModes(bits, kDistortTerms), kCentreModeSlot, LENSCALC_CENTER);
  }
  double GetObjDistortion(int obj) const override {
    return TermValue(obj, kQuadratic, KindPhase::GetObjDistortion(obj));
  }
  double GetObjLensCubic(int obj) const override { return TermValue(obj, kCubic, KindPhase::GetObjLensCubic(obj)); }
  double GetObjLensQuartic(int obj) const override {
    return TermValue(obj, kQuartic, KindPhase::GetObjLensQuartic(obj));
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
    const int calc = ActiveLensCalc();
    const MvPoint centre = Db(Scene()).GetOr(MvPoint{}, OBJECT, active, OBJ_LENS_CENTER);
    WriteTermsFromActive(kDistortTerms.subspan((first - kQuadraticModeSlot) / 2), calc);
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
    const int calc = ActiveLensCalc();
    WriteTermsFromActive(kAnamorphTerms, calc);
    SetParamInt(kZoomDistortionSlot, calc & LENSCALC_ZOOM_AFFECTS ? 1 : 0);
  }

  int GetObjLensCalc(int obj) const override {
    int bits = Input().GetObjLensCalc(obj);
    if (!Ours(obj)) return bits;
    bits = ApplyModes(bits, kAnamorphTerms);
    if (GetParamInt(kZoomDistortionSlot) == 1) bits |= LENSCALC_ZOOM_AFFECTS;
    if (GetParamInt(kZoomDistortionSlot) == 2) bits &= ~LENSCALC_ZOOM_AFFECTS;
    return bits;
  }
  double GetObjLensScaleA(int obj) const override {
    return TermValue(obj, kEccentricity, KindPhase::GetObjLensScaleA(obj));
  }
  double GetObjLensScaleB(int obj) const override {
    return TermValue(obj, kSquashSlope, KindPhase::GetObjLensScaleB(obj));
  }
  double GetObjLensFOV(int obj) const override { return TermValue(obj, kSquashFov, KindPhase::GetObjLensFOV(obj)); }
};

}  // namespace

void AddLensValueKinds(PhaseMakerTable& table) {
  table[kKindSetDistortion] = &MakeKind<SetDistortPhase>;
  table[kKindSetAnamorphic] = &MakeKind<SetAnamorphPhase>;
}
