// Icon sheets keep hard edges: enlarged icons are never smoothed, and shrunk ones only when the sheet asks for it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/window.h"
#include "support/windows/window_driver.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/sprite_tint.h"
#include "ui/gl/view_surface.h"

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
    std::array<uint8_t, 4> first;  ///< the top left pixel, RGBA
  };
  std::vector<Drawn> drawn;

 protected:
  void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color>) override {}
  void DrawPicture(const PixelView& picture, const MvRectD& target, bool smooth, float) override {
    std::array<uint8_t, 4> first{};
    if (picture.pixels && picture.order == PixelOrder::Rgba && !picture.bottomUp)
      std::memcpy(first.data(), picture.pixels, 4);
    drawn.push_back({picture.width, picture.height, target, smooth, first});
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

/// An 8-bit picture of `size` whose pixels are all `rgba`.
ImgPtr Picture(IPoint size, const std::array<uint8_t, 4>& rgba, bool alpha = true) {
  const ImgPtr image = ImgBuffer::Create(size.x, size.y, kDepth8);
  if (alpha) image->AllocateAlpha();
  std::vector<uint8_t> colour, opacity(size_t(size.x), rgba[3]);
  for (int x = 0; x < size.x; ++x) colour.insert(colour.end(), rgba.begin(), rgba.begin() + 3);
  for (int y = 0; y < size.y; ++y) {
    image->PutRow8(0, y, size.x, colour.data());
    if (alpha) image->WriteAlphaSpan(0, y, size.x, opacity.data());
  }
  return image;
}

// The first picture taken sets the size: one of another size, one without alpha and a missing one take no slot. The
// icons lie side by side in slot order, each with its own colours and alpha.
TEST(IconSheet, ASetTakesPicturesWithAlphaOfTheFirstOnesSize) {
  const std::map<std::string, ImgPtr> pictures = {
      {"a", Picture({24, 24}, {10, 20, 30, 40})},
      {"big", Picture({32, 32}, {1, 2, 3, 4})},
      {"opaque", Picture({24, 24}, {5, 6, 7, 255}, false)},
      {"b", Picture({24, 24}, {50, 60, 70, 80})},
  };
  GLIconSet icons;
  icons.Build({{7, "a"}, {8, "big"}, {9, "missing"}, {10, "opaque"}, {11, "b"}}, [&](const std::string& name) {
    const auto found = pictures.find(name);
    return found == pictures.end() ? nullptr : found->second;
  });
  EXPECT_EQ(icons.SlotOf(7), 0);
  EXPECT_EQ(icons.SlotOf(11), 1);
  for (const int id : {8, 9, 10, 12}) EXPECT_EQ(icons.SlotOf(id), -1) << id;
  EXPECT_EQ(icons.Count(), 2);
  EXPECT_EQ(icons.IconSize(), (MvPoint{24, 24}));
  PictureRecorder canvas(1);
  icons.DrawIcon(canvas, 1, CanvasPoint{30, 30}, 0.5, 0.5);
  canvas.Flush();
  ASSERT_EQ(canvas.drawn.size(), 1u);
  EXPECT_EQ(canvas.drawn[0].width, 24);
  EXPECT_EQ(canvas.drawn[0].first, (std::array<uint8_t, 4>{50, 60, 70, 80}));
  EXPECT_NEAR(canvas.drawn[0].target.Width(), 12, 1e-9);
  GLIconSet none;
  none.Build({{1, "missing"}}, [](const std::string&) { return ImgPtr(); });
  EXPECT_EQ(none.Count(), 0);
}

// A bitmap's rows are bottom-up and its pixels blue, green, red, alpha: a 4 x 2 bitmap of 2 x 2 icons whose top row
// is (1, 2, 3, 4) and (5, 6, 7, 8) in that order gives icons whose top-left pixels are RGBA (3, 2, 1, 4) and
// (7, 6, 5, 8).
TEST(IconSheet, ABitmapIsReadBottomUpWithItsRedAndBlueSwapped) {
  std::string bitmap(54 + 4 * 2 * 4, '\0');
  const auto put = [&](size_t at, auto value) { std::memcpy(&bitmap[at], &value, sizeof value); };
  put(18, int32_t(4));
  put(22, int32_t(2));
  put(28, uint16_t(32));
  const std::array<uint8_t, 8> top = {1, 2, 3, 4, 1, 2, 3, 4};
  std::memcpy(&bitmap[54 + 16], top.data(), 8);  // the second row stored is the top one
  const std::array<uint8_t, 8> right = {5, 6, 7, 8, 5, 6, 7, 8};
  std::memcpy(&bitmap[54 + 16 + 8], right.data(), 8);
  GLIconSheet sheet;
  sheet.LoadBmp(bitmap, {2, 2});
  ASSERT_EQ(sheet.Count(), 2);
  EXPECT_EQ(sheet.HotSpot(), (MvPoint{1, 1}));
  for (const int icon : {0, 1}) {
    PictureRecorder canvas(1);
    sheet.DrawIcon(canvas, icon, CanvasPoint{10, 10});
    canvas.Flush();
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].first,
              icon ? (std::array<uint8_t, 4>{7, 6, 5, 8}) : (std::array<uint8_t, 4>{3, 2, 1, 4}));
  }
  put(28, uint16_t(24));
  EXPECT_DEATH(sheet.LoadBmp(bitmap, {2, 2}), "bicnt == 32");
}

