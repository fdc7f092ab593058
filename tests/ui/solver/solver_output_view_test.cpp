#include <gtest/gtest.h>

#include <string>

#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "ui/solver/solver_output_view.h"

namespace {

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

}  // namespace
