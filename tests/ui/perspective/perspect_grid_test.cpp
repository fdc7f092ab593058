// The orthographic view's infinite grid: its spacing at the zoom, the part of the plane it covers, and nothing when
// the plane is seen edge-on.

#include <span>
#include <string_view>
#include <vector>

#include "perspect_modes_fixture.h"
#include "support/core/scoped_pref.h"
#include "ui/gl/view_canvas.h"

namespace {

/// Counts the lines drawn on it. By default it stands for a device context, so that the grid's lines reach it one by
/// one, projected as the painter draws them.
class LineCounter final : public ViewCanvas {
 public:
  explicit LineCounter(IPoint size, bool openGL = false) : ViewCanvas(size, 1), openGL_(openGL) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  HDC DC() const override { return openGL_ ? nullptr : reinterpret_cast<HDC>(1); }
  int lines = 0;
  /// Every line's ends (in the back end's units: a pixel's centre is half a unit in) and the alpha at each.
  struct Drawn {
    MvPoint from, to;
    float alpha, toAlpha;
    Color color;
  };
  std::vector<Drawn> drawn;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    if (batch != Batch::Lines) return;
    lines += int(points.size() / 2);
    for (size_t i = 0; i + 1 < points.size(); i += 2)
      drawn.push_back({points[i], points[i + 1], colors[i].a, colors[i + 1].a, colors[i]});
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}

 private:
  bool openGL_;
};

TEST_F(PerspectModesTest, AnOrthographicGridsSpacingFollowsTheZoomAndCoversWhatTheViewSees) {
  const ScopedPref target(Pref::targetGridSpacing, 20), least(Pref::targetGridSpacingMin, 2);
  const auto view = MakeView(1000, 500);
  view->SetViewType(kPerspectTop, true);
  view->orthoWidth = 100;
  view->SetupView(view->Frame());
  ASSERT_TRUE(view->Eye().orthographic);
  LineCounter canvas({1000, 500});
  // Looking down, a unit is 10 pixels: lines every 10 units keep 20 pixels or more apart.
  EXPECT_EQ(DrawOrthoInfiniteGrid(canvas, *view, *view->MakeMap()), 10);
  canvas.Flush();
  // 100 units across at 10 a line, 50 up: 11 and 6 lines, give or take the ends.
  EXPECT_GE(canvas.lines, 15);
  EXPECT_LE(canvas.lines, 19);
  // The bounds hold the floor the window sees, 100 units across and 50 up, about the eye's axis.
  EXPECT_NEAR(view->gridHigh.x - view->gridLow.x, 100, 0.2);
  EXPECT_NEAR(view->gridHigh.y - view->gridLow.y, 50, 0.2);
  EXPECT_NEAR(view->gridLow.z, 0, 1e-9);
  // A hundred times closer, the spacing is the single-precision tenth.
  view->zoom2D = 100;
  view->SetupView(view->Frame());
  EXPECT_EQ(DrawOrthoInfiniteGrid(canvas, *view, *view->MakeMap()), 0.10000000149011612);

  // From the front the floor is seen edge-on: no grid, and the bounds are empty.
  view->zoom2D = 1;
  view->SetViewType(kPerspectBack, false);
  view->SetupView(view->Frame());
  canvas.Flush();
  canvas.lines = 0;
  EXPECT_EQ(DrawOrthoInfiniteGrid(canvas, *view, *view->MakeMap()), 0);
  canvas.Flush();
  EXPECT_EQ(canvas.lines, 0);
  EXPECT_GT(view->gridLow.x, view->gridHigh.x);
}

// A perspective eye at a height of 10 over the floor grid, seeing a 90-degree field.
void PlaceEye(Perspect& view, const Transform& rows) {
  view.viewTransform = rows;
  view.viewTransform.t = {0, 0, 10};
  view.fieldOfView = 1.5707963267948966;
  view.SetupView(view.Frame());
}

