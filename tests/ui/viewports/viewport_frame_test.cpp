// What a viewport draws around and over the scene: the OpenGL frame, the title on its baseline, the anti-aliasing,
// only the background while the scene is busy, the axis triad's labels and the extra points' width.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/folders.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "support/core/scoped_pref.h"
#include "ui/gl/view_canvas.h"
#include "ui/viewports/viewport.h"
#include "ui/window/main_window.h"
#include "viewport_fixture.h"

namespace {

/// Whether each batch of lines was smoothed, and its width, by colour; as OpenGL, without glyphs.
class SmoothRecorder final : public ViewCanvas {
 public:
  explicit SmoothRecorder(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {7.0 * double(text.size()), 16}; }
  struct Drawn {
    PackedColor color;
    bool smooth;
    double width;
  };
  std::vector<Drawn> batches;
  std::vector<std::pair<std::string, IPoint>> texts;
  /// Batches (by colour) and texts in the order they reached the screen.
  std::vector<std::variant<PackedColor, std::string>> sequence;
  bool Any(PackedColor color, bool smooth) const {
    return std::ranges::any_of(batches, [&](const Drawn& d) { return d.color == color && d.smooth == smooth; });
  }
  double WidthOf(PackedColor color) const {
    for (const Drawn& d : batches)
      if (d.color == color) return d.width;
    return -1;
  }

 protected:
  void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color> colors) override {
    for (const Color& c : colors)
      if (batches.empty() || batches.back().color != (c.Packed() & 0xFFFFFF) || batches.back().smooth != IsSmooth())
        batches.push_back({c.Packed() & 0xFFFFFF, IsSmooth(), LineWidth()});
    for (const Color& c : colors)
      if (const PackedColor packed = c.Packed() & 0xFFFFFF;
          sequence.empty() || sequence.back() != std::variant<PackedColor, std::string>(packed))
        sequence.emplace_back(packed);
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint topLeft, std::string_view text, int) override {
    texts.emplace_back(text, topLeft);
    sequence.emplace_back(std::string(text));
  }
};

// With OpenGL the view is framed by a one-pixel black line on its outermost pixels, and its title's pen is on the
// baseline at y 12: the letters stand on that line, not 2 pixels below a box whose top is at y 4.
TEST_F(ViewportViewTest, AnOpenGLViewportIsFramedInBlackAndItsTitleSitsOnItsBaseline) {
  scene().openGLViewports = true;
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int w = mapping.width, h = mapping.height;
  const std::vector<COLORREF> edges = Repainted(view, {{0, h / 2}, {w - 1, h / 2}, {w / 2, 0}, {w / 2, h - 1}});
  for (const COLORREF c : edges) EXPECT_EQ(c, RGB(0, 0, 0));
  drive::Screenshot(nullptr, "viewport_frame_and_title_gl");
  // The rows of the ink of the title's first letter, "T": it stands on the baseline, its lowest row just above y 12,
  // and its top is within the 10 rows above.
  const COLORREF label = PrefColor(UiColor::ViewportLabels) & 0xFFFFFF;
  int top = -1, bottom = -1;
  for (int y = 1; y < 24; ++y) {
    std::vector<POINT> row;
    for (int x = 4; x <= 10; ++x) row.push_back({x, y});
    const std::vector<COLORREF> pixels = drive::PixelsAt(view, row);
    // The glyphs are smoothed: their ink is near the label colour.
    if (std::ranges::none_of(pixels, [&](COLORREF c) { return (c & 0xFF) > (label & 0xFF) * 2 / 3; })) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  EXPECT_GE(top, 1);
  EXPECT_LE(top, 4);
  EXPECT_GE(bottom, 10);
  EXPECT_LE(bottom, 12);
}

// While a background job writes the scene an OpenGL viewport shows only its background.
TEST_F(ViewportViewTest, WhileTheSceneIsBusyAnOpenGLViewportShowsOnlyItsBackground) {
  scene().openGLViewports = true;
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const COLORREF background = PrefColor(UiColor::View3DBackground) & 0xFFFFFF;
  const std::vector<POINT> edge = {{0, mapping.height / 2}, {mapping.width / 2, 0}};
  for (const COLORREF c : Repainted(view, edge)) EXPECT_NE(c, background);
  state().sceneBusy = true;
  RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const std::vector<COLORREF> busy = drive::PixelsAt(view, edge);
  state().sceneBusy = false;
  for (const COLORREF c : busy) EXPECT_EQ(c, background);
}

// An OpenGL error left after a paint is reported with the path of the viewport's source and the check's line, in
// openglog.txt as in the log.
TEST_F(ViewportViewTest, AnOpenGLErrorAfterAPaintIsReportedAtTheViewportsSourceLine) {
  ScopedPref errors(Pref::shoglerr, 1);
  scene().openGLViewports = true;
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  Repainted(view, {});
  // The view's context is still current after its paint: an error raised now waits for its next check.
  glEnable(0x1234);
  RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  std::ifstream file(ApplicationFolder() + "/openglog.txt");
  std::string line;
  std::getline(file, line);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\*\*\* OpenGL error 1280 at /.*src/ui/viewports/viewport\.cpp line \d+: .+)")))
      << line;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// "Anti-alias 3D viewports" smooths the cameras' figures at "Anti-aliased line width"; the trackers stay unsmoothed,
// and the flash rings are filled bands either way. Without it nothing is smoothed.
TEST_F(ViewportViewTest, AntiAliasingSmoothsTheFiguresButNotTheTrackers) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowPaintedTop(mapping));
  constexpr int t = 0;
  scene().Begin();
  scene().Put(0xFF00FF, TRACKER, t, TRACKER_COLOR);
  scene().ClearTkSelection();
  scene().Accept("Tracker");
  state().flashTrackers = {t};
  state().flashState = 1;
  const PackedColor ring = PrefColor(UiColor::FlashOutline) & 0xFFFFFF, tracker = 0xFF00FF;
  const PackedColor figure = PackedColor(scene().Get<int>(OBJECT, 0, OBJ_COLOR)) & 0xFFFFFF;
  for (const bool on : {true, false}) {
    const ScopedPref smooth(Pref::aa3dview, on ? 1.0 : 0.0), width(Pref::aalinewidth, 2.0);
    SmoothRecorder canvas({mapping.width, mapping.height});
    DrawViewportScene(canvas, scene(), mapping);
    canvas.Flush();
    EXPECT_TRUE(canvas.Any(ring, false) || canvas.Any(ring, true));
    EXPECT_EQ(canvas.Any(figure, true), on);
    EXPECT_TRUE(canvas.Any(figure, false) != on);
    EXPECT_FALSE(canvas.Any(tracker, true));
  }
  state().flashState = -1;
  state().flashTrackers.clear();
}

