// Handles for flexes and curves: the whole item, or one part of it. A flex's parts are its points (solved points once
// it has them, else seed points), its start (-2) and its end (-3); a curve's are its control points.
#include "engine/roto/curves.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"

namespace {

// Parts from 0 up are indices into the point list, so these three have to stay negative; the range
// tests on part() below rely on it.
constexpr int kWholeItem = -1, kStartPart = -2, kEndPart = -3;

// Adds no state of its own: flex() and part() unpack the one index, and values are looked up in
// the scene when asked for, so a handle shows whatever the scene then holds at that index.
class FlexThing final : public Thing {
 public:
  using Thing::Thing;

  ThingPtr Clone() const override { return std::make_unique<FlexThing>(scene_, index_); }
  ThingKind Kind() const override { return THING_FLEX; }
  int FlexIndex() const override { return flex(); }
  int PartIndex() const override { return part(); }
  int OwnerObject() const override { return Db(scene_).GetOr(-1, FLEX, flex(), FLEX_OBJ); }
  ThingPtr WholeThing() const override {
    return part() == kWholeItem ? nullptr : std::make_unique<FlexThing>(scene_, PackThingIndex(flex()));
  }

  // Solved points are the solver's output, so they offer nothing and the whole can't be moved; the
  // start and end stay movable because a later solve can read them as its targets.
  int Capabilities() const override {
    const bool solved = FlexIsSolved(scene_, flex());
    switch (part()) {
      case kWholeItem:
        return solved ? TC_DELETE | TC_COLOR | TC_HIDE | TC_EXPORT
                      : TC_MOVE | TC_ROTATE | TC_DELETE | TC_COLOR | TC_HIDE | TC_EXPORT;
      case kStartPart:
      case kEndPart: return TC_MOVE | TC_DELETE;
      default: return solved ? 0 : TC_MOVE | TC_DELETE;
    }
  }

  std::string GetName() const override {
    std::string name = Db(scene_).GetS(FLEX, flex(), FLEX_NAME);
    if (part() == kStartPart) return name + ".Start";
    if (part() == kEndPart) return name + ".End";
    if (part() >= 0) return name + ".Key" + std::to_string(part() + 1);
    return name;
  }
  void SetName(std::string_view name) override { SetFlexName(scene_, flex(), name); }

  void Delete() override {
    if (part() == kWholeItem) return DeleteFlex(scene_, flex());
    if (part() < 0 || FlexIsSolved(scene_, flex())) return;
    if (Windows(scene_).RefusesEdit({FLEX, flex(), FLEX_LOCK})) return;
    // A handle can outlive its point: with 3 seeds left, part 3 is past the end and nothing is
    // removed.
    if (part() < Db(scene_).CountOrZero(FLEX, flex(), FLEX_SEED)) Db(scene_).Delete(1, FLEX, flex(), FLEX_SEED, part());
  }

  PackedColor GetColor() const override { return PackedColor(GetFlexNetColor(scene_, flex())); }
  void SetColor(PackedColor color) override { Db(scene_).Put(int(color), FLEX, flex(), FLEX_COLOR); }
  // A missing entry counts as 1, so a flex is visible until it is hidden explicitly; the
  // exportable flag below defaults the same way.
  bool IsHidden() const override { return Db(scene_).GetOr(1, FLEX, flex(), FLEX_SHOW) == 0; }
  void SetHidden(bool hidden) override { Db(scene_).Put(hidden ? 0 : 1, FLEX, flex(), FLEX_SHOW); }
  bool IsExportable() const override { return Db(scene_).GetOr(1, FLEX, flex(), FLEX_EXPORTABLE) != 0; }
  void SetExportable(bool exportable) override { Db(scene_).Put(exportable ? 1 : 0, FLEX, flex(), FLEX_EXPORTABLE); }

  // Gives a translation only. A turn applied through SetLocalTransform goes into the points
  // themselves and isn't kept, so it can't be read back here.
  Transform LocalTransform(int) const override {
    switch (part()) {
      case kWholeItem: return Transform::Translation(GetFlexCentroid(scene_, flex()));
      case kStartPart: return Transform::Translation(Db(scene_).Get<Vector>(FLEX, flex(), FLEX_START));
      case kEndPart: return Transform::Translation(Db(scene_).Get<Vector>(FLEX, flex(), FLEX_END));
      default: {
        const std::vector<Vector> points = FlexPoints(scene_, flex());
        // A part past the last point gives the default transform instead of reading outside the
        // list.
        return part() < int(points.size()) ? Transform::Translation(points[part()]) : Transform();
      }
    }
  }

