// The phase view driven with the mouse: the wheel and a right-button drag zoom about the pointer, the middle button
// pans, and a left click then finds the boxes where they are drawn.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/folders.h"
#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/phases_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_clipboard.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_focus.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "support/windows/window_driver.h"
#include "ui/phases/phase_view.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/panels.h"
#include "ui/window/usage_events.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/list_text.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;
constexpr UINT_PTR kCloseSolver = 0x5018;

/// While one lives, the solver dialog is closed with OK once its solve has ended, by a timer that fires in whatever
/// loop is running.
class SolverDialogCloser {
 public:
  explicit SolverDialogCloser(MainWindowState& state) {
    windowState = &state;
    SetTimer(nullptr, kCloseSolver, 20, &Tick);
  }
  SolverDialogCloser(const SolverDialogCloser&) = delete;
  ~SolverDialogCloser() { KillTimer(nullptr, kCloseSolver); }

 private:
  static void Tick(HWND, UINT, UINT_PTR, DWORD) {
    const HWND dialog = windowState->solveDialog;
    if (closing || !dialog || !IsWindowEnabled(GetDlgItem(dialog, IDOK))) return;
    closing = true;
    drive::Screenshot(dialog, "phase_view_solver_dialog");
    drive::Click(GetDlgItem(dialog, IDOK));
    closing = false;
  }
  static inline MainWindowState* windowState = nullptr;
  static inline bool closing = false;
};

class PhaseViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    phase = CreatePhase(scene(), kKindSolve);
    SetPhasePosition(scene(), phase, {0, 0});
    scene().Accept("Phase");
    host = drive::MakeHost(kWidth, kHeight);
    view = CreatePaneView({scene(), PaneKind::Phases, host, {0, 0, kWidth, kHeight}});
    ASSERT_TRUE(view);
    drive::Settle();
  }
  void TearDown() override {
    DestroyWindow(host);
    AppTest::TearDown();
  }
  /// Whether a left click there lands on the box.
  bool Hits(POINT at) {
    drive::Click(view, at);
    drive::Settle();
    return IsPhaseSelected(scene(), phase);
  }

  int phase = -1;
  HWND host = nullptr, view = nullptr;
};

// A 2 x 1 box fills the 400 x 300 view at 72 pixels a unit: 144 x 72 pixels about the centre, x 128-272, y 114-186.
TEST_F(PhaseViewTest, TheWheelZoomsAboutThePointerAndTheMiddleButtonPans) {
  EXPECT_TRUE(Hits({135, 170}));
  EXPECT_FALSE(Hits({120, 170}));
  drive::Screenshot(view, "phase_view_filled");

  // Two notches in double the zoom and keep (260, 150) where it is: the box now spans x -4 to 284.
  drive::Wheel(view, {260, 150}, 1);
  drive::Wheel(view, {260, 150}, 1);
  drive::Screenshot(view, "phase_view_zoomed");
  EXPECT_TRUE(Hits({10, 170}));
  EXPECT_TRUE(Hits({280, 170}));
  EXPECT_FALSE(Hits({290, 170}));
  // And two out bring it back.
  drive::Wheel(view, {260, 150}, -1);
  drive::Wheel(view, {260, 150}, -1);
  EXPECT_FALSE(Hits({120, 170}));
  EXPECT_TRUE(Hits({135, 170}));

  // The middle button moves the graph with the pointer: the box now spans x 228-372, y 214-286.
  drive::Drag(view, {200, 100}, {300, 200}, drive::Button::Middle);
  drive::Settle();
  drive::Screenshot(view, "phase_view_panned");
  EXPECT_FALSE(Hits({200, 170}));
  EXPECT_TRUE(Hits({236, 270}));
  EXPECT_TRUE(Hits({360, 275}));
  // Neither gesture is a step of the undo history.
  EXPECT_EQ(GetPhasePosition(scene(), phase).x, 0);
}

