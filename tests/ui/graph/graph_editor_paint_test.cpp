// The graph editor's picture, read back from the window: the rubber band and the two styles of the time bar.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/platform/ids/graph_command_ids.h"
#include "core/prefs/prefs.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_focus.h"
#include "ui/graph/graph_editor_window_fixture.h"
#include "ui/window/main_window.h"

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

// Where nothing is drawn over it, the canvas keeps the clear: the editor's background colour with no coverage in its
// framebuffer (the picture on screen is opaque).
TEST_F(GraphEditorPaintTest, TheCanvasIsClearedWithAlphaZero) {
  Tool(IDM_GRH_GRAFFMODE);
  editor->color_bkg = 0;
  Repaint();
  const COLORREF background = Rgb(PrefColor(UiColor::GrphEdBackground));
  const int top = editor->clientH - editor->canvasRect.top;
  int cleared = 0, covered = 0;
  for (const POINT at : Grid(editor->canvasRect.left + 3, top + 3, editor->canvasRect.right - 3, top + 150, 11)) {
    if (Rgb(drive::PixelAt(window, at)) != background) continue;
    ++cleared;
    covered += drive::GLViewAlphaAt(window, at) != 0;
  }
  drive::Screenshot(window, "graph_editor_cleared_canvas");
  EXPECT_GT(cleared, 10);
  EXPECT_EQ(covered, 0);
}

// In graphs mode the frames' grid lines run from the curves' value 0 to their value 1, not through the margins above
// and below, where the canvas keeps its background.
TEST_F(GraphEditorPaintTest, InGraphsModeTheFramesLinesSpanTheValuesZeroToOne) {
  Tool(IDM_GRH_GRAFFMODE);
  editor->color_bkg = 0;
  editor->timeScale = 6;
  editor->timeOffset = 0;
  Repaint();
  const COLORREF background = Rgb(PrefColor(UiColor::GrphEdBackground));
  const int top = editor->clientH - editor->canvasRect.top, bottom = editor->clientH - editor->canvasRect.bottom - 1;
  // Within the shot's frames, apart from the current frame's line, which spans the canvas.
  const double current = editor->FrameToX(Focus(scene()).CurrentFrame());
  const int first = int(editor->FrameToX(scene().Get<int>(SHOT, 0, SHOT_START))) + 3,
            last = int(editor->FrameToX(scene().Get<int>(SHOT, 0, SHOT_END))) - 3;
  std::vector<int> lines;
  for (int x = first; x < last; ++x)
    if (std::abs(x - current) > 3 && Rgb(drive::PixelAt(window, {x, (top + bottom) / 2})) != background)
      lines.push_back(x);
  ASSERT_GE(lines.size(), 5u);
  for (const int y : {top + 1, bottom - 1}) {
    int marked = 0;
    for (const int x : lines) marked += Rgb(drive::PixelAt(window, {x, y})) != background;
    EXPECT_EQ(marked, 0) << "row " << y << " of " << top << " to " << bottom;
  }
  drive::Screenshot(window, "graph_editor_frame_lines");
}

