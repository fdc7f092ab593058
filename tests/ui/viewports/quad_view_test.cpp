#include "ui/viewports/quad_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/base/files.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "scene/items/attributes/scene.h"
#include "support/app/app_test.h"
#include "support/core/damaged_files.h"
#include "ui/viewports/layout_record.h"
#include "ui/window/commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/key_map.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/cursors.h"

namespace {

using namespace drive;

class QuadViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ShowLayout("Quad");
  }
  void ShowLayout(const std::string& name) {
    ShowViewLayout(scene(), name);
    Settle();
  }
  QuadView& view() { return *Widget::Find<QuadView>(state().contentWindow); }
  HWND area() { return state().contentWindow; }
  const PaneArea::Pane& pane(int index) { return view().Panes().at(size_t(index)); }
  /// The current layout's panes as stored.
  std::vector<LayoutPane> Stored(const std::string& name = "Quad") {
    ViewLayoutBuilder builder;
    builder.OpenCurrent();
    std::vector<LayoutPane> panes;
    if (!builder.ChooseLayout(name)) return panes;
    for (int index = 0; index < builder.PaneCount(); ++index) builder.ReadPane(index, panes.emplace_back());
    return panes;
  }
  /// The point at the middle of the gutter between the top two panes.
  POINT VerticalGutter() { return {pane(0).pixels.right, (pane(0).pixels.top + pane(0).pixels.bottom) / 2}; }
  std::vector<std::string> LayoutNames() { return ViewLayoutNames(); }
};

// Every pane's window is named by its kind's key, the old orthographic views and the tile views too.
TEST_F(QuadViewTest, PaneWindowsAreNamedByTheirKind) {
  for (const PaneKind kind : {PaneKind::ViewportTop, PaneKind::Tiles, PaneKind::TilesOther, PaneKind::Camera}) {
    SetPaneType(scene(), 1, kind);
    Settle();
    ASSERT_EQ(pane(1).kind, kind);
    EXPECT_EQ(GetWindowText(pane(1).window), DescribePaneKind(kind).key);
  }
}

