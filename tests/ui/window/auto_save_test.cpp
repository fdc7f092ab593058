// Auto-save: a project with unsaved changes is saved once its interval has passed, and not before.
#include <gtest/gtest.h>

#include <chrono>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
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
  /// An unasked question waits for the keyboard and the mouse to have been left alone a few seconds.
  static void WaitForQuiet() {
    while (SecondsSinceLastInput() < 3.1) drive::Settle();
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

// Undecided, the first due save asks: Yes saves and keeps saving, No never saves, and anything else asks again one
// interval later.
TEST_F(AutoSaveTest, AnUndecidedAutoSaveAsksWhenTheFirstSaveIsDue) {
  struct Case {
    const char* answer;
    int enabledAfter;
    bool saved;
  };
  for (const Case c : {Case{"Cancel", 2, false}, Case{"No", 0, false}, Case{"Yes", 1, true}}) {
    ScopedPref ask(Pref::autosaveEnable, 2), interval(Pref::autosave, 5);
    const std::string path = folder.File(std::string(c.answer) + ".mvi");
    scene().save_file = path;
    Change();
    std::vector<std::string> asked;
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      asked.push_back(text);
      return std::string(c.answer);
    });
    MakeDue(1);
    AutoSaveTick(scene());
    EXPECT_TRUE(asked.empty()) << "asked before the interval had passed";
    MakeDue(6);
    WaitForQuiet();
    AutoSaveTick(scene());
    // The question blocks nothing: the tick is over before it is answered.
    ASSERT_TRUE(drive::WaitUntil([&] { return !asked.empty() && drive::MessageBoxText().empty(); })) << c.answer;
    drive::Settle();
    ASSERT_EQ(asked.size(), 1u) << c.answer;
    EXPECT_NE(asked[0].find("Do you want to use auto-save"), std::string::npos) << asked[0];
    EXPECT_EQ(PrefInt(Pref::autosaveEnable), c.enabledAfter) << c.answer;
    EXPECT_EQ(FileExists(path), c.saved) << c.answer;
    EXPECT_EQ(scene().ChangeCount() == 0, c.saved) << c.answer;

    // The interval starts again whatever the answer: the next tick neither asks nor saves.
    AutoSaveTick(scene());
    drive::Settle();
    EXPECT_EQ(asked.size(), 1u) << c.answer;
    if (c.enabledAfter == 2) {
      MakeDue(6);
      WaitForQuiet();
      AutoSaveTick(scene());
      EXPECT_TRUE(drive::WaitUntil([&] { return asked.size() == 2 && drive::MessageBoxText().empty(); }))
          << "Cancel asks again an interval later";
    }
  }
}

// The question comes unasked, so it blocks no window and takes no key: the main window still takes clicks and the
// keyboard stays where it was, Return and Space answer nothing, and only a click on a button does. It waits for a
// pause in the user's typing and pointing, and while it is up no tick asks again.
TEST_F(AutoSaveTest, TheQuestionWaitsForAPauseBlocksNothingAndTakesNoKeys) {
  ScopedPref ask(Pref::autosaveEnable, 2), interval(Pref::autosave, 5);
  const std::string path = folder.File("keys.mvi");
  scene().save_file = path;
  Change();
  // Just after a move of the pointer nothing is asked.
  drive::MouseMove(mainWindow(), {20, 20});
  ASSERT_LT(SecondsSinceLastInput(), 1);
  MakeDue(6);
  AutoSaveTick(scene());
  drive::Settle();
  EXPECT_EQ(drive::MessageBoxText(), "");
  const HWND focus = GetFocus();
  WaitForQuiet();
  AutoSaveTick(scene());
  ASSERT_TRUE(drive::WaitUntil([] { return drive::MessageBoxText().find("Do you want to use auto-save") == 0; }));
  EXPECT_TRUE(IsWindowEnabled(mainWindow()));
  EXPECT_FALSE(IsModalSessionActive());
  EXPECT_EQ(GetFocus(), focus);
  // A click on the main window, as on a room tab while the question comes, takes there: the window has it.
  drive::Click(mainWindow(), {20, 20});
  drive::Key(VK_RETURN);
  drive::Key(VK_SPACE);
  drive::Settle();
  EXPECT_NE(drive::MessageBoxText(), "") << "Return or Space answered the question";
  MakeDue(6);
  WaitForQuiet();
  AutoSaveTick(scene());
  drive::Settle();
  EXPECT_TRUE(drive::PressMessageBoxButton("No"));
  drive::Settle();
  EXPECT_EQ(drive::MessageBoxText(), "") << "a second question came while the first was up";
  EXPECT_EQ(PrefInt(Pref::autosaveEnable), 0);
  EXPECT_FALSE(FileExists(path));
}

// An untitled scene whose preference asks for a name gets the chooser only as the answer to the question; once
// auto-save is on no chooser opens unasked, and nothing is saved.
TEST_F(AutoSaveTest, AnUntitledSceneGetsNoChooserUnasked) {
  ScopedPref enabled(Pref::autosaveEnable, 1), untitled(Pref::autosaveAsk, 1);
  ASSERT_TRUE(scene().save_file.empty());
  Change();
  bool modal = false;
  drive::WhenModal([&] {
    modal = true;
    drive::CloseModal();
  });
  MakeDue(6);
  AutoSaveTick(scene());
  drive::Settle();
  drive::ForgetPendingWaits();
  EXPECT_FALSE(modal) << "a chooser opened in the middle of the work";
  EXPECT_TRUE(scene().save_file.empty());
  EXPECT_GT(scene().ChangeCount(), 0);
}

// The user's own Save asks nothing about auto-save, which stays undecided.
TEST_F(AutoSaveTest, SavingByHandAsksNothingAboutAutoSave) {
  ScopedPref ask(Pref::autosaveEnable, 2);
  const std::string path = folder.File("shot.mvi");
  scene().save_file = path;
  Change();
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    asked.push_back(text);
    return std::string("No");
  });
  SendMessage(mainWindow(), WM_COMMAND, IDM_FILE_SAVE, 0);
  drive::Settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(scene().ChangeCount(), 0);
  EXPECT_EQ(PrefInt(Pref::autosaveEnable), 2);
}

// The interval is read from the preference store with its checked read: a stored "autosave" that read refuses (here a
// text where a number belongs, not yet published to the live copy) counts as 0, which makes the interval 1 minute.
TEST_F(AutoSaveTest, AnIntervalTheCheckedReadRefusesCountsAsOneMinute) {
  ScopedPref enabled(Pref::autosaveEnable, 1), interval(Pref::autosave, 60);
  const PrefTableRow* row = FindPref(Pref::autosave);
  ASSERT_TRUE(row);
  const std::string path = folder.File("shot.mvi");
  scene().save_file = path;
  Change();
  MakeDue(2);
  {
    PresetTransaction transaction;
    WFPreset* group = Prefs().Group(row->group, true);
    ASSERT_TRUE(group);
    group->SetStringValue(row->label, "sixty");
    ASSERT_EQ(PrefInt(Pref::autosave), 60) << "the live copy still holds the number";
    AutoSaveTick(scene());
  }
  EXPECT_TRUE(FileExists(path)) << "a refused interval is 1 minute, not the 60 the live copy holds";
}

}  // namespace