// While a background job writes the scene the editor clears its window to the background and draws nothing.
TEST_F(GraphEditorPaintTest, WhileTheSceneIsBusyTheEditorShowsOnlyItsBackground) {
  Tool(IDM_GRH_GRAFFMODE);
  Repaint();
  const COLORREF background = Rgb(PrefColor(UiColor::GrphEdBackground));
  const std::vector<POINT> points = Grid(2, 2, editor->clientW - 2, editor->clientH - 2, 9);
  const auto drawn = [&] {
    return std::ranges::count_if(drive::PixelsAt(window, points), [&](COLORREF c) { return Rgb(c) != background; });
  };
  ASSERT_GT(drawn(), 0) << "the editor draws more than its background when the scene is free";
  WindowState(scene()).sceneBusy = true;
  Repaint();
  const auto busy = drawn();
  WindowState(scene()).sceneBusy = false;
  EXPECT_EQ(busy, 0);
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

// The ruler's groove sits on the bar's middle row counted from the bottom, whatever the window's height: the middle of
// a bar 27 rows high (top + bottom odd) is a half, taken to the even row in the bar's own upward pixels, so the groove
// must not move against the bar when the height's parity changes. A bar from 44 to 71 (toolbox 72 high) has its
// middle at 58, one from 0 to 27 (28 high) at 14; the groove's grey rows are the middle and the one above, its cyan
// line the next above, which is the middle + 1 counted from the bottom row.
TEST_F(GraphEditorPaintTest, TheRulersGrooveKeepsItsRowForOddAndEvenHeights) {
  ASSERT_EQ(editor->show_time_slider, 1);
  const std::map<int, int> middleFromBottom = {{72, 58}, {28, 14}};
  ASSERT_TRUE(middleFromBottom.contains(editor->toolboxH)) << editor->toolboxH;
  const int middle = middleFromBottom.at(editor->toolboxH);
  const COLORREF cyan = RGB(0, 192, 255);
  std::map<int, int> cyanFromBottom;
  for (const int extra : {0, 1}) {
    MoveWindow(window, 40, 40, 1000, 600 + extra, true);
    drive::Settle();
    Repaint();
    const int parity = editor->clientH % 2;
    ASSERT_EQ(editor->timeBarRect.top + editor->timeBarRect.bottom, 2 * middle - 1) << "the bar's edges";
    drive::Screenshot(window, parity ? "graph_editor_groove_odd" : "graph_editor_groove_even");
    // A column clear of the current frame's handle and of the frame numbers' ticks.
    const int x = int(std::lround(editor->FrameToX(33.5)));
    for (int y = BarTop(); y <= BarBottom(); ++y)
      if (Rgb(drive::PixelAt(window, {x, y})) == cyan) cyanFromBottom[parity] = editor->clientH - 1 - y;
    ASSERT_TRUE(cyanFromBottom.contains(parity)) << "no cyan row, client height " << editor->clientH;
  }
  EXPECT_EQ(cyanFromBottom[0], cyanFromBottom[1]) << "the groove moved against the bar";
  EXPECT_EQ(cyanFromBottom[1], middle + 1);
}

// The groove is black only where no frame of the shot (0 to 59) lies and that part is inside the bar. At 10 pixels a
// frame, frame 60 starts 600 - offset pixels right of the canvas's left edge: with an offset of 300 the range ends at
// the canvas's left + 300, so the groove is grey over frame 47 (left + 170) and black over frame 77 (left + 470); with
// an offset of 700 the range ends 100 pixels left of the canvas and the whole groove is grey, over frame 97
// (left + 270) too. The columns are odd frames, clear of the ticks (every 2 frames) and of the numbers (the ten's
// number ends about 17 pixels right of its tick).
TEST_F(GraphEditorPaintTest, TheGrooveIsBlackOnlyWhereTheRangeEndsInsideTheBar) {
  ASSERT_EQ(editor->show_time_slider, 1);
  const COLORREF cyan = RGB(0, 192, 255), grey = RGB(192, 192, 192), black = RGB(0, 0, 0);
  struct Case {
    double offset;
    int frame;
    COLORREF groove;
  };
  for (const Case& c : {Case{300, 47, grey}, Case{300, 77, black}, Case{700, 97, grey}}) {
    editor->timeScale = 10;
    editor->timeOffset = c.offset;
    Repaint();
    drive::Screenshot(window, c.offset == 700 ? "graph_editor_groove_range_left" : "graph_editor_groove_range_inside");
    const int x = editor->canvasRect.left + int(std::lround(10 * c.frame - c.offset));
    int cyanRow = -1;
    for (int y = BarTop(); y <= BarBottom() && cyanRow < 0; ++y)
      if (Rgb(drive::PixelAt(window, {x, y})) == cyan) cyanRow = y;
    ASSERT_GE(cyanRow, 0) << "no cyan row at frame " << c.frame;
    // The groove's two grey (or black) rows lie under the cyan line.
    EXPECT_EQ(Rgb(drive::PixelAt(window, {x, cyanRow + 1})), c.groove)
        << "offset " << c.offset << ", frame " << c.frame;
    EXPECT_EQ(Rgb(drive::PixelAt(window, {x, cyanRow + 2})), c.groove)
        << "offset " << c.offset << ", frame " << c.frame;
  }
}

// The ruler's white frame numbers lie over the small ticks of the frames after them. At 6 pixels a frame 50 pixels
// hold 9 frames, so the numbers come every 10 frames and the small ticks every 2, 12 pixels apart: the tick 2 frames
// after a number falls on the number's digits, 3 to about 17 pixels right of its own tick, in the rows where the
// small ticks hang below the groove. Drawn over the tick, the number leaves white pixels in the tick's column.
TEST_F(GraphEditorPaintTest, TheRulersNumbersLieOverTheSmallTicks) {
  ASSERT_EQ(editor->show_time_slider, 1);
  editor->timeScale = 6;
  editor->timeOffset = 0;
  Repaint();
  drive::Screenshot(window, "graph_editor_ruler_labels");
  const auto nearWhite = [](COLORREF c) { return GetRValue(c) >= 200 && GetGValue(c) >= 200 && GetBValue(c) >= 200; };
  const COLORREF tick = Rgb(PrefColor(UiColor::GrphEdSmlTick));
  const double handle = editor->FrameToX(Focus(scene()).CurrentFrame());
  // The rows a small tick covers, from the ticks 4 frames after a number (24 pixels on, clear of its digits).
  std::set<int> tickRows;
  int whiteOnTicks = 0;
  for (const int after : {4, 2})
    for (int k = 10 + after; 6 * k < editor->canvasRect.Width() - 20; k += 10) {
      const int x = editor->canvasRect.left + 6 * k;
      if (std::abs(x - handle) < 40) continue;  // clear of the current frame's handle
      for (int y = BarTop(); y <= BarBottom(); ++y) {
        const COLORREF c = Rgb(drive::PixelAt(window, {x, y}));
        if (after == 4 && c == tick) tickRows.insert(y);
        if (after == 2 && tickRows.contains(y)) whiteOnTicks += nearWhite(c);
      }
    }
  ASSERT_GE(tickRows.size(), 4u) << "the small ticks are drawn";
  EXPECT_GT(whiteOnTicks, 0) << "a small tick was drawn over the number before it";
}

// Every small tick is drawn, also those under a number (2 frames after it, 12 pixels on), which the number's digits
// then cover where they lie.
TEST_F(GraphEditorPaintTest, TheSmallTicksUnderTheRulersNumbersAreDrawnToo) {
  ASSERT_EQ(editor->show_time_slider, 1);
  editor->timeScale = 6;
  editor->timeOffset = 0;
  Repaint();
  const COLORREF tick = Rgb(PrefColor(UiColor::GrphEdSmlTick));
  const double handle = editor->FrameToX(Focus(scene()).CurrentFrame());
  int clearTicks = 0, underNumbers = 0;
  for (const int after : {4, 2})
    for (int k = 10 + after; 6 * k < editor->canvasRect.Width() - 20; k += 10) {
      const int x = editor->canvasRect.left + 6 * k;
      if (std::abs(x - handle) < 40) continue;
      for (int y = BarTop(); y <= BarBottom(); ++y)
        if (Rgb(drive::PixelAt(window, {x, y})) == tick) ++(after == 4 ? clearTicks : underNumbers);
    }
  EXPECT_GT(clearTicks, 0);
  EXPECT_GT(underNumbers, 0);
  drive::Screenshot(window, "graph_editor_ruler_ticks_under_numbers");
}

// The frame numbers of both bar styles stand on their baseline 2 pixels above the bar's bottom edge: digits have no
// descent, so their lowest row of ink is the one above that baseline, 2 rows above the bar's last row (placed by the
// text box's bottom instead, they would stand a font descent higher). The first digit of a number lies 4 to 10 pixels
// right of its tick, clear of the ticks on either side at these zooms (6 pixels a frame on the ruler, ticks every 2
// frames; about 15 on the scroller, a tick a frame).
TEST_F(GraphEditorPaintTest, TheBarsNumbersRestOnTheirBaselineTwoPixelsAboveTheBottom) {
  const auto lowestInk = [&](double tick, COLORREF ink) {
    int lowest = -1;
    for (int x = int(std::lround(tick)) + 4; x <= int(std::lround(tick)) + 10; ++x)
      for (int y = BarTop(); y <= BarBottom(); ++y) {
        const COLORREF c = Rgb(drive::PixelAt(window, {x, y}));
        const auto near = [](int a, int b) { return std::abs(a - b) <= 60; };
        if (near(GetRValue(c), GetRValue(ink)) && near(GetGValue(c), GetGValue(ink)) &&
            near(GetBValue(c), GetBValue(ink)))
          lowest = std::max(lowest, y);
      }
    return lowest;
  };
  ASSERT_EQ(editor->show_time_slider, 1);
  Focus(scene()).SetFrame(50);
  editor->timeScale = 6;
  editor->timeOffset = 0;
  Repaint();
  drive::Screenshot(window, "graph_editor_ruler_baseline");
  for (const int frame : {10, 20})
    EXPECT_EQ(lowestInk(editor->FrameToX(frame), RGB(255, 255, 255)), BarBottom() - 2) << "ruler, frame " << frame;

  ShowScroller();
  // All 60 frames in view, so that no bracket is laid over the numbers.
  editor->timeScale = editor->canvasRect.Width() / 70.0;
  editor->timeOffset = 0;
  Repaint();
  drive::Screenshot(window, "graph_editor_scroller_baseline");
  const COLORREF text = Rgb(PrefColor(UiColor::GrphEdTimeScrText));
  for (const int frame : {10, 20})
    EXPECT_EQ(lowestInk(ScrollerX(*editor, frame), text), BarBottom() - 2) << "scroller, frame " << frame;
}

}  // namespace