TEST_F(QuadViewTest, PointsAreTheButtonsTheGuttersOrElsewhere) {
  ASSERT_EQ(view().Panes().size(), 4u);
  const RECT in = pane(0).inner, out = pane(0).pixels;
  const RECT below = pane(2).pixels;
  struct Case {
    IPoint point;
    int hit;
  } cases[] = {
      {{in.left + 2, in.top - 2}, QuadView::kChooser},
      {{in.right - 2, in.top - 2}, QuadView::kMaximize},
      {{out.right, (out.top + out.bottom) / 2}, QuadView::kVerticalGutter},
      {{(out.left + out.right) / 2, below.top}, QuadView::kHorizontalGutter},
      {{out.right + 2, below.top - 1}, QuadView::kBothGutters},
      {{(in.left + in.right) / 2, (in.top + in.bottom) / 2}, QuadView::kElsewhere},
  };
  for (const Case& c : cases) EXPECT_EQ(view().HitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
  // The buttons and the crossing of two gutters show the application's own cursors: pane drag (110) on the maximize
  // button, item drag (109) on the chooser, move (100) where two gutters cross.
  const struct {
    int hit;
    HCURSOR cursor;
  } cursors[] = {
      {QuadView::kMaximize, LoadAppCursor(110)},
      {QuadView::kChooser, LoadAppCursor(109)},
      {QuadView::kBothGutters, LoadAppCursor(100)},
      {QuadView::kVerticalGutter, LoadAppCursor(IDC_SIZEWE)},
      {QuadView::kHorizontalGutter, LoadAppCursor(IDC_SIZENS)},
      {QuadView::kElsewhere, LoadAppCursor(IDC_ARROW)},
  };
  for (const auto& c : cursors) EXPECT_EQ(Widget::CursorForShape(QuadView::CursorOfHit(c.hit)), c.cursor) << c.hit;
  // The area has no tips of its own.
  for (const Case& c : cases) EXPECT_EQ(view().GetToolTip(c.point).text, "") << c.hit;

  // One pane over the whole area has no gutters, and no maximize button when it was chosen directly.
  ShowLayout("Top");
  EXPECT_FALSE(view().ShowsMaximizeButton());
  const RECT whole = pane(0).inner;
  EXPECT_EQ(view().HitTest({whole.right - 2, whole.top - 2}), QuadView::kElsewhere);
  EXPECT_EQ(view().HitTest({whole.left + 1, (whole.top + whole.bottom) / 2}), QuadView::kElsewhere);
}

TEST_F(QuadViewTest, DraggingAGutterMovesThePanesAlongItAndUndoes) {
  const auto before = Stored();
  const POINT from = VerticalGutter();
  Drag(area(), from, {from.x - 100, from.y});
  Settle();
  EXPECT_EQ(PresetStore().UndoName(), "Drag layout gutters");
  const auto after = Stored();
  const double width = GetClientRect(area()).right;
  // Both top panes and both bottom panes follow the whole gutter line; the home placements stay.
  for (const int left : {0, 2}) EXPECT_NEAR(after[size_t(left)].placement[2], (from.x - 100) / width, 1e-9);
  for (const int right : {1, 3}) EXPECT_NEAR(after[size_t(right)].placement[0], (from.x - 100) / width, 1e-9);
  for (size_t index = 0; index < after.size(); ++index) EXPECT_EQ(after[index].home, before[index].home);
  EXPECT_EQ(pane(0).pixels.right, from.x - 100);

  PresetStore().Undo();
  Settle();
  EXPECT_EQ(Stored()[0].placement, before[0].placement);
  EXPECT_EQ(pane(0).pixels.right, from.x);
  PresetStore().Redo();
  Settle();
  EXPECT_EQ(pane(0).pixels.right, from.x - 100);

  // A right click puts them home as one step; a second finds them there and makes none.
  Click(area(), {pane(0).inner.left + 40, pane(0).inner.top - 1}, Button::Right);
  Settle();
  EXPECT_EQ(PresetStore().UndoName(), "Restore pane placements");
  EXPECT_EQ(Stored()[0].placement, before[0].placement);
  const int steps = PresetStore().UndoCount();
  Click(area(), {pane(0).inner.left + 40, pane(0).inner.top - 1}, Button::Right);
  Settle();
  EXPECT_EQ(PresetStore().UndoCount(), steps);
}

TEST_F(QuadViewTest, ADragWithinATransactionThatTheWindowHoldsJoinsIt) {
  // As a command-port client's WFPBEGIN holds the store on this thread.
  const int steps = PresetStore().UndoCount();
  PresetStore().Begin();
  const POINT from = VerticalGutter();
  Drag(area(), from, {from.x - 80, from.y});
  Settle();
  EXPECT_TRUE(PresetStore().IsHeldByThisThread());
  EXPECT_EQ(pane(0).pixels.right, from.x - 80);
  PresetStore().Accept("Client's change");
  Settle();
  EXPECT_EQ(PresetStore().UndoCount(), steps + 1);
  EXPECT_EQ(PresetStore().UndoName(), "Client's change");
  PresetStore().Undo();
  Settle();
  EXPECT_EQ(pane(0).pixels.right, from.x);
}

// A drag step paints at once unless neither the view area nor an existing parent widget has painted yet; with no
// parent widget only the view area's own state counts, and the view area window itself is a plain widget.
TEST_F(QuadViewTest, ADragStepPaintsAtOnceUnlessNothingBeneathHasPaintedYet) {
  Widget parent;
  parent.deleteWithWindow = false;
  constexpr UINT kBase = RDW_INVALIDATE | RDW_ALLCHILDREN;
  struct Case {
    bool painted;
    bool hasParent, parentPainted;
    UINT flags;
  };
  for (const Case& c :
       {Case{false, false, false, kBase | RDW_UPDATENOW}, Case{true, false, false, kBase | RDW_UPDATENOW},
        Case{false, true, false, kBase}, Case{false, true, true, kBase | RDW_UPDATENOW},
        Case{true, true, false, kBase | RDW_UPDATENOW}}) {
    parent.painted = c.parentPainted;
    EXPECT_EQ(QuadView::RedrawFlagsAfterDrag(c.painted, c.hasParent ? &parent : nullptr), c.flags)
        << c.painted << c.hasParent << c.parentPainted;
  }
  EXPECT_EQ(GetClassNameStr(area()), "Widget");
}

TEST_F(QuadViewTest, DraggedPanesAndFloatingWindowsComeBackWithTheProject) {
  const POINT from = VerticalGutter();
  Drag(area(), from, {from.x + 60, from.y});
  Settle();
  const auto dragged = Stored();
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, 41000, 0, false, nullptr);
    edit.SetDouble("zoom", 3.5);
  }
  const std::string project = folder.Path() + "/layout.mvi";
  bool saved = false;
  WhenModal([&] { saved = ChooseFile(project); });
  Send(IDM_FILE_SAVEAS);
  ASSERT_TRUE(WaitUntil([&] { return saved && FileExists(project); }));

  ResetToEmptyScene(scene());
  Settle();
  ASSERT_TRUE(OpenProject(scene(), project));
  Settle();
  // The room shows its own layout; the dragged one is there to go back to.
  ShowLayout("Quad");
  ASSERT_EQ(Stored().size(), dragged.size());
  for (int edge = 0; edge < 4; ++edge) EXPECT_NEAR(Stored()[0].placement[edge], dragged[0].placement[edge], 1e-6);
  EXPECT_NEAR(pane(0).pixels.right, from.x + 60, 1);
  ViewStateEdit edit;
  ASSERT_TRUE(VuCache::ExamineView(edit, 41000, 0));
  EXPECT_DOUBLE_EQ(edit.GetDouble("zoom"), 3.5);
}

