// The transform manipulator's drags (snapping, scales, sides) and the geometry of its handles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "ui/gl/transform_manipulator.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

TEST(TransformManipulatorTest, TurnsSnapToTheNearestIncrementHalvesAwayFromZero) {
  TransformManipulator manipulator;
  manipulator.rotationIncrement = 10;
  struct Case {
    double degrees, snapped;
  };
  // Without snapping the angle stays.
  EXPECT_EQ(manipulator.SnapRotation(4.9 * kDegree), 4.9 * kDegree);
  manipulator.snapRotations = true;
  for (const Case& c : {Case{4.9, 0}, Case{5, 10}, Case{-5, -10}, Case{14.9, 10}, Case{-26, -30}, Case{0, 0}})
    EXPECT_NEAR(manipulator.SnapRotation(c.degrees * kDegree), c.snapped * kDegree, 1e-12) << c.degrees;
  manipulator.rotationIncrement = 45;
  EXPECT_NEAR(manipulator.SnapRotation(100 * kDegree), 90 * kDegree, 1e-12);
}

/// Looking straight down on the XY plane: ten pixels a unit, the origin at pixel (200, 150), +Y up the window.
ManipulatorEye TopEye() {
  ManipulatorEye eye;
  eye.toWindow = [](const Vector& p) { return std::optional<MvPoint>({200 + 10 * p.x, 150 - 10 * p.y}); };
  eye.ray = [](const MvPoint& at, Vector& origin, Vector& direction) {
    origin = {(at.x - 200) / 10, (150 - at.y) / 10, 100};
    direction = {0, 0, -1};
  };
  eye.pixelSize = 0.1;
  eye.eye = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 100});
  eye.orthographic = true;
  eye.sizePixels = 100;
  return eye;
}

// A pinhole eye at the origin looking down -Z: a point at depth D, x across and y up, shows 100 x / D pixels right of
// and 100 y / D pixels above the window's middle (100, 100); nothing behind the eye projects.
ManipulatorEye PinholeEye() {
  ManipulatorEye eye;
  eye.toWindow = [](const Vector& p) -> std::optional<MvPoint> {
    if (p.z >= 0) return std::nullopt;
    return MvPoint{100 + 100 * p.x / -p.z, 100 - 100 * p.y / -p.z};
  };
  eye.eye = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
  eye.nearClip = 1;
  return eye;
}

TEST(TransformManipulatorTest, ThePixelOffsetStepsAlongTheAxisLineFromQThroughP) {
  const ManipulatorEye eye = PinholeEye();
  const Transform along = Transform::Translation({0, 0, -10});
  struct Case {
    const char* what;
    Vector p, q;
    double pixels;
    const Transform* placement;
    Vector expected;
  };
  // Across the view at depth 10 a pixel is 0.1 units: 20 pixels are 2 units. Along the view towards the eye, the step
  // of 0.01 from depth 10 to 9.99 moves the point 100 (1 / 9.99 - 1 / 10) = 1 / 99.9 pixels, so 5 pixels take 499.5
  // steps: 4.995 units nearer, on the axis, where a point beside it at the same depth would be off the axis.
  for (const Case& c : {
           Case{"across", {0, 0, -10}, {-1, 0, -10}, 20, nullptr, {2, 0, -10}},
           Case{"across, placed", {0, 0, 0}, {-1, 0, 0}, 20, &along, {2, 0, 0}},
           Case{"towards the eye", {1, 0, -10}, {1, 0, -20}, 5, nullptr, {1, 0, -5.005}},
           Case{"inside the near limit", {0, 0, -0.05}, {-1, 0, -0.05}, 20, nullptr, {0, 0, -0.05}},
           Case{"behind the eye", {0, 0, 3}, {-1, 0, 3}, 20, nullptr, {0, 0, 3}},
           Case{"both ends alike", {0, 0, -10}, {0, 0, -20}, 20, nullptr, {0, 0, -10}},
       }) {
    const Vector got = ManipulatorEyePixelOffset(eye, c.p, c.pixels, c.q, c.placement);
    EXPECT_NEAR(got.x, c.expected.x, 1e-6) << c.what;
    EXPECT_NEAR(got.y, c.expected.y, 1e-6) << c.what;
    EXPECT_NEAR(got.z, c.expected.z, 1e-6) << c.what;
  }
}

TEST(TransformManipulatorTest, AMoveSnapsThePivotsCoordinateToTheGridCutTowardZero) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.Place(Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3.7, 1.2, 0}), ManipulatorMode::Position);
  const MvPoint grip = *eye.toWindow({6, 1.2, 0});
  struct Case {
    double pixels;
    bool snap;
  };
  // From 3.7, 3.3 and 3.8 units on go to 7 on a grid of 1; 5.2 back goes to -1 (toward zero), not -2.
  for (const Case& c : {Case{33, false}, Case{33, true}, Case{38, true}, Case{-52, true}, Case{-52, false}}) {
    manipulator.snapToGrid = c.snap;
    manipulator.gridStep = c.snap ? 1 : 10;
    manipulator.BeginDrag(ManipulatorComponent::PositionX, grip);
    const TransformChangeList changes = manipulator.Drag(eye, grip + MvPoint{c.pixels, 0});
    ASSERT_EQ(changes.size(), 1u);
    const TransformChange& edit = changes[0];
    EXPECT_EQ(edit.kind, ManipulatorComponent::PositionX);
    EXPECT_EQ(edit.value.y, 0);
    EXPECT_EQ(edit.value.z, 0);
    const double expected = c.snap ? std::trunc(3.7 + c.pixels / 10) : 3.7 + c.pixels / 10;
    EXPECT_NEAR(3.7 + edit.value.x, expected, 1e-9) << c.pixels << " " << c.snap;
    manipulator.EndDrag();
  }
}

