// The graph editor's picture, read back from the window: the rubber band and the two styles of the time bar.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "core/platform/ids/graph_command_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/scene_focus.h"
#include "ui/graph/graph_editor_window_fixture.h"

namespace {

COLORREF Rgb(COLORREF c) { return c & 0xFFFFFF; }

/// The colour most of the points show.
COLORREF MostCommon(HWND window, const std::vector<POINT>& points) {
  std::map<COLORREF, int> counts;
  for (const COLORREF c : drive::PixelsAt(window, points)) ++counts[Rgb(c)];
  return std::ranges::max_element(counts, {}, &std::pair<const COLORREF, int>::second)->first;
}

std::vector<POINT> Grid(int left, int top, int right, int bottom, int step) {
  std::vector<POINT> points;
  for (int y = top; y < bottom; y += step)
    for (int x = left; x < right; x += step) points.push_back({x, y});
  return points;
}

class GraphEditorPaintTest : public GraphEditorWindowTest {
 protected:
  void Repaint() {
    InvalidateRect(window);
    drive::Settle();
  }
  /// The bar's rows in client pixels, y down: its first and its last.
  int BarTop() const { return editor->clientH - editor->timeBarRect.top; }
  int BarBottom() const { return editor->clientH - editor->timeBarRect.bottom - 1; }
  void ShowScroller() {
    const GlRect& widget = editor->timeWidgetRect;
    drive::Click(window, {(widget.left + widget.right) / 2, editor->clientH - 1 - (widget.top + widget.bottom) / 2});
    drive::Settle();
    ASSERT_EQ(editor->show_time_slider, 0);
  }
};

// The rubber band covers what lies under it in its own colour, not a tint of it.
TEST_F(GraphEditorPaintTest, TheRubberBandIsFilledOpaque) {
  Tool(IDM_GRH_GRAFFMODE);
  Tool(IDM_GRC_SELECT);
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  for (int sub = 0; sub < node->SubCount(); ++sub) node->SetSubDrawn(editor->viewIndex, sub, false);
  Repaint();
  const int left = editor->canvasRect.left + 80, top = editor->clientH - editor->canvasRect.top + 60;
  const POINT from{left, top}, to{left + 240, top + 160};
  drive::MouseDown(window, from);
  drive::MouseMove(window, {from.x + 20, from.y + 20});
  drive::MouseMove(window, to);
  drive::Settle();
  ASSERT_EQ(editor->showDragRect, 1);
  drive::Screenshot(window, "graph_editor_rubber_band");
  EXPECT_EQ(MostCommon(window, Grid(from.x + 3, from.y + 3, to.x - 3, to.y - 3, 7)),
            Rgb(PrefColor(UiColor::GrphEdSelKeyBkgd)));
  drive::MouseUp(window, to);
  drive::Settle();
}

// The scroller outlines the bar over the background, keeps its frame bar off the outline's bottom row, and sets the
// grip on the bracket round the frames in view.
TEST_F(GraphEditorPaintTest, TheTimeScrollerOutlinesTheBarAndGripsTheBracket) {
  ShowScroller();
  editor->timeScale = editor->canvasRect.Width() / 10.0;
  editor->timeOffset = std::lround(20 * editor->timeScale);
  Focus(scene()).SetFrame(45);
  Repaint();
  drive::Screenshot(window, "graph_editor_scroller_paint");
  const int barLeft = editor->timeBarRect.left, barRight = editor->timeBarRect.right;
  EXPECT_EQ(MostCommon(window, Grid(barLeft + 2, BarTop() + 2, barRight - 2, BarBottom() - 1, 3)),
            Rgb(PrefColor(UiColor::GrphEdBackground)));

  const int cx = int(std::lround(ScrollerX(*editor, 45)));
  const COLORREF current = Rgb(PrefColor(UiColor::LifetimesCurrentTime));
  EXPECT_EQ(Rgb(drive::PixelAt(window, {cx - 1, BarBottom() - 1})), current);
  EXPECT_EQ(Rgb(drive::PixelAt(window, {cx - 1, BarBottom()})), 0u) << "the outline's row";

  // The grip: a light knob over the middle of the bracket's top edge, with dark ridges across it.
  const int vs = int(std::lround(editor->XToFrame(editor->canvasRect.left)));
  const int ve = int(std::lround(editor->XToFrame(editor->canvasRect.right)));
  const int xm = int(std::nearbyint((ScrollerX(*editor, vs) + ScrollerX(*editor, ve + 1) - 1) / 2));
  const COLORREF knob = Rgb(drive::PixelAt(window, {xm + 2, BarTop() + 4}));
  const COLORREF ridge = Rgb(drive::PixelAt(window, {xm + 1, BarTop() + 4}));
  EXPECT_GT(GetRValue(knob) + GetGValue(knob) + GetBValue(knob), 3 * 180);
  EXPECT_NE(knob, Rgb(PrefColor(UiColor::GrphEdTimeScroll)));
  EXPECT_LT(GetRValue(ridge) + GetGValue(ridge) + GetBValue(ridge), 3 * 60);
}

// On the ruler a hold region is laid over the current frame's bar.
TEST_F(GraphEditorPaintTest, TheRulerLaysHoldRegionsOverTheCurrentFrame) {
  ASSERT_EQ(editor->show_time_slider, 1);
  const int camera = Focus(scene()).ActiveObject();
  scene().Begin();
  scene().SetObjSoftLockKey(camera, 20, SOFTLOCK_HOLD, SOFTLOCK_HOLD);
  scene().SetObjSoftLockKey(camera, 30, 0, SOFTLOCK_HOLD);
  scene().Accept("Hold");
  Focus(scene()).SetFrame(25);
  Repaint();
  drive::Screenshot(window, "graph_editor_ruler_hold");
  const int x = int(std::lround(editor->FrameToX(25)));
  EXPECT_EQ(Rgb(drive::PixelAt(window, {x - 1, BarTop() + 1})), Rgb(PrefColor(UiColor::LifetimeHoldRgn)));
  EXPECT_EQ(Rgb(drive::PixelAt(window, {x - 1, BarBottom() - 1})), Rgb(PrefColor(UiColor::LifetimesCurrentTime)));
}

}  // namespace