TEST_F(QuadViewTest, AGutterStopsWhereAPaneWouldBecomeTooSmall) {
  const POINT from = VerticalGutter();
  const int width = GetClientRect(area()).right;
  const int minimum = std::max(16, int(std::nearbyint(float(width) * 0.1f)));
  // Dragged nearly to the left edge in steps, then back a little.
  MouseMove(area(), from);
  MouseDown(area(), from);
  for (int x = from.x; x > 5; x -= 10) MouseMove(area(), {x, from.y});
  Settle();
  const int stopped = pane(0).pixels.right;
  EXPECT_GE(stopped - pane(0).pixels.left, minimum);
  EXPECT_LT(stopped - pane(0).pixels.left, minimum + 10);
  MouseMove(area(), {stopped + 30, from.y});
  MouseUp(area(), {stopped + 30, from.y});
  Settle();
  EXPECT_EQ(pane(0).pixels.right, stopped + 30);

  // With Control held the minimum is 16 pixels, and only the panes at the grabbed spot move.
  const POINT at = VerticalGutter();
  const int bottomRight = pane(2).pixels.right;
  MouseMove(area(), at, kControl);
  MouseDown(area(), at, Button::Left, kControl);
  for (int x = at.x; x > 5; x -= 4) MouseMove(area(), {x, at.y}, kControl);
  MouseUp(area(), {5, at.y}, Button::Left, kControl);
  Settle();
  EXPECT_GE(pane(0).pixels.right - pane(0).pixels.left, 16);
  EXPECT_LT(pane(0).pixels.right - pane(0).pixels.left, minimum);
  EXPECT_EQ(pane(2).pixels.right, bottomRight);
}

TEST_F(QuadViewTest, TheChooserGivesAPaneAnotherKindInACustomLayout) {
  WhenModal([] { ChooseMenuItem(nullptr, {"Perspective"}); });
  Click(area(), {pane(1).inner.left + 3, pane(1).inner.top - 2});
  Settle();
  EXPECT_EQ(PresetStore().UndoName(), "Set viewport pane type");
  EXPECT_EQ(scene().current_view_name, "Custom1");
  EXPECT_EQ(pane(1).kind, PaneKind::Perspective);
  EXPECT_EQ(Stored("Quad")[1].kind, PaneKind::ViewportTop);
  EXPECT_EQ(Stored("Custom1")[1].kind, PaneKind::Perspective);

  // The custom layout is changed in place after that; undo goes back to it as it was.
  ModalDismisser none;
  SetPaneType(scene(), 2, PaneKind::GraphEditor);
  EXPECT_EQ(scene().current_view_name, "Custom1");
  EXPECT_EQ(Stored("Custom1")[2].kind, PaneKind::GraphEditor);
}

