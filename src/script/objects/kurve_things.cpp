// A shot's five colour curves (luma, red, green, blue, saturation) as scripts see them: `shot.kurve` and
// `shot.live.kurve` are the list, and each curve's control points are 1-based (input, output) points keyed over the
// shot's frames, read and keyed at the script's `frame`. Calls that fit nothing give no value and no message.
#include "script/objects/kurve_things.h"

#include <cmath>

#include "engine/preprocess/prep_settings.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/project/shot_curves.h"
#include "script/lang/interp.h"

namespace {

// Bounds two kinds of number: the list's index runs from 1 to 5, while the curve that CopyTo and
// CopyFrom take runs from 0 to 4.
constexpr int kCurves = 5;

// In the wrapper `first` is the shot and `second` the 0-based curve. Only these numbers are held,
// so a clone is a second handle on the same curve and not a copy of its points.
class MrvKurveThing final : public MrvWrapperThing {
 public:
  MrvKurveThing(TslInterp& interp, int shot, int curve, int line) : MrvWrapperThing(interp, line, shot, curve) {}
  const char* TypeName() const override { return "MrvKurve"; }
  TslPtr Clone() override { return new MrvKurveThing(interp, first, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvKurveThing>(first, second); }
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

 private:
  MrvI& Scene() const { return *interp.scene; }
  /// The 0-based control point of argument 0, when it is a number naming one.
  std::optional<int> Point(const TslCall& call) const {
    if (!call.Has(0) || !NumberOf(call[0])) return std::nullopt;
    const int point = call.Int(0) - 1;
    // With 3 points, arguments 1 to 3 give 0 to 2, while 0 and 4 give nothing.
    if (point < 0 || point >= CountShotCurveItems(Scene(), first, second)) return std::nullopt;
    return point;
  }
  // A negative frame counts as 0, so no key is sought or set before the first frame.
  int FrameNow() const { return std::max(Frame(), 0); }
};

// Calls that need no existing point are tested first; past them, Point() resolves argument 0 once
// for all the rest. A new call whose first argument is not an existing point belongs above that
// step. Null is the answer both after a change and after a refusal.
TslPtr MrvKurveThing::FunEval(std::string_view name, const TslCall& call) {
  // The thing holds just the shot's number, so the shot is checked before the scene is read
  // through it.
  if (!Live(SHOT)) return nullptr;
  MrvI& scene = Scene();
  const int shot = first, curve = second, frame = FrameNow();
  const auto number = [&](int i) { return call.Has(i) && NumberOf(call[i]).has_value(); };
  if (name == "Reset" && call.Count() == 0) {
    ResetShotCurve(Db(scene), Address(SHOT, shot), curve);
    return nullptr;
  }
  if ((name == "CopyTo" || name == "CopyFrom") && call.Count() == 1 && number(0)) {
    const int other = TslTruncate(call.Number(0));
    // A curve is not copied onto itself. On the luma curve, 0, CopyTo(4) passes (0, 4) and
    // CopyFrom(4) passes (4, 0).
    if (other < 0 || other >= kCurves || other == curve) return nullptr;
    if (name == "CopyTo") {
      CopyShotCurve(scene, shot, curve, other);
    } else {
      CopyShotCurve(scene, shot, other, curve);
    }
    return nullptr;
  }
  if (name == "isAtDefaults" && call.Count() == 0) return call.Result(IsShotCurveAtDefaults(scene, shot, curve));
  if ((name == "NCP" || name == "isKeyed") && call.Count() == 0)
    return call.Result(CountShotCurveItems(scene, shot, curve));
  if (name == "InsertCP" && call.Count() == 1 && number(0)) {
    const int point = call.Int(0) - 1;
    // Allows one place more than Point() does: with 3 points, InsertCP(4) gives index 3, the place
    // after the last.
    if (point < 0 || point > CountShotCurveItems(scene, shot, curve)) return nullptr;
    InsertCurvePoint(scene, shot, curve, point);
    return nullptr;
  }
  const std::optional<int> point = Point(call);
  if (!point) return nullptr;
  if (name == "DeleteCP" && call.Count() == 1) {
    DeleteCurvePoint(scene, shot, curve, *point);
    return nullptr;
  }
  if (name == "CP" && call.Count() == 1) return call.Result(GetCurvePoint(scene, shot, curve, *point, frame));
  if (name == "SetCP" && call.Count() == 2) {
    const std::optional<MvPoint> value = AsPoint(call[1]);
    // A second argument that is no point leaves the curve unkeyed.
    if (!value) return nullptr;
    SetCurvePointKey(scene, shot, curve, *point, frame, *value);
    return nullptr;
  }
  if (name == "DeleteCPKey" && call.Count() == 2 && number(1)) {
    DeleteCurvePointKeys(scene, shot, curve, *point, frame, call.Int(1));
    return nullptr;
  }
  // A negative key index means that the point has no key at this frame.
  if (name == "isCPKeyed" && call.Count() == 1)
    return call.Result(FindCurveKey(scene, shot, curve, *point, frame) >= 0);
  if (name == "CornerType" && call.Count() == 1) return call.Result(GetCurveCorner(scene, shot, curve, *point));
  if (name == "SetCornerType" && call.Count() == 2 && number(1)) {
    SetCurveCorner(scene, char(call.Int(1)), shot, curve, *point);
    return nullptr;
  }
  if (name == "KeyType" && call.Count() == 1) return call.Result(GetCurveKeyType(scene, shot, curve, *point, frame));
  if (name == "SetKeyType" && call.Count() == 2 && number(1)) {
    SetCurveKeyType(scene, shot, call.Int(1), curve, *point, frame);
    return nullptr;
  }
  return nullptr;
}

class MrvKurveListThing final : public MrvItemListThing {
 public:
  MrvKurveListThing(TslInterp& interp, int shot, int line) : MrvItemListThing(interp, line, shot) {}
  const char* TypeName() const override { return "MrvKurveList"; }
  TslPtr Clone() override { return new MrvKurveListThing(interp, first, line); }
  int ElementCount() override { return kCurves; }
  TslPtr Element(int index, int atLine) override {
    // Unlike the curves' own calls, a bad index is reported to the script, at the line that used
    // it.
    if (index < 1 || index > kCurves) return interp.RunTimeError("kurve index out of range", atLine);
    // Script index 1 becomes curve 0 and index 5 becomes curve 4, the numbering the scene calls
    // use.
    return new MrvKurveThing(interp, first, index - 1, atLine);
  }
};

}  // namespace

TslPtr NewKurveList(TslInterp& interp, int shot, int line) { return new MrvKurveListThing(interp, shot, line); }
