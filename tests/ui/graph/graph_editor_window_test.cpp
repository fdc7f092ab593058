// The graph editor in the real window, driven with the mouse.
#include <cmath>
#include <cstdio>
#include <mutex>
#include <tuple>

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase_records.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_lists.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/redraw_counter.h"
#include "support/windows/window_driver.h"
#include "ui/gl/icon_sheet.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/graph_editor_window_fixture.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/key_dialogs.h"
#include "ui/graph/key_sets.h"
#include "ui/graph/object_channels.h"
#include "ui/graph/tracker_channels.h"
#include "ui/window/commands.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

TEST_F(GraphEditorWindowTest, NextAndPriorTrackerFollowTheEditorsOrderAndWrapAround) {
  scene().Begin();
  const int second = scene().NewTracker(0), third = scene().NewTracker(0);
  scene().SetTkName(tracker, "b");
  scene().SetTkName(second, "c");
  scene().SetTkName(third, "a");
  scene().Accept("Names");
  editor->sort_alpha = int(TrackerSort::Name);
  Tool(IDM_GRH_NXT_TRK);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector{third});  // nothing selected: the first, "a"
  Tool(IDM_GRH_NXT_TRK);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector{tracker});
  EXPECT_EQ(UndoName(), "Next Tracker");
  Tool(IDM_GRH_PRV_TRK);
  Tool(IDM_GRH_PRV_TRK);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector{second});  // before "a" comes the last, "c"
  EXPECT_EQ(UndoName(), "Prior Tracker");
}

// Control with the middle button scrubs time from anywhere in the editor, and a right press puts the frame back.
TEST_F(GraphEditorWindowTest, ControlAndTheMiddleButtonScrubTimeAnywhere) {
  MrvI& s = scene();
  s.Begin();
  Focus(s).SetFrame(20);
  s.Accept("Frame");
  const int x = editor->canvasRect.left + 100, y = editor->clientH / 2;
  SendMessage(window, WM_MBUTTONDOWN, MK_MBUTTON | MK_CONTROL, MAKELPARAM(x, y));
  EXPECT_EQ(editor->dragMode, kDragTimeScrub);
  SendMove(MK_MBUTTON | MK_CONTROL, {x + 200, y});
  EXPECT_NE(s.CurrentFrame(), 20);
  SendMessage(window, WM_RBUTTONDOWN, MK_MBUTTON | MK_RBUTTON, MAKELPARAM(x + 200, y));
  EXPECT_EQ(editor->dragMode, kDragNone);
  EXPECT_EQ(s.CurrentFrame(), 20);
  SendMessage(window, WM_MBUTTONDOWN, MK_MBUTTON | MK_CONTROL, MAKELPARAM(x, y));
  SendMove(MK_MBUTTON | MK_CONTROL, {x + 200, y});
  const int scrubbed = s.CurrentFrame();
  SendMessage(window, WM_MBUTTONUP, 0, MAKELPARAM(x + 200, y));
  EXPECT_EQ(editor->dragMode, kDragNone);
  EXPECT_EQ(s.CurrentFrame(), scrubbed);
}

TEST_F(GraphEditorWindowTest, ScrubbingTheTimeBarSetsTheFrame) {
  const int y = editor->clientH - 1 - (editor->timeBarRect.top + editor->timeBarRect.bottom) / 2;
  const POINT from{int(editor->FrameToX(5)), y}, to{int(std::lround(editor->FrameToX(33.2))), y};
  drive::MouseDown(window, from);
  drive::MouseMove(window, {from.x + 40, y});
  drive::MouseMove(window, to);
  drive::Settle();
  drive::Screenshot(window, "graph_editor_scrub");
  drive::MouseUp(window, to);
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 33);
}

TEST_F(GraphEditorWindowTest, ScrubbingPastTheCanvasKeepsScrollingUntilThePointerComesBack) {
  editor->timeScale = editor->canvasRect.Width() / 20.0;  // frames 0 to 20
  editor->timeOffset = 0;
  scene().RedrawAll();
  drive::Settle();
  const int y = editor->clientH - 1 - (editor->timeBarRect.top + editor->timeBarRect.bottom) / 2;
  const POINT from{int(editor->FrameToX(5)), y};
  drive::MouseDown(window, from);
  drive::MouseMove(window, {editor->canvasRect.right + 10, y});  // within 20 pixels: the frame follows
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), int(std::lround(editor->XToFrame(editor->canvasRect.right + 10))));
  drive::MouseMove(window, {editor->canvasRect.right + 60, y});
  const double offset = editor->timeOffset;
  EXPECT_TRUE(drive::WaitUntil([&] { return editor->timeOffset >= offset + 60; }));
  EXPECT_EQ(scene().CurrentFrame(), int(std::lround(editor->XToFrame(editor->canvasRect.right))));
  drive::MouseMove(window, {int(editor->FrameToX(scene().CurrentFrame() - 3)), y});
  drive::Settle();
  const double stopped = editor->timeOffset;
  drive::WaitUntil([] { return false; }, 300);
  EXPECT_EQ(editor->timeOffset, stopped);
  // A right press returns to the frame of the press.
  drive::MouseDown(window, {int(editor->FrameToX(scene().CurrentFrame())), y}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 0);
  EXPECT_EQ(editor->autoScrollTimer, 0);
}

TEST_F(GraphEditorWindowTest, TheTimeScrollerPagesTheViewAndDragsTheFrame) {
  const int y = editor->clientH - 1 - (editor->timeBarRect.top + editor->timeBarRect.bottom) / 2;
  const GlRect& widget = editor->timeWidgetRect;
  const int before = scene().CurrentFrame();
  drive::Click(window, {(widget.left + widget.right) / 2, editor->clientH - 1 - (widget.top + widget.bottom) / 2});
  drive::Settle();
  ASSERT_EQ(editor->show_time_slider, 0);
  EXPECT_EQ(scene().CurrentFrame(), before);
  // Frames 20 to 30 in the canvas; a click right of the bracket shows the next 11, one left of it the 11 before.
  editor->timeScale = editor->canvasRect.Width() / 10.0;
  editor->timeOffset = std::lround(20 * editor->timeScale);
  scene().RedrawAll();
  drive::Settle();
  const auto left = [&] { return std::lround(editor->XToFrame(editor->canvasRect.left)); };
  ASSERT_EQ(left(), 20);
  drive::Click(window, {int(ScrollerX(*editor, 50)), y});
  drive::Settle();
  EXPECT_EQ(left(), 31);
  drive::Click(window, {int(ScrollerX(*editor, 5)), y});
  drive::Settle();
  EXPECT_EQ(left(), 20);
  drive::Screenshot(window, "graph_editor_time_scroller");

  // The marker drags the frame, the view following; a right press puts both frame and drag back.
  const POINT marker{int(std::lround(ScrollerX(*editor, scene().CurrentFrame()))), y};
  drive::MouseDown(window, marker);
  drive::MouseMove(window, {int(std::lround(ScrollerX(*editor, 55.3))), y});
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 55);
  // Past the visible frames 20 to 30, frame 55 comes to the right edge: a scale of W / 10 puts frame 45 at the left.
  EXPECT_EQ(std::lround(editor->XToFrame(editor->canvasRect.right)), 55);
  EXPECT_EQ(left(), 45);
  drive::Screenshot(window, "graph_editor_scroller_marker_past_view");
  drive::MouseDown(window, {int(std::lround(ScrollerX(*editor, 55.3))), y}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), before);
}

TEST_F(GraphEditorWindowTest, BoxSelectingAndDraggingKeysInGraphsMode) {
  Tool(IDM_GRH_GRAFFMODE);
  Tool(IDM_GRC_SELECT);
  drive::Settle();
  const POINT a = KeyPoint(20), b = KeyPoint(30);
  const POINT from{std::min(a.x, b.x) - 12, std::min(a.y, b.y) - 12},
      to{std::max(a.x, b.x) + 12, std::max(a.y, b.y) + 12};
  drive::MouseDown(window, from);
  drive::MouseMove(window, {from.x + 20, from.y + 20});
  drive::MouseMove(window, to);
  drive::Settle();
  drive::Screenshot(window, "graph_editor_box_select");
  drive::MouseUp(window, to);
  drive::Settle();
  EXPECT_EQ(SelectedUKeys(), (std::vector<int>{20, 30}));

  // The values tool drags the selected keys up together, as one undo step.
  Tool(IDM_GRC_VALUE);
  const double before20 = scene().GetTkKeyAt(tracker, 20).x, before30 = scene().GetTkKeyAt(tracker, 30).x;
  const POINT grab = KeyPoint(20);
  drive::MouseDown(window, grab);
  drive::MouseMove(window, {grab.x, grab.y - 20});
  drive::MouseMove(window, {grab.x, grab.y - 60});
  drive::Settle();
  drive::Screenshot(window, "graph_editor_drag_keys");
  drive::MouseUp(window, {grab.x, grab.y - 60});
  drive::Settle();
  const double moved20 = scene().GetTkKeyAt(tracker, 20).x - before20,
               moved30 = scene().GetTkKeyAt(tracker, 30).x - before30;
  EXPECT_GT(moved20, 0.05);
  EXPECT_NEAR(moved20, moved30, 1e-6);
  std::string name;
  scene().UndoName(name);
  ASSERT_EQ(name, "Adjust keys");
  scene().Undo();
  EXPECT_NEAR(scene().GetTkKeyAt(tracker, 20).x, before20, 1e-7);
}

