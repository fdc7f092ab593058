// The orthographic view's infinite grid: its spacing at the zoom, the part of the plane it covers, and nothing when
// the plane is seen edge-on.

#include <span>
#include <string_view>

#include "perspect_modes_fixture.h"
#include "support/scene/scoped_pref.h"
#include "ui/gl/view_canvas.h"

namespace {

/// Counts the lines drawn on it.
class LineCounter final : public ViewCanvas {
 public:
  explicit LineCounter(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  int lines = 0;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    if (batch == Batch::Lines) lines += int(points.size() / 2);
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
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

}  // namespace
