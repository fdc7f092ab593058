// Auto-save: a project with unsaved changes is saved once its interval has passed, and not before.
#include <gtest/gtest.h>

#include <chrono>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "ui/window/window_parts.h"

namespace {

class AutoSaveTest : public AppTest {
 protected:
  void Change() {
    scene().Begin();
    scene().SetObjName(0, "Changed" + std::to_string(++changes_));
    scene().Accept("Rename");
  }
  void MakeDue(int minutesAgo) {
    scene().lastSaveTime = std::chrono::steady_clock::now() - std::chrono::minutes(minutesAgo);
  }
  int changes_ = 0;
};

TEST_F(AutoSaveTest, SavesAChangedProjectWhenDue) {
  ScopedPref enabled(Pref::autosaveEnable, 1), interval(Pref::autosave, 5);
  const std::string path = folder.File("shot.mvi");
  scene().save_file = path;
  Change();
  MakeDue(1);
  AutoSaveTick(scene());
  EXPECT_FALSE(FileExists(path)) << "saved before its interval had passed";
  MakeDue(6);
  AutoSaveTick(scene());
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(scene().ChangeCount(), 0);

  // Off, nothing is saved however long it has been.
  ScopedPref off(Pref::autosaveEnable, 0);
  Change();
  MakeDue(60);
  AutoSaveTick(scene());
  EXPECT_GT(scene().ChangeCount(), 0);
}

TEST_F(AutoSaveTest, AnUntitledSceneIsSavedInTheApplicationFolderWhenAsked) {
  ScopedPref enabled(Pref::autosaveEnable, 1), untitled(Pref::autosaveAsk, 2);
  ASSERT_TRUE(scene().save_file.empty());
  Change();
  MakeDue(30);
  AutoSaveTick(scene());
  EXPECT_EQ(scene().save_file, ApplicationFolder() + "/untitled.mvi");
  EXPECT_TRUE(FileExists(scene().save_file));
}

// Undecided, the clock neither asks nor saves: the question waits for a save that the user makes.
TEST_F(AutoSaveTest, AnUndecidedAutoSaveNeverInterrupts) {
  ScopedPref ask(Pref::autosaveEnable, 2), interval(Pref::autosave, 5);
  const std::string path = folder.File("shot.mvi");
  scene().save_file = path;
  Change();
  MakeDue(60);
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    asked.push_back(text);
    return std::string("Yes");
  });
  AutoSaveTick(scene());
  drive::Settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(FileExists(path));
}

// The user's first Save asks auto-save's question, takes the answer, and saves all the same.
TEST_F(AutoSaveTest, TheFirstSaveAsksAboutAutoSaveAndSaves) {
  ScopedPref ask(Pref::autosaveEnable, 2);
  const std::string path = folder.File("shot.mvi");
  scene().save_file = path;
  Change();
  std::string question;
  drive::WhenModal([&] {
    question = drive::MessageBoxText();
    drive::PressMessageBoxButton("No");
  });
  SendMessage(mainWindow(), WM_COMMAND, IDM_FILE_SAVE, 0);
  drive::Settle();
  EXPECT_NE(question.find("auto-save"), std::string::npos) << question;
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(scene().ChangeCount(), 0);
  EXPECT_EQ(PrefInt(Pref::autosaveEnable), 0);

  // Answered, the next save asks nothing.
  Change();
  SendMessage(mainWindow(), WM_COMMAND, IDM_FILE_SAVE, 0);
  drive::Settle();
  EXPECT_EQ(scene().ChangeCount(), 0);
}

}  // namespace
