// What a viewport draws around and over the scene: the OpenGL frame, the title on its baseline, the anti-aliasing,
// only the background while the scene is busy, the axis triad's labels and the extra points' width.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/folders.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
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
  explicit SmoothRecorder(IPoint size, double scale = 1) : ViewCanvas(size, scale) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {7.0 * double(text.size()), 16}; }
  struct Drawn {
    PackedColor color;
    bool smooth;
    double width;
  };
  std::vector<Drawn> batches;
  std::vector<std::pair<std::string, IPoint>> texts;
  /// The smooth points' sizes, by colour.
  std::vector<std::pair<PackedColor, double>> dots;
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
  bool DrawSmoothPoint(const MvPoint&, double size, const Color& color) override {
    dots.emplace_back(color.Packed() & 0xFFFFFF, size);
    return true;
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
// openglog.txt as in the log. The file is the process's from its first error on, so the case runs in a process of its
// own: an error of an earlier case (or an earlier run of this one) would have opened it in another user folder.
TEST_F(ViewportViewTest, AnOpenGLErrorAfterAPaintIsReportedAtTheViewportsSourceLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedPref errors(Pref::shoglerr, 1);
        scene().openGLViewports = true;
        ViewportMapping mapping;
        const HWND view = ShowSolvedTop(mapping);
        if (!view) std::_Exit(2);
        Repainted(view, {});
        // The view's context is still current after its paint: an error raised now waits for its next check, in
        // the paint that the picture below renders.
        glEnable(0x1234);
        RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        drive::PixelsAt(view, {});
        std::string line;
        drive::WaitUntil([&] {
          std::ifstream file(ApplicationFolder() + "/openglog.txt");
          return std::getline(file, line) && !line.empty();
        });
        const bool reported = std::regex_match(
            line, std::regex(R"(\*\*\* OpenGL error 1280 at /.*src/ui/viewports/viewport\.cpp line \d+: .+)"));
        const bool fetched = glGetError() == GL_NO_ERROR;
        if (!reported || !fetched)
          std::fprintf(stderr, "openglog.txt starts \"%s\"; error left: %d", line.c_str(), !fetched);
        std::_Exit(reported && fetched ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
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

// In a Top view the X arrow runs level from (14, H - 14) to (42, H - 14): drawn with OpenGL, a level arrow has its
// label's top, not its bottom, at the arrow's end.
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

// Drawn with OpenGL, an extra point's X is one pixel wide, whatever the tracker line width.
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

// The tracker line width is the "Tracker line width" preference, or in a view drawn at double resolution its
// double-size twin; with OpenGL only the active object's trackers are drawn that wide, but every tracker's solved dot
// is 3 pixels across whenever that width is set.
TEST_F(ViewportViewTest, TrackerLinesAndSolvedDotsTakeTheViewsLineWidth) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowPaintedTop(mapping, {.frames = 20, .trackers = 12, .movingObject = true}));
  const int frame = scene().CurrentFrame();
  int own = -1, other = -1;
  for (int t = 0; t < scene().Count(TRACKER); ++t)
    if (scene().GetTkSolvedWorld(t, frame) && !scene().IsTkSelected(t))
      (scene().GetTkObject(t) == scene().ActiveObject() ? own : other) = t;
  ASSERT_GE(own, 0);
  ASSERT_GE(other, 0);
  const PackedColor ownColor = ViewportTrackerColor(scene(), own, false, true, true).Packed() & 0xFFFFFF,
                    otherColor = ViewportTrackerColor(scene(), other, false, false, true).Packed() & 0xFFFFFF;
  ASSERT_NE(ownColor, otherColor);
  // On a display wider than 1300 pixels the double-size width starts at 2, as "Tracker line width" does.
  ASSERT_EQ(PrefInt(Pref::fineLineWidth), 2);
  struct Case {
    const char* what;
    double scale;
    int thicker, fine;
    double ownWidth, otherWidth;
  };
  const Case cases[] = {
      {"normal view", 1, 3, 2, 3, 1},
      {"normal view without a width", 1, 0, 2, 1, 1},
      {"double resolution", 2, 3, 2, 2, 1},
      {"double resolution without a width", 2, 3, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedPref thick(Pref::thicker, c.thicker), fine(Pref::fineLineWidth, c.fine);
    scene().taffy_flags &= ~TAFFY_SOLVED_DOTS;
    SmoothRecorder crosses({mapping.width, mapping.height}, c.scale);
    DrawViewportScene(crosses, scene(), mapping);
    crosses.Flush();
    EXPECT_EQ(crosses.WidthOf(ownColor), c.ownWidth);
    EXPECT_EQ(crosses.WidthOf(otherColor), c.otherWidth);

    scene().taffy_flags |= TAFFY_SOLVED_DOTS;
    SmoothRecorder dots({mapping.width, mapping.height}, c.scale);
    DrawViewportScene(dots, scene(), mapping);
    dots.Flush();
    scene().taffy_flags &= ~TAFFY_SOLVED_DOTS;
    const double dotSize = c.ownWidth > 1 ? 3 : 1;
    for (const PackedColor colour : {ownColor, otherColor}) {
      const auto dot = std::ranges::find(dots.dots, colour, &std::pair<PackedColor, double>::first);
      ASSERT_NE(dot, dots.dots.end());
      EXPECT_EQ(dot->second, dotSize);
    }
  }
}

// The line to a solved link target is drawn when the target lies more than a pixel away: one pixel across and one
// down is 1.41 pixels, one across only is not more than one.
TEST_F(ViewportViewTest, ALinkLineIsDrawnToATargetMoreThanAPixelAway) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowPaintedTop(mapping));
  const int frame = scene().CurrentFrame(), tracker = 0, target = 1;
  ASSERT_TRUE(scene().GetTkSolvedWorld(tracker, frame));
  ASSERT_TRUE(scene().GetTkSolvedWorld(target, frame));
  // The world point drawn at a window pixel: the view's map is linear, so a step along two world axes reaches it.
  const Vector base = *scene().GetTkSolvedWorld(tracker, frame);
  const MvPoint at = mapping.ToWindow(base);
  MvPoint step[3];
  for (int axis = 0; axis < 3; ++axis) {
    Vector unit = base;
    unit[axis] += 1;
    step[axis] = mapping.ToWindow(unit) - at;
  }
  int a = -1, b = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (std::abs(step[i].x * step[j].y - step[i].y * step[j].x) > 1e-9 && a < 0) a = i, b = j;
  ASSERT_GE(a, 0);
  const auto worldAt = [&](double x, double y) {
    const double dx = x - at.x, dy = y - at.y, det = step[a].x * step[b].y - step[a].y * step[b].x;
    Vector world = base;
    world[a] += (dx * step[b].y - dy * step[b].x) / det;
    world[b] += (step[a].x * dy - step[a].y * dx) / det;
    return world;
  };
  const double px = std::round(at.x), py = std::round(at.y);
  const PackedColor link = PrefColor(UiColor::TrackerLinkedTargetTracker) & 0xFFFFFF;
  for (const auto& [dx, dy, drawn] :
       {std::tuple{1, 1, true}, {-1, 1, true}, {1, 0, false}, {0, -1, false}, {0, 0, false}, {2, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "target at (" << dx << ", " << dy << ")");
    scene().Begin();
    scene().SetTkSolved(tracker, worldAt(px, py), scene().GetTkSolveStatus(tracker));
    scene().SetTkSolved(target, worldAt(px + dx, py + dy), scene().GetTkSolveStatus(target));
    scene().Put(target, TRACKER, tracker, TRACKER_LINK);
    scene().Accept("Link");
    SmoothRecorder canvas({mapping.width, mapping.height});
    DrawViewportScene(canvas, scene(), mapping);
    canvas.Flush();
    scene().Undo();
    EXPECT_EQ(canvas.WidthOf(link) > 0, drawn);
  }
}

}  // namespace