// A directional light's handles stand beside the viewer, at (8, 6, 0) here, while the light itself is at (3, -2, 0):
// on a grid of 10 a move puts the light's coordinate on the grid, not the handles'. 14 right takes x from 3 to 17,
// cut to 10: a move of 7 (from the handles' 8 it would be 22, cut to 20: 12). 9 left takes 3 to -6, cut toward zero
// to 0: -3. The plane move also goes 13 up, taking y from -2 to 11, cut to 10: 12 (from the handles' 6: 4).
TEST(TransformManipulatorTest, AMoveSnapsTheSelectionsOwnCoordinateWhereItsHandlesStandApart) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  const Transform light = Transform::Translation({3, -2, 0});
  manipulator.Place(Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {8, 6, 0}), ManipulatorMode::Position, &light);
  manipulator.snapToGrid = true;
  manipulator.gridStep = 10;
  const MvPoint grip = *eye.toWindow({10, 6, 0});
  struct Case {
    ManipulatorComponent handle;
    MvPoint by;
    Vector expected;
  };
  for (const Case& c : {Case{ManipulatorComponent::PositionX, {140, 0}, {7, 0, 0}},
                        Case{ManipulatorComponent::PositionX, {-90, 0}, {-3, 0, 0}},
                        Case{ManipulatorComponent::PositionXY, {140, -130}, {7, 12, 0}}}) {
    manipulator.BeginDrag(c.handle, grip);
    const TransformChangeList changes = manipulator.Drag(eye, grip + c.by);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, c.handle);
    EXPECT_NEAR(changes[0].value.x, c.expected.x, 1e-9) << c.by.x;
    EXPECT_NEAR(changes[0].value.y, c.expected.y, 1e-9) << c.by.x;
    EXPECT_EQ(changes[0].value.z, 0);
    manipulator.EndDrag();
  }
}

}  // namespace

namespace {

void ExpectColor(const Color& c, float r, float g, float b, float a, const char* what) {
  EXPECT_FLOAT_EQ(c.r, r) << what;
  EXPECT_FLOAT_EQ(c.g, g) << what;
  EXPECT_FLOAT_EQ(c.b, b) << what;
  EXPECT_FLOAT_EQ(c.a, a) << what;
}

TEST(TransformManipulatorTest, EditKindsCarryTheirUndoNamesAndRotationTest) {
  EXPECT_EQ(TransformEditName(0), "Null 3D Transform Change");
  EXPECT_EQ(TransformEditName(6), "3D ZX Position Edit");
  EXPECT_EQ(TransformEditName(13), "3D XY Scale Edit");
  EXPECT_EQ(TransformEditName(17), "3D Size Edit");
  EXPECT_EQ(TransformEditName(18), "3D Rotation Edit");
  EXPECT_EQ(TransformEditName(19), "3D Transform Change");
  EXPECT_EQ(TransformEditName(-1), "3D Transform Change");
  for (int kind = 0; kind <= 20; ++kind) EXPECT_EQ(IsRotationEdit(kind, false), kind >= 7 && kind <= 9) << kind;
  EXPECT_TRUE(IsRotationEdit(18, true));
  EXPECT_FALSE(IsRotationEdit(16, true));
}

TEST(TransformManipulatorTest, HandlesAreColouredByTheAxisOfTheirKind) {
  // Plane edits take the axis normal to their plane.
  ExpectColor(HandleColor(4, false, true, true, false), 0.004f, 0.396f, 0.988f, 1, "XY move is Z");
  ExpectColor(HandleColor(5, false, true, true, false), 1, 0, 0.05f, 1, "YZ move is X");
  ExpectColor(HandleColor(6, false, true, true, false), 0.4f, 1, 0, 1, "ZX move is Y");
  // Without the axis flag Y and Z trade colours; X keeps its own.
  ExpectColor(HandleColor(2, false, false, true, false), 0.004f, 0.396f, 0.988f, 1, "Y shown as Z");
  ExpectColor(HandleColor(3, false, false, true, false), 0.4f, 1, 0, 1, "Z shown as Y");
  ExpectColor(HandleColor(1, false, false, true, false), 1, 0, 0.05f, 1, "X stays");
  // Dimmed and pale sets.
  ExpectColor(HandleColor(11, false, true, false, false), 0.34f, 0.85f, 0, 0.85f, "dimmed Y");
  ExpectColor(HandleColor(9, true, true, true, false), 0.6f, 0.6f, 1, 1, "pale Z");
  ExpectColor(HandleColor(7, true, true, false, false), 0.85f, 0.51f, 0.51f, 0.85f, "dimmed pale X");
  // Kinds without an axis: the no-axis colours, or the highlight whatever the other flags.
  for (int kind : {0, 16, 17, 18, 19, 22}) {
    ExpectColor(HandleColor(kind, false, true, true, false), 1, 0.929f, 0.161f, 1, "no axis");
    ExpectColor(HandleColor(kind, true, false, false, false), 0.51f, 0.51f, 0.51f, 0.85f, "pale dimmed no axis");
    ExpectColor(HandleColor(kind, true, false, false, true), 0.161f, 0.651f, 1, 1, "highlighted");
  }
}

}  // namespace

namespace {

TEST(TransformManipulatorTest, WithEveryHandleShownAnArrowIsPickedByItsConeAlone) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  // The handles are 100 pixels long: the X shaft runs to 285 pixels right of the centre's 200, the cone on to 300.
  const MvPoint onShaft{240, 150}, onCone{292, 150};
  manipulator.Place(Transform(), ManipulatorMode::Position);
  EXPECT_EQ(manipulator.HitTest(eye, onShaft), ManipulatorComponent::PositionX);
  manipulator.Place(Transform(), ManipulatorMode::Transform);
  EXPECT_EQ(manipulator.HitTest(eye, onCone), ManipulatorComponent::PositionX);
  // Seen from above, the Y ring lies edge-on over the X axis: it is what the shaft's place picks.
  EXPECT_EQ(manipulator.HitTest(eye, onShaft), ManipulatorComponent::RotationY);
}

}  // namespace