TEST_F(PhaseViewTest, ItsMouseMessagesGoIntoTheCrashReport) {
  drive::Drag(view, {200, 150}, {220, 160});
  drive::DoubleClick(view, {60, 40});
  drive::Settle();
  char window[40];
  std::snprintf(window, sizeof window, "HWND 0x%p ", static_cast<void*>(view));
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  for (const std::string message : {"WM_LBUTTONDOWN ", "WM_MOUSEMOVE ", "WM_LBUTTONUP ", "WM_LBUTTONDBLCLK "})
    EXPECT_TRUE(std::ranges::any_of(crumbs, [&](const std::string& c) { return c.starts_with(message + window); }))
        << message;
}

TEST_F(PhaseViewTest, AnUpwardRightDragZoomsInWithoutTheMenu) {
  EXPECT_FALSE(Hits({124, 170}));
  // 120 pixels upward, in moves of 30, zoom in by the square root of two about the moving pointer.
  drive::Drag(view, {200, 220}, {200, 100}, drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(Hits({124, 170}));
  EXPECT_FALSE(Hits({60, 170}));
}

// Two boxes side by side: A at x 20-164 and B at x 236-380, both at y 114-186, 72 pixels a unit.
class PhaseGraphViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    a = CreatePhase(scene(), kKindTrackerSelect);
    b = CreatePhase(scene(), kKindTrackerSelect);
    SetPhasePosition(scene(), a, {0, 0});
    SetPhasePosition(scene(), b, {3, 0});
    SetRootPhase(scene(), b);
    ClearPhaseSelection(scene());
    scene().Accept("Phases");
    host = drive::MakeHost(kWidth, kHeight);
    Open();
  }
  void TearDown() override {
    DestroyWindow(host);
    AppTest::TearDown();
  }
  void Open() {
    window = CreatePaneView({scene(), PaneKind::Phases, host, {0, 0, kWidth, kHeight}});
    ASSERT_TRUE(window);
    view = Widget::Find<PhaseView>(window);
    ASSERT_TRUE(view);
    drive::Settle();
  }
  std::string LastStep() {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  POINT Body(int phase) const {
    const MvRect box = view->BoxOf(phase);
    return {(box.left + box.right) / 2, box.top + 3 * box.Height() / 4};
  }
  static POINT P(IPoint p) { return {p.x, p.y}; }
  /// Keys reach the views of the main window: the Phases room's view takes the place of the test's own.
  void UseTheRoomsView() {
    ASSERT_TRUE(OpenPanel(PANEL_PHASE));
    drive::Settle();
    const std::function<HWND(HWND)> find = [&](HWND parent) -> HWND {
      for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[32] = {};
        GetClassName(child, name, sizeof name);
        if (std::string_view(name) == "PhaseView") return child;
        if (const HWND found = find(child)) return found;
      }
      return nullptr;
    };
    window = find(mainWindow());
    ASSERT_TRUE(window);
    view = Widget::Find<PhaseView>(window);
    ASSERT_TRUE(view);
  }
  /// A band from `from`: its outline starts where the pointer first goes after the press.
  void Band(POINT from, POINT to, bool release = true) {
    drive::MouseDown(window, from);
    drive::MouseMove(window, {from.x + (to.x > from.x ? 1 : -1), from.y + 1});
    drive::MouseMove(window, {(from.x + to.x) / 2, (from.y + to.y) / 2});
    drive::MouseMove(window, to);
    if (release) drive::MouseUp(window, to);
    drive::Settle();
  }
  std::vector<int> Selected() {
    std::vector<int> on;
    for (const int phase : {a, b})
      if (IsPhaseSelected(scene(), phase)) on.push_back(phase);
    return on;
  }

  int a = -1, b = -1;
  HWND host = nullptr, window = nullptr;
  PhaseView* view = nullptr;
};

