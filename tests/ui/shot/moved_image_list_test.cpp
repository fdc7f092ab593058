// Opening an image list that was moved with its images asks the user whether to re-write it, in a message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "widgets/controls/push_button.h"
#include "widgets/timer.h"

namespace {

class MovedImageListTest : public AppTest {
 protected:
  /// Two images beside a list that still names the folder they came from.
  std::string WriteMovedList() {
    const synth::Shot shot({.width = 32, .height = 18, .frames = 2});
    shot.WriteSequence(folder.Path());
    const std::string list = folder.Path() + "/moved.ifl";
    EXPECT_TRUE(WriteWholeFile(list, "/nowhere/old/frame.0000.png\n/nowhere/old/frame.0001.png\n"));
    return list;
  }
  /// Checks the chosen file as File > Open and Change Images do, each message box answered by `answer` for its text;
  /// the texts shown are returned.
  std::vector<std::string> OpenAnswering(std::string path, const std::string& answer) {
    std::vector<std::string> shown;
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      shown.push_back(text);
      return answer;
    });
    EXPECT_TRUE(CheckChosenFile(scene(), -1, path));
    drive::Settle();
    return shown;
  }
};

TEST_F(MovedImageListTest, YesReWritesTheListWhereItsImagesAre) {
  const std::string list = WriteMovedList();
  const std::vector<std::string> shown = OpenAnswering(list, "Yes");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Re-write the IFL?"), std::string::npos) << shown[0];
  EXPECT_EQ(ReadWholeFile(list).value_or(""),
            folder.Path() + "/frame.0000.png\n" + folder.Path() + "/frame.0001.png\n");
}

TEST_F(MovedImageListTest, NoKeepsTheListAsItWas) {
  const std::string list = WriteMovedList();
  const std::string before = ReadWholeFile(list).value_or("");
  EXPECT_EQ(OpenAnswering(list, "No").size(), 1u);
  EXPECT_EQ(ReadWholeFile(list).value_or(""), before);
}

// Shot > Change Images to a moved list, answered No: the question comes once, from the shot's own reader, and
// closing the settings leaves the shot on its old images.
TEST_F(MovedImageListTest, ChangeImagesAsksOfAMovedListOnce) {
  const synth::Shot old({.width = 32, .height = 18, .frames = 3});
  ASSERT_TRUE(CreateDirectories(folder.Path() + "/old"));
  ASSERT_TRUE(OpenShot(scene(), 0, old.WriteSequence(folder.Path() + "/old")));
  scene().SyncActiveObject();
  const std::string before = scene().GetS(SHOT, 0, SHOT_NAME);
  const std::string list = WriteMovedList();

  drive::WhenShown("Lens Workflow Assistant", [](HWND assistant) { drive::Click(GetDlgItem(assistant, IDOK)); });
  // The file chooser follows the assistant; it is given the list as soon as it is up.
  Timer chooser;
  Connect(&chooser, &Timer::Timeout, [&] {
    if (drive::ChooserFolder().empty()) return;
    chooser.Stop();
    drive::Settle();
    EXPECT_TRUE(drive::ChooseFile(list));
  });
  chooser.Start(10);
  bool settingsShown = false;
  drive::WhenShown(" Settings (", [&](HWND settings) {
    settingsShown = true;
    if (PushButton* cancel = PushButton::Find(settings, IDCANCEL)) drive::Click(cancel->window);
  });
  std::vector<std::string> shown;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      shown.push_back(text);
      return std::string(text.find("Re-write the IFL?") != std::string::npos ? "No" : "OK");
    });
    Send(IDM_SHOT_CHGIMG);
    drive::Settle();
  }
  chooser.Stop();
  EXPECT_TRUE(settingsShown);
  EXPECT_EQ(std::ranges::count_if(
                shown, [](const std::string& text) { return text.find("Re-write the IFL?") != std::string::npos; }),
            1);
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NAME), before);
}

}  // namespace
