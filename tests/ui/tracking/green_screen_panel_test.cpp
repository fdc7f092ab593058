#include <gtest/gtest.h>

#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/tracking/green_screen_panel.h"
#include "widgets/controls/spinner.h"

namespace {

class GreenScreenPanelTest : public AppTest {
 protected:
  std::string TopUndoName() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 160;
    options.height = 90;
    options.frames = 3;
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path())));
  }
};

TEST_F(GreenScreenPanelTest, OpeningTurnsKeyingOnAndTheKeyEditsAreSteps) {
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  const HWND panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  drive::Screenshot(panel, "green_screen_panel");
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_SCNENA), 1);
  EXPECT_EQ(TopUndoName(), "Setup for green-screen");
  EXPECT_EQ(IsDlgButtonChecked(panel, IDC_GSCN_ENABLE), BST_CHECKED);

  Spinner* luma = Spinner::Find(panel, IDC_GSCN_SPNLUMA);
  const double before = scene().Get<double>(SHOT, 0, SHOT_SCNLUMA);
  const RECT area = GetClientRect(luma->window);
  drive::Click(luma->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  EXPECT_GT(scene().Get<double>(SHOT, 0, SHOT_SCNLUMA), before);
  EXPECT_EQ(TopUndoName(), "Greenscreen luma");

  drive::Click(GetDlgItem(panel, IDC_GSCN_MASK));
  drive::Settle();
  EXPECT_TRUE(GreenScreenMaskShown());
  drive::Click(GetDlgItem(panel, IDC_GSCN_DEFAULTS));
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(SHOT, 0, SHOT_SCNLUMA), 0.375);
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_SCNENA), 0);
  EXPECT_FALSE(GreenScreenMaskShown());

  // The menu command closes what it opened.
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  EXPECT_FALSE(GreenScreenPanel());
}

// The overlay's alpha, the mask switch and the panel's place come back when it opens again.
TEST_F(GreenScreenPanelTest, ReopensWithItsViewSettingsWhereItWasClosed) {
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  HWND panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  SetWindowPos(panel, nullptr, 123, 97, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  UiState(scene()).greenScreenOverlayAlpha = 0.3;
  drive::Click(GetDlgItem(panel, IDC_GSCN_MASK));
  drive::Settle();
  ASSERT_TRUE(GreenScreenMaskShown());
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  ASSERT_FALSE(GreenScreenPanel());
  UiState(scene()).greenScreenOverlayAlpha = 0.9;

  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  EXPECT_DOUBLE_EQ(UiState(scene()).greenScreenOverlayAlpha, 0.3);
  EXPECT_TRUE(GreenScreenMaskShown());
  RECT place{};
  GetWindowRect(panel, &place);
  EXPECT_EQ(place.left, 123);
  EXPECT_EQ(place.top, 97);
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
}

}  // namespace