namespace {

/// How many of the channel list's icon-column pixels (its left 120 pixels) are near the colour.
int ListPixelsNear(HWND window, const Gredit& editor, float r, float g, float b) {
  const int top = editor.clientH - editor.listRect.top, bottom = editor.clientH - editor.listRect.bottom;
  const int left = editor.listRect.left;
  int n = 0;
  for (const COLORREF c : drive::PixelsAt(window, Grid(left, top, left + 120, bottom, 1))) {
    const auto near = [](int v, float want) { return std::abs(v - want * 255) <= 12; };
    if (near(GetRValue(c), r) && near(GetGValue(c), g) && near(GetBValue(c), b)) ++n;
  }
  return n;
}

}  // namespace

// The row icons are the list sheet's cells: tracks mode shows the blue included boxes (light blue, 0.45/0.7/1), which
// graphs mode never draws.
TEST_F(GraphEditorPaintTest, TheChannelListsIconsShowTheIncludedLookOnlyInTracksMode) {
  Tool(IDM_GRH_GRAFFMODE);
  Repaint();
  drive::Screenshot(window, "graph_editor_list_icons_graphs");
  EXPECT_EQ(ListPixelsNear(window, *editor, 0.45f, 0.7f, 1), 0);
  Tool(IDM_GRH_TRAXMODE);
  Repaint();
  drive::Screenshot(window, "graph_editor_list_icons_tracks");
  EXPECT_GT(ListPixelsNear(window, *editor, 0.45f, 0.7f, 1), 10);
}