namespace {

TEST(TransformManipulatorTest, OnlyAMeshShowsScaleCubesAndItsPlaneSquaresScaleAlongBothAxes) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  // With scale handles the X cube spans 87 to 95 pixels right of the centre; the XY square lies 66 to 76 pixels out
  // along X and up along Y.
  const MvPoint onCube{291, 150}, onSquare{271, 79};
  manipulator.Place(Transform(), ManipulatorMode::Scale);
  EXPECT_EQ(manipulator.HitTest(eye, onCube), ManipulatorComponent::Null) << "an object has no axis scales";
  // The square's middle lies on the outer circle, which is all an object shows there, and only while the scene lets a
  // drag change the whole size.
  EXPECT_EQ(manipulator.HitTest(eye, onSquare), ManipulatorComponent::Null);
  manipulator.sizeHandles = true;
  EXPECT_EQ(manipulator.HitTest(eye, onSquare), ManipulatorComponent::SizeAlt);
  manipulator.meshHandles = true;
  EXPECT_EQ(manipulator.HitTest(eye, onCube), ManipulatorComponent::ScaleX);
  EXPECT_EQ(manipulator.HitTest(eye, onSquare), ManipulatorComponent::ScaleXY);
  // Twice as far out along the line from the centre through the press doubles both axes.
  ASSERT_TRUE(manipulator.BeginDrag(eye, onSquare));
  const TransformChangeList changes = manipulator.Drag(eye, {342, 8});
  ASSERT_EQ(changes.size(), 1u);
  const TransformChange& edit = changes[0];
  EXPECT_EQ(edit.kind, ManipulatorComponent::ScaleXY);
  EXPECT_NEAR(edit.value.x, 1, 1e-9);
  EXPECT_NEAR(edit.value.y, 1, 1e-9);
  EXPECT_NEAR(edit.value.z, 0, 1e-9);
  manipulator.EndDrag();
  // With every handle shown the cubes sit inside the arrows, 67 to 75 pixels out, and the cones stay the arrows'.
  manipulator.Place(Transform(), ManipulatorMode::Transform);
  EXPECT_EQ(manipulator.HitTest(eye, {271, 150}), ManipulatorComponent::ScaleX);
  EXPECT_EQ(manipulator.HitTest(eye, {292, 150}), ManipulatorComponent::PositionX);
}

}  // namespace

namespace {

TEST(TransformManipulatorTest, ASideOfAMeshsRectangleResizesItAndKeepsTheOppositeSide) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.Place(Transform(), ManipulatorMode::Scale);
  manipulator.meshHandles = true;
  // A box from -5 to 5 in X and -3 to 3 in Y: its maximum-X side is 50 pixels right of the centre.
  manipulator.meshBox = TransformManipulator::MeshBox{Transform(), {-5, -3, 0}, {5, 3, 0}, {1, 1, 1}};
  EXPECT_EQ(manipulator.HitTest(eye, {250, 160}), ManipulatorComponent::SideHighX);
  EXPECT_EQ(manipulator.HitTest(eye, {180, 120}), ManipulatorComponent::SideHighY);
  struct Case {
    ManipulatorComponent side;
    MvPoint from, to;
    bool empty;
    Vector value, shift;
  };
  // Out to 7: 1.2 times as wide, moved by 1 so that -5 stays; the minimum side to -7 likewise; past the other side,
  // nothing.
  for (const Case& c : {Case{ManipulatorComponent::SideHighX, {250, 160}, {270, 160}, false, {0.2, 0, 0}, {1, 0, 0}},
                        Case{ManipulatorComponent::SideLowX, {150, 160}, {130, 160}, false, {0.2, 0, 0}, {-1, 0, 0}},
                        Case{ManipulatorComponent::SideHighY, {180, 120}, {180, 90}, false, {0, 0.5, 0}, {0, 1.5, 0}},
                        Case{ManipulatorComponent::SideHighX, {250, 160}, {140, 160}, true, {}, {}}}) {
    manipulator.BeginDrag(c.side, c.from);
    const TransformChangeList changes = manipulator.Drag(eye, c.to);
    manipulator.EndDrag();
    // A scale of the mesh's own axes, then the move that keeps the opposite side.
    ASSERT_EQ(changes.size(), c.empty ? 0u : 2u) << int(c.side);
    if (c.empty) continue;
    EXPECT_EQ(changes[0].kind, ManipulatorComponent::SizeAlt);
    EXPECT_LT(Length(changes[0].value - c.value), 1e-9) << int(c.side);
    EXPECT_EQ(changes[1].kind, ManipulatorComponent::PositionX);
    EXPECT_LT(Length(changes[1].value - c.shift), 1e-9) << int(c.side);
  }
}

}  // namespace

namespace {

/// The pieces of one handle of one kind.
std::vector<ManipulatorPiece> PiecesOf(const std::vector<ManipulatorPiece>& pieces, ManipulatorComponent component,
                                       ManipulatorPiece::Kind kind) {
  std::vector<ManipulatorPiece> found;
  for (const ManipulatorPiece& piece : pieces)
    if (piece.component == component && piece.kind == kind) found.push_back(piece);
  return found;
}

/// Every triangle of a closed solid turns its front (counter-clockwise) face and its normals away from the solid's
/// middle, so that culling keeps the outside.
void ExpectWoundOutward(const ManipulatorPiece& solid) {
  ASSERT_EQ(solid.points.size() % 3, 0u);
  ASSERT_EQ(solid.normals.size(), solid.points.size());
  Vector middle;
  for (const Vector& p : solid.points) middle = middle + p;
  middle = middle / double(solid.points.size());
  for (size_t i = 0; i < solid.points.size(); i += 3) {
    const Vector &a = solid.points[i], &b = solid.points[i + 1], &c = solid.points[i + 2];
    const Vector front = Cross(b - a, c - a), out = (a + b + c) / 3 - middle;
    EXPECT_GT(Dot(front, out), 0) << i;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(Length(solid.normals[i + k]), 1, 1e-9);
      EXPECT_GT(Dot(solid.normals[i + k], out), 0) << i + k;
    }
  }
}