/// Keys of the tracker: frame and position, in frame order.
std::vector<std::pair<int, MvPoint>> TrackerKeys(const MrvI& scene, int tracker) {
  std::vector<std::pair<int, MvPoint>> keys;
  for (int f = 0; f < 60; ++f)
    if (scene.TkIsKeyed(tracker, f)) keys.push_back({f, scene.GetTkKeyAt(tracker, f)});
  return keys;
}

// The slide tool moves the U key alone, its V mate staying keyed where it was; with Command (Alt here) the whole key
// moves, and with Control the key stays and a copy of the U key (of the whole key with Command too) goes to the new
// frame, the copy selected. Each is one undo step.
TEST_F(GraphEditorWindowTest, SlidingAKeyInTimeKeepsMovesOrClonesItsGroupMates) {
  Tool(IDM_GRH_GRAFFMODE);
  Tool(IDM_GRC_TIME);
  drive::Settle();
  MrvI& s = scene();
  const MvPoint at20 = s.GetTkKeyAt(tracker, 20);
  const auto before = TrackerKeys(s, tracker);
  ASSERT_EQ(before.size(), 4u);
  const struct {
    int modifiers;
    bool keyLeftAt20, wholeKeyMoves;
  } cases[] = {{0, true, false},
               {drive::kAlt, false, true},
               {drive::kControl, true, false},
               {drive::kControl | drive::kAlt, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers);
    const POINT grab = KeyPoint(20);
    const POINT to{int(std::lround(editor->FrameToX(25))), grab.y + 30};  // the height doesn't matter
    drive::MouseDown(window, grab, drive::Button::Left, c.modifiers);
    EXPECT_EQ(editor->dragMode, kDragTimeShiftKeys);
    drive::MouseMove(window, {grab.x + 8, grab.y}, c.modifiers);
    drive::MouseMove(window, to, c.modifiers);
    drive::MouseUp(window, to, drive::Button::Left, c.modifiers);
    drive::Settle();
    EXPECT_EQ(UndoName(), "Time-shift keys");
    ASSERT_TRUE(s.TkIsKeyed(tracker, 25));
    EXPECT_DOUBLE_EQ(s.GetTkKeyAt(tracker, 25).x, at20.x);
    if (c.wholeKeyMoves) {
      EXPECT_DOUBLE_EQ(s.GetTkKeyAt(tracker, 25).y, at20.y);
    }
    ASSERT_EQ(s.TkIsKeyed(tracker, 20), c.keyLeftAt20);
    if (c.keyLeftAt20) {
      EXPECT_DOUBLE_EQ(s.GetTkKeyAt(tracker, 20).y, at20.y);
    }
    if (c.modifiers & drive::kControl) {
      EXPECT_DOUBLE_EQ(s.GetTkKeyAt(tracker, 20).x, at20.x);
    }
    for (const int f : {10, 30, 40}) EXPECT_TRUE(s.TkIsKeyed(tracker, f)) << f;
    EXPECT_EQ(SelectedUKeys(), std::vector<int>{25});
    s.Undo();
    EXPECT_EQ(TrackerKeys(s, tracker), before);
  }

  // Dragged out and back to where it started, the slide moves nothing; the step keeps its name.
  const POINT grab = KeyPoint(30);
  drive::MouseDown(window, grab);
  drive::MouseMove(window, {int(std::lround(editor->FrameToX(36))), grab.y});
  drive::MouseMove(window, {grab.x + 1, grab.y});
  drive::MouseUp(window, {grab.x + 1, grab.y});
  drive::Settle();
  EXPECT_EQ(UndoName(), "Time-shift keys");
  EXPECT_EQ(TrackerKeys(s, tracker), before);
  EXPECT_EQ(SelectedUKeys(), std::vector<int>{30});
}

// The delete tool takes the keys under its band: here of the V curve alone, their U mates written back, or with Command
// the whole keys. Dragged back to within 4 pixels of the press, it deletes nothing.
TEST_F(GraphEditorWindowTest, TheDeleteDragTakesTheKeysUnderItsBand) {
  Tool(IDM_GRH_GRAFFMODE);
  Tool(IDM_GRC_DELETE);
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  node->SetSubDrawn(editor->viewIndex, kTkUPos, false);
  node->SetSubDrawn(editor->viewIndex, kTkVPos, true);
  scene().RedrawAll();
  drive::Settle();
  MrvI& s = scene();
  const auto before = TrackerKeys(s, tracker);
  const auto keyPoint = [&](int frame) {
    const double yGL = ValueToY(*editor, *node, kTkVPos, s.GetTkUV(tracker, frame).y);
    return POINT{int(std::lround(editor->FrameToX(frame))), int(std::lround(editor->clientH - 1 - yGL))};
  };
  const POINT a = keyPoint(20), b = keyPoint(30);
  const POINT from{std::min(a.x, b.x) - 12, std::min(a.y, b.y) - 12},
      to{std::max(a.x, b.x) + 12, std::max(a.y, b.y) + 12};
  for (const int modifiers : {0, drive::kAlt}) {
    SCOPED_TRACE(modifiers);
    drive::MouseDown(window, from, drive::Button::Left, modifiers);
    EXPECT_EQ(editor->dragMode, kDragDeleteKeys);
    drive::MouseMove(window, {from.x + 20, from.y + 20}, modifiers);
    drive::MouseMove(window, to, modifiers);
    drive::MouseUp(window, to, drive::Button::Left, modifiers);
    drive::Settle();
    EXPECT_EQ(UndoName(), "Delete hit keys");
    for (const int f : {10, 40}) EXPECT_EQ(s.GetTkKeyAt(tracker, f), before[f / 10 - 1].second) << f;
    for (const int f : {20, 30}) {
      ASSERT_EQ(s.TkIsKeyed(tracker, f), modifiers == 0) << f;
      if (modifiers == 0) {
        const MvPoint old = before[f / 10 - 1].second, now = s.GetTkKeyAt(tracker, f);
        EXPECT_DOUBLE_EQ(now.x, old.x) << f;
        EXPECT_GT(std::abs(now.y - old.y), 1e-3) << f;  // V follows its neighbours now
      }
    }
    s.Undo();
    EXPECT_EQ(TrackerKeys(s, tracker), before);
  }

  // From a key out over both and back to within 4 pixels of the press, where the band still holds the key: nothing
  // is deleted.
  drive::MouseDown(window, a, drive::Button::Left, drive::kAlt);
  drive::MouseMove(window, to, drive::kAlt);
  drive::MouseMove(window, {a.x + 3, a.y - 2}, drive::kAlt);
  drive::MouseUp(window, {a.x + 3, a.y - 2}, drive::Button::Left, drive::kAlt);
  drive::Settle();
  EXPECT_EQ(TrackerKeys(s, tracker), before);

  // A click on a key deletes it alone.
  drive::Click(window, keyPoint(40), drive::Button::Left, drive::kAlt);
  drive::Settle();
  EXPECT_EQ(UndoName(), "Delete hit keys");
  EXPECT_FALSE(s.TkIsKeyed(tracker, 40));
  EXPECT_EQ(TrackerKeys(s, tracker).size(), 3u);
}

