#include "ui/gl/constraint_drawing.h"

#include <gtest/gtest.h>

#include "engine/constraints/cns_description.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

class ConstraintPickTest : public SceneTest {
 protected:
  /// A solved line constraint from a to b, through two solved trackers at its ends.
  int SolvedLine(const Vector& a, const Vector& b) {
    const int c = scene.NewConstraint(0);
    scene.PutS("Straighten", ADVCNS, c, ADVCNS_KIND);
    for (const Vector& p : {a, b}) {
      const int t = AddTracker(0, {0, 0}, 0, 9);
      scene.SetTkSolved(t, p, TKSOLVE_STATIC);
      scene.InsertTracker(c, scene.GetTkUid(t), -1);
    }
    scene.Put(int(RESTY_LINE), ADVCNS, c, ADVCNS_ISSOLVED);
    scene.Put(Normalized(b - a), ADVCNS, c, ADVCNS_RESULT);
    scene.Put(a, ADVCNS, c, ADVCNS_RESULT + 1);
    scene.Put(1, ADVCNS, c, ADVCNS_SHOW);
    return c;
  }
  MvPoint At(const Map3D& map, const Vector& p) const { return map.Project(p).position; }
  int ConstraintAt(const ConstraintView& view, const MvPoint& window) {
    return AdvCns3dvuTst(scene, view, window).FindHit();
  }
};

// The pointer over a constraint's graphic finds that constraint; beside it, within the tolerance, it still does; well
// away, or over a hidden one, nothing.
TEST_F(ConstraintPickTest, ThePointerFindsTheConstraintItIsOver) {
  SetShotLength(0, 10);
  const int first = SolvedLine({-5, 0, 0}, {5, 0, 0});
  const int second = SolvedLine({0, -5, 3}, {0, 5, 3});
  Map3DVpt map(Transform(), {0, 0}, 10, {200, 200});
  map.Setup();
  const ConstraintView view{map, 0};
  const MvPoint onFirst = At(map, {2, 0, 0}), onSecond = At(map, {0, -3, 3});
  EXPECT_EQ(ConstraintAt(view, onFirst), first);
  EXPECT_EQ(ConstraintAt(view, onSecond), second);
  // With its depth: that of the graphic's point under the pointer, for the pick to rank it with the rest.
  for (const Vector& p : {Vector{2, 0, 0}, Vector{0, -3, 3}}) {
    AdvCnsPerspTst pick(scene, view, At(map, p));
    EXPECT_GE(pick.FindHit(), 0);
    EXPECT_NEAR(pick.HitDepth(), map.Project(p).depth, 1e-6);
  }
  const MvPoint across = At(map, {0, 1, 0}) - At(map, {0, 0, 0});
  const MvPoint side = across * (1 / std::hypot(across.x, across.y));
  EXPECT_EQ(ConstraintAt(view, onFirst + side * 2), first) << "two pixels beside it";
  EXPECT_EQ(ConstraintAt(view, onFirst + side * 30), -1);
  EXPECT_EQ(ConstraintAt(view, At(map, {8, 0, 0})), -1) << "past the end of its trackers";
  scene.Put(0, ADVCNS, first, ADVCNS_SHOW);
  EXPECT_EQ(ConstraintAt(view, onFirst), -1) << "a hidden constraint is not there to pick";
  scene.Put(int(RESTY_NONE), ADVCNS, second, ADVCNS_ISSOLVED);
  EXPECT_EQ(ConstraintAt(view, onSecond), -1) << "nor one without a result";
}

// A mapping whose image of a line bows by 0.2 x^2 pixels (x across, y down), as a lens with distortion bends it, or
// one that says it keeps lines straight.
class BentMap final : public Map3D {
 public:
  explicit BentMap(bool bends) : bends_(bends) {}
  void Setup(const Transform&, int, int) override {}
  Projected ProjectDirection(const Vector&) const override { return {}; }
  Projected ProjectFromCamera(const Vector& p) const override {
    Projected out;
    out.position = {100 + 10 * p.x, 100 + 10 * p.y + 0.2 * p.x * p.x};
    out.inFront = out.visible = true;
    return out;
  }
  bool BendsLines() const override { return bends_; }

 private:
  bool bends_;
};

// Through a mapping that bends lines, a line is followed in pieces and picked along its curve; through one that keeps
// them straight it is one straight piece between its ends, however long.
TEST_F(ConstraintPickTest, ALineIsFollowedInPiecesOnlyWhereTheMappingBendsIt) {
  SetShotLength(0, 10);
  const int line = SolvedLine({-5, 0, 0}, {5, 0, 0});
  for (const bool bends : {true, false}) {
    BentMap map(bends);
    const ConstraintView view{map, 0};
    EXPECT_EQ(ConstraintAt(view, {100, 100}), bends ? line : -1) << "on the curve, bends " << bends;
    EXPECT_EQ(ConstraintAt(view, {100, 105}), bends ? -1 : line) << "on the chord, bends " << bends;
  }
}

}  // namespace
