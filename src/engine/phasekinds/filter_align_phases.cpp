// Filter and Align: the phase that smooths an object's path, distance and field of view as its input presents them,
// and the one that re-runs the solver over its input with only its object in a refine mode, to align it to its
// constraints.
#include <algorithm>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/path_filter.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"

namespace {

constexpr std::string_view kFilterGroup = "Filter Phase";
#define MV_CHANNEL(n, key, label, tooltip) \
  { ParamAttribute(n), key, "", PhaseControl::CheckBox, label, "0", tooltip, kFilterGroup }
constexpr PhaseParamDesc kFilterParams[] = {
    {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Filter this object", kFilterGroup},
    {ParamAttribute(11), "frequency", "0 50 0.1", PhaseControl::FloatSpinner, "Frequency", "5",
     "Filtering frequency, lower is smoother but causes more sliding.", kFilterGroup},
    MV_CHANNEL(12, "setFrequency", "Use this frequency",
               "Whether this phase's frequency curve is used, or the incoming one."),
    {ParamAttribute(13), "strength", "0 1.0 0.01", PhaseControl::FloatSpinner, "Strength", "1",
     "Filtering strength, degree to which the filtering is applied.", kFilterGroup},
    MV_CHANNEL(14, "setStrength", "Use this strength",
               "Whether this phase's strength curve is used, or the incoming one."),
    MV_CHANNEL(0, "xpos", "X Axis", "If checked, the X axis is filtered."),
    MV_CHANNEL(1, "ypos", "Y Axis", "If checked, the Y axis is filtered."),
    MV_CHANNEL(2, "zpos", "Z Axis", "If checked, the Z axis is filtered."),
    MV_CHANNEL(4, "pan", "Pan Axis", "If checked, the PAN axis is filtered."),
    MV_CHANNEL(3, "tilt", "Tilt Axis", "If checked, the TILT axis is filtered."),
    MV_CHANNEL(5, "roll", "Roll Axis", "If checked, the ROLL axis is filtered."),
    MV_CHANNEL(6, "dist", "Distance", "If checked, the object/camera or camera/origin distance is filtered."),
    MV_CHANNEL(7, "fov", "FOV", "If checked, the FOV is filtered."),
    MV_CHANNEL(8, "this", "Use this frame range:",
               "If checked, the frame range given here is filtered, otherwise, the whole shot."),
    {-1, "getf0", "0", PhaseControl::Button, "Set 'in' frame", "", "Store the current frame# as the starting frame",
     kFilterGroup},
    {ParamAttribute(9), "start", "0 2000000000", PhaseControl::FrameSpinner, "First Frame", "0",
     "First frame# of the range to be filtered", kFilterGroup},
    {ParamAttribute(10), "stop", "0 2000000000", PhaseControl::FrameSpinner, "Last Frame", "0",
     "Last frame# of the range to be filtered", kFilterGroup},
    {-1, "getf1", "1", PhaseControl::Button, "Set 'out' frame", "", "Store the current frame# as the ending frame",
     kFilterGroup},
};
#undef MV_CHANNEL
constexpr PhaseKindInfo kFilterInfo{kKindFilter, "Filter Path/Dist/FOV", "Edit",
                                    "Filters an object's path, distance from camera, or FOV", kFilterParams};

class FilterPhase final : public CoordinatePhase {
 public:
  FilterPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kFilterInfo) {}

  std::string KindName() const override {
    if (Number() < 0) return KindPhase::KindName();
    std::string items;
    const auto add = [&](std::string_view item) { items += (items.empty() ? "" : ", ") + std::string(item); };
    bool path = false;
    for (int n = 0; n <= 5; ++n) path = path || GetParamInt(n);
    if (path) add("Path");
    if (GetParamInt(6)) add("Distance");
    if (GetParamInt(7)) add("FOV");
    return "Filter " + (items.empty() ? std::string("(nothing!)") : items);
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int obj = std::max(Scene().ActiveObject(), 0);
    SetObject(obj);
    for (int n = 0; n <= 8; ++n) SetParamInt(n, n <= 5 ? 1 : 0);
    const int shot = Scene().GetObjShot(obj);
    SetParamInt(9, GetShotStart(shot));
    SetParamInt(10, GetShotEnd(shot));
    MakeParamAnimated(11, 5);
    SetParamInt(12, 1);
    MakeParamAnimated(13, 1);
    SetParamInt(14, 1);
  }
  int UpgradeParams() override {
    if (ParamCount() > 14) return 0;
    MakeParamAnimated(11, 5);
    SetParamInt(12, 0);
    MakeParamAnimated(13, 1);
    SetParamInt(14, 0);
    return 1;
  }
  void DoAction(int action) override { SetFrameFromCurrent(action ? 10 : 9); }
  void ParamsChanged() override { ClampFrameRange(*this, 9, 10); }

  int GetObjFilterCtl(int) const override {
    int bits = 0;
    for (int n = 0; n <= 5; ++n) bits |= GetParamInt(n) ? 1 << n : 0;
    if (GetParamInt(7)) bits |= 64;
    if (GetParamInt(6)) bits |= 128;
    return bits;
  }
  double GetObjFilterFreq(int obj, int frame) const override {
    return obj == GetObject() && GetParamInt(12) ? GetParamAt(11, frame) : Input().GetObjFilterFreq(obj, frame);
  }
  double GetObjFilterStrength(int obj, int frame) const override {
    return obj == GetObject() && GetParamInt(14) ? GetParamAt(13, frame) : Input().GetObjFilterStrength(obj, frame);
  }

  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return false;
    const int camera = TopParentObject(Scene(), obj);
    const bool range = GetParamInt(8) != 0;
    const int first = range ? GetParamInt(9) : -1, last = range ? GetParamInt(10) : -1;
    bool path = false;
    for (int n = 0; n <= 5; ++n) path = path || GetParamInt(n);
    if (path) {
      FilterObjPath(*this, obj, first, last);
    } else if (GetParamInt(6)) {
      FilterObjDistance(*this, obj, first, last);
    }
    if (GetParamInt(7)) FilterObjFOV(*this, camera, first, last);
    return true;
  }
};

