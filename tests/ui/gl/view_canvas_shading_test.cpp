// Shaded shapes with OpenGL: a triangle's colour runs evenly between its corners', shapes given depths hide behind
// nearer ones, and blending can be switched off.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "support/windows/window_driver.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"

namespace {

using ViewCanvasShading = WindowTest;

constexpr IPoint kSize{48, 48};

struct Picture {
  std::vector<unsigned char> rgba;
  /// Red, green and blue of the pixel at (x, y), counted from the top.
  std::array<int, 3> At(int x, int y) const {
    const size_t i = (size_t(kSize.y - 1 - y) * kSize.x + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

Picture Paint(const std::function<void(ViewCanvas&)>& draw) {
  Picture picture;
  EXPECT_TRUE(PaintOffscreen(
      kSize, {0, 0, 0, 1},
      [&](ViewCanvas& canvas) {
        draw(canvas);
        canvas.Flush();
      },
      picture.rgba));
  return picture;
}

constexpr Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};

// Corners (0, 0) and (0, 40) red, (40, 0) blue: at the centre of pixel (x, y) the blue corner's share is x / 40,
// whatever y, so red falls and blue rises by 255 / 40 a pixel along each row.
TEST_F(ViewCanvasShading, ATrianglesColourRunsEvenlyBetweenItsCorners) {
  const Picture picture = Paint([](ViewCanvas& canvas) {
    canvas.ShadedTriangle({{0, 0}, kRed}, {{40, 0}, kBlue}, {{0, 40}, kRed});
  });
  for (const IPoint at : {IPoint{4, 2}, {10, 5}, {20, 5}, {20, 15}, {30, 3}, {8, 30}}) {
    const double share = at.x / 40.0;
    const std::array<int, 3> pixel = picture.At(at.x, at.y);
    EXPECT_NEAR(pixel[0], 255 * (1 - share), 2) << at.x << ", " << at.y;
    EXPECT_EQ(pixel[1], 0);
    EXPECT_NEAR(pixel[2], 255 * share, 2) << at.x << ", " << at.y;
  }
  // Beyond the long side nothing is drawn.
  EXPECT_EQ(picture.At(30, 30), (std::array<int, 3>{0, 0, 0}));
}

// A line from red at x = 4 to green at x = 44: a quarter of the way along, a quarter green.
TEST_F(ViewCanvasShading, ALineWithDepthsShadesAlongItsLength) {
  const Picture picture = Paint([](ViewCanvas& canvas) {
    canvas.ShadedLine(ViewCanvas::ShadedCorner{{4, 20}, kRed, 0.5}, ViewCanvas::ShadedCorner{{44, 20}, kGreen, 0.5});
  });
  const std::array<int, 3> quarter = picture.At(14, 20);
  EXPECT_NEAR(quarter[0], 255 * 0.75, 3);
  EXPECT_NEAR(quarter[1], 255 * 0.25, 3);
}

// A face at depth 0.4 hides a later one behind it (0.6) and is hidden by one before it (0.2); a dot at the face's
// own depth shows on it, as the vertices' dots show on their mesh.
TEST_F(ViewCanvasShading, ShapesGivenDepthsHideBehindNearerOnes) {
  const auto square = [](ViewCanvas& canvas, double left, double right, const Color& colour, double depth) {
    const ViewCanvas::ShadedCorner a{{left, 0}, colour, depth}, b{{right, 0}, colour, depth},
        c{{right, 47}, colour, depth}, d{{left, 47}, colour, depth};
    canvas.ShadedTriangle(a, b, c);
    canvas.ShadedTriangle(a, c, d);
  };
  const Picture picture = Paint([&](ViewCanvas& canvas) {
    square(canvas, 0, 30, kBlue, 0.4);
    square(canvas, 20, 47, kRed, 0.6);
    square(canvas, 0, 10, kGreen, 0.2);
    canvas.SetColor(kRed);
    canvas.DepthRoundDot({15, 24}, 0.4, 5);
    canvas.DepthRoundDot({15, 40}, 0.45, 5);
  });
  EXPECT_EQ(picture.At(25, 10), (std::array<int, 3>{0, 0, 255})) << "the farther face stays hidden";
  EXPECT_EQ(picture.At(40, 10), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(picture.At(5, 10), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(picture.At(15, 24), (std::array<int, 3>{255, 0, 0})) << "the dot at the face's depth";
  EXPECT_EQ(picture.At(15, 40), (std::array<int, 3>{0, 0, 255})) << "the dot behind the face";
}

// Half-transparent white over black: blended half grey, unblended white.
TEST_F(ViewCanvasShading, BlendingCanBeSwitchedOff) {
  for (const bool blending : {true, false}) {
    const Picture picture = Paint([&](ViewCanvas& canvas) {
      canvas.SetBlending(blending);
      canvas.SetColor(Color{1, 1, 1, 0.5f});
      canvas.Fill(MvRectD{10, 10, 30, 30});
      canvas.SetBlending(true);
    });
    EXPECT_NEAR(picture.At(20, 20)[0], blending ? 128 : 255, 1) << blending;
  }
}

}  // namespace
