/*
 * Checks whom a scene asks and tells: the interface it was given, or else the windows installed at
 * the moment of the call. Two recording classes note the questions and redraws that reach them.
 * The installation is global, so a guard object puts the previous windows back when its scope
 * ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/items/mrvi.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"

namespace {

// Answers yes to every message and keeps the texts in the order asked.
class RecordingInterface final : public app::IUserInterface {
 public:
  int ShowMessage(std::string_view text, std::string_view, int, const std::any&) override {
    // Makes a string of its own, since the view may not outlive the call.
    asked.emplace_back(text);
    return app::kAnswerYes;
  }
  bool RemapMissingFiles(std::vector<RemapRequest>&, const std::string&) override { return true; }
  std::vector<std::string> asked;
};

// Keeps the redraw flags and offers its own recording interface; the other notifications do
// nothing.
class RecordingWindows final : public SceneWindows {
 public:
  void RedrawAll(MrvI&, int flags) override { redraws.push_back(flags); }
  void FlushGLCaches(MrvI&) override {}
  void BroadcastPanelRefresh(MrvI&) override {}
  void ShowCurrentFrame(MrvI&) override {}
  void ShowActiveObject(MrvI&) override {}
  void OpenNoteEditor(MrvI&, int) override {}
  void UpdateNotePanel(MrvI&) override {}
  app::IUserInterface& UserInterface() override { return ui; }

  RecordingInterface ui;
  std::vector<int> redraws;
};

/// Installs the windows for one test and puts back those that were there.
class InstalledWindows {
 public:
  // InstallSceneWindows returns what it replaces, which the destructor installs again.
  explicit InstalledWindows(SceneWindows& windows) : previous_(InstallSceneWindows(&windows)) {}
  ~InstalledWindows() { InstallSceneWindows(previous_); }

 private:
  SceneWindows* previous_;
};

TEST(SceneWindows, ASceneGivenNoInterfaceAsksThroughTheWindowsInstalledAfterItWasMade) {
  MrvI scene;  // Made while no windows are installed.
  RecordingWindows windows;
  {
    InstalledWindows installed(windows);
    EXPECT_EQ(scene.UserInterface().ShowMessage("Scene changed, save file?"), app::kAnswerYes);
    scene.RedrawAll(4);
    EXPECT_EQ(windows.ui.asked, std::vector<std::string>{"Scene changed, save file?"});
    EXPECT_EQ(windows.redraws, std::vector<int>{4});
  }
  // Without windows it asks nobody and gets the answer that changes least.
  EXPECT_EQ(scene.UserInterface().ShowMessage("Scene changed, save file?", "Moravelle", app::kYesNoCancel),
            app::kAnswerCancel);
  // Still the one question from inside the block: the second did not reach the removed windows.
  EXPECT_EQ(windows.ui.asked.size(), 1u);
}

TEST(SceneWindows, AGivenInterfaceIsKeptAndExchangingBackToNoneReturnsToTheWindows) {
  RecordingWindows windows;
  // Declared after `windows`, so it is destroyed first and the installed pointer does not outlive
  // its target.
  InstalledWindows installed(windows);
  auto own = std::make_shared<RecordingInterface>();
  MrvI scene(false, own);
  scene.UserInterface().ShowMessage("one");
  EXPECT_EQ(own->asked.size(), 1u);
  EXPECT_TRUE(windows.ui.asked.empty());

  // The exchange hands back the interface it displaces; null in its place sends questions to the
  // windows again.
  EXPECT_EQ(scene.ExchangeUserInterface(nullptr), own);
  scene.UserInterface().ShowMessage("two");
  EXPECT_EQ(windows.ui.asked, std::vector<std::string>{"two"});
  // The scene had no interface of its own, so null comes back, not the windows' one.
  EXPECT_EQ(scene.ExchangeUserInterface(own), nullptr);
}

}  // namespace