TEST_F(PhaseGraphViewTest, ClicksSelectAndADragMovesTheSelectionAsOneStep) {
  EXPECT_EQ(view->BoxOf(a).left, 20);
  EXPECT_EQ(view->BoxOf(b).right, 380);
  drive::Click(window, Body(a));
  drive::Settle();
  EXPECT_EQ(Selected(), std::vector<int>{a});
  EXPECT_EQ(LastStep(), "Select phase");
  drive::Click(window, Body(b), drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(Selected(), (std::vector<int>{a, b}));
  EXPECT_EQ(LastStep(), "Toggle phase selection");

  // 24 pixels at 72 a unit is a third of a unit, 0.35 on the grid; both selected boxes move.
  const int steps = scene().UndoCount();
  const POINT start = Body(a);
  drive::MouseDown(window, start);
  drive::MouseMove(window, {start.x + 12, start.y});
  drive::MouseMove(window, {start.x + 24, start.y});
  drive::Settle();
  drive::Screenshot(window, "phase_view_dragging");
  drive::MouseUp(window, {start.x + 24, start.y});
  drive::Settle();
  EXPECT_NEAR(GetPhasePosition(scene(), a).x, 0.35, 1e-12);
  EXPECT_NEAR(GetPhasePosition(scene(), b).x, 3.35, 1e-12);
  EXPECT_EQ(LastStep(), "Drag phase");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  scene().Undo();
  EXPECT_EQ(GetPhasePosition(scene(), a).x, 0);
  EXPECT_EQ(GetPhasePosition(scene(), b).x, 3);

  // Under five pixels is a click; dragging an unselected box takes the selection alone.
  drive::Click(window, Body(a));
  drive::Drag(window, Body(b), {Body(b).x + 2, Body(b).y + 2});
  drive::Settle();
  EXPECT_EQ(Selected(), std::vector<int>{b});
  EXPECT_EQ(GetPhasePosition(scene(), b).x, 3);
  drive::Drag(window, Body(a), {Body(a).x, Body(a).y + 36});
  drive::Settle();
  EXPECT_EQ(Selected(), std::vector<int>{a});
  EXPECT_NEAR(GetPhasePosition(scene(), a).y, 0.5, 1e-12);
  EXPECT_EQ(GetPhasePosition(scene(), b).y, 0);
}

// While a background job writes the scene the view reads nothing of it: only its background shows.
TEST_F(PhaseGraphViewTest, WhileABackgroundJobWritesTheSceneOnlyTheBackgroundShows) {
  const COLORREF background = PrefColor(UiColor::PhaseViewBackground);
  const POINT boxes[] = {Body(a), Body(b)};
  for (const POINT box : boxes) EXPECT_NE(drive::PixelAt(window, box), background);
  state().sceneBusy = true;
  Redraw(window);
  const COLORREF busy[] = {drive::PixelAt(window, boxes[0]), drive::PixelAt(window, boxes[1])};
  state().sceneBusy = false;
  for (const COLORREF pixel : busy) EXPECT_EQ(pixel, background);
  Redraw(window);
  EXPECT_NE(drive::PixelAt(window, boxes[0]), background);
}

TEST_F(PhaseGraphViewTest, ABandSelectsTheBoxesWhoseCentresItHoldsAndTheCornerResizes) {
  // From right to left over B's centre only.
  Band({395, 100}, {200, 200}, false);
  drive::Screenshot(window, "phase_view_band");
  drive::MouseUp(window, {200, 200});
  drive::Settle();
  EXPECT_EQ(Selected(), std::vector<int>{b});
  EXPECT_EQ(LastStep(), "Lasso phases");
  Band({10, 100}, {395, 200});
  EXPECT_EQ(Selected(), (std::vector<int>{a, b}));
  drive::Click(window, {200, 30});
  drive::Settle();
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(LastStep(), "Clear phase selection");

  // The box grows about its centre so that the corner follows the pointer: 36 and 18 pixels more make it 3 by 1.5
  // units, and its centre stays.
  const int steps = scene().UndoCount();
  drive::Drag(window, {164, 186}, {200, 204});
  drive::Settle();
  EXPECT_NEAR(GetPhaseSize(scene(), a).x, 3, 1e-12);
  EXPECT_NEAR(GetPhaseSize(scene(), a).y, 1.5, 1e-12);
  EXPECT_EQ(GetPhasePosition(scene(), a).x, 0);
  EXPECT_EQ(view->BoxOf(a).right, 200);
  EXPECT_EQ(view->BoxOf(a).left, -16);
  EXPECT_EQ(LastStep(), "Change phase size");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  drive::Screenshot(window, "phase_view_resized");
  scene().Undo();
  EXPECT_EQ(GetPhaseSize(scene(), a).x, 2);
}

TEST_F(PhaseGraphViewTest, WiresRunFromPinToPinAndACycleIsRefused) {
  // From A's output to B's input.
  drive::MouseDown(window, P(view->OutputPoint(a)));
  drive::MouseMove(window, {200, 160});
  drive::MouseMove(window, {P(view->InputPinPos(b, 0)).x + 3, P(view->InputPinPos(b, 0)).y});
  drive::Settle();
  drive::Screenshot(window, "phase_view_wiring");
  drive::MouseUp(window, {P(view->InputPinPos(b, 0)).x + 3, P(view->InputPinPos(b, 0)).y});
  drive::Settle();
  EXPECT_EQ(GetInputPhaseIndex(scene(), b, 0), a);
  EXPECT_EQ(LastStep(), "Connect to input");
  drive::Screenshot(window, "phase_view_wired");

  // A's input taken from B would close a cycle; released over nothing, a wire changes nothing.
  const int steps = scene().UndoCount();
  drive::Drag(window, P(view->InputPinPos(a, 0)), Body(b));
  drive::Drag(window, P(view->OutputPoint(b)), {390, 30});
  drive::Settle();
  EXPECT_EQ(GetInputPhaseIndex(scene(), a, 0), -1);
  EXPECT_EQ(scene().UndoCount(), steps);

  // From B's input back to A, which it already comes from: the step still clears B's done flag.
  scene().Begin();
  SetPhaseDone(scene(), b, true);
  scene().Accept("Done");
  drive::Drag(window, P(view->InputPinPos(b, 0)), Body(a));
  drive::Settle();
  EXPECT_EQ(GetInputPhaseIndex(scene(), b, 0), a);
  EXPECT_EQ(scene().Get<int>(PHASE, b, A_PHASE_DONE), 0);
  EXPECT_EQ(LastStep(), "Connect phases");
}

TEST_F(PhaseGraphViewTest, EscapeLetsGoOfTheMouseAndLosingTheFocusUndoesTheGesture) {
  SetShotLength(100);
  scene().Begin();
  const int other = Objects(scene()).NewObject();
  scene().Accept("Object");
  Focus(scene()).SyncActiveObject();
  const int active = Focus(scene()).ActiveObject();
  ASSERT_NE(active, other);
  const HWND elsewhere =
      CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, kHeight - 20, 60, 20, host, nullptr, nullptr, nullptr);
  drive::Click(window, Body(a));
  drive::Settle();
  const int steps = scene().UndoCount();

  // Escape in mid-band only lets go of the mouse: the band goes on under the pointer and now holds A's centre too.
  Band({395, 100}, {200, 200}, false);
  EXPECT_EQ(Selected(), std::vector<int>{b});
  drive::Key(VK_ESCAPE);
  drive::Settle();
  EXPECT_NE(GetCapture(), window);
  drive::MouseMove(window, {60, 210});
  drive::Settle();
  EXPECT_EQ(Selected(), (std::vector<int>{a, b}));
  drive::Screenshot(window, "phase_view_band_after_escape");

  // Another object made active inside the gesture's step; losing the focus undoes the step, selection and active
  // object alike, and a later release is no gesture's.
  Focus(scene()).SetActiveObject(other);
  drive::Click(elsewhere, {10, 10});
  drive::Settle();
  EXPECT_EQ(Selected(), std::vector<int>{a});
  EXPECT_EQ(scene().UndoCount(), steps);
  EXPECT_EQ(Focus(scene()).ActiveObject(), active);
  drive::Screenshot(window, "phase_view_band_undone");
  drive::MouseUp(window, {60, 210});
  drive::Settle();
  EXPECT_EQ(Selected(), std::vector<int>{a});
  EXPECT_EQ(scene().UndoCount(), steps);

  // Ctrl with the middle button scrubs the frame to the right.
  const int before = scene().CurrentFrame();
  drive::Drag(window, {100, 250}, {300, 250}, drive::Button::Middle, drive::kControl);
  drive::Settle();
  EXPECT_GT(scene().CurrentFrame(), before);
  EXPECT_EQ(GetPhasePosition(scene(), a).x, 0);
  EXPECT_EQ(scene().UndoCount(), steps);
}

