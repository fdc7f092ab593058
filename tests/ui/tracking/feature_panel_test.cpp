#include <gtest/gtest.h>

#include "core/platform/ids/control_ids.h"
#include "core/platform/window.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/frames/open_shot.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "widgets/controls/push_button.h"

namespace {

class FeaturePanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 320;
    options.height = 180;
    options.frames = 6;
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path())));
    scene().SetFrame(2);
    panel = OpenPanel(PANEL_FEATURES);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  void ClickButton(int id) {
    PushButton* button = PushButton::Find(panel, id);
    ASSERT_TRUE(button);
    drive::Click(button->window);
    drive::Settle();
  }

  HWND panel = nullptr;
};

TEST_F(FeaturePanelTest, BlipsOfThisFrameAreFoundAndCleared) {
  drive::Screenshot(GetParent(panel), "feature_panel");
  EXPECT_TRUE(FrameBlips(scene(), 0, 2).empty());
  ClickButton(IDC_FEAT_BLIP1);
  EXPECT_FALSE(FrameBlips(scene(), 0, 2).empty());
  EXPECT_TRUE(FrameBlips(scene(), 0, 3).empty());
  ClickButton(IDC_FEAT_KILLBLIP);
  EXPECT_TRUE(FrameBlips(scene(), 0, 2).empty());
}

TEST_F(FeaturePanelTest, PeelLatchesThePeelMode) {
  ClickButton(IDC_FEAT_PEEL);
  EXPECT_EQ(scene().peel_mode, 1);
  EXPECT_EQ(PushButton::Find(panel, IDC_FEAT_PEEL)->checked, 1);
  ClickButton(IDC_FEAT_PEEL);
  EXPECT_EQ(scene().peel_mode, 0);
}

}  // namespace