TEST(TransformManipulatorTest, ConesCubesAndRingsStandAtTheirFractionsOfTheHandleLength) {
  // Ten pixels a unit and 100-pixel handles: L is 10 units.
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  const Vector c{2, -1, 0};
  manipulator.Place(Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, c), ManipulatorMode::Transform);
  manipulator.meshHandles = true;
  manipulator.sizeHandles = true;
  const std::vector<ManipulatorPiece> pieces = manipulator.Pieces(eye);
  using Kind = ManipulatorPiece::Kind;
  for (int axis = 0; axis < 3; ++axis) {
    const Vector a = Vector{axis == 0 ? 1.0 : 0, axis == 1 ? 1.0 : 0, axis == 2 ? 1.0 : 0};
    const auto arrow = ManipulatorComponent(1 + axis), cube = ManipulatorComponent(10 + axis);
    // With every handle shown an arrow is its cone alone: 15 facets, 90 corners, from 8.5 to 10 along the axis,
    // 0.15 x 0.24 L (0.36) across at the base.
    EXPECT_TRUE(PiecesOf(pieces, arrow, Kind::Lines).empty()) << axis;
    const auto cones = PiecesOf(pieces, arrow, Kind::Triangles);
    ASSERT_EQ(cones.size(), 1u) << axis;
    ASSERT_EQ(cones[0].points.size(), 90u);
    EXPECT_TRUE(cones[0].solid);
    ExpectWoundOutward(cones[0]);
    double widest = 0;
    for (const Vector& p : cones[0].points) {
      const double along = Dot(p - c, a);
      EXPECT_GE(along, 8.5 - 1e-9);
      EXPECT_LE(along, 10 + 1e-9);
      widest = std::max(widest, Length(p - c - a * along));
    }
    EXPECT_NEAR(widest, 0.15 * 0.24f * 10, 1e-9);
    // The scale cube sits inside the arrow, 6.7 to 7.5 along the axis, 0.8 across; its line runs in from 6.7.
    const auto cubes = PiecesOf(pieces, cube, Kind::Triangles);
    ASSERT_EQ(cubes.size(), 1u);
    ASSERT_EQ(cubes[0].points.size(), 36u);
    ExpectWoundOutward(cubes[0]);
    for (const Vector& p : cubes[0].points) {
      EXPECT_NEAR(std::abs(Dot(p - c, a) - 7.1), 0.4, 1e-9);
      EXPECT_NEAR(Length(p - c - a * Dot(p - c, a)), 0.4 * std::sqrt(2), 1e-9);
    }
    const auto line = PiecesOf(pieces, cube, Kind::Lines);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(Length(line[0].points[0] - (c + a * 6.7)), 0, 1e-9);
    // The ring: its front 41 points at radius 8 in the handle's colour, then its back 33 in grey, which no pick takes.
    const auto rings = PiecesOf(pieces, ManipulatorComponent(7 + axis), Kind::LineStrip);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].points.size(), 41u);
    for (const Vector& p : rings[0].points) EXPECT_NEAR(Length(p - c), 8, 1e-9);
    const auto ring = std::find_if(pieces.begin(), pieces.end(), [&](const ManipulatorPiece& p) {
      return p.component == ManipulatorComponent(7 + axis) && p.kind == Kind::LineStrip;
    });
    ASSERT_NE(ring + 1, pieces.end());
    EXPECT_EQ(ring[1].component, ManipulatorComponent::Null);
    EXPECT_EQ(ring[1].points.size(), 33u);
    EXPECT_FLOAT_EQ(ring[1].color.r, 0.68f);
    EXPECT_NEAR(Length(ring[1].points.front() - ring[0].points.back()), 0, 1e-9);
  }
  // The outer circle of size: 73 points at radius 10, facing the eye.
  const auto circle = PiecesOf(pieces, ManipulatorComponent::Size, Kind::LineStrip);
  ASSERT_EQ(circle.size(), 1u);
  EXPECT_EQ(circle[0].points.size(), 73u);
  for (const Vector& p : circle[0].points) EXPECT_NEAR(Length(p - c), 10, 1e-9);
  // Without size handles the same circle is the free rotation.
  manipulator.sizeHandles = false;
  EXPECT_EQ(PiecesOf(manipulator.Pieces(eye), ManipulatorComponent::Rotation, Kind::LineStrip).size(), 1u);
  EXPECT_TRUE(PiecesOf(manipulator.Pieces(eye), ManipulatorComponent::Size, Kind::LineStrip).empty());

  manipulator.Place(manipulator.Pivot(), ManipulatorMode::None);
  EXPECT_TRUE(manipulator.Pieces(eye).empty());
}

