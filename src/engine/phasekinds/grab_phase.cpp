// Grab FOV/Distort: one camera's field of view and lens distortion from the first input, everything else from the
// second. Grabbing the field of view makes it known to a solve downstream; grabbing the distortion stops the solve
// from calculating it. Nothing is computed or stored.
#include <algorithm>
#include <memory>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_focus.h"

namespace {

constexpr std::string_view kGroup = "Grab FOV Phase";
/// Grab's slots: whether the field of view and the distortion are grabbed.
enum GrabSlot : int { kGrabFovSlot = 0, kGrabDistortionSlot = 1 };

constexpr PhaseParamDesc kGrabParams[] = {
    ObjectRow("cam", "Blend FOVs for this camera, between the two inputs", kGroup),
    {ParamAttribute(kGrabFovSlot), "grabfov", "cam", PhaseControl::CheckBox, "Grab FOV?", "0",
     "Grab the FOV from the first input? Sets lens mode to Known", kGroup},
    CheckBoxRow(kGrabDistortionSlot, "grabdistort", "Grab distort?",
                "Grab the distortion value from the first input? Clears calculate distortion", kGroup),
};
constexpr PhaseKindInfo kGrabInfo{kKindGrabFOV, "Grab FOV/Distort", "Edit",
                                  "Replace the field of view and/or distortion value (only!) of the specified object "
                                  "from those the FIRST input. Everything else flows through from the SECOND input.",
                                  kGrabParams};
const bool grabTableNamed = NameKindTable(kGrabInfo, "grabfov_phase");

class GrabFOVPhase final : public KindPhase {
 public:
  GrabFOVPhase(MrvI& scene, int number) : KindPhase(scene, number, kGrabInfo) {
    // What is not grabbed flows from the second input; without exactly two inputs, from the regular scene.
    if (number >= 0) input_ = PhaseInputCount(scene, number) == 2 ? InputPhase(1) : std::make_unique<LeafPhase>(scene);
  }

  std::string InputName(int n) const override { return n == 0 ? "Main input" : "FOV input"; }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    if (PhaseInputCount(Scene(), Number()) < 2) ConnectPhaseInput(Scene(), Number(), 1, 0);
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kGrabFovSlot, 1);
    SetParamInt(kGrabDistortionSlot, 1);
  }

  // The field of view, held at the first input's first or last frame outside its range.
  int GetObjFOV(int obj, int frame, double& fov) const override {
    if (!GrabsFOV(obj)) return KindPhase::GetObjFOV(obj, frame, fov);
    const auto source = Source();
    return source->GetObjFOV(obj, Clamped(*source, obj, frame), fov);
  }
  int GetObjFOVStatus(int obj, int frame) const override {
    if (!GrabsFOV(obj)) return KindPhase::GetObjFOVStatus(obj, frame);
    const auto source = Source();
    return source->GetObjFOVStatus(obj, Clamped(*source, obj, frame));
  }
  int GetObjSeedFOV(int obj, int frame, double& fov) const override {
    if (!GrabsFOV(obj)) return Input().GetObjSeedFOV(obj, frame, fov);
    const auto source = Source();
    return source->GetObjFOV(obj, Clamped(*source, obj, frame), fov);
  }
  int GetObjSeedFOVStatus(int obj, int frame) const override {
    if (!GrabsFOV(obj)) return Input().GetObjSeedFOVStatus(obj, frame);
    const auto source = Source();
    return source->GetObjFOVStatus(obj, Clamped(*source, obj, frame));
  }
  bool HasObjSolvedFOV(int obj) const override {
    return GrabsFOV(obj) ? Source()->HasObjSolvedFOV(obj) : KindPhase::HasObjSolvedFOV(obj);
  }
  int GetObjLensMode(int obj) const override { return GrabsFOV(obj) ? LENSMODE_KNOWN : Input().GetObjLensMode(obj); }

  // The distortion: nothing of it is calculated downstream, and every value and key comes from the first input.
  int GetObjLensCalc(int obj) const override { return GrabsDistortion(obj) ? 0 : Input().GetObjLensCalc(obj); }

#define MV_GRAB_DISTORTION(Result, Name, Params, Args) \
  Result Name Params const override { return GrabsDistortion(obj) ? Source()->Name Args : Input().Name Args; }
#define MV_GRAB_STORED_DISTORTION(Result, Name, Params, Args) \
  Result Name Params const override { return GrabsDistortion(obj) ? Source()->Name Args : KindPhase::Name Args; }
  MV_GRAB_DISTORTION(int, GetObjAdvLensType, (int obj), (obj))
  MV_GRAB_DISTORTION(int, GetObjAdvParmMode, (int n, int obj), (n, obj))
  MV_GRAB_DISTORTION(int, GetObjAdvParmKeyCount, (int n, int obj), (n, obj))
  MV_GRAB_DISTORTION(int, FindObjAdvParmKey, (int n, int obj, int frame), (n, obj, frame))
  MV_GRAB_DISTORTION(int, GetObjAdvParmKeyFrame, (int n, int obj, int i), (n, obj, i))
  MV_GRAB_DISTORTION(int, GetObjAnaDistMode, (int obj), (obj))
  MV_GRAB_DISTORTION(int, GetObjAnaDistKeyCount, (int obj), (obj))
  MV_GRAB_DISTORTION(int, FindObjAnaDistKey, (int obj, int frame), (obj, frame))
  MV_GRAB_DISTORTION(int, GetObjAnaDistKeyFrame, (int obj, int i), (obj, i))
  MV_GRAB_STORED_DISTORTION(double, GetObjDistortion, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(double, GetObjLensCubic, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(double, GetObjLensQuartic, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(MvPoint, GetObjLensCentre, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(double, GetObjLensScaleA, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(double, GetObjLensFOV, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(double, GetObjLensScaleB, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(double, GetObjRollShut, (int obj), (obj))
  MV_GRAB_STORED_DISTORTION(double, GetObjAdvParm, (int n, int obj, int frame), (n, obj, frame))
  MV_GRAB_STORED_DISTORTION(double, GetObjAnaDist, (int obj, int frame), (obj, frame))
#undef MV_GRAB_DISTORTION
#undef MV_GRAB_STORED_DISTORTION

 private:
  bool Chosen(int obj) const { return obj >= 0 && obj == GetObject(); }
  bool GrabsFOV(int obj) const { return Chosen(obj) && GetParamInt(kGrabFovSlot) != 0; }
  bool GrabsDistortion(int obj) const { return Chosen(obj) && GetParamInt(kGrabDistortionSlot) != 0; }
  /// The first input, made afresh for each question.
  std::unique_ptr<Phase> Source() const { return InputPhase(0); }
  static int Clamped(const Phase& source, int obj, int frame) {
    const int shot = Objects(source.Scene()).GetObjShot(obj);
    return std::min(source.GetShotEnd(shot), std::max(frame, source.GetShotStart(shot)));
  }
};

}  // namespace

void AddGrabKinds(PhaseMakerTable& table) { table[kKindGrabFOV] = &MakeKind<GrabFOVPhase>; }