TEST_F(PhaseGraphViewTest, ADoubleClickOnTheRunTabRunsThePhase) {
  EXPECT_FALSE(IsPhaseDone(scene(), a));
  const SolverDialogCloser closer(state());
  const MvRect box = view->BoxOf(a);
  drive::DoubleClick(window, {box.right - 3, box.top + 3});
  drive::Settle();
  EXPECT_TRUE(IsPhaseDone(scene(), a));
  EXPECT_FALSE(IsPhaseDone(scene(), b));
}

// The run tab's outline and the band's dark dashes are pure black, as a pen of colour 0 draws them.
TEST_F(PhaseGraphViewTest, TheRunTabAndTheBandAreOutlinedInBlack) {
  // With "phzwidrim" off, A (unselected, not yet run) has a rim of 1 that lies just outside its box, so the tab's top
  // side, which runs along the box's top row, stays in sight.
  const ScopedPref thin(Pref::phzwidrim, 0);
  const MvRect box = view->BoxOf(a);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Screenshot(window, "phase_view_run_tab");
  EXPECT_EQ(drive::PixelAt(window, {box.right - 4, box.top}), 0u);
  EXPECT_NE(drive::PixelAt(window, {box.right - 4, box.top + 1}), 0u);
  // The band's first side runs down from its first point: 8 pixels white, then 8 black.
  Band({395, 100}, {200, 200}, false);
  EXPECT_EQ(drive::PixelAt(window, {394, 105}), 0xFFFFFFu);
  EXPECT_EQ(drive::PixelAt(window, {394, 113}), 0u);
  drive::MouseUp(window, {200, 200});
  drive::Settle();
}