// A 2 x 2 icon (RGBA top row (1,2,3,4) (5,6,7,8), bottom row (9,...) (13,...)) drawn with a negative x scale shows
// its top row's right pixel first, and it keeps its place about the point.
TEST(IconSheet, ANegativeScaleMirrorsTheIconAboutItsHotSpot) {
  std::vector<uint8_t> pixels(4 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i + 1);
  GLIconSheet sheet;
  sheet.Load(pixels, {2, 2}, {2, 2});
  struct Case {
    double sx, sy;
    std::array<uint8_t, 4> first;
  };
  for (const Case c : {Case{1, 1, {1, 2, 3, 4}}, Case{-1, 1, {5, 6, 7, 8}}, Case{1, -1, {9, 10, 11, 12}},
                       Case{-1, -1, {13, 14, 15, 16}}}) {
    PictureRecorder canvas(1);
    sheet.DrawIcon(canvas, 0, CanvasPoint{10, 10}, c.sx, c.sy);
    canvas.Flush();
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].first, c.first) << c.sx << " " << c.sy;
    EXPECT_EQ(canvas.drawn[0].target, (MvRectD{9, 9, 11, 11}));
  }
}

// A 3 x 1 sprite takes colour B (0x00BBGGRR 0x030201) in its left column and A (0x060504) in its middle one, as blue,
// green, red; the odd last column keeps its colour, and every alpha stays.
TEST(TintAlphaBitmap, TheLeftHalfTakesColourBAndTheRightHalfColourA) {
  std::string bitmap(54 + 3 * 4, '\0');
  const auto put = [&](size_t at, auto value) { std::memcpy(&bitmap[at], &value, sizeof value); };
  put(18, int32_t(3));
  put(22, int32_t(1));
  put(28, uint16_t(32));
  const std::array<uint8_t, 12> row = {10, 11, 12, 100, 20, 21, 22, 150, 30, 31, 32, 200};
  std::memcpy(&bitmap[54], row.data(), row.size());
  const std::string tinted = TintAlphaBitmap(bitmap, 0x060504, 0x030201);
  ASSERT_EQ(tinted.size(), bitmap.size());
  EXPECT_EQ(tinted.substr(0, 54), bitmap.substr(0, 54));
  const std::array<uint8_t, 12> want = {3, 2, 1, 100, 6, 5, 4, 150, 30, 31, 32, 200};
  EXPECT_EQ(0, std::memcmp(tinted.data() + 54, want.data(), want.size()));
  put(28, uint16_t(24));
  EXPECT_DEATH(TintAlphaBitmap(bitmap, 0, 0), "sbmih->biBitCount == 32");
}

}  // namespace

namespace {

class IconSheetGL : public WindowTest {
 protected:
  static inline ViewSurface* surface = nullptr;
  static inline std::function<void(ViewCanvas&)> draw;

  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && surface) return surface->Paint(Color{0, 0, 0, 1}, draw), 0;
    return DefWindowProc(window, message, wParam, lParam);
  }
};

// With OpenGL a sheet is one texture, made at its first draw and kept for the next, until it is released; its icons
// show from it at their hot spots, mirrored by a negative scale.
TEST_F(IconSheetGL, ASheetIsOneTextureMadeAtItsFirstDrawAndKept) {
  const HWND host = drive::MakeHost(100, 60, Procedure);
  ViewSurface view(host, true);
  if (!view.IsOpenGL()) GTEST_SKIP() << "no OpenGL";
  // Two icons of 4 x 4: red, then green with a blue left column.
  std::vector<uint8_t> pixels(8 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &pixels[size_t(4 * (8 * y + x))];
      p[0] = x < 4 ? 255 : 0, p[1] = x > 4 ? 255 : 0, p[2] = x == 4 ? 255 : 0, p[3] = 255;
    }
  GLIconSheet sheet;
  sheet.Load(pixels, {8, 4}, {4, 4});
  surface = &view;
  draw = [&](ViewCanvas& canvas) {
    sheet.DrawIcon(canvas, 0, CanvasPoint{20, 20});
    sheet.DrawIcon(canvas, 1, CanvasPoint{40, 20}, 2, 2);
    sheet.DrawIcon(canvas, 1, CanvasPoint{60, 20}, -2, 2);
  };
  const auto repaint = [&] {
    InvalidateRect(host, nullptr, false);
    UpdateWindow(host);
    drive::Settle();
  };
  repaint();
  const unsigned texture = sheet.Texture();
  EXPECT_NE(texture, 0u);
  const auto colour = [&](int x, int y) { return drive::PixelAt(host, {x, y}) & 0xFFFFFF; };
  EXPECT_EQ(colour(20, 20), COLORREF(RGB(255, 0, 0)));
  // Twice the size about the hot spot (2, 2): x 36 to 44, the blue column first, or last when mirrored.
  EXPECT_EQ(colour(36, 20), COLORREF(RGB(0, 0, 255)));
  EXPECT_EQ(colour(42, 20), COLORREF(RGB(0, 255, 0)));
  EXPECT_EQ(colour(63, 20), COLORREF(RGB(0, 0, 255)));
  EXPECT_EQ(colour(57, 20), COLORREF(RGB(0, 255, 0)));
  repaint();
  EXPECT_EQ(sheet.Texture(), texture);
  sheet.Release();
  EXPECT_EQ(sheet.Texture(), 0u);
  repaint();
  EXPECT_NE(sheet.Texture(), 0u);
  EXPECT_EQ(colour(20, 20), COLORREF(RGB(255, 0, 0)));
  surface = nullptr;
  draw = {};
  DestroyWindow(host);
}

}  // namespace
