/*
 * Runs toolbar and play bar commands in the started application and checks the state they leave
 * behind: which panels are open, how the time bar is scaled and scrolled, and how playback runs.
 * Commands mostly go straight through Action, with drive::Settle after those whose panel windows
 * must open or close first; the last test also clicks the play bar's own buttons. The playback
 * direction is the sign of scene().pbrate, kept apart from state().playState, so the two are
 * checked separately.
 */
#include <gtest/gtest.h>

#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "ui/window/commands.h"
#include "ui/window/panels.h"

namespace {

using PanelButtonCommandsTest = AppTest;

TEST_F(PanelButtonCommandsTest, EachPanelControlOpensItsPanel) {
  const struct {
    int control, panel;
  } cases[] = {
      {IDC_TB_ADVCNS, PANEL_CONSTRAINTS}, {IDC_TB_PLANAR2ND, PANEL_PLANAR_OPTIONS}, {IDC_TB_FLEX, PANEL_FLEX},
      {IDC_TB_TRACKER, PANEL_TRACKER},    {IDC_TB_SLIST, PANEL_COORDINATES},        {IDC_TB_XYZ, PANEL_3D},
  };
  for (const auto& [control, panel] : cases) {
    if (!IsPanelAvailable(panel)) continue;
    EXPECT_TRUE(IsCommandEnabled(scene(), control)) << control;
    Action(scene(), control);
    drive::Settle();
    EXPECT_TRUE(state().panelWindows[size_t(panel)]) << control;
  }
  // A panel that this build lacks leaves its control disabled.
  for (const auto& [control, panel] : {std::pair{IDC_TB_HIERVIEW, PANEL_HIERARCHY}}) {
    // Comparing the two answers, instead of expecting false, keeps the check valid whether or not
    // the panel is available.
    EXPECT_EQ(IsCommandEnabled(scene(), control), IsPanelAvailable(panel));
  }
}

TEST_F(PanelButtonCommandsTest, BarPanelClosesThePanelsOnlyWhenNoneFloat) {
  Action(scene(), IDC_TB_TRACKER);
  drive::Settle();
  ASSERT_TRUE(state().panelWindows[PANEL_TRACKER]);
  // The mode is set directly on the scene, so the tracker panel opened above stays as it is and
  // the command alone decides its fate.
  scene().float_panel = FLOAT_ONE;
  Action(scene(), IDC_TB_BARPAN);
  drive::Settle();
  EXPECT_TRUE(state().panelWindows[PANEL_TRACKER]);
  scene().float_panel = FLOAT_NONE;
  Action(scene(), IDC_TB_BARPAN);
  drive::Settle();
  EXPECT_FALSE(state().panelWindows[PANEL_TRACKER]);
}

TEST_F(PanelButtonCommandsTest, ResetBarSpansTheShotAgain) {
  SetShotLength(200);
  state().timeBarPixelsPerFrame = 40;
  // Scale and offset start far from the fitted view: 200 frames at 40 pixels need 8000 pixels.
  state().timeBarOffset = -3000;
  Action(scene(), IDC_PB_RESETBAR);
  const HWND bar = state().timeBarWindow ? state().timeBarWindow : state().contentWindow;
  const RECT client = GetClientRect(bar);
  EXPECT_EQ(state().timeBarOffset, 0);
  // In a bar 1000 pixels wide, for instance, 200 frames would get 5 pixels each.
  EXPECT_NEAR(state().timeBarPixelsPerFrame * 200, client.right - client.left, 1e-6);
}

}  // namespace

namespace {

using PlayBarCommandsTest = AppTest;

/// The direction latch only gives the rate its sign; Play plays the way the rate points and stops again, from a key
/// (which flips the play bar's latch first) as from a click on the play bar.
TEST_F(PlayBarCommandsTest, TheDirectionLatchSetsTheSignAndPlayKeepsIt) {
  ASSERT_TRUE(state().playBarDialog);
  scene().pbrate = 0.5;
  Action(scene(), IDC_PB_GOBWDS, 1);
  EXPECT_EQ(scene().pbrate, -0.5);
  EXPECT_EQ(state().playState, PlayState::Stopped);
  Action(scene(), IDC_PB_PLAY, 1);
  EXPECT_EQ(state().playState, PlayState::Playing);
  EXPECT_EQ(scene().pbrate, -0.5);
  Action(scene(), IDC_PB_PLAY, 1);
  // Stopping may take a moment, so at first playback must merely have left Playing; the wait below
  // sees it reach Stopped.
  EXPECT_NE(state().playState, PlayState::Playing);
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
  EXPECT_EQ(scene().pbrate, -0.5);

  drive::Click(GetDlgItem(state().playBarDialog, IDC_PB_GOBWDS));
  // The latch was set by the Action above, so this click releases it and -0.5 turns back into 0.5.
  EXPECT_EQ(scene().pbrate, 0.5);
  EXPECT_EQ(state().playState, PlayState::Stopped);
  drive::Click(GetDlgItem(state().playBarDialog, IDC_PB_PLAY));
  EXPECT_EQ(state().playState, PlayState::Playing);
  drive::Click(GetDlgItem(state().playBarDialog, IDC_PB_PLAY));
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
}

}  // namespace