TEST_F(PhaseGraphViewTest, AVerticalViewKeepsItsZoomAndCentre) {
  for (const int vertical : {0, 1}) {
    ScopedPref flow(Pref::phzvert, vertical);
    DestroyWindow(window);
    Open();
    drive::Wheel(window, {100, 100}, 1);
    drive::Settle();
    const MvRect zoomed = view->BoxOf(a);
    DestroyWindow(window);
    Open();
    // The default flow fills the view with the graph again.
    const MvRect reopened = view->BoxOf(a);
    EXPECT_EQ(reopened.left == zoomed.left && reopened.right == zoomed.right, vertical == 1) << vertical;
    if (vertical) {
      EXPECT_EQ(reopened.top, zoomed.top);
      drive::Screenshot(window, "phase_view_vertical");
    }
  }
}

// A view opened for the first time stores no flow: the view's own decides. In the vertical flow it keeps the plain
// scale, 72 pixels a unit about the origin, where the default flow fills the view with the graph (the docked view).
TEST_F(PhaseGraphViewTest, AFirstViewInTheVerticalFlowKeepsThePlainScale) {
  const MvPoint size = GetPhaseSize(scene(), a);
  const auto plain = [&](const MvRect& box) {
    return box.left == std::lround(-size.x / 2 * 72) && box.top == std::lround(-size.y / 2 * 72);
  };
  EXPECT_FALSE(plain(view->BoxOf(a)));
  ScopedPref flow(Pref::phzvert, 1);
  auto* floating = new PhaseView(scene());
  ShowWindow(floating->window, SW_SHOW);
  drive::Settle();
  EXPECT_TRUE(plain(floating->BoxOf(a))) << floating->BoxOf(a).left << ", " << floating->BoxOf(a).top;
  // The desktop is told the least size too, so that dragging the frame stops at 20 x 15 units of client.
  MINMAXINFO limits{.ptMinTrackSize = {-1, -1}, .ptMaxTrackSize = {-1, -1}};
  SendMessage(floating->window, WM_GETMINMAXINFO, 0, &limits);
  RECT least{0, 0, 20 * floating->Unit(), 15 * floating->Unit()};
  AdjustWindowRect(&least, GetWindowLong(floating->window, GWL_STYLE), false);
  EXPECT_EQ(limits.ptMinTrackSize.x, least.right - least.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, least.bottom - least.top);
  DestroyWindow(floating->window);
  drive::Settle();
}