// Align.

constexpr PhaseParamDesc kAlignParams[] = {
    {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0",
     "Align this object (and maybe its stereo twin)", "Align Phase"},
    {ParamAttribute(0), "enforce", "", PhaseControl::CheckBox, "Enforce", "0",
     "Enforce constraints, rather than trying solely to match them.", "Align Phase"},
};
constexpr PhaseKindInfo kAlignInfo{
    kKindAlign, "Align", "Solver",
    "Align object, based on tracker and object constraints. Selected object(s) change to 'Refine' mode.", kAlignParams};

class AlignPhase final : public KindPhase {
 public:
  AlignPhase(MrvI& scene, int number) : KindPhase(scene, number, kAlignInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(std::max(Scene().ActiveObject(), 0));
    SetParamInt(0, 0);
  }
  bool SolveOption(int code) const override {
    if (code >= 1 && code <= 8) return false;
    return code < 100;
  }
  int GetSceneConstrain() const override { return 1; }
  int GetObjSolveMode(int obj) const override {
    const int object = GetObject();
    if (obj == object || (object >= 0 && obj == Input().GetObjOpposite(object))) {
      const int mode = Input().GetObjSolveMode(obj);
      return mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD ? SOLVEMD_REFINE_TRIPOD : SOLVEMD_REFINE;
    }
    return running_ ? SOLVEMD_DISABLED : Input().GetObjSolveMode(obj);
  }
  bool Validate() override {
    running_ = true;
    const bool solved = SolvePhase(*this, ReadCrankOptions(*this));
    running_ = false;
    return solved;
  }

 private:
  bool running_ = false;
};

}  // namespace

void AddFilterAlignKinds(PhaseMakerTable& table) {
  table[kKindFilter] = &MakeKind<FilterPhase>;
  table[kKindAlign] = &MakeKind<AlignPhase>;
}
