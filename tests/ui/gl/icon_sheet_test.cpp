// Icon sheets keep hard edges: enlarged icons are never smoothed, and shrunk ones only when the sheet asks for it.

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "ui/gl/icon_sheet.h"

namespace {

/// Records how each picture is drawn.
class PictureRecorder final : public ViewCanvas {
 public:
  explicit PictureRecorder(double scale) : ViewCanvas({64, 64}, scale) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  struct Drawn {
    int width, height;
    MvRectD target;
    bool smooth;
  };
  std::vector<Drawn> drawn;

 protected:
  void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color>) override {}
  void DrawPicture(const PixelView& picture, const MvRectD& target, bool smooth, float) override {
    drawn.push_back({picture.width, picture.height, target, smooth});
  }
  void DrawString(IPoint, std::string_view, int) override {}
};

TEST(IconSheet, IconsAreSmoothedOnlyWhenShrunkFromASheetThatAsksForIt) {
  struct Case {
    bool linear;
    double canvasScale, iconScale;
    bool smooth;
  };
  for (const Case c : {Case{false, 1, 2, false}, Case{false, 1, 0.5, false}, Case{true, 1, 0.5, true},
                       Case{true, 1, 2, false}, Case{true, 2, 1, false}, Case{true, 1, 1, false}}) {
    GLIconSheet sheet;
    sheet.Load(std::vector<uint8_t>(4 * 8 * 4), {8, 4}, {4, 4}, {}, c.linear);
    ASSERT_EQ(sheet.Count(), 2);
    PictureRecorder canvas(c.canvasScale);
    sheet.DrawIcon(canvas, 1, CanvasPoint{20, 20}, c.iconScale, c.iconScale);
    canvas.Flush();
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].smooth, c.smooth) << c.linear << " " << c.canvasScale << " " << c.iconScale;
    EXPECT_EQ(canvas.drawn[0].width, 4);
    EXPECT_NEAR(canvas.drawn[0].target.right - canvas.drawn[0].target.left, 4 * c.iconScale, 1e-9);
  }
}

TEST(IconSheet, ToolkitIconsStayCrispAtEveryScale) {
  GLIconSet icons;
  icons.Build({{1, "bogus-icon-name"}, {2, "play"}}, 16);
  EXPECT_EQ(icons.SlotOf(1), -1);
  const int slot = icons.SlotOf(2);
  ASSERT_EQ(slot, 0);
  for (const double scale : {0.5, 1.0, 2.0, 3.0}) {
    PictureRecorder canvas(1);
    icons.DrawIcon(canvas, slot, CanvasPoint{30, 30}, scale, scale);
    canvas.Flush();
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_FALSE(canvas.drawn[0].smooth) << scale;
    // The half-size picture is used at or below one device pixel a pixel.
    EXPECT_EQ(canvas.drawn[0].width, scale <= 1 ? 16 : 32) << scale;
  }
}

}  // namespace