// A phase that feeds nothing carries a cross drawn with a pen of the rim width plus 2: at "phzwidrim" 0 two pixels
// wide, so that the pixels beside the centre, between the two strokes, take its colour too.
TEST_F(PhaseGraphViewTest, TheCrossOverAnUnusedPhaseIsDrawnWide) {
  const MvRect box = view->BoxOf(a);
  const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Screenshot(window, "phase_view_cross");
  const std::uint32_t cross = PrefColor(UiColor::PhaseDisabledX);
  EXPECT_EQ(drive::PixelAt(window, centre), cross);
  EXPECT_EQ(drive::PixelAt(window, {centre.x + 1, centre.y}), cross);
  EXPECT_EQ(drive::PixelAt(window, {centre.x, centre.y + 1}), cross);
}

// Filling the view keeps the old pan inside the rounding: a graph centre that falls on a half pixel rounds half to even
// of the pan plus the centre, so an odd pan lands one pixel from where an even one does.
TEST_F(PhaseGraphViewTest, FillingTheViewRoundsWithTheOldPan) {
  scene().Begin();
  SetPhasePosition(scene(), b, {1.0 / 72, 0});  // the graph's centre at x = 1/144: half a pixel at 72 a unit
  scene().Accept("Move");
  const auto fill = [&] {
    SendMessage(window, WM_COMMAND, IDM_PHASE_FILLVIEW, 0);
    drive::Settle();
  };
  fill();
  EXPECT_EQ(view->BoxOf(a).left, 200 - 72);
  drive::Drag(window, {200, 100}, {201, 100}, drive::Button::Middle);
  drive::Settle();
  ASSERT_EQ(view->BoxOf(a).left, 201 - 72);
  fill();
  EXPECT_EQ(view->BoxOf(a).left, 199 - 72);
}

// Every pin carries a triangle pointing along the flow, in "Phase pin" on a phase that feeds the root (B) and in
// "Phase unreachable pin" on one that doesn't (A).
TEST_F(PhaseGraphViewTest, PinMarksPointAlongTheFlowInTheirPhasesColour) {
  scene().Begin();
  SetPhasePosition(scene(), a, {1, 1});  // in view at the vertical flow's zoom and pan too
  scene().Accept("Move");
  for (const int vertical : {0, 1}) {
    ScopedPref flow(Pref::phzvert, vertical);
    DestroyWindow(window);
    Open();
    for (const auto& [phase, color] : {std::pair{a, UiColor::PhaseUnreachablePin}, {b, UiColor::PhasePin}}) {
      const IPoint out = view->OutputPoint(phase);
      // The corner of the mark's cell beside the apex lies outside the triangle.
      const POINT centre{out.x, out.y}, corner = vertical ? POINT{out.x - 4, out.y + 2} : POINT{out.x + 2, out.y - 4};
      ASSERT_TRUE(corner.x >= 0 && corner.x < kWidth && corner.y >= 0 && corner.y < kHeight) << vertical;
      EXPECT_EQ(drive::PixelAt(window, centre), PrefColor(color)) << vertical << " " << phase;
      EXPECT_NE(drive::PixelAt(window, corner), PrefColor(color)) << vertical << " " << phase;
    }
    drive::Screenshot(window, vertical ? "phase_view_pins_vertical" : "phase_view_pins");
  }
}

