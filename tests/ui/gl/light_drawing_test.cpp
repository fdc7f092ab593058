// A light's ring as the OpenGL painter draws it.
#include "ui/gl/light_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "engine/raster/map3d.h"
#include "scene/items/attributes/light.h"
#include "scene/items/other_access.h"
#include "support/scene/test_scene.h"
#include "ui/gl/view_canvas.h"

namespace {

/// Keeps the ends of every line drawn.
class LineRecorder final : public ViewCanvas {
 public:
  LineRecorder() : ViewCanvas({200, 200}, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<MvPoint> ends;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    if (batch == Batch::Lines) ends.insert(ends.end(), points.begin(), points.end());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

class LightDrawingTest : public SceneTest {};

// The ring is a strip of 18 sides through points 20 degrees apart, from straight right round to it again.
TEST_F(LightDrawingTest, TheRingRunsThroughPointsTwentyDegreesApart) {
  const int light = scene.NewLight();
  scene.Put(Vector{0, 0, -10}, LITE, light, LITE_POS);
  scene.Put(LITE_TIMODE_LOCK, LITE, light, LITE_TIMODE);
  scene.Put(1, LITE, light, LITE_SHOW);
  Map3DVpt map(Transform(), {0, 0}, 10, {200, 200});
  map.Setup();
  LineRecorder canvas;
  DrawLight(canvas, scene, light, 0, map);
  canvas.Flush();
  ASSERT_EQ(canvas.ends.size(), 2u * 18);
  // The back end's points lie at pixel centres; each side's ends are moved along it by caps of half a pixel, so
  // each side is checked by its line: its direction, and its distance from the centre.
  const IPoint pixel = map.Project({0, 0, -10}).Pixel();
  const MvPoint centre{pixel.x + 0.5, pixel.y + 0.5};
  constexpr double kDegree = 3.141592653589793 / 180;
  for (size_t side = 0; side < 18; ++side) {
    const MvPoint a = canvas.ends[2 * side] - centre, b = canvas.ends[2 * side + 1] - centre;
    const MvPoint along = b - a;
    // The side from 20i to 20(i + 1) degrees runs at 20i + 100 degrees and lies 8 cos 10 degrees from the centre.
    const double direction = std::atan2(along.y, along.x) / kDegree;
    EXPECT_NEAR(std::remainder(direction - (20.0 * double(side) + 100), 360), 0, 1e-6) << side;
    const double distance = std::abs(a.x * along.y - a.y * along.x) / std::hypot(along.x, along.y);
    EXPECT_NEAR(distance, 8 * std::cos(10 * kDegree), 1e-6) << side;
  }
}

}  // namespace
