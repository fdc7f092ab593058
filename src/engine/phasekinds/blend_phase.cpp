// Blend Path: two solves of one camera or object blended frame by frame with an animated factor (0 the first input's,
// 1 the second's): positions linearly, orientations by scaling the relative rotation. Optionally the camera's field of
// view and the object's solved trackers are combined too, and the result can serve downstream as the seed path. The
// other half of a stereo pair is left alone.
#include <cmath>
#include <memory>

#include "core/base/strings.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr std::string_view kGroup = "Blend Path Phase";
/// Blend's slots: the factor between the inputs, animated, and whether the field of view, the solve-to-seed copy and
/// the solved trackers blend too.
enum BlendSlot : int { kFactorSlot = 0, kBlendFovSlot = 1, kSolveToSeedSlot = 2, kBlendTrackersSlot = 3 };

// The defaults here match what SetDefaults stores: a factor of 0 and all three boxes ticked. The
// slot given in a row is the one that the code reads back, so a row can move within the table but
// its slot must stay the same for existing records.
constexpr PhaseParamDesc kBlendParams[] = {
    ObjectRow("both", "Blend paths for this object, between the two inputs", kGroup),
    {ParamAttribute(kFactorSlot), "weight", "0.0 1.0 0.01", PhaseControl::FloatSpinner, "Factor", "0",
     "Blend factor between the two paths. At 0, only In0, at 1.0, only In1, proportionately in between.", kGroup},
    CheckBoxRow(kBlendFovSlot, "fov", "FOV also?", "Blend the FOV also?", kGroup, "1"),
    CheckBoxRow(kBlendTrackersSlot, "trk", "Trackers also?", "Combine the solved trackers also?", kGroup, "1"),
    CheckBoxRow(kSolveToSeedSlot, "seed", "Solve to Seed?",
                "If checked, the resulting (solve) path is supplied to downstream phases as the *seed* path as well, "
                "for use in "
                "solver locking.",
                kGroup, "1"),
};
constexpr PhaseKindInfo kBlendInfo{
    kKindBlendPath, "Blend Path", "Edit",
    "Blend together two solves of one object. Does NOT do the other half of any stereo pair by design, use another "
    "Blender",
    kBlendParams};
// Nothing here reads the bool. Its initializer is what makes the naming call run, before any phase
// of this kind is used.
const bool blendTableNamed = NameKindTable(kBlendInfo, "blendpath_phase");
// Six bits, 8 to 13, one for each of x, y, z, tilt, pan and roll. BlendKeys clears them all,
// because a blended value is a key in every channel.
constexpr int kUnkeyedChannels = 0x3F00;

// The rotation of a path value's angles (a about X, b about Y, c about Z; tilt, pan, roll), rows for x' = x R.
Transform RotationOf(double a, double b, double c) {
  // Angles are in radians. With row vectors the product turns by roll first, then tilt, then pan,
  // so the third row depends on tilt and pan alone and the second column on tilt and roll alone.
  // AnglesOf relies on that layout, so the two functions must change together.
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  return Transform::FromRows({cb * cc + sa * sb * sc, ca * sc, sa * cb * sc - cc * sb},
                             {sa * sb * cc - sc * cb, ca * cc, sb * sc + sa * cb * cc}, {ca * sb, -sa, ca * cb});
}
void AnglesOf(const Transform& r, double& a, double& b, double& c) {
  // The length of (cos a * sin c, cos a * cos c), which is |cos a|. Near zero the tilt is a
  // quarter turn up or down, and pan and roll then turn about the same axis.
  const double h = std::hypot(r[0][1], r[1][1]);
  if (h >= 1e-8) {
    // Since h is not negative, tilt comes out within a quarter turn of zero, and pan and roll
    // within half a turn. Angles beyond those ranges come back as an equivalent set, not as the
    // numbers that went in.
    a = std::atan2(-r[2][1], h);
    b = std::atan2(r[2][0], r[2][2]);
    c = std::atan2(r[0][1], r[1][1]);
  } else {
    // Only the sum or difference of pan and roll can be recovered here, so pan takes all of it and
    // roll is set to 0. For a tilt of +90 degrees, pan 50 and roll 20 come back as pan 30 and roll
    // 0, which is the same rotation.
    a = std::atan2(-r[2][1], 0.0);
    b = std::atan2(-r[0][2], r[0][0]);
    c = 0;
  }
}

