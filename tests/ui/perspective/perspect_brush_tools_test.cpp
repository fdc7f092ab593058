// The perspective toolbars' parameter drags and the brushes' wheel and timer.

#include "perspect_modes_fixture.h"

#include <cmath>
#include <vector>

#include "core/base/parallel.h"

namespace {

TEST(PerspectParameters, ADragOnABrushButtonMovesItsValueByTheButtonsRateWithinItsRange) {
  struct Case {
    int command;
    double start, pixels, expected;
  };
  const Case cases[] = {
      // GeoH, smudge and relax brushes: the pixels are half the drag already.
      {IDM_PERSP_JEOBRUSHSIZEMD, 40, 20, 45},       {IDM_PERSP_JEOBRUSHSIZEMD, 40, -1000, 1},
      {IDM_PERSP_JEOBRUSHSIZEMD, 990, 100, 1000},   {IDM_PERSP_JEOBRUSHSTRENGTHMD, 50, 40, 60},
      {IDM_PERSP_JEOBRUSHSTRENGTHMD, 90, 100, 100}, {IDM_PERSP_JEOBRUSHFLOWMD, 1, 100, 1.5},
      {IDM_PERSP_JEOBRUSHFLOWMD, 1, -1000, 0},      {IDM_PERSP_JEORANGEMD, 10, 200, 10 * std::exp(1.0)},
      {IDM_PERSP_JEORANGEMD, 1e-7, -1e4, 1e-8},     {IDM_PERSP_RELAXKERNELMD, 1, 100, 3},
      {IDM_PERSP_RELAXKERNELMD, 1, 119, 3},         {IDM_PERSP_RELAXKERNELMD, 40, 1000, 50},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(DraggedBrushValue(c.command, c.start, c.pixels), c.expected, 1e-12 * std::max(1.0, c.expected))
        << c.command << " from " << c.start << " by " << c.pixels;

  const Case alpha[] = {
      {IDM_PERSP_SIZEBUT, 0.02, 100, 0.03},    {IDM_PERSP_SIZEBUT, 0.02, -1000, 0.0001},
      {IDM_PERSP_SIZEBUT, 0.09, 1000, 0.1},    {IDM_PERSP_DENSITYBUT, -0.7, 200, -0.5},
      {IDM_PERSP_DENSITYBUT, 0.5, 1000, 1},    {IDM_PERSP_SHARPBUT, 0.75, -100, 0.65},
      {IDM_PERSP_SHARPBUT, 0.05, -1000, 0.01},
  };
  for (const Case& c : alpha)
    EXPECT_NEAR(DraggedAlphaValue(c.command, c.start, c.pixels), c.expected, 1e-12)
        << c.command << " from " << c.start << " by " << c.pixels;
}

// Shift speeds an alpha button's drag five times and Control slows it to a tenth; both together multiply.
TEST(PerspectParameters, TheAlphaButtonsSpeedFactorsMultiply) {
  EXPECT_DOUBLE_EQ(AlphaDragSpeed(false, false), 1);
  EXPECT_DOUBLE_EQ(AlphaDragSpeed(true, false), 5);
  EXPECT_DOUBLE_EQ(AlphaDragSpeed(false, true), 0.1);
  EXPECT_DOUBLE_EQ(AlphaDragSpeed(true, true), 0.5);
}

TEST_F(PerspectModesTest, TheWheelSizesABrushAndRelaxGoesOnWhileTheMouseStandsStill) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int plane = SelectedFacingPlane();
  int centre = -1;
  for (int v = 0; v < scene().Count(MESH, plane, MESH_VTX); ++v)
    if (Length(GetVertexWorld(scene(), plane, v, 0)) < 1e-9) centre = v;
  ASSERT_GE(centre, 0);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const double radius = Brush().radius;

  // Outside the brush modes the wheel zooms the view and leaves the brush alone.
  view->OnCommand(IDM_PERSP_NAVIG);
  const Transform before = view->viewTransform;
  view->OnMouseWheel(120, c, false);
  EXPECT_EQ(Brush().radius, radius);
  EXPECT_NE(view->viewTransform.t, before.t);

  // In a brush mode two notches up make it 1.21 times as large and take the view's zoom no further.
  view->OnCommand(IDM_PERSP_RELAXMD);
  const Transform still = view->viewTransform;
  view->OnMouseWheel(240, c, false);
  EXPECT_NEAR(Brush().radius, radius * 1.21, 1e-9 * radius);
  EXPECT_EQ(view->viewTransform.t, still.t);
  view->OnMouseWheel(-240, c, false);
  EXPECT_NEAR(Brush().radius, radius, 1e-9 * radius);

  // A bump under a relax brush held still sinks with each tick of the view's brush timer, as one undo step.
  scene().Begin();
  SetVertexWorld(scene(), plane, centre, {0, -5, 0}, 0);
  scene().Accept("Bump");
  // The brush steps by the time that passed: the view's clock here makes each tick 2 ms.
  auto now = std::chrono::steady_clock::time_point{};
  view->brushClock = [&now] { return now += std::chrono::milliseconds(2); };
  // A wheel turn away from the press leaves the brush's outline there for a moment; the stroke's press takes it away,
  // so the stroke shows only its own circle.
  view->OnMouseWheel(120, c + MvPoint{40, 30}, false);
  view->OnMouseWheel(-120, c + MvPoint{40, 30}, false);
  ASSERT_TRUE(view->brushOutline);
  EXPECT_EQ(*view->brushOutline, (c + MvPoint{40, 30}));
  Press(*view, c);
  EXPECT_FALSE(view->brushOutline) << "the wheel's outline stays through the stroke";
  const double pressed = GetVertexWorld(scene(), plane, centre, 0).y;
  for (int tick = 0; tick < 10; ++tick) view->tools.Timer(*view, kBrushStepTimer);
  // Another timer of the view leaves the stroke alone.
  view->tools.Timer(*view, kBrushOutlineTimer);
  const double relaxed = GetVertexWorld(scene(), plane, centre, 0).y;
  EXPECT_GT(relaxed, pressed);
  EXPECT_LE(relaxed, 1e-9);
  Release(*view, c);
  EXPECT_EQ(UndoName(), "Relax Mesh");
  scene().Undo();
  EXPECT_NEAR(GetVertexWorld(scene(), plane, centre, 0).y, -5, 1e-9);
}

// The relax step and the normals run on the parallel server, each worker over merged vertices of its own with its own
// scratch: a stroke gives the same positions and normals as one run on the calling thread.
TEST_F(PerspectModesTest, RelaxGivesTheSameMeshOnTheParallelServer) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  constexpr int kSide = 40;  // 1600 vertices: many chunks of 32 on four workers
  std::vector<Vector> vertices;
  std::vector<Face> faces;
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j)
      vertices.push_back(
          {-10 + 20.0 * j / (kSide - 1), 0.3 * std::sin(i * 0.7) * std::cos(j * 1.3), -10 + 20.0 * i / (kSide - 1)});
  for (int i = 0; i + 1 < kSide; ++i)
    for (int j = 0; j + 1 < kSide; ++j) {
      const int a = i * kSide + j, b = a + 1, c = a + kSide, d = c + 1;
      faces.push_back(Face{kAllEdges, {a, b, d}});
      faces.push_back(Face{kAllEdges, {a, d, c}});
    }
  const int mesh = AddMesh(vertices, std::move(faces));
  scene().Begin();
  scene().PutList(std::vector<Vector>(vertices.size(), Vector{0, -1, 0}), MESH, mesh, MESH_NORMAL);
  SelectThing(scene(), MakeThing(scene(), THING_MESH, mesh).get());
  scene().Accept("Mesh");
  Brush().radius = 200;
  Brush().kernel = 3;
  view->OnCommand(IDM_PERSP_RELAXMD);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const auto relaxed = [&] {
    auto now = std::chrono::steady_clock::time_point{};
    view->brushClock = [&now] { return now += std::chrono::milliseconds(50); };
    Stroke(*view, {c, c + MvPoint{20, 10}, c + MvPoint{-20, 0}});
    const auto span = scene().List<Vector>(MESH, mesh, MESH_VTX);
    const auto normals = scene().List<Vector>(MESH, mesh, MESH_NORMAL);
    std::vector<Vector> result(span.begin(), span.end());
    result.insert(result.end(), normals.begin(), normals.end());
    scene().Undo();
    return result;
  };
  const std::vector<Vector> onThisThread = relaxed();
  ASSERT_NE(std::vector<Vector>(onThisThread.begin(), onThisThread.begin() + long(vertices.size())), vertices);
  const ParallelServer server(4);
  EXPECT_EQ(relaxed(), onThisThread);
}

