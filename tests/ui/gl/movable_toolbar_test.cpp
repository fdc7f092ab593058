// What a movable toolbar draws, with OpenGL and through a device context.

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/items/mrvi.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"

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
  struct Picture {
    int red;  ///< of its first pixel
    MvRectD rect;
  };
  std::vector<Picture> pictures;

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
  void DrawPicture(const PixelView& picture, const MvRectD& rect, bool, float) override {
    pictures.push_back({static_cast<const uint8_t*>(picture.pixels)[0], rect});
  }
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

struct SilentOracle final : OGLMovableOracle {
  ToolbarButtonState Query(int) override { return {}; }
};

// In icon mode a bar draws its buttons' icons and nothing of a text bar: each icon is the one of the button's state,
// centred in its cell by the bar's icon offset and drawn at the bar's own icon scale. A button with no icon of its own
// keeps its label. Through a device context the same bar is drawn as a text bar.
TEST(MovableToolbarDrawing, IconBarsDrawEachButtonsStateIconInItsCell) {
  MrvI scene;
  ViewSurface surface(nullptr, false);
  SilentOracle oracle;
  MovableToolbarSet set(scene, surface, oracle);
  // Four 8 x 8 icons side by side, icon k all of red 10 (k + 1).
  std::vector<uint8_t> pixels(32 * 8 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = uint8_t(10 * (i / 4 % 32 / 8 + 1));
  GLIconSheet sheet;
  sheet.Load(pixels, {32, 8}, {8, 8});
  set.iconSheet = &sheet;

  MovableToolbar bar;
  bar.Init("Icons", "Per::Icons", 20);
  EXPECT_EQ(bar.iconOffset, (IPoint{10, 10}));
  bar.set = &set;
  bar.iconScale = {2, 1};  // its own, not the set's
  struct Button {
    MovableButton state;
    std::vector<int> drawn;  ///< the icons drawn over it, in order
    bool label;
  };
  const auto icons = [](int normal, int checked, int hover, int disabled) {
    MovableButton button;
    button.normalIcon = normal, button.checkedIcon = checked, button.hoverIcon = hover, button.disabledIcon = disabled;
    return button;
  };
  std::vector<Button> cases = {
      {icons(0, 1, 2, 3), {0}, false},
      {[&] {
         auto b = icons(-1, 1, -1, -1);
         b.checked = true;
         return b;
       }(),
       {1},
       false},  // checked, no normal icon
      {[&] {
         auto b = icons(-1, 1, 2, -1);
         b.checked = b.hover = true;
         return b;
       }(),
       {2},
       false},
      {[&] {
         auto b = icons(0, -1, -1, -1);
         b.checked = true;
         b.overlays = {1, 3};
         b.overlayIndex = 1;
         return b;
       }(),
       {3},
       false},  // a checked button without a checked icon shows only its overlay
      {[&] {
         auto b = icons(0, 1, 2, 3);
         b.enabled = 0;
         b.hover = true;
         b.overlays = {2};
         return b;
       }(),
       {3},
       false},
      {[&] {
         auto b = icons(0, -1, -1, -1);
         b.enabled = 0;
         b.overlays = {2};
         return b;
       }(),
       {0, 2},
       false},
      {[&] {
         auto b = icons(0, 1, 2, 3);
         b.enabled = -1;
         return b;
       }(),
       {},
       false},
      {icons(-1, -1, -1, -1), {}, true},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    MovableButton& button = cases[k].state;
    button.id = int(k) + 1;
    button.name = "B" + std::to_string(k);
    button.rect = {40 + 20 * int(k), 10, 60 + 20 * int(k), 30};
    bar.buttons.push_back(button);
  }
  bar.gripRect = {30, 10, 40, 30};
  bar.closeRect = {200, 10, 210, 30};
  bar.barRect = {30, 10, 210, 30};

  ShapeRecorder canvas;
  bar.Draw(canvas);
  canvas.Flush();
  EXPECT_TRUE(canvas.fills.empty());
  EXPECT_TRUE(canvas.lines.empty());
  EXPECT_FALSE(canvas.TextOf("Icons"));
  size_t next = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    // Centred at (left + 10, 20): the 8 x 8 icon twice as wide and as high as it is.
    const double centre = 40 + 20.0 * k + 10;
    for (const int icon : cases[k].drawn) {
      ASSERT_LT(next, canvas.pictures.size());
      EXPECT_EQ(canvas.pictures[next].red, 10 * (icon + 1));
      EXPECT_EQ(canvas.pictures[next].rect, MvRectD::FromSize(centre - 8, 16, 16, 8));
      ++next;
    }
    EXPECT_EQ(canvas.TextOf("B" + std::to_string(k)) != nullptr, cases[k].label);
  }
  EXPECT_EQ(next, canvas.pictures.size());

  ShapeRecorder deviceContext;
  bar.PaintGdi(deviceContext);
  deviceContext.Flush();
  EXPECT_TRUE(deviceContext.pictures.empty());
  EXPECT_EQ(deviceContext.fills.front(), Color::FromPacked(0x323232));
  EXPECT_TRUE(deviceContext.TextOf("Icons"));
  EXPECT_TRUE(deviceContext.TextOf("B0"));
  EXPECT_FALSE(deviceContext.TextOf("B6"));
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
