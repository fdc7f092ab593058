#include "ui/gl/constraint_drawing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/prefs/ids/interface_pref_ids.h"
#include "engine/constraints/cns_description.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/tracker.h"
#include "support/core/scoped_pref.h"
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
  // The perspective view's pick hands the graphics to its hit record, at the depth of the point under the pointer.
  for (const auto& [p, constraint] : {std::pair{Vector{2, 0, 0}, first}, {Vector{0, -3, 3}, second}}) {
    PerspHit hit;
    EXPECT_EQ(AdvCnsPerspTst(scene, view, At(map, p), 4, 77, hit).FindHit(), -1);
    EXPECT_EQ(hit.kind, 77);
    EXPECT_EQ(hit.item, constraint);
    EXPECT_NEAR(hit.depth, map.Project(p).depth, 1e-5);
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

// Where two constraints cross under the pointer, the perspective view picks the nearer, whatever their order; the
// viewports and the camera view take the first. A nearer thing already in the record keeps it.
TEST_F(ConstraintPickTest, ThePerspectivePickTakesTheNearerOfTwo) {
  SetShotLength(0, 10);
  Map3DVpt map(Transform(), {0, 0}, 10, {200, 200});
  map.Setup();
  const ConstraintView view{map, 0};
  const double zero = map.Project({0, 0, 0}).depth, two = map.Project({0, 0, 2}).depth;
  const double nearZ = two < zero ? 2 : -2;
  const int farther = SolvedLine({-5, 0, 0}, {5, 0, 0});
  const int nearer = SolvedLine({0, -5, nearZ}, {0, 5, nearZ});
  const MvPoint crossing = At(map, {0, 0, 0});
  ASSERT_LT(std::hypot(crossing.x - At(map, {0, 0, nearZ}).x, crossing.y - At(map, {0, 0, nearZ}).y), 0.5);
  EXPECT_EQ(ConstraintAt(view, crossing), farther);
  PerspHit hit;
  AdvCnsPerspTst(scene, view, crossing, 4, 77, hit).FindHit();
  EXPECT_EQ(hit.item, nearer);
  PerspHit blocked{.kind = 5, .item = 9, .depth = std::min(zero, map.Project({0, 0, nearZ}).depth) - 1};
  AdvCnsPerspTst(scene, view, crossing, 4, 77, blocked).FindHit();
  EXPECT_EQ(blocked.item, 9);
}

// A point's mark is picked at whole pixels: exactly the tolerance away is no hit, one pixel closer is.
TEST_F(ConstraintPickTest, APointIsPickedAtWholePixels) {
  const ScopedPref tolerance(Pref::hitlineTOL, 4);
  const int c = scene.NewConstraint(0);
  scene.PutS("Straighten", ADVCNS, c, ADVCNS_KIND);
  scene.Put(int(RESTY_POINT), ADVCNS, c, ADVCNS_ISSOLVED);
  scene.Put(Vector{0.04, 0, 0}, ADVCNS, c, ADVCNS_RESULT);
  scene.Put(1, ADVCNS, c, ADVCNS_SHOW);
  Map3DVpt map(Transform(), {0, 0}, 10, {200, 200});
  map.Setup();
  const MvPoint mark = At(map, {0.04, 0, 0});
  ASSERT_NEAR(mark.x - std::floor(mark.x), 0.4, 1e-6);
  const ConstraintView view{map, 0};
  EXPECT_EQ(ConstraintAt(view, {std::floor(mark.x) + 4.3, mark.y}), -1) << "3.9 pixels off, 4 in whole pixels";
  EXPECT_EQ(ConstraintAt(view, {std::floor(mark.x) + 3.4, mark.y}), c);
}

// A plane's faces are picked in the perspective view: a quad under the pointer is a hit inside it, not only on its
// edge.
TEST_F(ConstraintPickTest, APlanesFaceIsPickedInThePerspectiveView) {
  Map3DVpt map(Transform(), {0, 0}, 10, {200, 200});
  map.Setup();
  const std::array<Vector, 4> quad{Vector{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}};
  PerspHit hit;
  AdvCnsPerspTst pick(scene, {map, 0}, At(map, {0.5, 0.5, 0}), 4, 77, hit);
  EXPECT_EQ(pick.DrawPrimitive(CnsPrimitive::Quads, quad), 0);
  EXPECT_TRUE(hit.Hit());
  EXPECT_NEAR(hit.depth, map.Project({0.5, 0.5, 0}).depth, 1e-5);
  PerspHit outside;
  AdvCnsPerspTst(scene, {map, 0}, At(map, {5, 5, 0}), 4, 77, outside).DrawPrimitive(CnsPrimitive::Quads, quad);
  EXPECT_FALSE(outside.Hit());
}

// A mapping whose image of a line bows by 0.2 x^2 pixels (x across, y down), as a lens with distortion bends it, or
// one that says it keeps lines straight.
class BentMap final : public Map3D {
 public:
  explicit BentMap(bool bends) : bends_(bends) {}
  using Map3D::Setup;
  void Setup(const Transform&, int, int&) override {}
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
