/*
 * These tests operate the fine-tune panel by clicks and window messages and check the scene
 * attributes, the undo steps, the kept view state and the events reported to the toolkit host. The
 * fixture opens a small rendered shot and then the panel, so each test starts with a live panel
 * window. Event checks replace the host's shared uiEvent callback for a while and put the saved
 * one back before comparing.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/resampling_combo.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/scene.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/tracking/fine_tune_panel.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"

namespace {

class FineTunePanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 160;
    options.height = 90;
    options.frames = 4;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the shot
    // and the panel handle without checking them again.
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path())));
    // The command is a toggle: here it opens the panel, and sending it again closes it.
    Send(IDM_LAUNCH_FINETUNE);
    drive::Settle();
    panel = FineTunePanel();
    ASSERT_TRUE(panel);
  }

  void Click(int id) {
    drive::Click(GetDlgItem(panel, id));
    drive::Settle();
  }

  HWND panel = nullptr;
};

TEST_F(FineTunePanelTest, SettingsAreStepsAndResetRestoresTheFactoryValues) {
  drive::Screenshot(panel, "fine_tune_panel");
  const int automatic = scene().Get<int>(SCENE, SCENE_FTUNE_AUTO);
  Click(IDC_FTUNE_AUTO);
  // Compared with the earlier value instead of a fixed one, so the check holds whichever state the
  // checkbox starts in.
  EXPECT_NE(scene().Get<int>(SCENE, SCENE_FTUNE_AUTO), automatic);

  Spinner* spacing = Spinner::Find(panel, IDC_FTUNE_SPACESPN);
  const int before = scene().Get<int>(SCENE, SCENE_FTUNE_KSPACE);
  // The click goes 3 pixels inside the right edge at half height, in the spinner's client
  // coordinates, where it is expected to raise the value by one.
  const RECT area = GetClientRect(spacing->window);
  drive::Click(spacing->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_FTUNE_KSPACE), before + 1);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_FTUNE_KSPACE), before);
  // Undo changes the scene, and the panel has to follow: the spinner is checked as well as the
  // attribute.
  EXPECT_EQ(spacing->Value(), before);

  Boxer::Find(panel, IDC_HIREZ)->SetCurrentIndex(5);
  drive::Settle();
  EXPECT_EQ(Boxer::Find(panel, IDC_HIREZ)->current, 5);

  // The same tracker size again after a change and Reset.
  const double size = scene().Get<double>(SCENE, SCENE_FTUNE_TSIZE);
  // Uses the rectangle measured on the spacing spinner, so the point fits only while both spinners
  // have the same client size.
  drive::Click(Spinner::Find(panel, IDC_FTUNE_SIZESPN)->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  Click(IDC_FTUNE_FACTORY);
  // The size was read before the click, so this relies on the scene starting out with the factory
  // value.
  EXPECT_DOUBLE_EQ(scene().Get<double>(SCENE, SCENE_FTUNE_TSIZE), size);

  Click(IDC_FTUNE_SEL);
  EXPECT_EQ(IsDlgButtonChecked(panel, IDC_FTUNE_SEL), BST_CHECKED);
  Click(IDC_FTUNE_GOLD);
  // Remembered instead of asserted, so the kept view state is compared with whatever the checkbox
  // showed after the click.
  const bool golden = IsDlgButtonChecked(panel, IDC_FTUNE_GOLD) == BST_CHECKED;
  Send(IDM_LAUNCH_FINETUNE);
  drive::Settle();
  EXPECT_FALSE(FineTunePanel());
  // The run choices are kept with the panel's view state, which a restart reads back.
  ViewStateEdit edit;
  // Read after the panel has closed. The defaults of -1 match neither 0 nor 1, so a missing entry
  // fails the checks.
  ASSERT_TRUE(VuCache::ExamineView(edit, IDM_LAUNCH_FINETUNE, 0));
  EXPECT_EQ(edit.GetInt("ftune_do_selected", -1), 1);
  EXPECT_EQ(edit.GetInt("ftune_make_gold", -1), golden ? 1 : 0);
}

TEST_F(FineTunePanelTest, RunGoesBehindTheProgressDialogAndReportsItsEnd) {
  // The run's end is a command of the progress dialog, reported like the others.
  std::vector<std::pair<int, UIEventType>> events;
  // Takes a copy of the callback. The replacement captures the local event list by reference, so
  // the saved one must be back before that list goes out of scope.
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND window, UIEventType type, const std::string&) {
    // Drops the events of the panel itself, such as those of the Run button, and keeps those of
    // other windows.
    if (window != panel) events.emplace_back(id, type);
  };
  Click(IDC_FTUNE_RUN);
  EXPECT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Fine-Tuning in Progress"); }, 20000));
  TheToolkitHost().uiEvent = saved;
  EXPECT_TRUE(FineTunePanel());
  // The whole list is compared, so order and count matter: the run's start and end must fall
  // between the opening and closing of the progress dialog, once each.
  EXPECT_EQ(events, (std::vector<std::pair<int, UIEventType>>{{IDD_FINERUN, UIEventType::DialogOpened},
                                                              {7, UIEventType::Started},
                                                              {7, UIEventType::Done},
                                                              {IDD_FINERUN, UIEventType::DialogClosed}}));
}

TEST_F(FineTunePanelTest, CommandsAreReportedOnceAndTypedSpacingRoundsHalvesToEven) {
  std::vector<std::pair<int, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND window, UIEventType type, const std::string&) {
    // The opposite filter to the run test: only events sent for the panel window count.
    if (window == panel) events.emplace_back(id, type);
  };
  Click(IDC_FTUNE_SEL);
  TheToolkitHost().uiEvent = saved;
  EXPECT_EQ(events, (std::vector<std::pair<int, UIEventType>>{{IDC_FTUNE_SEL, UIEventType::Started},
                                                              {IDC_FTUNE_SEL, UIEventType::Done}}));

  Spinner* spacing = Spinner::Find(panel, IDC_FTUNE_SPACESPN);
  // 12.6 becoming 13 rules out truncation, and 12.5 becoming 12 rules out rounding halves up. 13.5
  // becoming 14 shows that the even neighbour wins rather than the lower one.
  for (const auto& [typed, stored] : {std::pair{12.6, 13}, std::pair{12.5, 12}, std::pair{13.5, 14}}) {
    double value = typed;
    SendMessage(spacing->window, kMsgSpinnerEnter, WPARAM(&value));
    drive::Settle();
    EXPECT_EQ(scene().Get<int>(SCENE, SCENE_FTUNE_KSPACE), stored) << typed;
  }

  // The HiRez list holds the resampling methods; filling it again answers the last one's index and selects none.
  EXPECT_EQ(FillResamplingCombo(panel, IDC_HIREZ), 8);
  EXPECT_EQ(Boxer::Find(panel, IDC_HIREZ)->current, -1);

  // A refresh whose first parameter has bit 0 set leaves the panel as it is.
  scene().Begin();
  // Changes the attribute directly in the scene, so the spinner and the scene differ: 14 is left
  // from the last typed value, 13.5, while the scene holds 21.
  scene().Put(21, SCENE, SCENE_FTUNE_KSPACE);
  scene().Accept("Spacing");
  SendMessage(panel, kMsgRefresh, 1);
  EXPECT_EQ(spacing->Value(), 14);
  // With bit 0 clear the same message makes the spinner read the scene again, so it moves from 14
  // to 21.
  SendMessage(panel, kMsgRefresh, 0);
  EXPECT_EQ(spacing->Value(), 21);
}

}  // namespace
