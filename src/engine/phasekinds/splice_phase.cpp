// Splice Path: input 0 carries the main solve of an object; each further input a solve of a segment of the same shot,
// which is scaled, turned and moved to continue the main solve at the frame where they meet, and then written over it
// for the segment's frames, with the camera's field of view and the object's trackers.
#include <cmath>
#include <memory>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "engine/phases/phase_records.h"
#include "engine/phases/scaled_change.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

constexpr std::string_view kGroup = "Splice Object Phase";
/// Splice's slots: whether the inputs join at the first one's end (0) or its front (1), and whether the field of view
/// joins too.
enum SpliceSlot : int { kSpliceDirectionSlot = 0, kSpliceFovSlot = 1 };

// The two button rows store no value, hence slot -1. Their "1" and "2" correspond to the action
// codes that DoAction tests.
constexpr PhaseParamDesc kSpliceParams[] = {
    ObjectRow("both", "Splice paths from each input for this object", kGroup),
    {ParamAttribute(kSpliceDirectionSlot), "direction", "0=At end|1=To front", PhaseControl::Choice, "Direction", "0",
     "Splice the additional inputs to the end of the first, or at the beginning.", kGroup},
    CheckBoxRow(kSpliceFovSlot, "fov", "FOV also?", "Splice in the additional FOV sections also?", "Splice Obj Phase"),
    {-1, "addinp", "1", PhaseControl::Button, "Add Input", "",
     "Add a new input, to be connected to a solved path segment to be spliced into the existing solve", kGroup},
    {-1, "delinp", "2", PhaseControl::Button, "Delete last input", "", "Delete the last input connection", kGroup},
};
constexpr PhaseKindInfo kSpliceInfo{kKindSplice, "Splice Path", "Edit", "Splice together several solves of one object",
                                    kSpliceParams};
const bool spliceTableNamed = NameKindTable(kSpliceInfo, "splice_phase");