TEST_F(PerspectModesTest, APerspectiveGridLookingDownSpacesItsLinesForTheNearestFloorAndFadesFarOut) {
  const ScopedPref target(Pref::targetGridSpacing, 20), least(Pref::targetGridSpacingMin, 2);
  const auto view = MakeView(800, 800);
  view->display.showGrid = view->display.infiniteGrid = true;
  PlaceEye(*view, Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
  ASSERT_FALSE(view->Eye().orthographic);
  // The floor is 10 away straight ahead: one unit is 400 / 10 = 40 pixels, so a spacing of 1 and the lines crowd to
  // 2 pixels 20 times farther off, at a depth of 200.
  const auto reach = PerspGridSpacingAndFar(*view);
  ASSERT_TRUE(reach);
  EXPECT_DOUBLE_EQ(reach->first, 1);
  EXPECT_NEAR(reach->second, -200, 1e-9);
  LineCounter canvas({800, 800});
  EXPECT_EQ(DrawPerspInfiniteGrid(canvas, *view, *view->MakeMap()), 1);
  canvas.Flush();
  // The window sees 20 units by 20: 21 lines each way, give or take the edges, and no horizon or axis fades.
  EXPECT_GE(canvas.lines, 40);
  EXPECT_LE(canvas.lines, 44);
  for (const auto& line : canvas.drawn) EXPECT_EQ(line.alpha, 1);

  // Looking up, away from the floor, no corner sees it.
  PlaceEye(*view, Transform::FromRows({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}));
  EXPECT_FALSE(PerspGridSpacingAndFar(*view));
  EXPECT_EQ(DrawPerspInfiniteGrid(canvas, *view, *view->MakeMap()), 0);
}

TEST_F(PerspectModesTest, APerspectiveGridSeenLevelStopsShortOfItsHorizonWhereTheAxesFadeOn) {
  const ScopedPref target(Pref::targetGridSpacing, 20), least(Pref::targetGridSpacingMin, 2);
  const auto view = MakeView(400, 300);
  view->display.showGrid = view->display.infiniteGrid = true;
  // Level, looking along +Y: the horizon is the window's middle row and the Y axis vanishes at its centre.
  PlaceEye(*view, Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}));
  const auto reach = PerspGridSpacingAndFar(*view);
  ASSERT_TRUE(reach);
  // The floor at depth Z lies 2000 / Z pixels below the horizon, so lines a unit apart in depth are 2000 / Z^2 apart
  // and across them 200 / Z. Halfway from the bottom edge (Z = 13.3) to the horizon, at Z = 26.7, that is 2.8 and 7.5
  // pixels: a spacing of 10 keeps 20 pixels. The lines crowd to 2 / 10 at Z = 100; halving towards it in steps of the
  // way to the horizon stops at seven eighths, at Z = 106.7.
  EXPECT_DOUBLE_EQ(reach->first, 10);
  EXPECT_NEAR(reach->second, -320.0 / 3, 1e-6);
  LineCounter canvas({400, 300});
  EXPECT_EQ(DrawPerspInfiniteGrid(canvas, *view, *view->MakeMap()), reach->first);
  canvas.Flush();
  int horizons = 0, fading = 0, grid = 0;
  for (const auto& line : canvas.drawn) {
    if (line.alpha == 0.30000001192092896f) {
      ++horizons;
      EXPECT_NEAR(line.from.y, 150, 1e-3);
      EXPECT_NEAR(line.to.y, 150, 1e-3);
      EXPECT_NEAR(std::abs(line.to.x - line.from.x), 400, 1);
    } else if (line.alpha < 1) {
      ++fading;
      EXPECT_NEAR(line.from.x, 200, 1e-3);  // the Y axis, straight up the middle towards its vanishing point
    } else {
      ++grid;
      // Every grid line lies below the horizon, short of the fade-out depth.
      EXPECT_GT(line.from.y, 150.5);
      EXPECT_GT(line.to.y, 150.5);
    }
  }
  EXPECT_EQ(horizons, 1);
  EXPECT_GT(fading, 0);  // the X axis runs across the view and gets no fade
  EXPECT_GT(grid, 10);
}

// Through OpenGL each axis is one segment shaded from opaque at the fade-out depth to 0.3 at its vanishing point.
TEST_F(PerspectModesTest, ThroughOpenGLAnAxisFadesInOneShadedSegment) {
  const ScopedPref target(Pref::targetGridSpacing, 20), least(Pref::targetGridSpacingMin, 2);
  const auto view = MakeView(400, 300);
  view->display.showGrid = view->display.infiniteGrid = true;
  PlaceEye(*view, Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}));
  LineCounter canvas({400, 300}, true);
  ASSERT_GT(DrawPerspInfiniteGrid(canvas, *view, *view->MakeMap()), 0);
  canvas.Flush();
  std::vector<LineCounter::Drawn> axes;
  for (const auto& line : canvas.drawn)
    if (line.alpha != line.toAlpha) axes.push_back(line);
  ASSERT_EQ(axes.size(), 1u);  // the Y axis; the X axis runs across the view
  EXPECT_EQ(axes[0].alpha, 1);
  EXPECT_EQ(axes[0].toAlpha, 0.30000001192092896f);
  EXPECT_NEAR(axes[0].from.x, 200, 1e-3);
  EXPECT_NEAR(axes[0].to.x, 200, 1e-3);
  EXPECT_NEAR(axes[0].to.y, 150, 1);  // its vanishing point, on the horizon
}

}  // namespace