TEST_F(GraphEditorWindowTest, ShiftClickingATrackersSwatchSelectsTheTrackersOfItsColour) {
  MrvI& s = scene();
  s.Begin();
  const int same = s.NewTracker(0), other = s.NewTracker(0);
  s.SetTkColor(other, s.GetTkColor(tracker) ^ 0x00FF00);
  s.SetTkColor(same, s.GetTkColor(tracker));
  s.ClearTkSelection();
  s.Accept("Trackers");
  s.RedrawAll();
  drive::Settle();
  // The tracker's row, and its swatch: the third column, after the expander and the visibility box.
  auto root = editor->MakeRoot();
  int row = -1, sub = -1;
  for (int y = 0; y < editor->clientH && row < 0; y += 2) {
    ChannelNode* node = ChannelRowAt(*editor, *root, y, sub);
    if (node && sub < 0 && node->TrackerIndex() == tracker) row = y;
  }
  ASSERT_GE(row, 0);
  const POINT swatch{editor->listOriginX + 2 * 16 + 8, row};
  drive::Click(window, swatch, drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_TRUE(s.IsTkSelected(tracker));
  EXPECT_TRUE(s.IsTkSelected(same));
  EXPECT_FALSE(s.IsTkSelected(other));
  // Control on the selected tracker's swatch takes its colour out of the selection again.
  drive::Click(window, swatch, drive::Button::Left, drive::kControl);
  drive::Settle();
  EXPECT_FALSE(s.IsTkSelected(tracker));
  EXPECT_FALSE(s.IsTkSelected(same));
}

/// The client point of a sub-channel row's list column: 0 drawn, 1 zoom, 2 pan, 3 colour.
POINT SubColumn(Gredit& editor, int sub, int column) {
  auto root = editor.MakeRoot();
  int at = -1;
  for (int y = 0; y < editor.clientH; y += 2)
    if (ChannelNode* node = ChannelRowAt(editor, *root, y, at); node && at == sub && node->TrackerIndex() >= 0)
      return {editor.listOriginX + column * 16 + 8, y};
  return {-1, -1};
}

TEST_F(GraphEditorWindowTest, RightClicksOnAChannelsColumnsResetItsScaleOffsetAndColour) {
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  const POINT zoom = SubColumn(*editor, kTkUPos, 1), pan = SubColumn(*editor, kTkUPos, 2);
  const POINT colour = SubColumn(*editor, kTkUPos, 3);
  ASSERT_GE(zoom.y, 0);
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  const int unit = node->GetSubUnit(kTkUPos), group = node->GetSubOffsetGroup(kTkUPos);
  editor->chan_scale[unit] = 3;
  editor->SetChanOffset(group, 0.25);
  node->SetSubColor(kTkUPos, 0x123456);

  drive::Click(window, pan, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(editor->ChanOffset(group), 0);
  EXPECT_EQ(editor->chan_scale[unit], 3);
  editor->SetChanOffset(group, 0.25);
  drive::Click(window, zoom, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(editor->chan_scale[unit], 1);
  EXPECT_EQ(editor->ChanOffset(group), 0);
  drive::Click(window, colour, drive::Button::Right);
  drive::Settle();
  root = editor->MakeRoot();
  node = root->Child(kRootActiveTrackers)->Child(0);
  EXPECT_EQ(node->GetSubColor(kTkUPos), PrefColor(UiColor(node->GetSubColorPref(kTkUPos))));
}

TEST_F(GraphEditorWindowTest, ADoubleClickOnASwitchTogglesItOnceAndHandsADrawnStateOn) {
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  std::unique_ptr<ChannelRoot> root;
  const auto trackerNode = [&] {
    root = editor->MakeRoot();
    return root->Child(kRootActiveTrackers)->Child(0);
  };
  ChannelNode* node = trackerNode();
  const int view = editor->viewIndex;
  ASSERT_EQ(node->GetSubUnit(kTkUPos), node->GetSubUnit(kTkVPos));
  node->SetSubDrawn(view, kTkVPos, true);
  const POINT drawn = SubColumn(*editor, kTkUPos, 0);
  ASSERT_GE(drawn.y, 0);
  // The first press undraws U, the second gives V (of the same unit) U's state; other units keep theirs.
  drive::DoubleClick(window, drawn);
  drive::Settle();
  node = trackerNode();
  EXPECT_FALSE(node->IsSubDrawn(view, kTkUPos));
  EXPECT_FALSE(node->IsSubDrawn(view, kTkVPos));
  for (int sub = 0; sub < node->SubCount(); ++sub) {
    if (node->GetSubUnit(sub) != node->GetSubUnit(kTkUPos)) {
      EXPECT_FALSE(node->IsSubDrawn(view, sub)) << sub;
    }
  }

  // The visibility box: toggled once, in one undo step.
  int row = -1, sub = -1;
  for (int y = 0; y < editor->clientH && row < 0; y += 2)
    if (ChannelNode* n = ChannelRowAt(*editor, *root, y, sub); n && sub < 0 && n->TrackerIndex() == tracker) row = y;
  ASSERT_GE(row, 0);
  const bool visible = node->IsVisible();
  drive::DoubleClick(window, {editor->listOriginX + 16 + 8, row});
  drive::Settle();
  EXPECT_NE(trackerNode()->IsVisible(), visible);
  scene().Undo();
  EXPECT_EQ(trackerNode()->IsVisible(), visible);
}

TEST_F(GraphEditorWindowTest, TheIndentationLeftOfARowsColumnsTakesNoClickAndGivesNoTip) {
  // The tracker's row lies two levels down (root, active trackers, tracker): 20 pixels of indentation.
  std::unique_ptr<ChannelRoot> root;
  const auto trackerNode = [&] {
    root = editor->MakeRoot();
    return root->Child(kRootActiveTrackers)->Child(0);
  };
  int row = -1, sub = -1;
  root = editor->MakeRoot();
  for (int y = 0; y < editor->clientH && row < 0; y += 2)
    if (ChannelNode* n = ChannelRowAt(*editor, *root, y, sub); n && sub < 0 && n->TrackerIndex() == tracker) row = y;
  ASSERT_GE(row, 0);
  const int origin = editor->listOriginX;
  const int view = editor->viewIndex;
  const bool exposed = trackerNode()->IsExposed(view), selected = scene().IsTkSelected(tracker);
  // At the list's left edge (more than a column left of the origin) and just left of the origin.
  for (const int x : {editor->listRect.left + 1, origin - 5}) {
    SCOPED_TRACE(x);
    ASSERT_LT(x, origin);
    EXPECT_EQ(GraphTipText(*editor, x, row), "");
    std::string tip;
    EXPECT_EQ(SendMessage(window, kMsgTipText, WPARAM(&tip), MAKELPARAM(x, row)), 0);
    drive::MouseMove(window, {x, row});
    drive::Click(window, {x, row});
    drive::Settle();
    EXPECT_EQ(trackerNode()->IsExposed(view), exposed);
    EXPECT_EQ(scene().IsTkSelected(tracker), selected);
  }
  ASSERT_GE(origin - (editor->listRect.left + 1), 16);
  // The first column starts at the origin: there the press expands or folds the row.
  drive::Click(window, {origin + 8, row});
  drive::Settle();
  EXPECT_NE(trackerNode()->IsExposed(view), exposed);
}

TEST_F(GraphEditorWindowTest, ARightPressDuringAScaleDragPutsTheScaleAndThePointerBack) {
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  const POINT zoom = SubColumn(*editor, kTkUPos, 1);
  ASSERT_GE(zoom.y, 0);
  auto root = editor->MakeRoot();
  const int unit = root->Child(kRootActiveTrackers)->Child(0)->GetSubUnit(kTkUPos);
  const double before = editor->chan_scale[unit];
  drive::MouseDown(window, zoom);
  drive::MouseMove(window, {zoom.x, zoom.y - 100});
  drive::Settle();
  // Up 100 pixels zooms in by e^0.5.
  EXPECT_NEAR(editor->chan_scale[unit], before * std::exp(0.5), 1e-9);
  drive::MouseDown(window, {zoom.x, zoom.y - 100}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(editor->chan_scale[unit], before);
  POINT pointer{};
  GetCursorPos(&pointer);
  POINT start = zoom;
  ClientToScreen(window, &start);
  EXPECT_EQ(pointer.x, start.x);
  EXPECT_EQ(pointer.y, start.y);
  EXPECT_EQ(editor->dragMode, kDragNone);
}

TEST_F(GraphEditorWindowTest, TheRangeTextGivesTheValuesAtTheBandAndItsEdges) {
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  const int unit = node->GetSubUnit(kTkUPos);
  const UnitRange range = GetUnitRange(scene(), unit);
  editor->chan_scale[unit] = 2;
  editor->SetChanOffset(node->GetSubOffsetGroup(kTkUPos), 0);
  // n = (v - ref) * 2 / span + base: the band 0..1 holds half the nominal range, centred on the reference.
  const double span = range.hi - range.lo, base = range.RefPos();
  const auto at = [&](double n) { return range.ref + (n - base) * span / 2; };
  char expected[200];
  std::snprintf(expected, sizeof expected, "%s range: nominal %.10lg to %.10lg, total %.10lg to %.10lg",
                node->GetSubName(kTkUPos).c_str(), at(0), at(1), at(-0.02), at(1.02));
  EXPECT_EQ(ChannelRangeText(*editor, *node, kTkUPos), expected);

  // A log of its own, in which nothing was written a moment ago to hold the status line.
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  static std::mutex mutex;
  static std::vector<std::string> statuses;
  SetStatusLineSink([](const std::string& text) {
    std::lock_guard lock(mutex);
    statuses.push_back(text);
  });
  ShowChannelRange(*editor, *node, kTkUPos);
  EXPECT_TRUE(drive::WaitUntil([&] {
    std::lock_guard lock(mutex);
    return std::ranges::find(statuses, std::string(expected)) != statuses.end();
  }));
  SetStatusLineSink({});
}

TEST_F(GraphEditorWindowTest, EachShotKeepsItsOwnTimeZoomUnlessTheRangeIsMerged) {
  MrvI& s = scene();
  const int firstCamera = s.ActiveObject();
  s.Begin();
  const int camera = s.NewCamera();
  const int second = s.Get<int>(OBJECT, camera, OBJ_SHOT);
  s.SetShotFrameCount(second, 200);
  s.SetShotEnd(second, 199);
  s.Accept("Shot");
  const auto show = [&](int object) {
    s.SetActiveObject(object, true);
    s.SyncActiveObject();
    editor->Layout(editor->clientW, editor->clientH);
  };
  const double width = editor->canvasRect.Width();
  ASSERT_GT(width, 0);
  editor->timeScale = 7;
  editor->timeOffset = 35;
  // A shot seen for the first time gets a fresh zoom that fits its frames into the canvas.
  show(camera);
  EXPECT_EQ(s.ActiveShot(), second);
  EXPECT_NEAR(editor->timeScale, width / 200, 1e-9);
  EXPECT_EQ(editor->timeOffset, 0);
  editor->timeScale = 3;
  editor->timeOffset = 30;
  show(firstCamera);
  EXPECT_NEAR(editor->timeScale, 7, 1e-9);
  EXPECT_NEAR(editor->timeOffset, 35, 1e-9);
  show(camera);
  EXPECT_NEAR(editor->timeScale, 3, 1e-9);
  EXPECT_NEAR(editor->timeOffset, 30, 1e-9);
  // The zooms are kept with the window's settings.
  SendMessage(window, WM_SAVEVIEWSTATE, 0, 0);
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::ExamineView(edit, IDM_LAUNCH_GREDIT, editor->viewIndex));
    EXPECT_NEAR(edit.GetDouble("shotrange_nrm_z0"), 7 / width, 1e-12);
    EXPECT_NEAR(edit.GetDouble("shotrange_nrm_o0"), 5, 1e-12);
    EXPECT_EQ(edit.GetInt64("shotrange_shotID0"), s.Get<Ruid>(SHOT, 0, SHOT_RUID));
  }
  // With one time range for all shots the zoom is never switched.
  editor->timerange_mode = 1;
  show(firstCamera);
  EXPECT_NEAR(editor->timeScale, 3, 1e-9);
  EXPECT_NEAR(editor->timeOffset, 30, 1e-9);
}

TEST_F(GraphEditorWindowTest, TheApproximateKeysDialogPreviewsAndOnlyOkKeepsIt) {
  MrvI& s = scene();
  s.Begin();
  GenKeyTrack track = s.Track(OBJECT, 0, OBJ_FILTFRQ);
  std::vector<int> frames;
  for (int f = 0; f < 60; ++f) {
    track.SetKey(f, 20 + 8 * std::sin(f / 9.0));
    frames.push_back(f);
  }
  for (int k = 0; k < track.Count(); ++k) track.SetKeyType(k, KEY_SMOOTH);
  s.ChangeKeySel(ToKeyChannel({OBJECT, 0, -1, kCodePlain, kObjFilterFreq}), frames, true);
  s.Accept("Keys");
  const auto keys = [&] { return s.Track(OBJECT, 0, OBJ_FILTFRQ).Count(); };
  // A looser limit typed into the dialog thins the keys at once; Escape puts them all back.
  int previewed = -1;
  std::string report;
  const auto loosen = [&](HWND dialog) {
    const double limit = 20;
    Spinner::Find(dialog, 1794)->WindowProc(kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&limit), 0);
    drive::Settle();
    previewed = keys();
    report = GetWindowText(GetDlgItem(dialog, 1795));
  };
  drive::WhenShown("Approximate Keys", [&](HWND dialog) {
    loosen(dialog);
    drive::Key(VK_ESCAPE);
  });
  Tool(IDM_GRC_APPROXIMATE);
  drive::Settle();
  EXPECT_GT(previewed, 1);
  EXPECT_LT(previewed, 20);
  EXPECT_EQ(report.rfind("Filter Freq.: " + std::to_string(previewed) + " keys, ", 0), 0u) << report;
  EXPECT_EQ(keys(), 60);
  drive::WhenShown("Approximate Keys", [&](HWND dialog) {
    loosen(dialog);
    drive::Key(VK_RETURN);
  });
  Tool(IDM_GRC_APPROXIMATE);
  drive::Settle();
  EXPECT_EQ(keys(), previewed);
  s.Undo();
  EXPECT_EQ(keys(), 60);
  // The limits are kept in the dialog's window state; a stop count there that is not whole is not taken.
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::ExamineView(edit, IDM_GRC_APPROXIMATE, 0));
    EXPECT_EQ(edit.GetDouble("errlim"), 20);
    EXPECT_EQ(edit.GetDouble("stopcnt"), 24);
    edit.SetDouble("errlim", 33);
    edit.SetDouble("stopcnt", 7.5);
  }
  double stopShown = 0, limitShown = 0;
  drive::WhenShown("Approximate Keys", [&](HWND dialog) {
    stopShown = Spinner::Find(dialog, 1792)->Value();
    limitShown = Spinner::Find(dialog, 1794)->Value();
    drive::Key(VK_ESCAPE);
  });
  Tool(IDM_GRC_APPROXIMATE);
  drive::Settle();
  EXPECT_EQ(stopShown, 24);
  EXPECT_EQ(limitShown, 33);
  EXPECT_EQ(keys(), 60);
}