// With every handle shown, a drag of the outer circle is a uniform scale, and its circle follows the factor, until it
// has turned past 10 degrees about the pivot (a free rotation from then on) or scaled past 1.2 either way (a scale for
// good). Ten pixels a unit from the pivot at pixel (200, 150); the press is 10 units right of it.
TEST(TransformManipulatorTest, AnUndecidedSizeDragScalesUntilATurnOrAFactorOfOnePointTwoDecidesIt) {
  const ManipulatorEye eye = TopEye();
  using C = ManipulatorComponent;
  // 15 degrees round the pivot at the press's distance.
  const MvPoint turned{200 + 100 * std::cos(15 * kDegree), 150 - 100 * std::sin(15 * kDegree)};
  struct Case {
    MvPoint first;
    C afterFirst;
    double factor;  // of the first move, which the circle's radius follows
    C afterTurn;
  };
  for (const Case& c : {Case{{310, 150}, C::SizeAlt, 1.1, C::Rotation},    // 1.1: still open
                        Case{{320, 150}, C::SizeAlt, 1.2, C::Rotation},    // exactly 1.2 leaves it open
                        Case{{330, 150}, C::SizeAlt, 1.3, C::SizeAlt},     // past 1.2: a scale for good
                        Case{{280, 150}, C::SizeAlt, 0.8, C::SizeAlt}}) {  // 1 / 0.8 = 1.25 either way
    TransformManipulator manipulator;
    manipulator.Place(Transform(), ManipulatorMode::Transform);
    manipulator.sizeHandles = true;
    manipulator.BeginDrag(C::Size, {300, 150});
    EXPECT_EQ(manipulator.Dragged(), C::Size);
    const TransformChangeList scaled = manipulator.Drag(eye, c.first);
    ASSERT_EQ(scaled.size(), 1u) << c.factor;
    EXPECT_EQ(scaled[0].kind, C::SizeAlt);
    const double f = c.factor - 1;
    EXPECT_LT(Length(scaled[0].value - Vector{f, f, f}), 1e-9) << c.factor;
    EXPECT_EQ(manipulator.Dragged(), c.afterFirst) << c.factor;
    // The outer circle, still the size handle's, has the radius of L (10 units) times the factor.
    const auto circle = PiecesOf(manipulator.Pieces(eye), C::Size, ManipulatorPiece::Kind::LineStrip);
    ASSERT_EQ(circle.size(), 1u);
    for (const Vector& p : circle[0].points) EXPECT_NEAR(Length(p), 10 * c.factor, 1e-9) << c.factor;

    const TransformChangeList later = manipulator.Drag(eye, turned);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(manipulator.Dragged(), c.afterTurn) << c.factor;
    EXPECT_EQ(later[0].kind, c.afterTurn);
    // A turn of the points by +15 degrees about the eye's axis, or the scale of 1 the turn's distance gives.
    const Vector expected = c.afterTurn == C::Rotation ? Vector{0, 0, -15 * kDegree} : Vector{};
    EXPECT_LT(Length(later[0].value - expected), 1e-9) << c.factor;
    EXPECT_EQ(TransformEditName(int(manipulator.Dragged())),
              c.afterTurn == C::Rotation ? "3D Rotation Edit" : "3D Size Edit");
  }
}

TEST(TransformManipulatorTest, MoveHandlesShowShaftsAndSquaresAndADraggedCubeHidesItsArrowAndMovesOut) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.Place(Transform{}, ManipulatorMode::Position);
  using Kind = ManipulatorPiece::Kind;
  std::vector<ManipulatorPiece> pieces = manipulator.Pieces(eye);
  const auto shaft = PiecesOf(pieces, ManipulatorComponent::PositionX, Kind::Lines);
  ASSERT_EQ(shaft.size(), 1u);
  EXPECT_NEAR(Length(shaft[0].points[0] - Vector{8.5, 0, 0}), 0, 1e-9);
  EXPECT_NEAR(Length(shaft[0].points[1]), 0, 1e-9);
  // The squares YZ, ZX, XY, each two triangles between 6.6 and 7.6 along both axes of its plane.
  std::vector<ManipulatorComponent> squares;
  for (const ManipulatorPiece& piece : pieces)
    if (piece.kind == Kind::Triangles && !piece.solid) {
      squares.push_back(piece.component);
      ASSERT_EQ(piece.points.size(), 6u);
    }
  EXPECT_EQ(squares, (std::vector{ManipulatorComponent::PositionYZ, ManipulatorComponent::PositionZX,
                                  ManipulatorComponent::PositionXY}));
  const auto xy = PiecesOf(pieces, ManipulatorComponent::PositionXY, Kind::Triangles);
  EXPECT_NEAR(Length(xy[0].points[0] - Vector{7.6, 7.6, 0}), 0, 1e-9);
  EXPECT_NEAR(Length(xy[0].points[2] - Vector{6.6, 6.6, 0}), 0, 1e-9);

  // A mesh with scale handles: the X cube dragged from 7.1 to 14.2 units doubles it; its arrow is gone (there is none
  // with scale handles) and the cube has moved out by 0.95 L.
  manipulator.Place(Transform{}, ManipulatorMode::Scale);
  manipulator.meshHandles = true;
  manipulator.BeginDrag(ManipulatorComponent::ScaleX, *eye.toWindow({7.1, 0, 0}));
  ASSERT_FALSE(manipulator.Drag(eye, *eye.toWindow({14.2, 0, 0})).empty());
  pieces = manipulator.Pieces(eye);
  const auto cube = PiecesOf(pieces, ManipulatorComponent::ScaleX, Kind::Triangles);
  ASSERT_EQ(cube.size(), 1u);
  for (const Vector& p : cube[0].points) EXPECT_NEAR(std::abs(p.x - 18.6), 0.4, 1e-9);
  // With every handle shown, the dragged cube's arrow gives way.
  manipulator.Place(Transform{}, ManipulatorMode::Transform);
  manipulator.BeginDrag(ManipulatorComponent::ScaleX, *eye.toWindow({7.1, 0, 0}));
  ASSERT_FALSE(manipulator.Drag(eye, *eye.toWindow({14.2, 0, 0})).empty());
  pieces = manipulator.Pieces(eye);
  EXPECT_TRUE(PiecesOf(pieces, ManipulatorComponent::PositionX, Kind::Triangles).empty());
  EXPECT_EQ(PiecesOf(pieces, ManipulatorComponent::PositionY, Kind::Triangles).size(), 1u);
  const auto dragged = PiecesOf(pieces, ManipulatorComponent::ScaleX, Kind::Triangles);
  ASSERT_EQ(dragged.size(), 1u);
  for (const Vector& p : dragged[0].points) EXPECT_NEAR(std::abs(p.x - (7.1 + 7.5)), 0.4, 1e-9);
}