/// The path value `w` of the way from `main` to `in`.
HexKey BlendKeys(const HexKey& main, const HexKey& in, double w) {
  // The end points and one-sided frames return an input's key whole, with its own status and
  // flags, and skip the trip through matrices. The order matters: at factor 0 a missing `main`
  // stays missing even if `in` has a value, while at factor 1 a missing `in` falls back to `main`.
  if (w == 0 || in.status == KEY_NONE) return main;
  if (w == 1 || main.status == KEY_NONE) return in;
  // Starting from `in` means that the flags which are not cleared below, such as linear or spline,
  // are those of `in`.
  HexKey result = in;
  // For x = 10 in `main`, x = 20 in `in` and a factor of 0.25 the result is 12.5.
  for (int k = 0; k < 3; ++k) result[k] = main[k] + w * (in[k] - main[k]);
  const Transform rm = RotationOf(main.tilt, main.pan, main.roll), ri = RotationOf(in.tilt, in.pan, in.roll);
  double a = 0, b = 0, c = 0;
  // The turn that leads from `main` to `in`, so that rm times it gives ri. Scaling this turn takes
  // the short way round: for pans of 350 and 10 degrees the relative pan is 20, and half of it
  // gives 360, the same direction as 0. Blending the two angles directly would give 180, facing
  // backwards.
  AnglesOf(Transform::Invert(rm) * ri, a, b, c);
  AnglesOf(rm * RotationOf(w * a, w * b, w * c), result.tilt, result.pan, result.roll);
  result.status = KEY_KEYED;
  result.keyTypes &= ~kUnkeyedChannels;
  return result;
}