// The graph kinds are windows of their own classes, named by their keys, that show only the graphs' background.
TEST_F(QuadViewTest, TheChooserPutsATrackerGraphWindowInAPane) {
  constexpr COLORREF kBackground = RGB(0x20, 0x60, 0xa0);
  SetPrefColor(UiColor::GrphEdBackground, kBackground, "Graph background");
  WhenModal([] { ChooseMenuItem(nullptr, {"Tracker Graph"}); });
  Click(area(), {pane(1).inner.left + 3, pane(1).inner.top - 2});
  Settle();
  Screenshot(nullptr, "tracker_graph_pane");
  ASSERT_EQ(pane(1).kind, PaneKind::TrackerGraph);
  EXPECT_EQ(Stored("Custom1")[1].kind, PaneKind::TrackerGraph);
  const HWND graph = pane(1).window;
  ASSERT_TRUE(IsWindow(graph));
  EXPECT_EQ(GetClassNameStr(graph), "TrackerGraph");
  EXPECT_EQ(GetWindowText(graph), "trkgrph");
  EXPECT_EQ(GetParent(graph), area());
  EXPECT_EQ(DWORD(GetWindowLong(graph, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
  const RECT client = GetClientRect(graph);
  EXPECT_EQ(client.right - client.left, pane(1).inner.right - pane(1).inner.left);
  EXPECT_EQ(client.bottom - client.top, pane(1).inner.bottom - pane(1).inner.top);
  // Nothing but the background, across the whole pane.
  const int w = client.right, h = client.bottom;
  for (const COLORREF pixel : PixelsAt(graph, {{2, 2}, {w / 2, h / 2}, {w / 3, h / 4}, {w - 3, h - 3}}))
    EXPECT_EQ(pixel, kBackground) << std::hex << pixel;
}

// A pane key acts on the pane under the pointer, or else on the one holding the focus, as the chooser would.
TEST_F(QuadViewTest, APaneKeyGivesThePaneUnderThePointerOrElseInFocusItsKind) {
  ModalDismisser none;
  const auto IdOf = [](const char* name) {
    const auto found = std::ranges::find(ActionTable(), std::string(name), &KeyAction::name);
    return found == ActionTable().end() ? -1 : found->id;
  };
  MouseMove(area(), {(pane(1).inner.left + pane(1).inner.right) / 2, (pane(1).inner.top + pane(1).inner.bottom) / 2});
  ASSERT_EQ(view().TargetPane(), 1);
  Action(scene(), IdOf("Pane/Graph Editor"));
  Settle();
  EXPECT_EQ(PresetStore().UndoName(), "Set viewport pane type");
  EXPECT_EQ(scene().current_view_name, "Custom1");
  EXPECT_EQ(pane(1).kind, PaneKind::GraphEditor);
  EXPECT_EQ(Stored("Custom1")[1].kind, PaneKind::GraphEditor);

  MouseMove(area(), {pane(0).pixels.right, pane(0).pixels.bottom});  // the gutters' crossing
  SetFocus(pane(3).window);
  ASSERT_EQ(view().TargetPane(), 3);
  Action(scene(), IdOf("Pane/Solve Out View"));
  Settle();
  EXPECT_EQ(pane(3).kind, PaneKind::SolverOutput);
  EXPECT_EQ(pane(1).kind, PaneKind::GraphEditor);
  EXPECT_EQ(IdOf("Pane/Splash") - IdOf("Pane/Camera"), 23);
}

// The panes of an area of a given size: an outer edge gets no gutter except the top, which keeps 6 << shift pixels; an
// inner edge gives up 3 << shift on each side.
TEST_F(QuadViewTest, PanesAreLaidOutForTheAreaSizeWithGuttersThatTheShiftScales) {
  ASSERT_EQ(view().Panes().size(), 4u);
  for (const auto& [shift, left, right] : {std::tuple{0, RECT{0, 6, 497, 297}, RECT{503, 303, 1000, 600}},
                                           {1, RECT{0, 12, 494, 294}, RECT{506, 306, 1000, 600}}}) {
    view().gutterShift = shift;
    view().LayoutViewports(1000, 600);
    EXPECT_EQ(pane(0).pixels, (RECT{0, 0, 500, 300})) << shift;
    EXPECT_EQ(pane(0).inner, left) << shift;
    EXPECT_EQ(pane(3).inner, right) << shift;
    EXPECT_EQ(GetClientRect(pane(3).window).right, right.right - right.left) << shift;
  }
  view().gutterShift = 0;
  // A pane edge that falls on half a pixel goes to the even one: 0.5 of 1001 is 500, 0.5 of 1005 is 502.
  view().LayoutViewports(1001, 1005);
  EXPECT_EQ(pane(0).pixels, (RECT{0, 0, 500, 502}));
  EXPECT_EQ(pane(3).pixels, (RECT{500, 502, 1001, 1005}));
  view().LayoutViewports();
}

// A pane is saved over its own value or right after the last; further on is a failed check.
TEST_F(QuadViewTest, SavingAPanePastTheLayoutsEndIsAFailedCheck) {
  {
    PresetTransaction transaction;
    ViewLayoutBuilder builder;
    builder.OpenCurrent();
    ASSERT_TRUE(builder.ChooseLayout("Quad"));
    builder.layout->DeleteValue(3);
    builder.layout->DeleteValue(2);
    transaction.Accept("Shorten");
  }
  ASSERT_EQ(view().Panes().size(), 4u);
  ASSERT_EQ(Stored().size(), 2u);
  PresetTransaction transaction;
  {
    const damage::ChecksThrow checks;
    EXPECT_EQ(damage::FailedCheckText([&] { SaveViewportLayout(scene(), 3); }), "pno == n");
  }
  EXPECT_EQ(Stored().size(), 2u);
  SaveViewportLayout(scene(), 2);
  EXPECT_EQ(Stored().size(), 3u);
  transaction.Accept("Save pane");
}

TEST_F(QuadViewTest, ANewCustomLayoutIsNumberedAfterTheHighest) {
  {
    PresetTransaction transaction;
    ViewLayoutBuilder builder;
    builder.OpenCurrent();
    for (const char* name : {"Custom", "Custom2", "Custom7"}) {
      builder.NewLayout(name);
      builder.AddViewport({PaneKind::Camera, {0, 0, 1, 1}, {0, 0, 1, 1}});
    }
    transaction.Accept("Add layouts");
  }
  SetPaneType(scene(), 0, PaneKind::Hierarchy);
  EXPECT_EQ(scene().current_view_name, "Custom8");
  EXPECT_EQ(pane(0).kind, PaneKind::Hierarchy);
  // In a layout of one pane, a kind that has a layout of its own switches to it.
  ShowLayout("Top");
  SetPaneType(scene(), 0, PaneKind::Perspective);
  EXPECT_EQ(scene().current_view_name, "Perspective");
  EXPECT_EQ(LayoutNames().back(), "Custom8");
}

TEST_F(QuadViewTest, MaximizingAPaneShowsItsKindsLayoutAndComesBack) {
  Click(area(), {pane(1).inner.right - 3, pane(1).inner.top - 2});
  Settle();
  EXPECT_EQ(scene().current_view_name, "Top");
  ASSERT_EQ(view().Panes().size(), 1u);
  EXPECT_TRUE(view().ShowsMaximizeButton());
  Click(area(), {pane(0).inner.right - 3, pane(0).inner.top - 2});
  Settle();
  EXPECT_EQ(scene().current_view_name, "Quad");
  EXPECT_EQ(view().Panes().size(), 4u);
}

TEST_F(QuadViewTest, OldProjectLayoutsBecomeLayoutPresets) {
  scene().Begin();
  scene().NewNodeTab(SCENE, SCENE_LAYINFO);
  scene().NewNodeTab(SCENE, SCENE_LAYINFO, 0);
  scene().PutS("Two Up", SCENE, SCENE_LAYINFO, 0, SCENE_LAYINFO_NAME);
  scene().NewNodeTab(SCENE, SCENE_PANEINFO);
  const struct {
    int layout;
    const char* key;
    double left, right;
  } panes[] = {{0, "cam", 0, 0.5}, {0, "TOPOLD", 0.5, 1}, {3, "cam", 0, 1}};
  for (int index = 0; index < 3; ++index) {
    scene().NewNodeTab(SCENE, SCENE_PANEINFO, index);
    scene().Put(panes[index].layout, SCENE, SCENE_PANEINFO, index, SCENE_PANEINFO_LAY);
    scene().PutS(panes[index].key, SCENE, SCENE_PANEINFO, index, SCENE_PANEINFO_TYPE);
    const double numbers[] = {panes[index].left, 0, panes[index].right, 1, panes[index].left, 0, panes[index].right, 1};
    for (int field = 0; field < 8; ++field) scene().Put(numbers[field], SCENE, SCENE_PANEINFO, index, 2 + field);
  }
  scene().PutS("Two Up", SCENE, SCENE_LIVEVIEW);
  scene().Accept("Old layouts");

  ASSERT_TRUE(ConvertOldSceneLayouts(scene()));
  EXPECT_EQ(LayoutNames(), std::vector<std::string>{"Two Up"});
  EXPECT_EQ(scene().current_view_name, "Two Up");
  const auto stored = Stored("Two Up");
  ASSERT_EQ(stored.size(), 2u);  // the pane of a layout that doesn't exist is skipped
  EXPECT_EQ(stored[0].kind, PaneKind::Camera);
  EXPECT_EQ(stored[1].kind, PaneKind::Perspective);  // the key must match exactly
  EXPECT_EQ(stored[1].placement, (Placement{0.5, 0, 1, 1}));
}

// A pane that doesn't fill its background, such as the solver output, has the view area repaint beneath it. Left
// alone, the view area paints once and then waits, as it must while a long job runs beside it.
TEST_F(QuadViewTest, AnIdleViewAreaPaintsNoMore) {
  ModalDismisser none;
  SetPaneType(scene(), 1, PaneKind::SolverOutput);
  Settle();
  static int paints = 0;
  static WNDPROC original = nullptr;
  original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(area(), GWLP_WNDPROC));
  ASSERT_NE(original, nullptr);
  const auto counting = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_PAINT) ++paints;
    return CallWindowProc(original, window, message, wParam, lParam);
  };
  SetWindowLongPtr(area(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+counting));
  paints = 0;
  InvalidateRect(area(), nullptr, false);
  EXPECT_TRUE(WaitUntil([] { return paints > 0; }));
  EXPECT_FALSE(WaitUntil([] { return paints > 3; }, 1000)) << paints << " paints";
  SetWindowLongPtr(area(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

// A reorient and a GL flush sent to the view area reach every pane's window once, in pane order and with their
// parameters, and the area answers them with 1 whatever the panes answer.
TEST_F(QuadViewTest, AReorientAndAGLFlushReachEveryPaneInOrderAndAreAnsweredWithOne) {
  struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Received&) const = default;
  };
  static std::vector<Received> received;
  static std::map<HWND, WNDPROC> originals;
  originals.clear();
  const auto recording = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_VIEWREORIENT || message == kMsgFlushGL) received.push_back({window, message, wParam, lParam});
    return CallWindowProc(originals.at(window), window, message, wParam, lParam);
  };
  ASSERT_EQ(view().Panes().size(), 4u);
  for (const PaneArea::Pane& each : view().Panes()) {
    ASSERT_NE(each.window, nullptr);
    originals[each.window] = reinterpret_cast<WNDPROC>(GetWindowLongPtr(each.window, GWLP_WNDPROC));
    SetWindowLongPtr(each.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+recording));
  }
  for (const UINT message : {WM_VIEWREORIENT, kMsgFlushGL}) {
    received.clear();
    EXPECT_EQ(SendMessage(area(), message, 5, 9), 1) << message;
    std::vector<Received> expected;
    for (const PaneArea::Pane& each : view().Panes()) expected.push_back({each.window, message, 5, 9});
    EXPECT_EQ(received, expected) << message;
  }
  for (const auto& [window, original] : originals)
    SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

}  // namespace
