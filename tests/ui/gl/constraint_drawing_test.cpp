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
  EXPECT_EQ(ConstraintAt(scene, view, onFirst), first);
  EXPECT_EQ(ConstraintAt(scene, view, onSecond), second);
  // With its depth: that of the graphic's point under the pointer, for the pick to rank it with the rest.
  for (const Vector& p : {Vector{2, 0, 0}, Vector{0, -3, 3}}) {
    double depth = 0;
    EXPECT_GE(ConstraintAt(scene, view, At(map, p), depth), 0);
    EXPECT_NEAR(depth, map.Project(p).depth, 1e-6);
  }
  const MvPoint across = At(map, {0, 1, 0}) - At(map, {0, 0, 0});
  const MvPoint side = across * (1 / std::hypot(across.x, across.y));
  EXPECT_EQ(ConstraintAt(scene, view, onFirst + side * 2), first) << "two pixels beside it";
  EXPECT_EQ(ConstraintAt(scene, view, onFirst + side * 30), -1);
  EXPECT_EQ(ConstraintAt(scene, view, At(map, {8, 0, 0})), -1) << "past the end of its trackers";
  scene.Put(0, ADVCNS, first, ADVCNS_SHOW);
  EXPECT_EQ(ConstraintAt(scene, view, onFirst), -1) << "a hidden constraint is not there to pick";
  scene.Put(int(RESTY_NONE), ADVCNS, second, ADVCNS_ISSOLVED);
  EXPECT_EQ(ConstraintAt(scene, view, onSecond), -1) << "nor one without a result";
}

// A mapping that bends straight lines as a lens does: x across, y down with a bow of 0.2 x^2 pixels.
class BentMap final : public Map3D {
 public:
  void Setup(const Transform&, int, int) override {}
  Projected ProjectDirection(const Vector&) const override { return {}; }
  Projected ProjectFromCamera(const Vector& p) const override {
    Projected out;
    out.position = {100 + 10 * p.x, 100 + 10 * p.y + 0.2 * p.x * p.x};
    out.inFront = out.visible = true;
    return out;
  }
};

// Through a lens that bends it, a line is picked where it is drawn, along its curve, and not along the chord.
TEST_F(ConstraintPickTest, ABentLineIsPickedAlongItsCurve) {
  SetShotLength(0, 10);
  const int line = SolvedLine({-5, 0, 0}, {5, 0, 0});
  BentMap map;
  const ConstraintView view{map, 0};
  EXPECT_EQ(ConstraintAt(scene, view, {100, 100}), line) << "on the curve";
  EXPECT_EQ(ConstraintAt(scene, view, {100, 105}), -1) << "on the chord, 5 pixels off the curve";
}

}  // namespace
