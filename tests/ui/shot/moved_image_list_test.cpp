// Opening an image list that was moved with its images asks the user whether to re-write it, in a message box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/files.h"
#include "engine/frames/open_shot.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"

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

}  // namespace