TEST_F(GraphEditorWindowTest, SetKeyValuesPreviewsSettingAndShiftingTheSelectedKeys) {
  MrvI& s = scene();
  s.Begin();
  GenKeyTrack track = s.Track(OBJECT, 0, OBJ_FILTFRQ);
  for (const auto& [f, v] : {std::pair{5, 10.0}, {15, 14.0}, {25, 20.0}}) track.SetKey(f, v);
  s.ChangeKeySel(ToKeyChannel({OBJECT, 0, -1, kCodePlain, kObjFilterFreq}), std::vector<int>{5, 15, 25}, true);
  s.Accept("Keys");
  const auto at = [&](int f) { return s.Track(OBJECT, 0, OBJ_FILTFRQ).Get(f); };
  std::vector<double> same, shifted;
  RECT firstAt{}, secondAt{};
  drive::WhenShown("Set Key Value", [&](HWND dialog) {
    drive::Settle();
    same = {at(5), at(15), at(25)};  // opened, every key takes the first one's value
    const double value = 12;
    Spinner::Find(dialog, kValueId)->WindowProc(kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Click(Widget::Find(dialog, kShiftAllId)->window);
    drive::Settle();
    shifted = {at(5), at(15), at(25)};
    drive::Screenshot(dialog, "graph_editor_set_key_values");
    SetWindowPos(dialog, nullptr, 37, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    drive::Settle();
    GetWindowRect(dialog, &firstAt);
    drive::Key(VK_ESCAPE);
  });
  OpenSetKeyValues(*editor);
  drive::Settle();
  EXPECT_EQ(same, (std::vector<double>{10, 10, 10}));
  EXPECT_EQ(shifted, (std::vector<double>{12, 16, 22}));
  EXPECT_EQ(at(15), 14);  // Cancel leaves the keys as they were
  drive::WhenShown("Set Key Value", [&](HWND dialog) {
    const double value = 31.4567;
    Spinner::Find(dialog, kValueId)->WindowProc(kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
    // A right click on the units digit's "+" rounds to the tens, 30; a click adds one.
    const HWND units = Widget::Find(dialog, DigitUpId(4))->window;
    GetWindowRect(dialog, &secondAt);
    EXPECT_EQ(GetDlgItemStr(dialog, DigitId(4)), "1") << "the units digit of 31.4567";
    const RECT box = GetClientRect(units);
    drive::Click(units, {box.right / 2, box.bottom / 2}, drive::Button::Right);
    drive::Settle();
    drive::Click(units);
    drive::Settle();
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  OpenSetKeyValues(*editor);
  drive::Settle();
  EXPECT_NEAR(at(5), 31, 1e-9);
  EXPECT_NEAR(at(25), 31, 1e-9);
  EXPECT_EQ(secondAt.left, firstAt.left) << "the dialog opens where the last one was";
  EXPECT_EQ(secondAt.top, firstAt.top);
  s.Undo();
  EXPECT_EQ(at(25), 20);
}

// A distance has no bounds, so its value steps by 0.005 of the current object's world size, or by 0.01 when that size
// is not above 0.
TEST_F(GraphEditorWindowTest, SetKeyValuesStepsAnUnboundedDistanceByTheObjectsWorldSize) {
  MrvI& s = scene();
  const int object = Focus(s).ActiveObject();
  ASSERT_GE(object, 0);
  s.Begin();
  HexKey key;
  key.x = 1, key.y = 2, key.z = 3, key.status = KEY_KEYED;
  s.Put(key, OBJECT, object, OBJ_PATHSEED, 5);
  auto root = editor->MakeRoot();
  ChannelNode* seed = root->Child(kRootObjects)->Child(object)->Child(kObjChildSeedPath);
  ASSERT_TRUE(seed);
  s.ChangeKeySel(ToKeyChannel(seed->GetChannelRef(0)), std::vector<int>{5}, true);
  s.Accept("Key");
  for (const auto& [worldSize, step] : {std::pair{40.0, 0.2}, {0.0, 0.01}, {-3.0, 0.01}}) {
    s.Begin();
    s.Put(worldSize, OBJECT, object, OBJ_WLDSZ);
    s.Accept("World size");
    double before = -1, after = -1;
    drive::WhenShown("Set Key Value", [&](HWND dialog) {
      drive::Settle();
      Spinner* spinner = Spinner::Find(dialog, kValueId);
      before = spinner->Value();
      const RECT box = GetClientRect(spinner->window);
      drive::Click(spinner->window, {box.right - 3, box.bottom / 2});  // the "up" end
      drive::Settle();
      after = spinner->Value();
      if (worldSize > 0) drive::Screenshot(dialog, "graph_editor_set_key_value_step");
      drive::Key(VK_ESCAPE);
    });
    OpenSetKeyValues(*editor);
    drive::Settle();
    EXPECT_DOUBLE_EQ(before, 1) << worldSize;
    EXPECT_NEAR(after - before, step, 1e-12) << worldSize;
  }
}

TEST_F(GraphEditorWindowTest, ZoomedOutTracksJoinKeysOnConsecutiveFramesIntoRuns) {
  MrvI& s = scene();
  s.Begin();
  for (int f = 11; f <= 14; ++f) s.SetTkKey(tracker, f, s.GetTkUV(tracker, f));
  s.Accept("Keys");
  Tool(IDM_GRH_TRAXMODE);
  drive::Settle();
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  const int listTop = editor->clientH - editor->listRect.top;
  const int y = listTop + editor->yOffset + (node->firstRow + 2) * kRowHeight + 9;
  // Between two consecutive keys the row shows the run's connector at 5 pixels a frame, and the bar between
  // separate glyphs at 14.
  const auto between = [&](double pixelsPerFrame) {
    editor->timeScale = pixelsPerFrame;
    editor->timeOffset = 0;
    InvalidateRect(window);
    drive::Settle();
    return drive::PixelAt(window, {int(std::lround(editor->FrameToX(12.5))), y});
  };
  const COLORREF joined = between(5), apart = between(14);
  drive::Screenshot(window, "graph_editor_track_runs");
  EXPECT_NE(joined, apart);
  EXPECT_GT(GetRValue(joined) + GetGValue(joined) + GetBValue(joined), 600);  // the light connector
}

// A selected node's bars reach a pixel further up and down, and the key glyphs point the way its tracker was tracked.
TEST_F(GraphEditorWindowTest, TrackRowsShowTheSelectedNodeAndTheTrackingDirection) {
  Tool(IDM_GRH_TRAXMODE);
  drive::Settle();
  auto root = editor->MakeRoot();
  const ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  const int listTop = editor->clientH - editor->listRect.top;
  const auto rowTop = [&](int row) { return listTop + editor->yOffset + row * kRowHeight; };
  const auto pixel = [&](POINT at) {
    InvalidateRect(window);
    drive::Settle();
    return drive::PixelAt(window, at) & 0xFFFFFF;
  };
  // The first pixel of the "Hand Animated" row's bar, down from the row's top, away from any key.
  const int handRow = rowTop(node->firstRow + 3), x = int(std::lround(editor->FrameToX(25)));
  const auto barStart = [&] {
    const COLORREF background = pixel({x, handRow});
    for (int y = handRow; y < handRow + kRowHeight; ++y)
      if ((drive::PixelAt(window, {x, y}) & 0xFFFFFF) != background) return y - handRow;
    return -1;
  };
  const int plain = barStart();
  ASSERT_GT(plain, 0);
  MrvI& s = scene();
  s.Begin();
  s.SetTkSelected(tracker, true);
  s.Accept("Select");
  EXPECT_EQ(barStart(), plain - 1);
  drive::Screenshot(window, "graph_editor_track_selected");

  // Left of a key's centre and above the middle: inside a glyph pointing forwards, outside one pointing backwards.
  const POINT tail{int(std::lround(editor->FrameToX(20))) - 4, rowTop(node->firstRow + 2) + 9 - 3};
  const COLORREF forwards = pixel(tail);
  s.Begin();
  s.Put(1, TRACKER, tracker, TRACKER_BWD);
  // Tracked backwards, it is enabled from its last frame down.
  s.SetTkEnabled(tracker, 59, true);
  s.Accept("Backwards");
  const COLORREF backwards = pixel(tail);
  drive::Screenshot(window, "graph_editor_track_backwards");
  EXPECT_NE(forwards, backwards);
}

// The editor copies the preference when it is made and then keeps its own: a change made elsewhere leaves it as
// it was, and its menu item flips the editor's setting and sets the preference to it.
TEST_F(GraphEditorWindowTest, WithMenuGhostsRemovedACommandIsFollowedByARepaint) {
  constexpr UINT_PTR kRepaintTimer = 26;
  const ScopedPref keep(Pref::menughost, PrefBool(Pref::menughost) ? 1 : 0);
  const int made = editor->killMenuGhosts;
  EXPECT_EQ(made, PrefBool(Pref::menughost) ? 1 : 0);
  KillTimer(window, kRepaintTimer);
  SetPref(Pref::menughost, 1 - made);
  SendMessage(window, WM_COMMAND, IDM_GRH_SNAP, 0);
  EXPECT_EQ(KillTimer(window, kRepaintTimer) != 0, made == 1);
  // The item toggles the editor's setting; the preference, changed meanwhile, is set to the new one.
  SendMessage(window, WM_COMMAND, IDM_GRH_KILLMENUGHOST, 0);
  EXPECT_EQ(editor->killMenuGhosts, 1 - made);
  EXPECT_EQ(PrefBool(Pref::menughost) ? 1 : 0, 1 - made);
  KillTimer(window, kRepaintTimer);
  for (const int on : {1 - made, made}) {
    SetPref(Pref::menughost, 1 - on);
    if (on != editor->killMenuGhosts) SendMessage(window, WM_COMMAND, IDM_GRH_KILLMENUGHOST, 0);
    EXPECT_EQ(editor->killMenuGhosts, on);
    KillTimer(window, kRepaintTimer);
    SendMessage(window, WM_COMMAND, IDM_GRH_SNAP, 0);
    EXPECT_EQ(KillTimer(window, kRepaintTimer) != 0, on == 1) << on;  // the repaint was waiting, or not
  }
}

// The editor takes only its own commands: an id of the main window's, as a port client may send one to the editor,
// goes nowhere. The graph tools that tracks mode lacks leave its tools as they were.
TEST_F(GraphEditorWindowTest, OnlyTheEditorsOwnCommandsAreTaken) {
  const int flags = scene().view_flags;
  Send(IDM_VIEW_SHOWPTS);
  ASSERT_NE(scene().view_flags, flags);
  EXPECT_EQ(SendMessage(window, WM_COMMAND, IDM_VIEW_SHOWPTS, 0), 0);
  EXPECT_NE(scene().view_flags, flags);
  Send(IDM_VIEW_SHOWPTS);
  EXPECT_EQ(scene().view_flags, flags);

  Tool(IDM_GRH_TRAXMODE);
  ASSERT_EQ(editor->graff, 0);
  const int yard = editor->yard_mode, canvas = editor->canvas_mode;
  for (const int command : {IDM_GRC_VALUE, IDM_GRC_ISOLATE, IDM_GRC_ZOOM, IDM_GRC_DEGLITCH}) {
    Tool(command);
    EXPECT_EQ(editor->yard_mode, yard) << command;
    EXPECT_EQ(editor->canvas_mode, canvas) << command;
  }
  // Nor do their right-click forms, as a port client may send them: no tracker is selected, no zoom reset.
  Db(scene()).Begin();
  for (const int t : Trackers(scene()).ObjTrackers(Focus(scene()).ActiveObject()))
    Trackers(scene()).SetTkSelected(t, false);
  Db(scene()).Accept("Select None");
  editor->chan_scale[0] = 2.5;
  for (const int command : {IDM_GRC_ISOLATE, IDM_GRC_ZOOM, IDM_GRC_DEGLITCH}) {
    SendMessage(window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    for (const int t : Trackers(scene()).ObjTrackers(Focus(scene()).ActiveObject()))
      EXPECT_FALSE(Trackers(scene()).IsTkSelected(t)) << command;
    EXPECT_EQ(editor->chan_scale[0], 2.5) << command;
  }
}

TEST_F(GraphEditorWindowTest, TracksModeSelectsKeysInItsRows) {
  Tool(IDM_GRH_TRAXMODE);
  drive::Settle();
  EXPECT_EQ(editor->graff, 0);
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  // The "Image Pos" row comes after the node's row and its "Enable" row.
  const int listTop = editor->clientH - editor->listRect.top;
  const int row = node->firstRow + 2;
  const int y = listTop + editor->yOffset + row * kRowHeight + 9;
  const POINT from{int(editor->FrameToX(15)), y - 6}, to{int(editor->FrameToX(35)), y + 6};
  drive::MouseDown(window, from);
  drive::MouseMove(window, {from.x + 30, y});
  drive::MouseMove(window, to);
  drive::Settle();
  drive::Screenshot(window, "graph_editor_tracks_select");
  drive::MouseUp(window, to);
  drive::Settle();
  EXPECT_EQ(SelectedUKeys(), (std::vector<int>{20, 30}));
}

TEST_F(GraphEditorWindowTest, TheWheelZoomsAndTheMiddleButtonPans) {
  const double scale = editor->timeScale;
  const POINT middle{(editor->canvasRect.left + editor->canvasRect.right) / 2,
                     editor->clientH - 1 - (editor->canvasRect.top + editor->canvasRect.bottom) / 2};
  // The main window passes at most one notch of a wheel message on: two notches in one message zoom once.
  drive::Wheel(window, middle, 2, drive::kShift);
  drive::Settle();
  EXPECT_NEAR(editor->timeScale, scale * std::sqrt(2.0), 1e-6);
  drive::Wheel(window, middle, 1, drive::kShift);
  drive::Settle();
  EXPECT_NEAR(editor->timeScale, scale * 2, 1e-6);
  drive::Screenshot(window, "graph_editor_zoomed");
  const double offset = editor->timeOffset;
  drive::MouseDown(window, middle, drive::Button::Middle);
  drive::MouseMove(window, {middle.x - 50, middle.y});
  drive::MouseMove(window, {middle.x - 100, middle.y});
  drive::MouseUp(window, {middle.x - 100, middle.y}, drive::Button::Middle);
  drive::Settle();
  EXPECT_NEAR(editor->timeOffset, offset + 100, 1);
  drive::Screenshot(window, "graph_editor_panned");
}

// Below the canvas the middle button pans time: over the time bar in either of its looks, the strip that folds the
// tools away and the tool buttons. A press on the time bar shows the views again.
TEST_F(GraphEditorWindowTest, BelowTheCanvasTheMiddleButtonPansTime) {
  ASSERT_EQ(editor->toolbox_mode, 2);
  const auto centre = [&](const GlRect& r) {
    return POINT{(r.left + r.right) / 2, editor->clientH - 1 - (r.top + r.bottom) / 2};
  };
  struct Case {
    const char* name;
    int slider;
    const GlRect* rect;
  };
  for (const Case& c :
       {Case{"scroller", 0, &editor->timeBarRect}, Case{"slider", 1, &editor->timeBarRect},
        Case{"folding strip", 0, &editor->toolboxRect}, Case{"tool buttons", 0, &editor->toolbarRect[0]}}) {
    editor->show_time_slider = c.slider;
    editor->timeScale = editor->canvasRect.Width() / 20.0;  // frames 20 to 40
    editor->timeOffset = std::lround(20 * editor->timeScale);
    scene().RedrawAll();
    drive::Settle();
    const POINT at = centre(*c.rect);
    const double offset = editor->timeOffset;
    RedrawCounter counter;
    drive::MouseDown(window, at, drive::Button::Middle);
    drive::Settle();
    EXPECT_EQ(editor->dragMode, kDragTimePan) << c.name;
    if (c.rect == &editor->timeBarRect) {
      EXPECT_GT(counter.redraws, 0) << c.name;
    }
    drive::MouseMove(window, {at.x + 50, at.y});
    drive::MouseMove(window, {at.x + 100, at.y});
    drive::MouseUp(window, {at.x + 100, at.y}, drive::Button::Middle);
    drive::Settle();
    EXPECT_EQ(editor->dragMode, kDragNone) << c.name;
    EXPECT_NEAR(editor->timeOffset, offset - 100, 1) << c.name;
  }
  editor->show_time_slider = 0;
  drive::Screenshot(window, "graph_editor_panned_below");
}

// A left press on the slider sets the frame under the pointer at once, also on the bar's pixels left of the canvas
// where a drag would scroll.
TEST_F(GraphEditorWindowTest, SliderPressSetsTheFrameUnderThePointer) {
  editor->show_time_slider = 1;
  editor->timeScale = editor->canvasRect.Width() / 20.0;  // frames 20 to 40
  editor->timeOffset = std::lround(20 * editor->timeScale);
  scene().RedrawAll();
  drive::Settle();
  const GlRect& bar = editor->timeBarRect;
  ASSERT_LT(bar.left, editor->canvasRect.left);
  for (const int x : {bar.left + 1, (editor->canvasRect.left + editor->canvasRect.right) / 2}) {
    const POINT at{x, editor->clientH - 1 - (bar.top + bar.bottom) / 2};
    drive::MouseDown(window, at, drive::Button::Left);
    drive::Settle();
    EXPECT_EQ(scene().CurrentFrame(), int(std::nearbyint(editor->XToFrame(x)))) << x;
    drive::MouseUp(window, at, drive::Button::Left);
    drive::Settle();
  }
  editor->show_time_slider = 0;
}

// The drags that move the view with the pointer go on past the screen's edge: the pointer jumps to the far edge and
// the drag's reference with it, so that the view does not jump back. A moved right-drag ends with the pointer where
// it was pressed.
TEST_F(GraphEditorWindowTest, ViewDragsCarryOnPastTheScreensEdge) {
  const ScopedPref wrap(Pref::wrapcursor, 1);
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  const auto centre = [&](const GlRect& r) {
    return POINT{(r.left + r.right) / 2, editor->clientH - 1 - (r.top + r.bottom) / 2};
  };
  const POINT canvas = centre(editor->canvasRect), list = centre(editor->listRect);
  struct Case {
    const char* name;
    int mode;
    POINT from;
    drive::Button button;
    int tool;
    bool horizontal;
  };
  for (const Case& c : {Case{"time pan", kDragTimePan, canvas, drive::Button::Middle, kToolSelect, true},
                        Case{"zoom and pan", kDragZoomPan, canvas, drive::Button::Right, kToolSelect, true},
                        Case{"zoom tool pan", kDragZoomToolPan, canvas, drive::Button::Middle, kToolZoom, true},
                        Case{"list drag", kDragListScroll, list, drive::Button::Middle, kToolSelect, false}}) {
    editor->canvas_mode = c.tool;
    drive::MouseDown(window, c.from, c.button);
    drive::Settle();
    ASSERT_EQ(editor->dragMode, c.mode) << c.name;
    // The window's left and top edges lie 40 pixels from the screen's; 30 pixels beyond them is within the margin.
    const POINT near = c.horizontal ? POINT{c.from.x - 40, c.from.y} : POINT{c.from.x, c.from.y - 20};
    const POINT edge = c.horizontal ? POINT{-30, c.from.y} : POINT{c.from.x, -30};
    drive::MouseMove(window, near);
    drive::MouseMove(window, edge);
    drive::Settle();
    POINT pointer{};
    GetCursorPos(&pointer);
    POINT edgeOnScreen = edge;
    ClientToScreen(window, &edgeOnScreen);
    const int jump = c.horizontal ? pointer.x - edgeOnScreen.x : pointer.y - edgeOnScreen.y;
    EXPECT_GT(jump, 500) << c.name;
    // Where the pointer now is, the view stays as the edge left it.
    const double offset = editor->timeOffset;
    const int rows = editor->yOffset;
    POINT there = pointer;
    ScreenToClient(window, &there);
    drive::MouseMove(window, there);
    drive::Settle();
    EXPECT_NEAR(editor->timeOffset, offset, 1) << c.name;
    EXPECT_EQ(editor->yOffset, rows) << c.name;
    drive::MouseUp(window, there, c.button);
    drive::Settle();
    EXPECT_EQ(editor->dragMode, kDragNone) << c.name;
    if (c.mode == kDragZoomPan) {
      GetCursorPos(&pointer);
      POINT start = c.from;
      ClientToScreen(window, &start);
      EXPECT_EQ(pointer.x, start.x);
      EXPECT_EQ(pointer.y, start.y);
    }
  }
}

TEST_F(GraphEditorWindowTest, HalfNotchesOfTheWheelAddUpToOneFrameStep) {
  const int x = (editor->canvasRect.left + editor->canvasRect.right) / 2;
  const int y = (editor->canvasRect.top + editor->canvasRect.bottom) / 2;
  scene().SetFrame(2);
  WheelStep(*editor, 60, x, y, false);
  EXPECT_EQ(scene().CurrentFrame(), 2);
  WheelStep(*editor, 60, x, y, false);
  EXPECT_EQ(scene().CurrentFrame(), 3);
  WheelStep(*editor, -60, x, y, false);
  EXPECT_EQ(scene().CurrentFrame(), 3);
  WheelStep(*editor, -60, x, y, false);
  EXPECT_EQ(scene().CurrentFrame(), 2);
}

// The wheel over the canvas steps the frame by one notch per message, whatever the message carries, and the
// reversed-wheel preference turns it round.
TEST_F(GraphEditorWindowTest, TheWheelStepsOneFrameAMessageAndFollowsTheReversedWheel) {
  const POINT middle{(editor->canvasRect.left + editor->canvasRect.right) / 2,
                     editor->clientH - 1 - (editor->canvasRect.top + editor->canvasRect.bottom) / 2};
  struct Case {
    int reverse, notches, expected;
  };
  for (const Case& c : {Case{0, 1, 6}, Case{0, 3, 6}, Case{0, -2, 4}, Case{1, 1, 4}, Case{1, -3, 6}}) {
    const ScopedPref reverse(Pref::reverseWheel, c.reverse);
    scene().SetFrame(5);
    drive::Wheel(window, middle, c.notches);
    drive::Settle();
    EXPECT_EQ(scene().CurrentFrame(), c.expected) << c.reverse << " " << c.notches;
  }
}

// A window too narrow for a canvas keeps its time zoom under Shift and the wheel: there is no width to cap it at.
TEST_F(GraphEditorWindowTest, TheShiftWheelKeepsTheZoomOfACanvasWithNoWidth) {
  const double scale = editor->timeScale;
  ASSERT_GT(scale, 0);
  editor->canvasRect.right = editor->canvasRect.left;
  const int x = editor->gutterX + 5, y = (editor->canvasRect.top + editor->canvasRect.bottom) / 2;
  WheelStep(*editor, 120, x, y, true);
  WheelStep(*editor, -120, x, y, true);
  EXPECT_EQ(editor->timeScale, scale);
  EXPECT_TRUE(std::isfinite(editor->XToFrame(x)));
}

TEST_F(GraphEditorWindowTest, LockedToTheMainTimeBarTheEditorSharesAndMovesItsMapping) {
  MainWindowState& main = WindowState(scene());
  ASSERT_TRUE(main.timeBarWindow);
  Tool(IDM_GRH_LOCKMAIN);
  drive::Settle();
  ASSERT_TRUE(editor->lockToMain);
  EXPECT_NEAR(editor->FrameToX(12), 12 * main.timeBarPixelsPerFrame + main.timeBarOffset, 1e-9);
  const double scale = main.timeBarPixelsPerFrame;
  const POINT middle{(editor->canvasRect.left + editor->canvasRect.right) / 2,
                     editor->clientH - 1 - (editor->canvasRect.top + editor->canvasRect.bottom) / 2};
  drive::Wheel(window, middle, 1, drive::kShift);
  drive::Wheel(window, middle, 1, drive::kShift);
  drive::Settle();
  EXPECT_NEAR(main.timeBarPixelsPerFrame, std::min(scale * 2, double(editor->canvasRect.Width())), 1e-6);
  const int offset = main.timeBarOffset;
  drive::MouseDown(window, middle, drive::Button::Middle);
  drive::MouseMove(window, {middle.x - 50, middle.y});
  drive::MouseMove(window, {middle.x - 100, middle.y});
  drive::MouseUp(window, {middle.x - 100, middle.y}, drive::Button::Middle);
  drive::Settle();
  EXPECT_NEAR(main.timeBarOffset, offset - 100, 1);
  EXPECT_NEAR(editor->FrameToX(30), 30 * main.timeBarPixelsPerFrame + main.timeBarOffset, 1e-9);
  // Unlocked, the editor keeps its own mapping and leaves the bar's alone.
  Tool(IDM_GRH_LOCKMAIN);
  drive::Wheel(window, middle, 2, drive::kShift);
  drive::Settle();
  EXPECT_NEAR(main.timeBarOffset, offset - 100, 1);
}

// With one floating view at a time, the launch item closes the graph editor listed first among the floating
// windows, which need not be the one opened first.
TEST_F(GraphEditorWindowTest, WithOneFloatingViewTheLaunchClosesTheFirstListedEditor) {
  HWND second = nullptr;
  {
    const ScopedPref many(Pref::only1Misc, 0);
    Send(IDM_LAUNCH_GREDIT);
    drive::Settle();
    for (const HWND listed : WindowState(scene()).floatingWindows)
      if (listed != window && GreditOf(listed)) second = listed;
  }
  ASSERT_TRUE(second);
  EXPECT_EQ(GreditOf(second)->viewIndex, editor->viewIndex + 1);
  RaiseFloatingWindow(scene(), window);  // the first editor now comes after the second in the list
  const ScopedPref one(Pref::only1Misc, 1);
  Send(IDM_LAUNCH_GREDIT);
  drive::Settle();
  EXPECT_FALSE(IsWindow(second));
  EXPECT_TRUE(IsWindow(window));
  Send(IDM_LAUNCH_GREDIT);
  drive::Settle();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(GraphEditorWindowTest, TheNextEditorOfTheProgramTakesTheSettingsTheLastOneClosedWith) {
  const int sort = editor->sort_alpha, slider = editor->show_time_slider;
  editor->sort_alpha = int(TrackerSort::Name) == sort ? 0 : int(TrackerSort::Name);
  editor->show_time_slider = !slider;
  const int changedSort = editor->sort_alpha;
  const auto reopen = [this] {
    DestroyWindow(window);
    drive::Settle();
    Send(IDM_LAUNCH_GREDIT);
    window = drive::FindTopLevel("Graph Editor");
    editor = window ? GreditOf(window) : nullptr;
    return editor != nullptr;
  };
  ASSERT_TRUE(reopen());
  // The menu item is checked while a floating editor is open.
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_LAUNCH_GREDIT));
  EXPECT_EQ(editor->sort_alpha, changedSort);
  EXPECT_EQ(editor->show_time_slider, !slider);
  // A program started afresh in the same process begins from the defaults, not from the earlier program's editor.
  DestroyWindow(window);
  drive::Settle();
  EXPECT_FALSE(IsCommandChecked(scene(), IDM_LAUNCH_GREDIT));
  Restart();
  Send(IDM_LAUNCH_GREDIT);
  window = drive::FindTopLevel("Graph Editor");
  ASSERT_TRUE(window);
  editor = GreditOf(window);
  EXPECT_EQ(editor->sort_alpha, sort);
  EXPECT_EQ(editor->show_time_slider, slider);
}

}  // namespace

namespace {

TEST_F(GraphEditorWindowTest, AToolbarButtonActsWhenReleasedOverItselfAndShowsPressedWhileHeld) {
  ASSERT_EQ(editor->toolbox_mode, 2);
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  ASSERT_TRUE(editor->graff);
  // The middle bar: Pick, Val, <->, Add, Del ...
  const GlRect& bar = editor->toolbarRect[1];
  const auto button = [&](int index) {
    return POINT{bar.left + 32 * index + 16, editor->clientH - 1 - (bar.top + bar.bottom) / 2};
  };
  const int before = editor->canvas_mode;
  ASSERT_NE(before, kToolAddKeys);

  // Released over another button: nothing.
  drive::MouseDown(window, button(3));
  drive::Settle();
  EXPECT_TRUE(editor->toolbars[1].LooksPressed(3));
  EXPECT_EQ(editor->canvas_mode, before);
  drive::MouseMove(window, button(4));
  drive::Settle();
  EXPECT_FALSE(editor->toolbars[1].LooksPressed(3));
  drive::MouseUp(window, button(4));
  drive::Settle();
  EXPECT_EQ(editor->canvas_mode, before);
  EXPECT_FALSE(editor->toolbars[1].Pressing());

  // Dragged off and back, then released over it: the command, once.
  drive::MouseDown(window, button(3));
  drive::MouseMove(window, {button(3).x, button(3).y - 200});
  drive::Settle();
  EXPECT_FALSE(editor->toolbars[1].LooksPressed(3));
  drive::MouseMove(window, button(3));
  drive::Settle();
  EXPECT_TRUE(editor->toolbars[1].LooksPressed(3));
  drive::Screenshot(window, "graph_editor_toolbar_held");
  drive::MouseUp(window, button(3));
  drive::Settle();
  EXPECT_EQ(editor->canvas_mode, kToolAddKeys);
  EXPECT_FALSE(editor->toolbars[1].Pressing());

  // The tooltip is the button's.
  EXPECT_EQ(GraphTipText(*editor, button(4).x, button(4).y), "Delete Keys tool");
  // The window gives the same text when asked with its tip message, and answers 0 where there is none.
  std::string tip;
  EXPECT_EQ(SendMessage(window, kMsgTipText, WPARAM(&tip), MAKELPARAM(button(4).x, button(4).y)), 1);
  EXPECT_EQ(tip, "Delete Keys tool");
  tip.clear();
  EXPECT_EQ(SendMessage(window, kMsgTipText, WPARAM(&tip), MAKELPARAM(button(4).x, button(4).y - 200)),
            GraphTipText(*editor, button(4).x, button(4).y - 200).empty() ? 0 : 1);
  EXPECT_EQ(tip, GraphTipText(*editor, button(4).x, button(4).y - 200));

  // The pointer at rest over the button: the tip that comes up carries the text.
  POINT over = button(4);
  ClientToScreen(window, &over);
  SetCursorPos(over.x, over.y);
  drive::MouseMove(window, button(4));
  const auto shownTip = [] {
    for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT))
      if (IsWindowVisible(top) && Widget::Find<TooltipWidget>(top)) return Widget::Find<TooltipWidget>(top);
    return static_cast<TooltipWidget*>(nullptr);
  };
  ASSERT_TRUE(drive::WaitUntil([&] { return shownTip() != nullptr; }, 5000));
  EXPECT_EQ(shownTip()->Text(), "Delete Keys tool");
  drive::Screenshot(nullptr, "graph_editor_toolbar_tip");
}

TEST_F(GraphEditorWindowTest, ACommandIsReportedToTheCommandPortAsItStartsAndEnds) {
  std::vector<std::tuple<int, HWND, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND from, UIEventType type, const std::string&) {
    events.emplace_back(id, from, type);
  };
  const bool snapped = editor->snap_grid;
  Tool(IDM_GRH_SNAP);
  TheToolkitHost().uiEvent = saved;
  EXPECT_NE(editor->snap_grid, snapped);
  EXPECT_EQ(events, (std::vector<std::tuple<int, HWND, UIEventType>>{{IDM_GRH_SNAP, window, UIEventType::Started},
                                                                     {IDM_GRH_SNAP, window, UIEventType::Done}}));
}

// A tracker solved frame by frame takes a world-position value in the displayed axes: with Y up, its Y is the stored Z.
TEST_F(GraphEditorWindowTest, AWorldPositionValueIsTakenInTheDisplayedAxes) {
  MrvI& s = scene();
  Tool(IDM_GRH_GRAFFMODE);
  const int tracker = editor->MakeRoot()->Child(kRootActiveTrackers)->Child(0)->TrackerIndex();
  s.Begin();
  s.Put(TKSOLVE_PER_FRAME, TRACKER, tracker, TRACKER_ISSOLVED);
  s.Put(1, SCENE, SCENE_AXES);
  s.Accept("Solved per frame, Y up");
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  ASSERT_EQ(node->TrackerIndex(), tracker);
  s.Begin();
  node->BeginEdit();
  node->SetValue(kTkY, 10, 5);
  node->EndEdit();
  s.Accept("World Y");
  const IndividKey record = s.GetTkIndividual(tracker, 10);
  EXPECT_EQ(record.status, KEY_KEYED);
  EXPECT_NEAR(record.z, 5, 1e-6);
  EXPECT_NEAR(record.y, 0, 1e-6);
}

// A key's kind is written straight into the key, also on a locked tracker; a frame without a key changes nothing.
TEST_F(GraphEditorWindowTest, AKeysKindIsSetAlsoOnALockedTracker) {
  MrvI& s = scene();
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  s.Begin();
  node->BeginEdit();
  node->SetValue(kTkUSearch, 10, 0.2);
  node->EndEdit();
  s.Put(1, TRACKER, tracker, TRACKER_DONE);
  s.Accept("Search key, locked");
  ASSERT_TRUE(node->IsLocked());
  ASSERT_EQ(node->GetKeyKind(kTkUSearch, 10), KEY_LINEAR);
  s.Begin();
  node->SetKeyKind(kTkUSearch, 10, KEY_SMOOTH);
  node->SetKeyKind(kTkUSearch, 11, KEY_SMOOTH);
  s.Accept("Smooth");
  EXPECT_EQ(node->GetKeyKind(kTkUSearch, 10), KEY_SMOOTH);
  EXPECT_EQ(node->GetKeyKind(kTkUSearch, 11), -1);
}

TEST_F(GraphEditorWindowTest, TheMenuOffersLinearAndSmoothAsTheSelectedKeysAre) {
  MrvI& s = scene();
  Tool(IDM_GRH_GRAFFMODE);
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  const ChannelRef red = node->GetChannelRef(kTkRedIllum), u = node->GetChannelRef(kTkUPos);
  s.Begin();
  node->BeginEdit();
  node->SetValue(kTkRedIllum, 10, 0.5);
  node->SetValue(kTkRedIllum, 20, 0.6);
  node->SetKeyKind(kTkRedIllum, 10, 0);
  node->SetKeyKind(kTkRedIllum, 20, 1);
  node->EndEdit();
  s.Accept("Illumination keys");
  struct Case {
    ChannelRef ref;
    std::vector<int> frames;
    bool enabled, linear, smooth;
  };
  // Position keys have no kind; the illumination's have one of either.
  for (const Case& c : {Case{u, {10}, false, false, false}, Case{red, {10}, true, false, true},
                        Case{red, {20}, true, true, false}, Case{red, {10, 20}, true, true, true}}) {
    s.Begin();
    SelectKeys(*editor, {{node, c.ref, c.frames, {}, {}}}, 0, false);
    s.Accept("Select keys");
    const MenuItems items = GraphMenuItems(*editor, true);
    const MenuItem* linear = FindMenuAction(items, IDM_GRC_LINEAR);
    const MenuItem* smooth = FindMenuAction(items, IDM_GRC_SMOOTH);
    ASSERT_TRUE(linear && smooth);
    EXPECT_EQ(linear->enabled, c.enabled) << c.frames.size();
    EXPECT_EQ(smooth->enabled, c.enabled) << c.frames.size();
    EXPECT_EQ(linear->checked, c.linear) << c.frames.size();
    EXPECT_EQ(smooth->checked, c.smooth) << c.frames.size();
  }
  for (const int on : {0, 1}) {
    editor->killMenuGhosts = on;
    const ScopedPref ghosts(Pref::menughost, 1 - on);  // the item shows the editor's own setting
    const MenuItem* ghost = FindMenuAction(GraphMenuItems(*editor, false), IDM_GRH_KILLMENUGHOST);
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->checked, on == 1);
  }
}

// The tool items show the one tool in use; Deglitch is a command, not one of those tools, so while the editor's
// tool is 7 none of them is checked.
TEST_F(GraphEditorWindowTest, TheMenuChecksTheToolInUse) {
  Tool(IDM_GRH_GRAFFMODE);
  const int tools[] = {IDM_GRC_SELECT, IDM_GRC_VALUE,   IDM_GRC_TIME, IDM_GRC_ADDKEY,
                       IDM_GRC_DELETE, IDM_GRC_ISOLATE, IDM_GRC_ZOOM, IDM_GRC_DEGLITCH};
  for (const int mode : {0, 2, 6, 7}) {
    editor->canvas_mode = mode;
    const MenuItems items = GraphMenuItems(*editor, true);
    for (int i = 0; i < 8; ++i) {
      const MenuItem* tool = FindMenuAction(items, tools[i]);
      ASSERT_TRUE(tool) << tools[i];
      EXPECT_EQ(tool->checked, i == mode && i < 7) << "mode " << mode << " item " << tools[i];
    }
  }
}

// The buttons show the editor's modes and settings: the tools of the mode pressed, sorting, squeezing and the
// coloured background as the buttons' states; squeezed track rows take no tool, so none shows pressed.
TEST_F(GraphEditorWindowTest, ToolbarButtonsShowTheModesAndSettings) {
  const auto look = [&](int command) -> const GLIconButton* {
    for (const GLIconBar& bar : editor->toolbars)
      for (const GLIconButton& button : bar.buttons)
        if (button.id == command) return &button;
    return nullptr;
  };
  Tool(IDM_GRH_GRAFFMODE);
  editor->canvas_mode = 3;
  editor->sort_alpha = 1;
  editor->color_bkg = 1;
  UpdateGraphToolbarStates(*editor);
  ASSERT_TRUE(look(IDM_GRC_ADDKEY) && look(IDM_GRH_CHGSORT) && look(IDM_GRY_COLORBKG));
  EXPECT_TRUE(look(IDM_GRC_ADDKEY)->on);
  EXPECT_FALSE(look(IDM_GRC_SELECT)->on);
  EXPECT_TRUE(look(IDM_GRH_GRAFFMODE)->on);
  EXPECT_EQ(look(IDM_GRH_CHGSORT)->overlayIndex, 1);
  EXPECT_FALSE(look(IDM_GRH_CHGSORT)->on);
  // Each of the four orders has a look of its own.
  std::vector<std::string> sortLabels;
  for (const GraphButton& button : GraphToolbar(*editor, 0))
    if (button.command == IDM_GRH_CHGSORT)
      for (const int order : {0, 1, 2, 3}) {
        editor->sort_alpha = order;
        UpdateGraphToolbarStates(*editor);
        EXPECT_EQ(look(IDM_GRH_CHGSORT)->overlayIndex, order);
        sortLabels.emplace_back(button.LabelFor(order));
      }
  EXPECT_EQ(sortLabels, (std::vector<std::string>{"Time", "Life", "A-Z", "Err"}));
  EXPECT_EQ(look(IDM_GRY_COLORBKG)->overlayIndex, 1);
  EXPECT_FALSE(look(IDM_GRY_COLORBKG)->on) << "the background button shows a state, not a press";

  Tool(IDM_GRH_TRAXMODE);
  editor->yard_mode = 10;
  editor->squish = 2;
  UpdateGraphToolbarStates(*editor);
  ASSERT_TRUE(look(IDM_GRY_SQUISH));
  EXPECT_TRUE(look(IDM_GRY_SQUISH)->on);
  EXPECT_EQ(look(IDM_GRY_SQUISH)->overlayIndex, 1);
  for (const int tool : {IDM_GRC_SELECT, IDM_GRC_TIME, IDM_GRC_ADDKEY, IDM_GRC_DELETE})
    EXPECT_FALSE(look(tool)->on) << tool;
  editor->squish = 0;
  UpdateGraphToolbarStates(*editor);
  EXPECT_TRUE(look(IDM_GRC_SELECT)->on);
  EXPECT_FALSE(look(IDM_GRY_SQUISH)->on);
  InvalidateRect(window);
  drive::Settle();
  drive::Screenshot(window, "graph_editor_tracks_toolbars");
}

// A key at the current frame underlines the channel's name in the list and its value in the number zone; the number
// zone's underlines are taken up row by row.
TEST_F(GraphEditorWindowTest, AKeyAtTheCurrentFrameUnderlinesTheNameAndTheValue) {
  Tool(IDM_GRH_GRAFFMODE);
  editor->show_number_zone = 1;
  scene().SetFrame(20);
  scene().Begin();
  scene().SetTkSelected(tracker, true);
  scene().Accept("Select");
  scene().RedrawAll();
  drive::Settle();
  drive::Screenshot(window, "graph_editor_key_underlines");
  EXPECT_TRUE(editor->numUnderlines.empty()) << "every entry is taken by the underline pass";
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  const int listTop = editor->clientH - editor->listRect.top;
  int row = node->firstRow + 1;
  for (int sub = 0; sub < kTkUPos; ++sub) row += node->IsSubListed(sub);
  const int underline = listTop + editor->yOffset + row * kRowHeight + kRowHeight - 2;
  const COLORREF ink = PrefColor(UiColor::GrphEdHierKeyUnderline) & 0xFFFFFF;
  const auto underlined = [&](int from, int to) {
    for (int x = from; x < to; ++x)
      if ((drive::PixelAt(window, {x, underline}) & 0xFFFFFF) == ink) return true;
    return false;
  };
  EXPECT_TRUE(underlined(editor->listRect.left, editor->listRect.right));
  EXPECT_TRUE(underlined(editor->numZoneRect.left, editor->numZoneRect.right));
  scene().SetFrame(21);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_FALSE(underlined(editor->numZoneRect.left, editor->numZoneRect.right));
}

// A press on a camera's or a moving object's name, in the scene's tree or in a phase's, selects it as a pick in the
// views does: a selected spline is let go and the selection's serial moves on, also from an empty selection.
TEST_F(GraphEditorWindowTest, APressOnAnObjectsNameSelectsItAndLetsGoOfTheSelectedSpline) {
  MrvI& s = scene();
  s.Begin();
  const int object = s.NewObject();
  const int phase = CreatePhase(s, kKindSolve);
  const int spline = NewSpline(s, 0, {});
  s.Accept("Object, phase and spline");
  const int view = editor->viewIndex;
  {
    auto root = editor->MakeRoot();
    for (ChannelNode* fork : {root->Child(kRootObjects), root->Child(kRootPhases)}) fork->SetExposed(view, true);
    ChannelNode* phaseNode = root->Child(kRootPhases)->Child(phase);
    phaseNode->SetExposed(view, true);
    phaseNode->Child(1)->SetExposed(view, true);
    // The phase's object node names the focus distance as the scene's does, and keeps it unlisted.
    ChannelNode* inPhase = phaseNode->Child(1)->Child(0);
    EXPECT_EQ(inPhase->GetSubName(9), "Focus");
    EXPECT_FALSE(inPhase->IsSubListed(9));
  }
  s.RedrawAll();
  drive::Settle();
  const auto press = [&](int item, bool inPhase) {
    auto root = editor->MakeRoot();
    int sub = -1;
    for (int y = 0; y < editor->clientH; y += 2) {
      const ChannelNode* n = ChannelRowAt(*editor, *root, y, sub);
      if (!n || sub >= 0 || !n->parent || n->index != item) continue;
      if (n->GetName() != s.GetObjName(item)) continue;
      // A phase's objects lie under the phase's own "Cameras & Objects", the scene's under the root's.
      if ((n->parent->parent && n->parent->parent->parent) != inPhase) continue;
      // Right of the row's switches, on its name.
      drive::Click(window, {editor->listOriginX + 6 * 16, y});
      drive::Settle();
      return true;
    }
    return false;
  };
  for (const auto& [item, inPhase] : {std::pair{object, true}, std::pair{0, false}}) {
    SCOPED_TRACE(inPhase ? "phase" : "scene");
    s.Begin();
    s.ClearTkSelection();
    s.Put(spline, SCENE, SCENE_SELSPLINE);
    s.Accept("Spline");
    ASSERT_EQ(s.Get<int>(SCENE, SCENE_SELECTEDKIND), -1);
    const uint64_t serial = SelectionSerial();
    ASSERT_TRUE(press(item, inPhase));
    EXPECT_EQ(s.Get<int>(SCENE, SCENE_SELECTEDKIND), item == 0 ? THING_CAMERA : THING_OBJECT);
    EXPECT_EQ(s.Get<int>(SCENE, SCENE_SELECTEDTHING), item);
    EXPECT_EQ(s.Get<int>(SCENE, SCENE_SELSPLINE), -1);
    EXPECT_NE(SelectionSerial(), serial);
  }
  drive::Screenshot(window, "graph_editor_camera_selected");
}

}  // namespace