TEST_F(PhaseGraphViewTest, TheMenuPutsANewPhaseAfterTheSelectedOne) {
  std::vector<std::string> events;
  SetUsageEventWriter([&](std::string_view type, const UsageEventProperties& properties) {
    const auto [key, value] = properties.empty() ? std::pair<std::string, std::string>() : properties.front();
    events.push_back(std::string(type) + " " + key + "=" + value);
  });
  struct Unset {
    ~Unset() { SetUsageEventWriter({}); }
  } unset;
  scene().Begin();
  ConnectPhaseInput(scene(), b, 0, GetPhaseUniqueId(scene(), a));
  SetPhaseSelected(scene(), a, true);
  scene().Accept("Wire");
  bool chosen = false;
  drive::WhenModal([&] {
    drive::Screenshot(nullptr, "phase_view_menu");
    chosen = drive::ChooseMenuItem(nullptr, {"Tracker", "Select Trackers"});
  });
  drive::Click(window, {200, 260}, drive::Button::Right);
  drive::Settle();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(LastStep(), "Create new phase");
  EXPECT_EQ(events, std::vector<std::string>{"CreatePhase PhaseType=Select 0 Trackers"});
  const int made = scene().Count(PHASE) - 1;
  ASSERT_EQ(made, 2);
  // A fed B; now A feeds the new phase, which feeds B and is the only one selected.
  EXPECT_EQ(GetInputPhaseIndex(scene(), made, 0), a);
  EXPECT_EQ(GetInputPhaseIndex(scene(), b, 0), made);
  EXPECT_TRUE(IsPhaseSelected(scene(), made));
  EXPECT_FALSE(IsPhaseSelected(scene(), a));
  const MvPoint at = GetPhasePosition(scene(), made);
  // The click is the new box's centre: the view's pan puts the graph's origin, A's centre, at (92, 150).
  EXPECT_NEAR(at.x, 1.5, 1e-12);   // (200 - 92) / 72
  EXPECT_NEAR(at.y, 1.55, 1e-12);  // (260 - 150) / 72, on the grid
  const MvRect box = view->BoxOf(made);
  EXPECT_EQ((box.left + box.right) / 2, 200);
  EXPECT_EQ((box.top + box.bottom) / 2, 262);
  drive::Screenshot(window, "phase_view_inserted");
}

TEST_F(PhaseGraphViewTest, KeysRunTheViewsCommands) {
  UseTheRoomsView();
  drive::Click(window, Body(a));
  drive::MouseMove(window, {2, 2});
  drive::Settle();
  drive::Key(VK_RIGHT);
  drive::Settle();
  EXPECT_NEAR(GetPhasePosition(scene(), a).x, 0.05, 1e-12);
  EXPECT_EQ(LastStep(), "Jog phases");
  drive::Key('A', drive::kControl);
  drive::Settle();
  EXPECT_EQ(Selected(), (std::vector<int>{a, b}));
  EXPECT_EQ(LastStep(), "Select all phases");

  // The same height: with the pointer over no phase, the mean of the selected ones.
  scene().Begin();
  SetPhasePosition(scene(), b, {3, 1});
  scene().Accept("Lower B");
  drive::Key(VK_OEM_MINUS);
  drive::Settle();
  EXPECT_NEAR(GetPhasePosition(scene(), a).y, 0.5, 1e-12);
  EXPECT_NEAR(GetPhasePosition(scene(), b).y, 0.5, 1e-12);
  EXPECT_EQ(LastStep(), "Align vertically");

  // Delete over an unselected phase takes that one only.
  drive::Click(window, Body(a));
  drive::MouseMove(window, Body(b));
  drive::Settle();
  drive::Key(VK_DELETE);
  drive::Settle();
  ASSERT_EQ(scene().Count(PHASE), 1);
  EXPECT_EQ(LastStep(), "Delete phase(s)");
  EXPECT_TRUE(IsPhaseSelected(scene(), 0));
}

// Copy and Paste carry the selected phases through "phaseclip.xml" in the application folder and the system
// clipboard; a paste of anything else is no step and leaves the scene as it was.
TEST_F(PhaseGraphViewTest, CopyAndPasteGoThroughTheSystemClipboard) {
  scene().Begin();
  ConnectPhaseInput(scene(), b, 0, GetPhaseUniqueId(scene(), a));
  scene().Accept("Wire");
  UseTheRoomsView();
  drive::Click(window, Body(a));
  drive::MouseMove(window, {2, 2});
  drive::Key('A', drive::kControl);
  drive::Key('C', drive::kControl);
  drive::Settle();
  const std::string carrier = ApplicationFolder() + "/phaseclip.xml";
  const std::string copied = GetClipboardText();
  EXPECT_EQ(copied.rfind("<PhaseClipboard>", 0), 0u) << copied;
  EXPECT_EQ(ReadFileText(carrier), copied);
  EXPECT_EQ(LastStep(), "Select all phases");

  drive::Key('V', drive::kControl);
  drive::Settle();
  ASSERT_EQ(scene().Count(PHASE), 4);
  EXPECT_EQ(LastStep(), "Paste Phases");
  EXPECT_EQ(Selected(), std::vector<int>{});
  EXPECT_TRUE(IsPhaseSelected(scene(), 2) && IsPhaseSelected(scene(), 3));
  EXPECT_EQ(GetInputPhaseIndex(scene(), 3, 0), 2);
  EXPECT_NEAR(GetPhasePosition(scene(), 3).x - GetPhasePosition(scene(), 2).x, 3, 1e-9);

  // Text that is no phase document is still carried by the file; nothing at all is not.
  const int steps = scene().UndoCount();
  for (const std::string text : {"no phases here", ""}) {
    CopyTextToClipboard(text);
    drive::Key('V', drive::kControl);
    drive::Settle();
    EXPECT_EQ(scene().Count(PHASE), 4) << text;
    EXPECT_EQ(scene().UndoCount(), steps) << text;
    EXPECT_EQ(ReadFileText(carrier), "no phases here") << text;
  }
}

