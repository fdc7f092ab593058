// Round dots with OpenGL: a smoothed point covers a disc of its diameter, where a square dot fills its corners too.
// Filled shapes are drawn with polygon smoothing exactly while the canvas asks for it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "support/windows/window_driver.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"

namespace {

using ViewCanvasPoints = WindowTest;

constexpr IPoint kSize{20, 20};

/// The red byte of the pixel at (x, y), counted from the top, of a white `size` dot drawn at (10, 10) on black.
std::vector<int> Reds(bool round, double size) {
  std::vector<unsigned char> picture;
  const bool painted = PaintOffscreen(
      kSize, {0, 0, 0, 1},
      [&](ViewCanvas& canvas) {
        canvas.SetColor(Color{1, 1, 1, 1});
        round ? canvas.RoundDot({10, 10}, size) : canvas.Dot({10, 10}, size);
        canvas.Flush();
      },
      picture);
  EXPECT_TRUE(painted);
  std::vector<int> reds(size_t(kSize.x) * kSize.y);
  for (int y = 0; y < kSize.y; ++y)
    for (int x = 0; x < kSize.x; ++x)
      reds[size_t(y) * kSize.x + x] = picture[(size_t(kSize.y - 1 - y) * kSize.x + x) * 4];
  return reds;
}

int At(const std::vector<int>& reds, int x, int y) { return reds[size_t(y) * kSize.x + x]; }

// Five pixels across: the disc of radius 2.5 about the centre of pixel (10, 10) holds the pixels two away along an
// axis (distance 2) but hardly touches those two away along both (distance 2.83, past the rim).
TEST_F(ViewCanvasPoints, ARoundDotLeavesTheSquaresCorners) {
  const std::vector<int> square = Reds(false, 5), round = Reds(true, 5);
  for (const IPoint corner : {IPoint{8, 8}, {12, 8}, {8, 12}, {12, 12}}) {
    EXPECT_EQ(At(square, corner.x, corner.y), 255);
    EXPECT_LT(At(round, corner.x, corner.y), 128) << corner.x << ", " << corner.y;
  }
  for (const IPoint inside : {IPoint{10, 10}, {8, 10}, {12, 10}, {10, 8}, {10, 12}})
    EXPECT_GT(At(round, inside.x, inside.y), 200) << inside.x << ", " << inside.y;
  // Nothing beyond the diameter.
  for (const IPoint outside : {IPoint{7, 10}, {13, 10}, {10, 7}, {10, 13}})
    EXPECT_EQ(At(round, outside.x, outside.y), 0);
}

// Triangles batched while polygon smoothing is on are drawn with OpenGL's polygon smoothing, and those batched after
// it is turned off without; turning it off draws the smoothed ones first.
TEST_F(ViewCanvasPoints, FilledShapesAreSmoothedWhileTheCanvasAsksForIt) {
  std::vector<unsigned char> picture;
  std::vector<bool> smoothed;
  const bool painted = PaintOffscreen(
      kSize, {0, 0, 0, 1},
      [&](ViewCanvas& canvas) {
        for (const bool smooth : {true, false, true}) {
          canvas.SetSmoothPolygons(smooth);
          canvas.FillTriangle({2, 2}, {17, 4}, {6, 16});
          canvas.SetSmoothPolygons(!smooth);
          smoothed.push_back(glIsEnabled(GL_POLYGON_SMOOTH) == GL_TRUE);
          canvas.SetSmoothPolygons(false);
          canvas.Flush();
        }
      },
      picture);
  ASSERT_TRUE(painted);
  EXPECT_EQ(smoothed, (std::vector<bool>{true, false, true}));
}

}  // namespace
