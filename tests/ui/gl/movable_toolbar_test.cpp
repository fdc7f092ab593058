// What a movable toolbar draws, with OpenGL and through a device context.

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/gl/movable_toolbar.h"

namespace {

/// Records the shapes and texts drawn on it.
class ShapeRecorder final : public ViewCanvas {
 public:
  ShapeRecorder() : ViewCanvas({200, 100}, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }

  struct Segment {
    MvPoint from, to;
    Color color;
  };
  std::vector<Segment> lines;
  std::vector<Color> fills;  ///< one for each filled triangle
  struct Written {
    IPoint topLeft;
    std::string text;
  };
  std::vector<Written> texts;

  /// A line of that colour from `from` to `to`, its ends drawn out by no more than its caps.
  bool HasLine(MvPoint from, MvPoint to, const Color& color) const {
    const auto on = [](const Segment& s, MvPoint p) {
      const MvPoint d = s.to - s.from, v = p - s.from;
      const double along = v.x * d.x + v.y * d.y;
      return std::abs(v.x * d.y - v.y * d.x) < 1e-9 && along >= 0 && along <= d.x * d.x + d.y * d.y;
    };
    for (const Segment& s : lines)
      if (s.color == color && on(s, from) && on(s, to) && Length(s.to - s.from) <= Length(to - from) + 3) return true;
    return false;
  }
  const Written* TextOf(std::string_view text) const {
    for (const Written& w : texts)
      if (w.text == text) return &w;
    return nullptr;
  }

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    if (batch == Batch::Lines) {
      for (size_t i = 0; i + 1 < points.size(); i += 2) lines.push_back({points[i], points[i + 1], colors[i]});
    } else {
      for (size_t i = 0; i + 2 < points.size(); i += 3) fills.push_back(colors[i]);
    }
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint topLeft, std::string_view text, int) override {
    texts.push_back({topLeft, std::string(text)});
  }
};

MovableToolbar SampleBar(bool stacked) {
  MovableToolbar bar;
  bar.Init("Zoom", "Cam::Zoom", 32);
  bar.textMode = true;
  bar.stacked = stacked;
  bar.AddButton(7, "7", "B", "tip", {});
  bar.barRect = {10, 20, 110, 40};
  bar.gripRect = {10, 20, 50, 40};
  bar.buttons[0].rect = {50, 20, 86, 40};
  bar.closeRect = {86, 20, 110, 40};
  return bar;
}

// The close cross spans 8 pixels ending 8 pixels before the close box's right edge, about its middle row; the bar's
// shade, the cross and the title differ between the two painters.
TEST(MovableToolbarDrawing, BothPaintersDrawTheCloseCrossAndTitleWhereTheyBelong) {
  struct Case {
    bool deviceContext, stacked;
    Color bar, cross;
    int titleLeft, textTop;
  };
  const Color gdiBar = Color::FromPacked(0x323232), gdiCross = Color::FromPacked(0x66669A);
  for (const Case& c : {Case{false, false, {0.2f, 0.2f, 0.2f, 0.9f}, {0.6f, 0.4f, 0.4f}, 20, 25},
                        Case{false, true, {0.2f, 0.2f, 0.2f, 0.9f}, {0.6f, 0.4f, 0.4f}, 20, 25},
                        Case{true, false, gdiBar, gdiCross, 30 - 16, 24},  // centred in the grip
                        Case{true, true, gdiBar, gdiCross, 20, 24}}) {
    SCOPED_TRACE(testing::Message() << c.deviceContext << c.stacked);
    const MovableToolbar bar = SampleBar(c.stacked);
    ShapeRecorder canvas;
    c.deviceContext ? bar.PaintGdi(canvas) : bar.Draw(canvas);
    canvas.Flush();
    ASSERT_FALSE(canvas.fills.empty());
    EXPECT_EQ(canvas.fills.front(), c.bar);
    // R = 110, c = 30, on pixel centres.
    EXPECT_TRUE(canvas.HasLine({94.5, 26.5}, {102.5, 34.5}, c.cross));
    EXPECT_TRUE(canvas.HasLine({102.5, 26.5}, {94.5, 34.5}, c.cross));
    const ShapeRecorder::Written* title = canvas.TextOf("Zoom");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->topLeft.x, c.titleLeft);
    // Texts 12 high about the middle row 30 of their cells; with OpenGL one pixel lower.
    EXPECT_EQ(title->topLeft.y, c.textTop);
    const ShapeRecorder::Written* label = canvas.TextOf("B");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->topLeft, (IPoint{68 - 4, c.textTop}));
  }
}

TEST(MovableToolbarDrawing, PressedAndHoveredElementsShowTheirLooks) {
  MovableToolbar bar = SampleBar(false);
  bar.SetPressed(7, true);
  EXPECT_EQ(bar.pressedId, 7);
  EXPECT_TRUE(bar.IsPressed(7));
  bar.SetPressed(7, false, true);
  EXPECT_FALSE(bar.IsPressed(7));
  EXPECT_EQ(bar.pressedId, 7);  // left as it was
  bar.SetPressed(7, true);
  bar.SetHover(MovableToolbar::kCloseId, true);
  EXPECT_EQ(bar.hoverId, MovableToolbar::kCloseId);
  EXPECT_TRUE(bar.IsHover(MovableToolbar::kCloseId));
  EXPECT_FALSE(bar.IsHover(7));
  ShapeRecorder canvas;
  bar.Draw(canvas);
  canvas.Flush();
  // The pressed button is shaded white, the hovered close box's cross turns redder.
  EXPECT_NE(std::ranges::find(canvas.fills, Color{1, 1, 1, 0.6f}), canvas.fills.end());
  EXPECT_TRUE(canvas.HasLine({94.5, 26.5}, {102.5, 34.5}, {0.8f, 0.4f, 0.4f}));
  bar.SetHover(MovableToolbar::kCloseId, false);
  EXPECT_EQ(bar.hoverId, 0);
}

TEST(MovableToolbarDrawing, HitsIncludeTheLeftAndTopEdgesOnly) {
  const MovableToolbar bar = SampleBar(false);
  EXPECT_EQ(bar.HitTest({10, 20}), MovableToolbar::kGripId);
  EXPECT_EQ(bar.HitTest({50, 20}), 7);
  EXPECT_EQ(bar.HitTest({86, 39}), MovableToolbar::kCloseId);
  EXPECT_EQ(bar.HitTest({110, 30}), MovableToolbar::kNothingId);
  EXPECT_EQ(bar.HitTest({60, 40}), MovableToolbar::kNothingId);
  EXPECT_EQ(bar.buttons[0].fullName, "Cam::Zoom::B");
}

}  // namespace