TEST_F(PhaseGraphViewTest, TheMenuOverAPhaseConnectsItToTheSelectionAndAsksBeforeRetrieving) {
  drive::Click(window, Body(b));
  drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Connect to selected"}); });
  drive::Click(window, Body(a), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(GetInputPhaseIndex(scene(), b, 0), a);
  EXPECT_EQ(LastStep(), "Connect");

  // Retrieving an unsolved phase asks first; declining changes nothing.
  std::string asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked = text;
    return "Cancel";
  });
  const int steps = scene().UndoCount();
  drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Retrieve from this"}); });
  drive::Click(window, Body(a), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(asked, "Phase has not been solved, solve it now?");
  EXPECT_EQ(scene().UndoCount(), steps);
}

// A graph built with the mouse in the phase view, run from the view's menu through the solver dialog, and a phase's
// solve retrieved from its menu.
TEST_F(PhaseViewTest, AGraphBuiltWithTheMouseRunsAndIsRetrieved) {
  DestroyWindow(view);
  scene().Begin();
  DeletePhase(scene(), phase);
  MakeSolvedScene(scene(), {.frames = 20, .trackers = 20});
  ResetSolve(scene(), SolveReset::All);
  scene().Accept("Tracked");
  view = CreatePaneView({scene(), PaneKind::Phases, host, {0, 0, kWidth, kHeight}});
  drive::Settle();
  const auto choose = [&](POINT at, std::vector<std::string> path) {
    bool chosen = false;
    drive::WhenModal([&chosen, path] { chosen = drive::ChooseMenuItem(nullptr, path); });
    drive::Click(view, at, drive::Button::Right);
    drive::Settle();
    EXPECT_TRUE(chosen) << path.back();
  };
  // Clean Start, then Solve put in after the selected Clean Start; the first phase of a scene is the root, and the
  // phase inserted after the root takes its place.
  choose({100, 100}, {"Solver", "Clean Start"});
  choose({100, 200}, {"Solver", "Solve"});
  ASSERT_EQ(scene().Count(PHASE), 2);
  EXPECT_EQ(GetInputPhaseIndex(scene(), 1, 0), 0);
  EXPECT_EQ(GetRootPhase(scene()), 1);
  drive::Screenshot(view, "phase_view_built");
  EXPECT_EQ(scene().GetTkSolveStatus(0), TKSOLVE_NONE);

  // The menu's choice opens the solver dialog.
  std::optional<SolverDialogCloser> closer(state());
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::ChooseMenuItem(nullptr, {"Run all"}); });
  drive::Click(view, {380, 280}, drive::Button::Right);
  drive::Settle();
  closer.reset();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(IsPhaseDone(scene(), 1));
  EXPECT_EQ(scene().GetTkSolveStatus(0), TKSOLVE_STATIC);
  drive::Screenshot(view, "phase_view_run");

  // Retrieving the Clean Start's own output takes the solve away again, as one step.
  const int steps = scene().UndoCount();
  const MvRect clean = Widget::Find<PhaseView>(view)->BoxOf(0);
  choose({(clean.left + clean.right) / 2, clean.bottom - 6}, {"Retrieve from this"});
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_EQ(scene().GetTkSolveStatus(0), TKSOLVE_NONE);
  scene().Undo();
  EXPECT_EQ(scene().GetTkSolveStatus(0), TKSOLVE_STATIC);
}

}  // namespace
