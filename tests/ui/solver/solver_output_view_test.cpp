#include "ui/solver/solver_output_view.h"

#include <gtest/gtest.h>

#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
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
  ASSERT_TRUE(drive::WaitUntil([&chosen] { return chosen; }, 3000));
  drive::Settle();
  EXPECT_EQ(GetClipboardData().value_or(""), "first line\nlast line\n");
}

}  // namespace