// Validate does the work by calling SpliceInput for each further input and then filling gaps
// between keys. The shot range and lens mode getters present the scene to match the spliced
// result.
class SpliceObjPhase final : public CoordinatePhase {
 public:
  SpliceObjPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kSpliceInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kSpliceDirectionSlot, 0);
    SetParamInt(kSpliceFovSlot, 1);
  }

  void DoAction(int action) override {
    MrvI& scene = Scene();
    if (action == 1) {
      Db(scene).Begin();
      // Inputs count from 0, so the present count is the index of the next one: with two inputs,
      // the new one is number 2.
      ConnectPhaseInput(scene, Number(), PhaseInputCount(scene, Number()), 0);
      Db(scene).Accept("Add input to splice phase");
    } else if (action == 2) {
      Db(scene).Begin();
      // Input 0, the main solve, is not removed here: with a single input the action changes
      // nothing.
      if (PhaseInputCount(scene, Number()) >= 2)
        RemovePhaseInput(scene, Number(), PhaseInputCount(scene, Number()) - 1);
      Db(scene).Accept("Delete last input to phase");
    }
  }

  // The shot is widened to cover every input, since spliced frames can lie outside the main
  // input's range. This applies only to the shots of the chosen object and its opposite.
  int GetShotStart(int shot) const override {
    return Ours(shot) ? EarliestInputStart(shot) : Input().GetShotStart(shot);
  }
  int GetShotEnd(int shot) const override { return Ours(shot) ? LatestInputEnd(shot) : Input().GetShotEnd(shot); }
  int GetObjLensMode(int obj) const override {
    const int object = GetObject();
    if (object >= 0 && GetParamInt(kSpliceFovSlot)) {
      const int camera = TopParentObject(Scene(), object);
      // With the field of view spliced, the camera and its opposite report mode 2 whatever the
      // input says; other objects keep their input's mode.
      if (obj == camera || obj == Input().GetObjOpposite(camera)) return 2;
    }
    return Input().GetObjLensMode(obj);
  }

  // Every further input is fitted to input 0, not to the result of the splices before it, so each
  // must share its junction frame with the main solve. Where segments overlap, the later input's
  // keys overwrite the earlier ones. The first failure ends the phase with false.
  bool Validate() override {
    const int object = GetObject();
    if (object < 0) return false;
    const int partner = Input().GetObjOpposite(object);
    for (int n = 1; n < InputCount(); ++n) {
      if (!SpliceInput(object, n)) return false;
      if (partner >= 0 && !SpliceInput(partner, n)) return false;
    }
    const bool fov = GetParamInt(kSpliceFovSlot) != 0;
    for (const int obj : {object, partner}) {
      if (obj < 0) continue;
      // SpliceInput writes only keyed poses, so the frames between them are filled in once all
      // inputs are in place.
      InterpolateObjPath(obj, false, true);
      if (fov) InterpolateObjFOV(TopParentObject(Scene(), obj));
    }
    return true;
  }

 private:
  bool Ours(int shot) const {
    const int object = GetObject();
    if (object < 0) return false;
    const int partner = Input().GetObjOpposite(object);
    return shot == Objects(Scene()).GetObjShot(object) ||
           (partner >= 0 && shot == Objects(Scene()).GetObjShot(partner));
  }

  // The geometric mean of the camera-to-tracker distance ratios of the two solves at the junction; 1 without any.
  double ScaleAt(const Phase& main, const Phase& in, int obj, int camera, int junction) const {
    HexKey cm, ci;
    if (!main.GetObjHex(camera, junction, cm, PATH_CURRENT) || !in.GetObjHex(camera, junction, ci, PATH_CURRENT))
      return 1;
    double sum = 0;
    int count = 0;
    for (const int tk : Db(Scene()).List<int>(OBJECT, obj, OBJ_TRACKERS)) {
      if (main.GetTkSolvedStatus(tk) != 1 || in.GetTkSolvedStatus(tk) != 1) continue;
      // A far tracker holds a direction, not a place, so it has no distance to compare.
      if (main.GetTkGotFar(tk) || in.GetTkGotFar(tk)) continue;
      Vector pm, pi;
      if (!main.GetTkSolvedWorld(tk, junction, pm) || !in.GetTkSolvedWorld(tk, junction, pi)) continue;
      const double dm = Length(pm - Vector{cm.x, cm.y, cm.z}), di = Length(pi - Vector{ci.x, ci.y, ci.z});
      // Written as a negated test so that NaN is rejected along with zero; either would spoil the
      // sum of logs.
      if (!(dm > 0) || !(di > 0)) continue;
      sum += std::log(dm / di);
      ++count;
    }
    return count ? std::exp(sum / count) : 1;
  }

  bool SpliceInput(int obj, int n) {
    const std::unique_ptr<Phase> in = InputPhase(n);
    const Phase& main = Input();
    const int shot = Objects(Scene()).GetObjShot(obj);
    const int inStart = in->GetShotStart(shot), inEnd = in->GetShotEnd(shot);
    const int mainStart = main.GetShotStart(shot), mainEnd = main.GetShotEnd(shot);
    // A segment added at the end meets the main solve at its own first frame, one added to the
    // front at its last. For a segment of frames 100 to 150 that is frame 100 or 150.
    const int junction = GetParamInt(kSpliceDirectionSlot) == 0 ? inStart : inEnd;
    const int camera = TopParentObject(Scene(), obj);
    const double s = ScaleAt(main, *in, obj, camera, junction);

    Transform tm, ti;
    if (!main.GetObjSolveTransform(obj, junction, tm) || !in->GetObjSolveTransform(obj, junction, ti))
      return Fail("Splice failed: the objects is not valid on either the main input or the one being merged");
    // The scale must go in before d is formed, so that d is a pure turn and shift and the scaled
    // junction pose lands exactly on the main one. Without rotation, main at 10, segment at 4 and
    // s = 2 give d = 10 - 8 = +2; a segment position of 5 then becomes 5 * 2 + 2 = 12.
    ti.t = ti.t * s;
    const Transform d = tm * Transform::Invert(ti);
    // Points must take the same two steps in the same order as the poses below, scale first and
    // then d, or the trackers would drift away from the path.
    const auto carry = [&](const Vector& p) { return TransformPoint(p * s, d); };
    const bool turned = !IsIdentityRotation(d);

    const bool fov = GetParamInt(kSpliceFovSlot) != 0;
    for (int f = inStart; f <= inEnd; ++f) {
      Transform pose;
      int flags = 0;
      if (in->GetObjSolveTransform(obj, f, pose, &flags) == KEY_KEYED) {
        pose.t = pose.t * s;
        // These flag bits are dropped only when d turns the path; after a mere shift or scale they
        // are carried over.
        if (turned) flags &= ~0x3F00;
        SetObjTransformValue(obj, f, d * pose, KEY_KEYED, flags);
      }
      if (fov) {
        double value = 0;
        // A field of view is an angle, so it is copied without scale or transform, and for every
        // frame of the segment, keyed or not.
        const int status = in->GetObjFOV(camera, f, value);
        const int word = in->GetObjFOVStatus(camera, f);
        SetObjFOV(camera, f, status, value);
        SetObjFOVStatus(camera, f, word);
      }
    }

    // Weights are inclusive frame counts. A main solve of frames 0 to 99 and a segment of 100 to
    // 149 give k = 100, l = 50 and w = 150.
    const double k = mainEnd - mainStart + 1, l = inEnd - inStart + 1, w = k + l;
    for (const int tk : Db(Scene()).List<int>(OBJECT, obj, OBJ_TRACKERS)) {
      const int a = main.GetTkSolvedStatus(tk), b = in->GetTkSolvedStatus(tk);
      const int farMain = main.GetTkGotFar(tk), farIn = in->GetTkGotFar(tk);
      const Vector pm = main.GetTkSolvePos(tk), pi = in->GetTkSolvePos(tk);
      // The segment has nothing for this tracker, so the main result stays as it is.
      if (b == 0) continue;
      const auto copyFromIn = [&](const Vector& position) {
        SetTkSolvePos(tk, position, b);
        SetTkError(tk, in->GetTkError(tk));
        SetTkGotFar(tk, farIn);
        SetTkWantFar(tk, in->GetTkWantFar(tk));
      };
      if (a == 0) {
        // A direction is only turned: scaling or shifting it would have no meaning.
        copyFromIn(farIn ? TransformDirection(pi, d) : carry(pi));
        continue;
      }
      // A single position cannot be averaged with per-frame ones, so a tracker solved per frame on
      // just one side fails the whole splice.
      if ((a == TKSOLVE_PER_FRAME) != (b == TKSOLVE_PER_FRAME))
        return Fail("Attempted splice of mo-cap and non-mo-cap tracker " + Db(Scene()).GetS(TRACKER, tk, TRACKER_NAME));
      // A real position beats a direction: the main one is kept here, and the segment's replaces a
      // far main one just below. After these two tests both sides are far or both near, so farMain
      // alone can choose the transform.
      if (farIn && !farMain) continue;
      if (farMain && !farIn) {
        copyFromIn(carry(pi));
        continue;
      }
      const Vector moved = farMain ? TransformDirection(pi, d) : carry(pi);
      // The longer solve counts for more. With k = 100 and l = 50, coordinates 3 and 6 give (300 +
      // 300) / 150 = 4; the error is weighted in the same way.
      SetTkSolvePos(tk, (pm * k + moved * l) * (1 / w), b);
      SetTkError(tk, (k * main.GetTkError(tk) + l * in->GetTkError(tk)) / w);
      if (main.GetTkWantFar(tk) || in->GetTkWantFar(tk)) SetTkWantFar(tk, 1);
      // Per-frame points are replaced only within the segment's frames and moved like any other
      // point; those at other frames are not touched.
      if (inStart <= inEnd && in->GetTkIndivCount(tk) > 0) {
        for (int f = inStart; f <= inEnd; ++f) {
          Vector q;
          const int status = in->GetTkIndivAt(tk, f, &q);
          SetTkIndivAt(tk, f, carry(q), status);
        }
      }
    }
    return true;
  }
};

}  // namespace

void AddSpliceKinds(PhaseMakerTable& table) { table[kKindSplice] = &MakeKind<SpliceObjPhase>; }