// With a vertical other than Z the Y and Z handles trade colours: the user's vertical handle is green either way; and
// the outer circle is bright only while a size, scale or free rotation is hot.
TEST(TransformManipulatorTest, HandlesTakeTheColoursOfTheScenesAxesAndTheCircleLightsOnlyForItsOwnHandles) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.Place(Transform(), ManipulatorMode::Position);
  const auto colourOf = [&](ManipulatorComponent component) {
    for (const ManipulatorPiece& piece : manipulator.Pieces(eye))
      if (piece.component == component) return piece.color;
    return Color{};
  };
  const Color zUpY = colourOf(ManipulatorComponent::PositionY), zUpZ = colourOf(ManipulatorComponent::PositionZ);
  manipulator.axisColours = false;
  EXPECT_EQ(colourOf(ManipulatorComponent::PositionY).g, zUpZ.g);
  EXPECT_EQ(colourOf(ManipulatorComponent::PositionZ).g, zUpY.g);
  EXPECT_EQ(colourOf(ManipulatorComponent::PositionZ).b, zUpY.b);

  manipulator.Place(Transform(), ManipulatorMode::Transform);
  manipulator.meshHandles = true;
  manipulator.meshBox = TransformManipulator::MeshBox{Transform(), {-1, -1, 0}, {1, 1, 0}};
  const float dim = colourOf(ManipulatorComponent::Rotation).r;
  manipulator.highlighted = ManipulatorComponent::Rotation;
  EXPECT_GT(colourOf(ManipulatorComponent::Rotation).r, dim);
  manipulator.highlighted = ManipulatorComponent::Null;
  manipulator.BeginDrag(ManipulatorComponent(19), {200, 150});
  EXPECT_EQ(colourOf(ManipulatorComponent::Rotation).r, dim) << "a rectangle side's drag leaves the circle dim";
}

// In an eye of a stereo picture the handles take their pale colours and the outer circle grey.
TEST(TransformManipulatorTest, FadedHandlesArePaleAndTheirCircleGrey) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.Place(Transform(), ManipulatorMode::Transform);
  const auto colourOf = [&](ManipulatorComponent component) {
    for (const ManipulatorPiece& piece : manipulator.Pieces(eye))
      if (piece.component == component) return piece.color;
    return Color{};
  };
  const Color full = colourOf(ManipulatorComponent::PositionX);
  manipulator.faded = true;
  const Color x = colourOf(ManipulatorComponent::PositionX), circle = colourOf(ManipulatorComponent::Rotation);
  const Color pale = HandleColor(int(ManipulatorComponent::PositionX), true, true, false, false);
  EXPECT_EQ(std::tuple(x.r, x.g, x.b, x.a), std::tuple(pale.r, pale.g, pale.b, pale.a));
  EXPECT_NE(std::tuple(x.r, x.g, x.b, x.a), std::tuple(full.r, full.g, full.b, full.a));
  EXPECT_EQ(std::tuple(circle.r, circle.g, circle.b), std::tuple(0.51f, 0.51f, 0.51f));
  manipulator.highlighted = ManipulatorComponent::Rotation;
  EXPECT_EQ(colourOf(ManipulatorComponent::Rotation).r, 0.6f);
}

}  // namespace