// Validate does the work once, storing blended keys, fields of view and trackers in this phase.
// The getters then decide for each query whether the answer comes from that store or from the
// first input, which Input() returns.
class BlendPathPhase final : public CoordinatePhase {
 public:
  BlendPathPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kBlendInfo) {}

  std::string InputName(int n) const override { return StringPrintf("In%d", n); }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A phase with a negative number gets the base class's defaults alone, since the calls below
    // address the scene by that number.
    if (Number() < 0) return;
    if (PhaseInputCount(Scene(), Number()) < 2) ConnectPhaseInput(Scene(), Number(), 1, 0);
    SetObject(Focus(Scene()).ActiveObject());
    // The factor has to be animated because BlendInput and BlendTracker read it frame by frame
    // with GetParamAt.
    MakeParamAnimated(kFactorSlot, 0.0);
    SetParamInt(kBlendFovSlot, 1);
    SetParamInt(kSolveToSeedSlot, 1);
    SetParamInt(kBlendTrackersSlot, 1);
  }
  int UpgradeParams() override {
    // Records made before the trackers could be combined.
    if (ParamCount() > kBlendTrackersSlot) return KindPhase::UpgradeParams();
    // Off, although SetDefaults turns it on for a new phase: an upgraded record goes on leaving
    // the solved trackers unblended.
    SetParamInt(kBlendTrackersSlot, 0);
    // The 1 counts the slot added here on top of what the base class reports.
    return 1 + KindPhase::UpgradeParams();
  }

  int GetShotStart(int shot) const override {
    // The shot of the blended object spans the frames of all the inputs, from the earliest start
    // to the latest end. Other shots pass through from the first input.
    return Ours(shot) ? EarliestInputStart(shot) : Input().GetShotStart(shot);
  }
  int GetShotEnd(int shot) const override { return Ours(shot) ? LatestInputEnd(shot) : Input().GetShotEnd(shot); }
  int GetObjLensMode(int obj) const override {
    const int object = GetObject();
    // The field of view belongs to the camera at the top of the object's parents, so that camera
    // is tested and not the object itself. A blended field of view can differ from frame to frame,
    // hence the zoom mode.
    if (object >= 0 && GetParamInt(kBlendFovSlot) && obj == TopParentObject(Scene(), object)) return LENSMODE_ZOOMING;
    return Input().GetObjLensMode(obj);
  }
  // With "Solve to Seed?", the solved path and field of view are every object's seeds downstream.
  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    const bool seed = GetParamInt(kSolveToSeedSlot) != 0;
    if (which == PATH_SEED)
      return seed ? KindPhase::GetObjHex(obj, frame, key, PATH_SOLVED) : Input().GetObjHex(obj, frame, key, which);
    if (which == PATH_CURRENT && !HasObjPath(obj, false)) {
      return seed ? KindPhase::GetObjHex(obj, frame, key, PATH_SOLVED)
                  : Input().GetObjHex(obj, frame, key, PATH_CURRENT);
    }
    return KindPhase::GetObjHex(obj, frame, key, which);
  }
  int GetObjSeedFOV(int obj, int frame, double& fov) const override {
    // This switch and the one in GetObjSeedFOVStatus must test the same slot, or a field of view
    // from one source would be paired with the status of another.
    return GetParamInt(kSolveToSeedSlot) ? GetObjFOV(obj, frame, fov) : Input().GetObjSeedFOV(obj, frame, fov);
  }
  int GetObjSeedFOVStatus(int obj, int frame) const override {
    return GetParamInt(kSolveToSeedSlot) ? GetObjFOVStatus(obj, frame) : Input().GetObjSeedFOVStatus(obj, frame);
  }

  bool Validate() override {
    const int object = GetObject();
    if (object < 0) return false;
    const int camera = TopParentObject(Scene(), object);
    // Input 0 is the `main` side of every blend, so the loop starts at 1. Interpolation waits
    // until all the keys have been stored.
    for (int n = 1; n < InputCount(); ++n) {
      if (!BlendInput(object, camera, *InputPhase(n))) return false;
    }
    InterpolateObjPath(object, false, true);
    if (GetParamInt(kBlendFovSlot)) InterpolateObjFOV(camera);
    return true;
  }

 private:
  bool Ours(int shot) const { return GetObject() >= 0 && shot == Objects(Scene()).GetObjShot(GetObject()); }

  bool BlendInput(int object, int camera, const Phase& in) {
    const Phase& main = Input();
    const int shot = Objects(Scene()).GetObjShot(object);
    const int first = in.GetShotStart(shot), last = in.GetShotEnd(shot);
    for (int f = first; f <= last; ++f) {
      // The result of either read is ignored, since BlendKeys goes by the status in the key. Both
      // keys are declared inside the loop so that a frame without a value can't inherit the one
      // before it.
      const double w = GetParamAt(kFactorSlot, f);
      HexKey hm, hi;
      main.GetObjHex(object, f, hm, PATH_SOLVED);
      in.GetObjHex(object, f, hi, PATH_SOLVED);
      SetObjHex(object, f, BlendKeys(hm, hi, w), PATH_SOLVED);
      if (GetParamInt(kBlendFovSlot)) BlendFOV(main, in, camera, f, w);
    }
    if (!GetParamInt(kBlendTrackersSlot)) return true;
    for (const int tk : Trackers(Scene()).ObjTrackers(object)) {
      // One tracker that can't be blended fails the whole phase, and the trackers after it are not
      // visited.
      if (!BlendTracker(main, in, tk, first, last)) return false;
    }
    return true;
  }

  void BlendFOV(const Phase& main, const Phase& in, int camera, int f, double w) {
    // A status of 0 means that the input has no field of view at this frame. The value, its status
    // and the separate status word are picked together, so that the three agree.
    double vm = 0, vi = 0;
    const int sm = main.GetObjFOV(camera, f, vm), si = in.GetObjFOV(camera, f, vi);
    const int fm = main.GetObjFOVStatus(camera, f), fi = in.GetObjFOVStatus(camera, f);
    double value = vm;
    int status = sm, word = fm;
    // At factor 1 the second input is taken as it is, even when it has no field of view. This
    // differs from BlendKeys, which falls back to the first input there.
    if (w == 1) {
      value = vi, status = si, word = fi;
    } else if (w != 0) {
      if (sm == 0) {
        value = vi, status = si, word = si == 0 ? 1 : fi;
      } else if (si != 0) {
        // Reached when both inputs have a value: 0.8 and 1.0 at a factor of 0.25 give 0.85. If
        // only the first has one, the starting values stand and its field of view passes
        // unchanged.
        value = vm + w * (vi - vm), status = KEY_KEYED;
      }
    }
    SetObjFOV(camera, f, status, value);
    SetObjFOVStatus(camera, f, word);
  }

  bool BlendTracker(const Phase& main, const Phase& in, int tk, int first, int last) {
    const int a = main.GetTkSolvedStatus(tk), b = in.GetTkSolvedStatus(tk);
    const bool farMain = main.GetTkGotFar(tk) != 0, farIn = in.GetTkGotFar(tk) != 0;
    // Without a solution in the second input nothing is stored for this tracker.
    if (b == 0) return true;
    // The second input wins outright if the first has no solution or has only a far one. Position,
    // error and far flags are copied as a set, so the error still describes the stored position.
    if (a == 0 || (farMain && !farIn)) {
      SetTkSolvePos(tk, in.GetTkSolvePos(tk), b);
      SetTkError(tk, in.GetTkError(tk));
      SetTkGotFar(tk, in.GetTkGotFar(tk));
      SetTkWantFar(tk, in.GetTkWantFar(tk));
      return true;
    }
    // Status 2 marks a mo-cap tracker. Past the copy above both inputs are solved, and averaging
    // the two sorts is refused.
    if ((a == 2) != (b == 2))
      return Fail("Attempted blend of mo-cap and non-mo-cap tracker " + Db(Scene()).GetS(TRACKER, tk, TRACKER_NAME));
    // A located point is better than a far one, so the first input's stands. From here on the two
    // are both far or both located.
    if (farIn && !farMain) return true;
    // Both solves share one coordinate system; the solved positions are averaged whatever the factor.
    SetTkSolvePos(tk, (main.GetTkSolvePos(tk) + in.GetTkSolvePos(tk)) * 0.5, b);
    // Errors of 0.4 and 0.6 are stored as 0.5.
    SetTkError(tk, (main.GetTkError(tk) + in.GetTkError(tk)) * 0.5);
    if (main.GetTkWantFar(tk) || in.GetTkWantFar(tk)) SetTkWantFar(tk, 1);
    // The rest concerns positions that the tracker has on individual frames. If the second input
    // has none, there is nothing to mix in.
    if (first > last || in.GetTkIndivCount(tk) == 0) return true;
    for (int f = first; f <= last; ++f) {
      Vector q1, q2;
      const int s1 = main.GetTkIndivAt(tk, f, &q1), s2 = in.GetTkIndivAt(tk, f, &q2);
      if (s2 == 0) continue;
      if (s1 == 0) {
        SetTkIndivAt(tk, f, q2, s2);
      } else {
        // Unlike the single solved position, these follow the animated factor: x = 1 and x = 3 at
        // a factor of 0.25 give 1.5. Status 2 from the second input wins, otherwise the first
        // input's status is kept.
        SetTkIndivAt(tk, f, q1 + (q2 - q1) * GetParamAt(kFactorSlot, f), s2 == 2 ? 2 : s1);
      }
    }
    return true;
  }
};

}  // namespace

// The index must be the kind number that kBlendInfo carries, since a maker is looked up by it.
void AddBlendKinds(PhaseMakerTable& table) { table[kKindBlendPath] = &MakeKind<BlendPathPhase>; }