// With the infinite grid off the grid is twenty cells by twenty in the grid plane, over the world size either side of
// its origin: 36 inner lines a tenth apart in the grid colour, the border and the two centre lines in the axis colour.
TEST_F(PerspectModesTest, TheFixedGridDrawsTwentyCellsEachWayInTheGridPlane) {
  const auto view = MakeView(2000, 2000);
  view->SetViewType(kPerspectTop, true);
  view->orthoWidth = 500;  // 4 pixels a unit: the whole grid in the window
  // A grid plane of its own, turned a little about the vertical and moved off the origin.
  const double turn = 20 * kDegree;
  const Transform plane = Transform::FromRows({std::cos(turn), std::sin(turn), 0}, {-std::sin(turn), std::cos(turn), 0},
                                              {0, 0, 1}, {12, -7, 0});
  UiState(scene()).custom_grid = plane;
  view->gridMode = GridMode::Custom;
  view->SetupView(view->Frame());
  SetPrefColor(UiColor::View3DGridLines, 0x102030);
  SetPrefColor(UiColor::View3D3DAxes, 0x405060);
  const Color inner = Color::FromPacked(0x102030), outer = Color::FromPacked(0x405060);
  const std::unique_ptr<Map3D> map = view->MakeMap();

  view->display.showGrid = true;
  view->display.infiniteGrid = false;
  LineCounter canvas({2000, 2000});
  EXPECT_EQ(DrawGrid(canvas, *view, *map), 1);
  canvas.Flush();
  ASSERT_EQ(canvas.drawn.size(), 42u);

  // Each line expected, in the grid plane's own coordinates, by its middle and its colour.
  const double s = view->worldSize, step = s / 10;
  struct Expected {
    MvPoint a, b;
    Color color;
  };
  std::vector<Expected> expected;
  for (int i = -9; i <= 9; ++i)
    if (i != 0) {
      expected.push_back({{i * step, -s}, {i * step, s}, inner});
      expected.push_back({{-s, i * step}, {s, i * step}, inner});
    }
  for (const double edge : {-s, 0.0, s}) {
    expected.push_back({{edge, -s}, {edge, s}, outer});
    expected.push_back({{-s, edge}, {s, edge}, outer});
  }
  const auto shown = [&](const MvPoint& p) { return map->Project(TransformPoint({p.x, p.y, 0}, plane)).position; };
  for (const Expected& line : expected) {
    const MvPoint middle = (shown(line.a) + shown(line.b)) * 0.5, along = shown(line.b) - shown(line.a);
    const auto found = std::ranges::find_if(canvas.drawn, [&](const LineCounter::Drawn& drawn) {
      const MvPoint drawnMiddle = (drawn.from + drawn.to) * 0.5 - MvPoint{0.5, 0.5};
      return Length(drawnMiddle - middle) < 0.01 && std::abs(Length(drawn.to - drawn.from) - Length(along)) < 1.5;
    });
    ASSERT_NE(found, canvas.drawn.end()) << line.a.x << ", " << line.a.y << " to " << line.b.x << ", " << line.b.y;
    EXPECT_EQ(found->color, line.color) << line.a.x << ", " << line.a.y;
  }

  // Without the grid nothing is drawn; the infinite grid is another drawing.
  view->display.showGrid = false;
  LineCounter none({1000, 1000});
  EXPECT_EQ(DrawGrid(none, *view, *map), 1);
  none.Flush();
  EXPECT_EQ(none.lines, 0);
}

TEST(PerspectiveValue, IsWrittenPlainWithinAMillionEitherWayElseAsAPowerOfTen) {
  const std::pair<double, std::string_view> cases[] = {{1e-6, "1e-06"},   {0.001, "0.001"}, {1, "1"},
                                                       {250, "250"},      {1e6, "1e+06"},   {1e7, "1e+07"},
                                                       {2.5e-7, "2e-07"}, {1e-9, "1e-09"},  {3e8, "3e+08"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(PerspectiveValueText(value), text) << value;
}