// While a zoom drag runs on the drawn U position's unit, its zoom column shows the yellow (1/0.85/0.3) dragging cell.
TEST_F(GraphEditorPaintTest, TheZoomColumnTurnsYellowWhileItsDragRuns) {
  Tool(IDM_GRH_GRAFFMODE);
  Repaint();
  EXPECT_EQ(ListPixelsNear(window, *editor, 1, 0.85f, 0.3f), 0);
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  editor->dragMode = kDragChannelScale;
  editor->dragGroup = node->GetSubUnit(kTkUPos);
  Repaint();
  drive::Screenshot(window, "graph_editor_list_icons_zoom_drag");
  EXPECT_GT(ListPixelsNear(window, *editor, 1, 0.85f, 0.3f), 5);
  editor->dragMode = kDragNone;
  editor->dragGroup = -1;
}

// A phase lists the trackers of every object; one of an object that is not the active one can't be picked in the list,
// but selected in the phase it still shows its row's bar, white across the list, and its mark in the scroll bar.
TEST_F(GraphEditorPaintTest, APhasesSelectedTrackerOfAnotherObjectShowsItsSelectionBar) {
  Tool(IDM_GRH_GRAFFMODE);
  MrvI& s = scene();
  s.Begin();
  const int moving = s.NewObject();
  const int other = s.NewTracker(moving);
  const int phase = CreatePhase(s, kKindSolve);
  s.Accept("Phase");
  Focus(s).SetActiveObject(0, true);
  s.Begin();
  s.SetTkSelected(other, true);
  s.Accept("Select");
  {
    auto root = editor->MakeRoot();
    ChannelNode* phaseNode = root->Child(kRootPhases)->Child(phase);
    ASSERT_TRUE(phaseNode);
    ChannelNode* objects = phaseNode->Child(1);
    ChannelNode* object = objects->Child(moving);
    ChannelNode* fork = object->Child(5);
    for (ChannelNode* node : {root->Child(kRootPhases), phaseNode, objects, object, fork})
      node->SetExposed(editor->viewIndex, true);
  }
  scene().RedrawAll();
  Repaint();
  auto root = editor->MakeRoot();
  ChannelNode* fork = root->Child(kRootPhases)->Child(phase)->Child(1)->Child(moving)->Child(5);
  ChannelNode* node = fork->Child(fork->ChildOfTracker(other));
  ASSERT_TRUE(node);
  ASSERT_FALSE(node->HasFlags(kChanSelectable));
  ASSERT_TRUE(node->IsSelected());
  drive::Screenshot(window, "graph_editor_phase_tracker_selected");
  // The bar's colour at the list's right end, where no name reaches, on the tracker's row and on the fork's above it.
  const int listTop = editor->clientH - editor->listRect.top + editor->yOffset;
  const auto middle = [&](const ChannelNode& n) {
    return listTop + n.firstRow * int(kRowHeight) + int(kRowHeight) / 2;
  };
  const COLORREF bar = Rgb(PrefColor(UiColor::GrphEdHierNameHighl));
  const int x = editor->listRect.right - 6;
  EXPECT_EQ(MostCommon(window, {{x, middle(*node) - 3}, {x, middle(*node)}, {x, middle(*node) + 3}}), bar);
  EXPECT_NE(MostCommon(window, {{x, middle(*fork) - 3}, {x, middle(*fork)}, {x, middle(*fork) + 3}}), bar);
}
