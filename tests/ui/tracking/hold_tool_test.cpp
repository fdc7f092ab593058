/*
 * Drives the hold tool through the running program on a six-frame shot, in one long test whose
 * steps build on each other. The launch command is refused while the camera has no hold region;
 * once a hold key is accepted it opens the tool. Clicks on the tool's controls are then checked
 * against the scene's attributes, so a control passes only if its value reached the scene. The
 * same command closes an open tool, which the last steps use to close, reopen and close it.
 */
#include <gtest/gtest.h>

#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/tracking/hold_tool.h"
#include "ui/window/key_map.h"
#include "ui/window/usage_events.h"
#include "widgets/controls/spinner.h"

namespace {

class HoldToolTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 160;
    options.height = 90;
    options.frames = 6;
    // A fatal failure here keeps the test body from running, so no step works on a shot that did
    // not open.
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path())));
  }
  void Click(HWND tool, int id) {
    drive::Click(GetDlgItem(tool, id));
    drive::Settle();
  }
};

TEST_F(HoldToolTest, ACameraWithoutHoldsIsToldSoAndOneWithHoldsGetsTheTool) {
  std::vector<std::string> events;
  // The writer holds a reference to the local `events`, so the previous one must be back before
  // this test ends.
  const UsageEventWriter previous =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties&) { events.emplace_back(type); });
  std::string told;
  // Set up before the command is sent, because a modal box holds its caller until someone answers
  // it.
  drive::WhenModal([&] {
    told = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  Send(IDM_LAUNCH_HOLDTOOL);
  drive::Settle();
  EXPECT_EQ(told, "No hold regions defined, use solver panel");
  EXPECT_FALSE(HoldTool::Window());
  SetUsageEventWriter(previous);
  EXPECT_EQ(events, std::vector<std::string>{"LaunchHoldTool"});

  const int camera = scene().ActiveObject();
  scene().Begin();
  scene().SetObjSoftLockKey(camera, 3, SOFTLOCK_HOLD, SOFTLOCK_HOLD);
  scene().Accept("hold");
  Send(IDM_LAUNCH_HOLDTOOL);
  drive::Settle();
  const HWND tool = HoldTool::Window();
  ASSERT_TRUE(tool);
  drive::Screenshot(tool, "hold_tool");

  Click(tool, IDC_HOLD_CLONE);
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_HOLD_MODE), 2);
  // Combine follows the hold mode: enabled in mode 2, greyed in mode 1.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(tool, IDC_HOLD_COMBINE)));
  Click(tool, IDC_HOLD_MAKEFAR);
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_HOLD_MODE), 1);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(tool, IDC_HOLD_COMBINE)));
  Click(tool, IDC_HOLD_EVERY);
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_HOLD_EVERY), 1);

  Spinner* length = Spinner::Find(tool, IDC_HOLD_LENSPN);
  const int before = scene().Get<int>(SCENE, SCENE_HOLD_MINLEN);
  const RECT area = GetClientRect(length->window);
  // Three pixels in from the right edge, at half height, lies the arrow that raises the value by
  // one.
  drive::Click(length->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_HOLD_MINLEN), before + 1);
  // Undo's tip names the step it would take back, and the key of the Undo command.
  NMTTDISPINFO info{};
  info.hdr.code = TTN_GETDISPINFO;
  // The button is named by its window handle here, not by its control id.
  info.hdr.idFrom = reinterpret_cast<UINT_PTR>(GetDlgItem(tool, IDC_TB_UNDO));
  SendMessage(tool, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  ASSERT_TRUE(info.lpszText);
  const std::string key = GetShortcutText(IDM_EDIT_UNDO);
  // Without a shortcut the tip ends after the step's name; a key such as Ctrl+Z would add two
  // spaces and "[Ctrl+Z]".
  EXPECT_EQ(info.lpszText, "Undo Hold minimum len" + (key.empty() ? "" : "  [" + key + "]"));
  // The tool's own Undo takes the last step back.
  Click(tool, IDC_TB_UNDO);
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_HOLD_MINLEN), before);

  // Closed where it was moved to, it opens there again.
  SetWindowPos(tool, nullptr, 211, 137, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  drive::Settle();
  // The position is read back, so the reopened window is compared with where this one really
  // stood.
  RECT moved{};
  GetWindowRect(tool, &moved);
  Send(IDM_LAUNCH_HOLDTOOL);
  drive::Settle();
  EXPECT_FALSE(HoldTool::Window());
  Send(IDM_LAUNCH_HOLDTOOL);
  drive::Settle();
  ASSERT_TRUE(HoldTool::Window());
  RECT reopened{};
  GetWindowRect(HoldTool::Window(), &reopened);
  EXPECT_EQ(reopened.left, moved.left);
  EXPECT_EQ(reopened.top, moved.top);
  Send(IDM_LAUNCH_HOLDTOOL);
  drive::Settle();
  EXPECT_FALSE(HoldTool::Window());
}

}  // namespace