// A tracker's seed shows as a + when it is a seed or locked on one of the three axes; "the locked values are zero"
// alone is no lock.
TEST_F(ViewportViewTest, ASeedShowsForASeedTrackerOrOneLockedOnAnAxis) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowPaintedTop(mapping));
  constexpr int t = 0;
  scene().view_flags |= VIEW_SEEDS;
  const PackedColor seed = PrefColor(UiColor::View3DSeeds) & 0xFFFFFF;
  const auto shown = [&](int locks) {
    scene().Begin();
    scene().ClearTkSelection();
    scene().Put(0, TRACKER, t, TRACKER_ISSEED);
    scene().Put(locks, TRACKER, t, TRACKER_AXLOCK);
    scene().Accept("Locks");
    SmoothRecorder canvas({mapping.width, mapping.height});
    DrawViewportScene(canvas, scene(), mapping);
    canvas.Flush();
    return canvas.Any(seed, false) || canvas.Any(seed, true);
  };
  EXPECT_FALSE(shown(0));
  EXPECT_FALSE(shown(TKLOCK_ZERO));
  EXPECT_TRUE(shown(TKLOCK_Y));
  EXPECT_TRUE(shown(TKLOCK_XYZ | TKLOCK_ZERO));
  shown(0);
}

// A seed tracker's name is written after its seed's + is drawn, so that the + never covers the name.
TEST_F(ViewportViewTest, ASeedTrackersNameLiesOverItsSeed) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowPaintedTop(mapping));
  constexpr int t = 0;
  scene().view_flags |= VIEW_SEEDS;
  const int labels = scene().taffy_flags;
  scene().taffy_flags |= TAFFY_LABELS | TAFFY_ALL_NAMES;
  scene().Begin();
  scene().ClearTkSelection();
  scene().Put(1, TRACKER, t, TRACKER_ISSEED);
  scene().PutS("Seedy", TRACKER, t, TRACKER_NAME);
  scene().Accept("Seed");
  SmoothRecorder canvas({mapping.width, mapping.height});
  DrawViewportScene(canvas, scene(), mapping);
  canvas.Flush();
  scene().taffy_flags = labels;
  using Drawn = std::variant<PackedColor, std::string>;
  const auto name = std::ranges::find(canvas.sequence, Drawn(std::string("Seedy")));
  const auto seed = std::ranges::find(canvas.sequence, Drawn(PrefColor(UiColor::View3DSeeds) & 0xFFFFFF));
  ASSERT_NE(name, canvas.sequence.end());
  ASSERT_NE(seed, canvas.sequence.end());
  EXPECT_LT(seed - canvas.sequence.begin(), name - canvas.sequence.begin());
}

// In a Top view the X arrow runs level from (14, H - 14) to (42, H - 14): a level arrow has its label's top, not its
// bottom, at the arrow's end.
TEST_F(ViewportViewTest, ALevelTriadArrowHangsItsLabelFromItsEnd) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowPaintedTop(mapping));
  SmoothRecorder canvas({mapping.width, mapping.height});
  DrawViewportAxisTriad(canvas, scene(), mapping);
  canvas.Flush();
  const auto x = std::ranges::find(canvas.texts, std::string("X"), &std::pair<std::string, IPoint>::first);
  ASSERT_NE(x, canvas.texts.end());
  EXPECT_EQ(x->second, (IPoint{42, mapping.height - 14}));
}

// An extra point's X is one pixel wide, whatever the tracker line width.
TEST_F(ViewportViewTest, AnExtraPointsXIsOnePixelWide) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowPaintedTop(mapping));
  const ScopedPref thick(Pref::thicker, 3.0);
  scene().Begin();
  const int point = scene().AddExtraPoint();
  scene().Put(Vector(0, 0, 0), EXTRA, point, EXTRA_POS);
  scene().Put(int(PackColor(255, 0, 255)), EXTRA, point, EXTRA_COLOR);
  scene().Put(1, EXTRA, point, EXTRA_SHOW);
  scene().Accept("Extra point");
  SmoothRecorder canvas({mapping.width, mapping.height});
  DrawViewportScene(canvas, scene(), mapping);
  canvas.Flush();
  EXPECT_EQ(canvas.WidthOf(PackColor(255, 0, 255)), 1);
}

}  // namespace
