// A canvas that keeps what a view draws rather than drawing it.
#pragma once

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "ui/gl/view_canvas.h"

/// The colour and place of every point drawn, in order, and whether each filled shape had its edges smoothed.
class PointRecorder final : public ViewCanvas {
 public:
  explicit PointRecorder(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  struct Drawn {
    MvPoint at;
    Color color;
    bool filled, smoothPolygons;
  };
  std::vector<Drawn> drawn;
  /// The first point drawn within `reach` of `at`; the count when none is.
  size_t FirstNear(const MvPoint& at, double reach) const {
    for (size_t i = 0; i < drawn.size(); ++i)
      if (std::abs(drawn[i].at.x - at.x) <= reach && std::abs(drawn[i].at.y - at.y) <= reach) return i;
    return drawn.size();
  }

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    for (size_t i = 0; i < points.size(); ++i)
      drawn.push_back({points[i], colors[i], batch == Batch::Triangles, SmoothPolygons()});
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};
