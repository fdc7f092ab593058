#include "engine/planar/planar_warp.h"

#include <gtest/gtest.h>

namespace {

PlanarQuad Flat(const std::array<MvPoint, 4>& p) {
  PlanarQuad q;
  for (int k = 0; k < 4; ++k) q.corner[k] = {p[k].x, p[k].y, 1};
  return q;
}

}  // namespace

TEST(PlanarQuadGeometry, PlanePointsOfFramePositionsInsideAndOutside) {
  // The whole frame as a quad: u and v are the normalised position moved to 0 .. 1.
  const PlanarQuad frame = Flat({MvPoint{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
  struct Case {
    MvPoint point, uv;
  } cases[] = {{{0.5, 0}, {0.75, 0.5}}, {{1.5, -1.5}, {1.25, -0.25}}, {{-1, 1}, {0, 1}}};
  for (const Case& c : cases) {
    const MvPoint uv = PlanarUVFromPoint(c.point, frame, false);
    EXPECT_NEAR(uv.x, c.uv.x, 1e-9) << c.point.x << "," << c.point.y;
    EXPECT_NEAR(uv.y, c.uv.y, 1e-9) << c.point.x << "," << c.point.y;
  }
  // A plane seen in strong perspective (its far edge a ninth of its near one), and a skewed 2-D quad: plane
  // points well outside the square come back too.
  const auto perspective = ProjectiveQuad({MvPoint{-0.1, -0.6}, {0.1, -0.6}, {-0.9, 0.8}, {0.9, 0.8}});
  ASSERT_TRUE(perspective);
  const PlanarQuad skewed = Flat({MvPoint{-0.7, -0.5}, {0.6, -0.7}, {-0.5, 0.6}, {0.8, 0.4}});
  for (const bool is3D : {true, false}) {
    const PlanarQuad& quad = is3D ? *perspective : skewed;
    for (const MvPoint uv : {MvPoint{0.25, 0.75}, {0.9, 0.05}, {1.6, 0.5}, {-0.4, -0.3}, {0.5, -0.8}}) {
      const MvPoint back = PlanarUVFromPoint(PlanarPointFromCorners(uv, quad, is3D), quad, is3D);
      EXPECT_NEAR(back.x, uv.x, 1e-7) << is3D << " " << uv.x << "," << uv.y;
      EXPECT_NEAR(back.y, uv.y, 1e-7) << is3D << " " << uv.x << "," << uv.y;
    }
  }
}

TEST(PlanarQuadGeometry, CanonicalSizeCountsSquarePixels) {
  // A 400 x 200 frame of image aspect 1 is measured as 200 x 200 square pixels: the whole frame spans 200 of them
  // each way, plus one.
  const PlanarQuad frame = Flat({MvPoint{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
  int w = 0, h = 0;
  PlanarCanonicalSize(400, 200, frame, false, w, h, 1.0, 1.0);
  EXPECT_EQ(w, 201);
  EXPECT_EQ(h, 201);
  PlanarCanonicalSize(400, 200, frame, false, w, h, 2.0, 0.5);
  EXPECT_EQ(w, 201);  // rint(0.5 * 400 + 1), half to even
  EXPECT_EQ(h, 101);
}

TEST(PlanarQuadGeometry, SamplesWhoseWholePartIsInTheFrameAreInside) {
  // A 4 x 1 frame whose grey is the column number; the canonical image's two columns sample it at the pixel
  // positions asked for (a column at pixel x lies at X = (x + 0.5) / 2 - 1 across the frame).
  PlanarImage frame(4, 1, 2);
  for (int x = 0; x < 4; ++x) frame.Row(0, 0)[x] = 1, frame.Row(1, 0)[x] = float(x);
  const auto across = [](double x) { return (x + 0.5) / 2 - 1; };
  struct Case {
    double left, right;
    float leftWeight, rightWeight;
  } cases[] = {{-0.9, 3.99, 1, 1}, {-1.0, 4.0, 0, 0}, {0, 3.5, 1, 1}};
  for (const Case& c : cases) {
    const PlanarQuad quad =
        Flat({MvPoint{across(c.left), 0}, {across(c.right), 0}, {across(c.left), 0}, {across(c.right), 0}});
    const PlanarImage warped = WarpPlanarImage(frame, quad, false, 2, 2, {0, 0, 1, 1});
    EXPECT_EQ(warped.At(0, 0, 0), c.leftWeight) << c.left;
    EXPECT_EQ(warped.At(0, 1, 1), c.rightWeight) << c.right;
    EXPECT_FLOAT_EQ(warped.At(1, 1, 0), 3.f) << c.right;  // the last column, replicated
  }
}

TEST(PlanarQuadGeometry, AWindowOfTheFrameIsSampledInFrameCoordinatesUpToItsBorders) {
  // Windows of four columns of a 20 x 1 frame whose grey is the frame column; a canonical column at frame pixel x lies
  // at X = (x + 0.5) / 10 - 1.
  struct Case {
    int xoff;
    double x;
    float weight, grey;
  } cases[] = {
      {5, 5.0, 1, 5},      // on a pixel: its value
      {5, 6.25, 1, 6.25},  // between pixels
      {5, 8.5, 1, 8},      // the last column's half beyond: inside, the last column read twice
      {5, 9.0, 0, 8},      // a whole pixel beyond: outside, the border's value
      {5, 4.5, 0, 5},      // whole part 4 lies before the window
      {0, -0.5, 1, -0.5},  // at the frame's edge: inside, extrapolated from columns 0 and 1
      {0, -1.0, 0, 0},     // whole part -1: outside
  };
  for (const Case& c : cases) {
    PlanarImage window(4, 1, 2);
    window.xoff = c.xoff, window.fwid = 20, window.fhei = 1;
    for (int x = 0; x < 4; ++x) window.Row(0, 0)[x] = 1, window.Row(1, 0)[x] = float(c.xoff + x);
    const double X = (c.x + 0.5) / 10 - 1;
    const PlanarQuad quad = Flat({MvPoint{X, 0}, {X, 0}, {X, 0}, {X, 0}});
    const PlanarImage warped = WarpPlanarImage(window, quad, false, 2, 2, {0, 0, 1, 1});
    EXPECT_EQ(warped.At(0, 0, 0), c.weight) << c.xoff << " " << c.x;
    EXPECT_NEAR(warped.At(1, 0, 0), c.grey, 1e-5) << c.xoff << " " << c.x;
  }
  // A window one pixel wide gives its column everywhere; only its own column is inside.
  PlanarImage column(1, 1, 2);
  column.xoff = 7, column.fwid = 20, column.fhei = 1;
  column.Row(0, 0)[0] = 0.5f, column.Row(1, 0)[0] = 3;
  for (const double x : {6.5, 7.0, 7.9, 8.0}) {
    const double X = (x + 0.5) / 10 - 1;
    const PlanarImage warped =
        WarpPlanarImage(column, Flat({MvPoint{X, 0}, {X, 0}, {X, 0}, {X, 0}}), false, 2, 2, {0, 0, 1, 1});
    EXPECT_EQ(warped.At(0, 0, 0), x >= 7 && x < 8 ? 0.5f : 0.f) << x;  // the source weight inside
    EXPECT_EQ(warped.At(1, 0, 0), 3.f) << x;
  }
}