namespace {

/// What a pick pass handed the view: each call of `pick`, and the pushes and pops around them.
struct PickLog {
  struct Reported {
    int mode, count, kind, name;
    ManipulatorComponent component;
    double weight;
    int depth;
    std::vector<Vector> points;
  };
  std::vector<Reported> picks;
  std::vector<std::string> calls;
  int depth = 0;
  ManipulatorTriples vertices, normals;
};

TransformManipulator LoggedManipulator(PickLog& log, const ManipulatorEye& eye, const Transform& camera) {
  return TransformManipulator(
      &log.vertices, &log.normals,
      [&log](int mode, int first, int count, int kind, int name, int sub, ManipulatorComponent component, double weight,
             const Transform* transform) {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(sub, 0);
        EXPECT_EQ(transform, nullptr);
        EXPECT_EQ(size_t(count), log.vertices.size());
        std::vector<Vector> points;
        for (const ManipulatorTriple& v : log.vertices) points.push_back({v[0], v[1], v[2]});
        log.picks.push_back({mode, count, kind, name, component, weight, log.depth, points});
        return false;
      },
      [&eye](const Vector& p, double pixels, const Vector& q, int, const Transform* transform) {
        return ManipulatorEyePixelOffset(eye, p, pixels, q, transform);
      },
      [&log](const Transform&) { ++log.depth, log.calls.push_back("push"); },
      [&log] { --log.depth, log.calls.push_back("pop"); }, false, &camera, -1);
}

const PickLog::Reported* Find(const PickLog& log, ManipulatorComponent component, int count) {
  for (const PickLog::Reported& r : log.picks)
    if (r.component == component && r.count == count) return &r;
  return nullptr;
}

TEST(TransformManipulatorTest, APickPassHandsEachHandleToThePickTestUnderItsNameAndWeight) {
  const ManipulatorEye eye = TopEye();
  PickLog log;
  TransformManipulator manipulator = LoggedManipulator(log, eye, eye.eye);
  manipulator.Place(Transform(), ManipulatorMode::Transform);
  manipulator.meshHandles = true;
  manipulator.sizeHandles = true;
  ManipulatorDrawing drawing = manipulator.Drawing(100, 1);
  drawing.pickPass = true;
  drawing.pickNameBase = 4 * (2 + 1);
  manipulator.Draw(drawing);
  // The box frame is pushed and popped, then the handles are built under the object transform.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"push", "pop", "push", "pop"}));
  struct Case {
    ManipulatorComponent component;
    int count, mode, slot;
    double weight;
  };
  constexpr int kStrip = 3, kTriangles = 4;
  for (const Case& c : {Case{ManipulatorComponent::PositionX, 90, kTriangles, 0, 1.0},
                        Case{ManipulatorComponent::ScaleY, 36, kTriangles, 1, 1.0},
                        Case{ManipulatorComponent::ScaleY, 2, kStrip, 1, 0.9999995},
                        Case{ManipulatorComponent::RotationZ, 41, kStrip, 2, 0.9999995},
                        Case{ManipulatorComponent::Size, 73, kStrip, 3, 0.9999995}}) {
    const PickLog::Reported* r = Find(log, c.component, c.count);
    ASSERT_NE(r, nullptr) << int(c.component) << " " << c.count;
    EXPECT_EQ(r->mode, c.mode);
    EXPECT_EQ(r->kind, -1);
    EXPECT_EQ(r->name, 0x6000000 + 12 + c.slot);
    EXPECT_EQ(ManipulatorPickMesh(r->name), 2);
    EXPECT_EQ(r->weight, c.weight);
    EXPECT_EQ(r->depth, 1);
  }
  // Only the rings' front arcs are picked, in manipulator coordinates: radius 0.8 L about the origin.
  for (const PickLog::Reported& r : log.picks) EXPECT_NE(r.count, 33) << int(r.component);
  for (const Vector& p : Find(log, ManipulatorComponent::RotationX, 41)->points) EXPECT_NEAR(Length(p), 8, 1e-5);

  // A mesh's rectangle with scale handles: its sides 19 to 22 in order, at the box's own corners, named with Y.
  log = {};
  manipulator.Place(Transform::Translation({50, 0, 0}), ManipulatorMode::Scale);
  manipulator.meshBox = TransformManipulator::MeshBox{Transform(), {-5, -3, 0}, {5, 3, 0}, {2, 1, 1}};
  drawing = manipulator.Drawing(100, 1);
  drawing.pickPass = true;
  manipulator.Draw(drawing);
  std::vector<const PickLog::Reported*> sides;
  for (const PickLog::Reported& r : log.picks)
    if (int(r.component) >= 19) sides.push_back(&r);
  ASSERT_EQ(sides.size(), 4u);
  const Vector ends[4][2] = {
      {{-5, -3, 0}, {-5, 3, 0}}, {{5, -3, 0}, {5, 3, 0}}, {{-5, -3, 0}, {5, -3, 0}}, {{-5, 3, 0}, {5, 3, 0}}};
  for (int side = 0; side < 4; ++side) {
    EXPECT_EQ(int(sides[side]->component), 19 + side);
    EXPECT_EQ(sides[side]->name, 0x6000001);
    EXPECT_EQ(sides[side]->weight, 0.999999);
    EXPECT_EQ(sides[side]->depth, 1) << "in the box frame";
    ASSERT_EQ(sides[side]->points.size(), 2u);
    for (int end = 0; end < 2; ++end) EXPECT_NEAR(Length(sides[side]->points[end] - ends[side][end]), 0, 1e-6);
  }
}

TEST(TransformManipulatorTest, NoModeOrClickCentredPicksNothingAndADrawWithoutItsViewThrows) {
  const ManipulatorEye eye = TopEye();
  PickLog log;
  TransformManipulator manipulator = LoggedManipulator(log, eye, eye.eye);
  for (const auto& [mode, clickCentred] :
       {std::pair{ManipulatorMode::None, false}, std::pair{ManipulatorMode::Rotation, true},
        std::pair{ManipulatorMode::Scale, true}}) {
    manipulator.Place(Transform(), mode);
    ManipulatorDrawing drawing = manipulator.Drawing(100, 1);
    drawing.pickPass = true;
    drawing.clickCentred = clickCentred;
    manipulator.Draw(drawing);
    EXPECT_TRUE(log.picks.empty()) << int(mode);
    EXPECT_TRUE(log.calls.empty()) << int(mode);
  }
  // Click-centred mode has no say over the combined handles.
  manipulator.Place(Transform(), ManipulatorMode::Transform);
  ManipulatorDrawing drawing = manipulator.Drawing(100, 1);
  drawing.pickPass = true;
  drawing.clickCentred = true;
  manipulator.Draw(drawing);
  EXPECT_FALSE(log.picks.empty());
  EXPECT_FALSE(manipulator.ClickCentredApplies());

  TransformManipulator unattached;
  unattached.Place(Transform(), ManipulatorMode::Position);
  drawing = unattached.Drawing(100, 1);
  drawing.pickPass = true;
  EXPECT_ANY_THROW(unattached.Draw(drawing));
}

/// The click-centred sign's lines (drawn at half width), or its arc.
std::vector<Vector> SignPoints(const std::vector<ManipulatorPiece>& pieces, ManipulatorPiece::Kind kind) {
  for (const ManipulatorPiece& piece : pieces)
    if (piece.component == ManipulatorComponent::Null && piece.widthScale == 0.5 && piece.kind == kind)
      return piece.points;
  return {};
}

TEST(TransformManipulatorTest, AClickCentredDragsSignMarksTheScalesSideAndKeepsTheTurnsDirectionAndSize) {
  // Pressed 5 units left of the centre: the direction toward it is +X, across it +Y; L is 10 units.
  ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.clickCentred = true;
  manipulator.Place(Transform(), ManipulatorMode::Scale);
  using Kind = ManipulatorPiece::Kind;
  struct Case {
    double toPixel, tickX;
  };
  // Factor 1.2 puts the tick, 0.05 L long, at L past the press; factor -0.5 at L before it.
  for (const Case& c : {Case{170, 5}, Case{0, -15}}) {
    manipulator.BeginDrag(ManipulatorComponent::ClickScale, {150, 150});
    ASSERT_FALSE(manipulator.Drag(eye, {c.toPixel, 150}).empty());
    const std::vector<Vector> lines = SignPoints(manipulator.Pieces(eye), Kind::Lines);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NEAR(Length(lines[lines.size() - 2] - Vector{c.tickX, -0.25, 0}), 0, 1e-9) << c.toPixel;
    EXPECT_NEAR(Length(lines.back() - Vector{c.tickX, 0.25, 0}), 0, 1e-9) << c.toPixel;
    manipulator.EndDrag();
  }
  // A turn measures across the direction toward the centre: 2 units up is drawn as a line up from the press, and
  // its arrow keeps the size it had when the turn started, though the handles have since doubled.
  manipulator.Place(Transform(), ManipulatorMode::Rotation);
  manipulator.BeginDrag(ManipulatorComponent::ClickRotation, {150, 150});
  ASSERT_FALSE(manipulator.Drag(eye, {150, 130}).empty());
  eye.sizePixels = 200;
  const std::vector<ManipulatorPiece> pieces = manipulator.Pieces(eye);
  const std::vector<Vector> lines = SignPoints(pieces, Kind::Lines), arc = SignPoints(pieces, Kind::LineStrip);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NEAR(Length(lines[lines.size() - 2] - Vector{-5, 0, 0}), 0, 1e-9);
  EXPECT_NEAR(Length(lines.back() - Vector{-5, 2, 0}), 0, 1e-9);
  const double r = 10.0 / 12;
  const Vector middle{-5 - (0.75 * 10 / 4 + r), 0, 0};
  ASSERT_EQ(arc.size(), 63u);
  for (const Vector& p : arc) EXPECT_NEAR(Length(p - middle), r, 1e-9);
}

}  // namespace