  // For a single part just the translation is used; the whole shape also takes the turn.
  void SetLocalTransform(int, const Transform& objectFromItem) override {
    switch (part()) {
      case kWholeItem: return PlaceWhole(objectFromItem);
      case kStartPart: return Db(scene_).Put(objectFromItem.t, FLEX, flex(), FLEX_START);
      case kEndPart: return Db(scene_).Put(objectFromItem.t, FLEX, flex(), FLEX_END);
      default:
        if (!FlexIsSolved(scene_, flex())) SetFlexSeedPoint(scene_, flex(), part(), objectFromItem.t);
    }
  }

  Transform ParentTransform(int frame) const override {
    const int object = OwnerObject();
    Transform worldFromObject;
    // A flex with no object, or whose object has no pose at the frame, gets the default transform.
    if (object < 0 || !Objects(scene_).GetObjTransform(object, frame, worldFromObject)) return {};
    return worldFromObject;
  }

 private:
  int flex() const { return PackedItem(index_); }
  int part() const { return PackedPart(index_); }

  // The shape turns about its centroid, and the centroid lands on the transform's translation.
  void PlaceWhole(const Transform& objectFromShape) {
    // These values are taken before the first write, so that each point turns about the same
    // centre while the stored points change under the loop.
    const bool solved = FlexIsSolved(scene_, flex());
    const std::vector<Vector> points = FlexPoints(scene_, flex());
    const Vector centroid = GetFlexCentroid(scene_, flex());
    Transform turn = objectFromShape;
    turn.t = {};
    for (size_t i = 0; i < points.size(); ++i) {
      // Example without a turn: centroid (1, 0, 0), point (3, 0, 0) and translation (10, 0, 0)
      // give the offset (2, 0, 0) and the new place (12, 0, 0).
      const Vector moved = TransformDirection(points[i] - centroid, turn) + objectFromShape.t;
      if (solved)
        Db(scene_).Put(moved, FLEX, flex(), FLEX_WAY, int(i));
      else
        SetFlexSeedPoint(scene_, flex(), int(i), moved);
    }
  }
};

// Offers naming and deletion but overrides no transform, so control points aren't moved through
// this handle.
class CurveThing final : public Thing {
 public:
  using Thing::Thing;

  ThingPtr Clone() const override { return std::make_unique<CurveThing>(scene_, index_); }
  ThingKind Kind() const override { return THING_CURVE; }
  int CurveIndex() const override { return curve(); }
  int PartIndex() const override { return part(); }
  int Capabilities() const override { return TC_DELETE; }
  ThingPtr WholeThing() const override {
    return part() == kWholeItem ? nullptr : std::make_unique<CurveThing>(scene_, PackThingIndex(curve()));
  }

  std::string GetName() const override {
    std::string name = Db(scene_).GetS(CURVE, curve(), CURVE_NAME);
    return part() >= 0 ? name + ".CP" + std::to_string(part() + 1) : name;
  }
  void SetName(std::string_view name) override { SetCurveName(scene_, curve(), name); }

  void Delete() override {
    // Later curves move down by one, so a handle kept for one of them then refers to its
    // successor.
    if (part() == kWholeItem) return DeleteCurve(scene_, curve());
    if (part() >= 0 && part() < CurvePointCount(scene_, curve())) DeleteCurvePoint(scene_, curve(), part());
  }

 private:
  int curve() const { return PackedItem(index_); }
  int part() const { return PackedPart(index_); }
};

// The handles of existing flexes and curves, which the scene makes through its work table.
ThingPtr MakeFlexThing(MrvI& scene, int index) { return std::make_unique<FlexThing>(scene, index); }
ThingPtr MakeCurveThing(MrvI& scene, int index) { return std::make_unique<CurveThing>(scene, index); }

// The lambda runs while this constant is initialised, so the hooks are filled without any code
// calling in here by name. InstalledSceneWork() therefore has to be usable during static
// initialisation.
const bool kInstalled = [] {
  InstalledSceneWork().makeFlexThing = MakeFlexThing;
  InstalledSceneWork().makeCurveThing = MakeCurveThing;
  InstalledSceneWork().refreshCurvePoint = InterpolateCurvePoint;
  return true;
}();

}  // namespace