// A relaxed vertex's normal comes from the faces its drawn edges name. Two triangles in a fan about a: (a, b, c) flat
// and facing the eye, normal (0, -1, 0), and (a, c, d) folded back, normal (-1, -1, 0)/sqrt 2, drawing only c-d. a
// meets the fold only through its hidden edges and keeps the flat face's normal; c draws edges into both faces, so
// its normal halves the fold: (-sin 22.5, -cos 22.5, 0). The open edges are locked, so nothing moves.
TEST_F(PerspectModesTest, RelaxMakesAVertexNormalFromTheFacesOfItsDrawnEdges) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int mesh =
      AddMesh({{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {-10, 10, 0}}, {Face{kAllEdges, {0, 1, 2}}, Face{2, {0, 2, 3}}});
  scene().Begin();
  scene().PutList(std::vector<Vector>(4, Vector{0, 0, 1}), MESH, mesh, MESH_NORMAL);
  SelectThing(scene(), MakeThing(scene(), THING_MESH, mesh).get());
  scene().Accept("Mesh");
  Brush().radius = 300;
  Brush().lockBoundary = 1;
  view->OnCommand(IDM_PERSP_RELAXMD);
  const MvPoint at = *view->ToWindow({0, 0, 0});
  Stroke(*view, {at, at});
  EXPECT_EQ(UndoName(), "Relax Mesh");
  const double s = 0.38268343236508978, c = 0.92387953251128674, h = 0.70710678118654757;
  const Vector expected[] = {{0, -1, 0}, {0, -1, 0}, {-s, -c, 0}, {-h, -h, 0}};
  for (int v = 0; v < 4; ++v) {
    const Vector normal = scene().Get<Vector>(MESH, mesh, MESH_NORMAL, v);
    EXPECT_NEAR(Distance(normal, expected[v]), 0, 1e-9) << "vertex " << v << ": " << normal.x << " " << normal.y;
  }
}

}  // namespace