namespace {

// A click-centred drag scales or turns about the selection's pivot and moves it back so that the point pressed stays.
TEST(TransformManipulatorTest, AClickCentredDragKeepsThePointPressedInPlace) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.clickCentred = true;
  const Vector centre{2, 1, 0};
  const Vector press{-3, 1, 0};
  const MvPoint at = *eye.toWindow(press);
  for (const ManipulatorComponent component : {ManipulatorComponent::ClickScale, ManipulatorComponent::ClickRotation}) {
    SCOPED_TRACE(int(component));
    manipulator.Place(Transform::Translation(centre), component == ManipulatorComponent::ClickScale
                                                          ? ManipulatorMode::Scale
                                                          : ManipulatorMode::Rotation);
    manipulator.BeginDrag(component, at);
    const TransformChangeList changes = manipulator.Drag(eye, at + MvPoint{12, -20});
    manipulator.EndDrag();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].kind, ManipulatorComponent::PositionX);
    const TransformChange& edit = changes[0];
    Vector moved;
    if (component == ManipulatorComponent::ClickScale) {
      EXPECT_EQ(edit.kind, ManipulatorComponent::SizeAlt);
      EXPECT_NE(edit.value.x, 0);
      moved = centre + (press - centre) * (1 + edit.value.x);
    } else {
      EXPECT_EQ(edit.kind, ManipulatorComponent::Rotation);
      EXPECT_NE(Length(edit.value), 0);
      moved = TransformPoint(press, TurnAbout(centre, edit.value));
    }
    EXPECT_LT(Length(moved + changes[1].value - press), 1e-9);
  }
}

}  // namespace

namespace {

// Where a view's pixels are twice as wide as they are tall on the scene, the circle and the click-centred sign keep
// their sizes in pixels: both radius vectors reach the handle size on screen.
TEST(TransformManipulatorTest, OnAViewOfWidePixelsTheCircleAndTheSignStayRoundOnScreen) {
  ManipulatorEye eye = TopEye();
  eye.toWindow = [](const Vector& p) { return std::optional<MvPoint>({200 + 20 * p.x, 150 - 10 * p.y}); };
  eye.ray = [](const MvPoint& at, Vector& origin, Vector& direction) {
    origin = {(at.x - 200) / 20, (150 - at.y) / 10, 100};
    direction = {0, 0, -1};
  };
  const auto pixelsFrom = [&](const MvPoint& from, const Vector& p) { return Length(*eye.toWindow(p) - from); };
  TransformManipulator manipulator;
  manipulator.Place(Transform(), ManipulatorMode::Rotation);
  std::vector<Vector> circle;
  for (const ManipulatorPiece& piece : manipulator.Pieces(eye))
    if (piece.component == ManipulatorComponent::Rotation && piece.kind == ManipulatorPiece::Kind::LineStrip)
      circle = piece.points;
  ASSERT_EQ(circle.size(), 73u);
  for (const Vector& p : circle) EXPECT_NEAR(pixelsFrom({200, 150}, p), 100, 1e-6) << p.x << " " << p.y;

  // A click-centred scale's tick marks L from the press along the direction toward the centre: 100 pixels.
  manipulator.clickCentred = true;
  manipulator.Place(Transform(), ManipulatorMode::Scale);
  manipulator.BeginDrag(ManipulatorComponent::ClickScale, {150, 150});
  ASSERT_FALSE(manipulator.Drag(eye, {170, 150}).empty());
  const std::vector<Vector> lines = SignPoints(manipulator.Pieces(eye), ManipulatorPiece::Kind::Lines);
  ASSERT_GE(lines.size(), 2u);
  const Vector tick = (lines[lines.size() - 2] + lines.back()) / 2.0;
  EXPECT_NEAR(pixelsFrom({150, 150}, tick), 100, 1e-6);
  EXPECT_NEAR(pixelsFrom(*eye.toWindow(tick), lines.back()), 2.5, 1e-6);  // half of 0.05 L across, upward
}

}  // namespace
