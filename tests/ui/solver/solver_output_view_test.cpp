#include "ui/solver/solver_output_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "core/platform/common_dialogs.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "ui/window/window_messages.h"
#include "widgets/widget.h"

namespace {

class FloatingSolverOutputTest : public AppTest {
 protected:
  void Launch() {
    Send(IDM_LAUNCH_SOLVEROUT);
    drive::Settle();
  }
};

TEST_F(FloatingSolverOutputTest, OpensTenUnitsInAt400By600AndReopensWhereItWasClosed) {
  Launch();
  ASSERT_EQ(FloatingSolverOutputViews().size(), 1u);
  const HWND view = FloatingSolverOutputViews().front();
  drive::Screenshot(view, "floating_solver_output");
  const int unit = Widget::Find<Widget>(view)->Unit();
  RECT client = GetClientRect(view);
  EXPECT_EQ(client.right - client.left, 400);
  EXPECT_EQ(client.bottom - client.top, 600);
  RECT frame{};
  GetWindowRect(view, &frame);
  EXPECT_EQ(frame.left, 10 * unit);
  EXPECT_EQ(frame.top, 5 * unit);

  SetWindowPos(view, nullptr, 300, 200, 500, 350, SWP_NOZORDER);
  drive::Settle();
  RECT moved{};
  GetWindowRect(view, &moved);
  Launch();  // "Only one floating (other)" is on by default: this closes it
  EXPECT_TRUE(FloatingSolverOutputViews().empty());
  Launch();
  ASSERT_EQ(FloatingSolverOutputViews().size(), 1u);
  RECT reopened{};
  GetWindowRect(FloatingSolverOutputViews().front(), &reopened);
  EXPECT_EQ(reopened.left, moved.left);
  EXPECT_EQ(reopened.top, moved.top);
  EXPECT_EQ(reopened.right - reopened.left, moved.right - moved.left);
  EXPECT_EQ(reopened.bottom - reopened.top, moved.bottom - moved.top);
}

TEST_F(FloatingSolverOutputTest, WithoutTheOneFloatingLimitEachLaunchAddsAWindowShowingTheSameText) {
  SetPref(Pref::only1Misc, 0);
  scene().Begin();
  scene().PutS("first line\nlast line\n", SCENE, SCENE_SOLVER_OUTPUT);
  scene().Accept("Output");
  Launch();
  Launch();
  const auto views = FloatingSolverOutputViews();
  ASSERT_EQ(views.size(), 2u);
  for (const HWND view : views)
    EXPECT_EQ(SolverOutputLines(view), (std::vector<std::string>{"first line", "last line"}));
  ScrollSolverViewsToEnd();
  for (const HWND view : views) DestroyWindow(view);
  drive::Settle();
  EXPECT_TRUE(FloatingSolverOutputViews().empty());
}

TEST_F(FloatingSolverOutputTest, TheRightClickMenuCopiesTheWholeLog) {
  scene().Begin();
  scene().PutS("first line\nlast line\n", SCENE, SCENE_SOLVER_OUTPUT);
  scene().Accept("Output");
  Launch();
  ASSERT_EQ(FloatingSolverOutputViews().size(), 1u);
  const HWND view = FloatingSolverOutputViews().front();
  SetClipboardData("");
  bool chosen = false;
  drive::WhenModal([&chosen] { chosen = drive::ChooseMenuItem(nullptr, {"Copy all"}); });
  drive::Click(view, drive::CenterOf(view), drive::Button::Right);
  ASSERT_TRUE(drive::WaitUntil([&chosen] { return chosen; }));
  drive::Settle();
  EXPECT_EQ(GetClipboardData().value_or(""), "first line\nlast line\n");
}

TEST_F(FloatingSolverOutputTest, TheRefreshRequestRepaintsAtOnceWithTheOutputWrittenSince) {
  scene().Begin();
  scene().PutS("Solving\n", SCENE, SCENE_SOLVER_OUTPUT);
  scene().Accept("Output");
  Launch();
  ASSERT_EQ(FloatingSolverOutputViews().size(), 1u);
  const HWND view = FloatingSolverOutputViews().front();
  EXPECT_EQ(SolverOutputLines(view), (std::vector<std::string>{"Solving"}));
  // The solve writes on and asks for a refresh; the window repaints, and so reads the output again.
  scene().Begin();
  scene().PutS("Solving\nPass 1 error 0.42\n", SCENE, SCENE_SOLVER_OUTPUT);
  scene().Accept("Output");
  EXPECT_EQ(SendMessage(view, kMsgRefresh, 0, 0), 0);
  // A loaded display may hold the repaint back past the settling.
  const std::vector<std::string> refreshed{"Solving", "Pass 1 error 0.42"};
  drive::WaitUntil([&] { return SolverOutputLines(view) == refreshed; });
  EXPECT_EQ(SolverOutputLines(view), refreshed);
  drive::Screenshot(view, "floating_solver_output_refreshed");
}

class SolverOutputViewTest : public AppTest {
 protected:
  HWND OpenFloating() {
    Send(IDM_LAUNCH_SOLVEROUT);
    drive::Settle();
    EXPECT_EQ(FloatingSolverOutputViews().size(), 1u);
    return FloatingSolverOutputViews().empty() ? nullptr : FloatingSolverOutputViews().front();
  }
  void PutLog(const std::string& log) {
    scene().Begin();
    scene().PutS(log, SCENE, SCENE_SOLVER_OUTPUT);
    scene().Accept("Log");
  }
  void SetLog(int lines) {
    std::string log;
    for (int i = 0; i < lines; ++i) log += "line " + std::to_string(i) + "\n";
    PutLog(log);
  }
  static int ClientHeight(HWND view) {
    RECT r{};
    GetClientRect(view, &r);
    return r.bottom - r.top;
  }
};

TEST_F(SolverOutputViewTest, AWindowOfTheClassIsAViewOfTheScenesLogWhereItWasPut) {
  PutLog("first\nsecond\n");
  const HWND view = CreateWindowEx(0, "SolverOut", "", WS_CHILD | WS_VISIBLE, 12, 34, 200, 100, mainWindow());
  ASSERT_TRUE(view);
  drive::Settle();
  EXPECT_EQ(SolverOutputLines(view), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(std::ranges::count(SolverOutputViews(), view), 1);
  EXPECT_EQ(GetRectInParent(view), (RECT{12, 34, 212, 134}));
  DestroyWindow(view);
  EXPECT_EQ(std::ranges::count(SolverOutputViews(), view), 0);
}

TEST_F(SolverOutputViewTest, AWindowOfTheClassTakesTheSceneItsCreationRecordCarries) {
  PutLog("carried\n");
  const HWND view = CreateWindowEx(0, "SolverOut", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, mainWindow(), nullptr,
                                   nullptr, &scene());
  ASSERT_TRUE(view);
  drive::Settle();
  EXPECT_EQ(SolverOutputLines(view), (std::vector<std::string>{"carried"}));
  EXPECT_EQ(std::ranges::count(SolverOutputViews(), view), 1);
  DestroyWindow(view);
}

TEST_F(SolverOutputViewTest, LinesAreCutAtNewlinesKeepingEmptyOnes) {
  PutLog("a\n\nb\n");
  const HWND view = OpenFloating();
  ASSERT_TRUE(view);
  EXPECT_EQ(SolverOutputLines(view), (std::vector<std::string>{"a", "", "b"}));
  drive::Screenshot(view, "solver_output_three_lines");
  PutLog("");
  InvalidateRect(view, nullptr, true);
  drive::Settle();
  drive::Screenshot(view, "solver_output_unsolved");
}

// While a background job writes the scene a repaint keeps the lines read before instead of reading the log.
TEST_F(SolverOutputViewTest, WhileABackgroundJobWritesTheSceneThePaintKeepsTheLinesReadBefore) {
  PutLog("before\n");
  const HWND view = OpenFloating();
  ASSERT_TRUE(view);
  state().sceneBusy = true;
  PutLog("during\n");
  Redraw(view);
  const std::vector<std::string> busy = SolverOutputLines(view);
  state().sceneBusy = false;
  EXPECT_EQ(busy, std::vector<std::string>{"before"});
  Redraw(view);
  // On a loaded machine the window system may hold the repaint back past the settling: ask again until it comes.
  drive::WaitUntil([&] {
    if (SolverOutputLines(view) == std::vector<std::string>{"during"}) return true;
    RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return false;
  });
  EXPECT_EQ(SolverOutputLines(view), std::vector<std::string>{"during"});
}

TEST_F(SolverOutputViewTest, EndHomeAndPanningStayWithinTheText) {
  SetLog(100);
  const HWND view = OpenFloating();
  ASSERT_TRUE(view);
  const int lineHeight = 16;  // at scale 1
  SendMessage(view, WM_COMMAND, IDM_SOLVIEW_END);
  EXPECT_EQ(SolverOutputPan(view).y, ClientHeight(view) - 100 * lineHeight);
  SendMessage(view, WM_COMMAND, IDM_SOLVIEW_HOME);
  EXPECT_EQ(SolverOutputPan(view), (IPoint{0, 0}));

  // Dragging right and down past the text's origin stops at 0; up and left moves the text with the mouse.
  drive::Drag(view, {100, 100}, {160, 180});
  drive::Settle();
  EXPECT_EQ(SolverOutputPan(view), (IPoint{0, 0}));
  drive::Drag(view, {150, 150}, {120, 70});
  drive::Settle();
  EXPECT_EQ(SolverOutputPan(view), (IPoint{-30, -80}));

  // The right button during a drag puts the pan back where the press found it.
  drive::MouseDown(view, {150, 150});
  drive::MouseMove(view, {140, 100});
  drive::Settle();
  EXPECT_EQ(SolverOutputPan(view), (IPoint{-40, -130}));
  drive::MouseDown(view, {140, 100}, drive::Button::Right);
  drive::MouseUp(view, {140, 100}, drive::Button::Right);
  drive::MouseUp(view, {140, 100});
  drive::Settle();
  EXPECT_EQ(SolverOutputPan(view), (IPoint{-30, -80}));

  // The wheel scrolls by whole lines and not above the first.
  drive::Wheel(view, {100, 100}, 1);
  EXPECT_EQ(SolverOutputPan(view).y, -80 + lineHeight);
  for (int notch = 0; notch < 5; ++notch) drive::Wheel(view, {100, 100}, 1);
  EXPECT_EQ(SolverOutputPan(view).y, 0);
  for (int notch = 0; notch < 3; ++notch) drive::Wheel(view, {100, 100}, -1);
  EXPECT_EQ(SolverOutputPan(view).y, -3 * lineHeight);
}

TEST_F(SolverOutputViewTest, ThePanIsKeptForTheNextWindow) {
  SetLog(100);
  HWND view = OpenFloating();
  ASSERT_TRUE(view);
  drive::Drag(view, {150, 150}, {110, 70});
  drive::Settle();
  ASSERT_EQ(SolverOutputPan(view), (IPoint{-40, -80}));
  drive::CloseWindow(view);
  drive::Settle();
  ASSERT_TRUE(FloatingSolverOutputViews().empty());
  view = OpenFloating();
  ASSERT_TRUE(view);
  // Kept in unscaled pixels, each coordinate plus a half and truncated, on closing and again on opening.
  EXPECT_EQ(SolverOutputPan(view), (IPoint{-38, -78}));
}

// Control and the middle button scrub the shot of the object worked on, which follows a selected camera.
TEST_F(SolverOutputViewTest, AScrubRunsOverTheWorkingObjectsShot) {
  SetShotLength(200);
  const ScopedPref follow(Pref::followSel, 1);
  MrvI& s = scene();
  s.Begin();
  const int camera = s.NewCamera();
  const int shot = s.Get<int>(OBJECT, camera, OBJ_SHOT);
  s.SetShotFrameCount(shot, 30);
  s.SetShotEnd(shot, 29);
  s.Put(THING_CAMERA, SCENE, SCENE_SELECTEDKIND);
  s.Put(camera, SCENE, SCENE_SELECTEDTHING);
  s.Accept("Second camera");
  ASSERT_EQ(s.ActiveObject(), 0);
  ASSERT_EQ(s.GetWorkingObject(), camera);
  s.SetFrame(0);
  const HWND view = OpenFloating();
  ASSERT_TRUE(view);
  // A tenth of a frame for each pixel: 37 frames on, beyond the second shot's end.
  drive::Drag(view, {20, 150}, {390, 150}, drive::Button::Middle, drive::kControl);
  drive::Settle();
  EXPECT_EQ(s.CurrentFrame(), 29);
}

// During a solve the view reads the log as the solver writes it, and Copy all copies that text.
TEST_F(SolverOutputViewTest, DuringASolveTheViewShowsAndCopiesTheLinesLoggedSoFar) {
  struct Dialog : ISolverDialog {
    void FlushOutput() override {}
  } dialog;
  PutLog("before\n");
  const HWND view = OpenFloating();
  ASSERT_TRUE(view);
  SolverOutput& solve = SolveState(scene());
  // A solve logs inside its transaction.
  scene().Begin();
  solve.AttachDialog(&dialog);
  solve.solving = true;
  solve.Log("during");
  Redraw(view);
  // The view reads the log as it paints, which a loaded display may hold back past the settling.
  drive::WaitUntil([&] { return SolverOutputLines(view) == std::vector<std::string>{"before", "during"}; });
  const std::vector<std::string> shown = SolverOutputLines(view);
  SetClipboardData("");
  SendMessage(view, WM_COMMAND, IDM_SOLVIEW_COPY);
  const std::string copied = GetClipboardData().value_or("");
  solve.solving = false;
  solve.AttachDialog(nullptr);
  scene().Accept("Solve");
  EXPECT_EQ(shown, (std::vector<std::string>{"before", "during"}));
  EXPECT_EQ(copied, "before\nduring\n");
}

// Escape lets go of a pan where it stands; the right button puts it back.
TEST_F(SolverOutputViewTest, EscapeEndsAPanWhereItStands) {
  SetLog(100);
  const HWND view = OpenFloating();
  ASSERT_TRUE(view);
  drive::MouseDown(view, {150, 150});
  drive::MouseMove(view, {140, 100});
  drive::Settle();
  ASSERT_EQ(SolverOutputPan(view), (IPoint{-10, -50}));
  drive::Key(VK_ESCAPE);
  drive::Settle();
  EXPECT_EQ(SolverOutputPan(view), (IPoint{-10, -50}));
  EXPECT_NE(GetCapture(), view);
  drive::MouseMove(view, {100, 60});
  drive::MouseUp(view, {100, 60});
  drive::Settle();
  EXPECT_EQ(SolverOutputPan(view), (IPoint{-10, -50}));
}

}  // namespace
