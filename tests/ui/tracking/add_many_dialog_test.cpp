/*
 * Drives the add-many-trackers dialog from its menu command, on a solved scene that has no blips.
 * The command opens a modal window, so each test hands RunCommand a callback that works inside
 * that window, copies what it reads into locals and clicks Cancel; most checks on those locals
 * follow once the dialog is gone. One test covers the count, the tooltips and the settings kept
 * between uses. The other puts a translated table, two preferences and an event hook in place, and
 * takes them all back before its final expectations.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"

#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"

namespace {

class AddManyDialogTest : public AppTest {
 protected:
  /// Runs the Track menu's command and `inside` in whatever modal window it opens.
  void RunCommand(const std::function<void()>& inside) {
    // Set once `inside` has returned. A failed ASSERT in `inside` leaves only that lambda, so
    // `ran` still turns true.
    bool ran = false;
    // Armed before the command is sent, so that the callback is waiting when the modal window
    // appears.
    drive::WhenModal([&] {
      inside();
      ran = true;
    });
    Send(IDM_TRACK_MANYMORE);
    // Bounded, so a window that never opens fails the test instead of hanging it. The armed lambda
    // refers to `ran` and `inside` by reference, and this wait keeps both alive until it has run.
    ASSERT_TRUE(drive::WaitUntil([&] { return ran; }, 10000));
    drive::Settle();
  }
};

TEST_F(AddManyDialogTest, ASolvedCameraGetsTheDialogAndCancelAddsNothing) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Make scene");
  scene().SyncActiveObject();
  // Counted after the scene is made, so that its own trackers are part of the baseline.
  const int before = scene().Count(TRACKER);
  std::string available;
  RunCommand([&] {
    const HWND dialog = drive::FindTopLevel("Add many trackers");
    ASSERT_TRUE(dialog);
    // The count follows once the dialog shows.
    EXPECT_TRUE(drive::WaitUntil(
        [&] { return GetWindowText(GetDlgItem(dialog, IDC_FRUIT_AVAIL)) != "Available: pending"; }, 5000));
    drive::Screenshot(dialog, "add_many_trackers");
    available = GetWindowText(GetDlgItem(dialog, IDC_FRUIT_AVAIL));
    // The tips are the "addmany" table's, one for each control it names.
    const ControlTipTable* tips = nullptr;
    // The cast gives null if the owner of that name is no tip table, so the assertion below covers
    // a missing table and a wrong kind alike.
    for (const TextOwner* owner : TextOwner::All())
      if (owner->Name() == "addmany") tips = dynamic_cast<const ControlTipTable*>(owner);
    ASSERT_TRUE(tips);
    EXPECT_EQ(tips->Rows().size(), 17u);
    for (const ControlTip& row : tips->Rows()) {
      const HWND control = GetDlgItem(dialog, row.controlId);
      ASSERT_TRUE(control) << row.controlId;
      EXPECT_EQ(AttachedToolTip(GetInnerEditWindow(control)).text, row.text) << row.controlId;
    }
    Spinner* minimumFrames = Spinner::Find(dialog, IDC_FRUIT_MINLENSPN);
    // Step takes a difference, not a target: from 4 it is given 3, from 10 it is given -3, and
    // both end at 7.
    minimumFrames->Step(7 - minimumFrames->Value());
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  // Without blips there are no free trails to offer.
  EXPECT_EQ(available, "Available: 0");
  EXPECT_EQ(scene().Count(TRACKER), before);

  // The next use starts from the settings of the last.
  double minimum = 0;
  RunCommand([&] {
    const HWND dialog = drive::FindTopLevel("Add many trackers");
    ASSERT_TRUE(dialog);
    // If the dialog isn't found, `minimum` stays 0 and the check for 7 fails as well.
    minimum = Spinner::Find(dialog, IDC_FRUIT_MINLENSPN)->Value();
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(minimum, 7);
}

// The dialog speaks the interface language, its count included, and tells the command listener of its opening, of
// each command before and after it runs, and of its closing.
TEST_F(AddManyDialogTest, TheDialogIsTranslatedAndReportsItsOpeningCommandsAndClosing) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Make scene");
  scene().SyncActiveObject();
  TempFolder words;
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.WriteTemplate(words.File("t.csv")));
  std::string text = words.Read("t.csv");
  // Only the form with %d is replaced, and the placeholder has to survive, because the count is
  // formatted into it.
  ReplaceAll(text, "Available: %d", "Vorhanden: %d");
  ReplaceAll(text, "Only within last lasso", "Nur im letzten Lasso");
  ASSERT_TRUE(table.ReadCsv(words.Write("de.csv", text), true));
  // Both preferences are read before they are overwritten, so that the end of the test can put
  // them back.
  const std::string language = PrefText(Pref::ttlanguage);
  const bool dialogs = PrefBool(Pref::ttDialogs);
  SetPref(Pref::ttlanguage, "German");
  SetPref(Pref::ttDialogs, 1);

  std::vector<std::tuple<int, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  // The hook holds `events` by reference, so it must be removed before this test returns. Keeping
  // three ids lets the list be compared exactly, whatever other controls report.
  TheToolkitHost().uiEvent = [&](int id, HWND, UIEventType type, const std::string&) {
    if (id == IDD_FRUITFUL || id == IDC_FRUIT_REFETCH || id == IDCANCEL) events.emplace_back(id, type);
  };
  std::string available, label;
  RunCommand([&] {
    const HWND dialog = drive::FindTopLevel("Add many trackers");
    ASSERT_TRUE(dialog);
    // The pending text was not translated, so this prefix appears only with the finished count.
    EXPECT_TRUE(drive::WaitUntil(
        [&] { return GetWindowText(GetDlgItem(dialog, IDC_FRUIT_AVAIL)).starts_with("Vorhanden"); }, 5000));
    available = GetWindowText(GetDlgItem(dialog, IDC_FRUIT_AVAIL));
    label = GetWindowText(GetDlgItem(dialog, IDC_FRUIT_LASSO));
    drive::Screenshot(dialog, "add_many_trackers_translated");
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  TheToolkitHost().uiEvent = saved;
  InterfaceLanguage().Clear();
  SetPref(Pref::ttlanguage, language);
  SetPref(Pref::ttDialogs, dialogs ? 1 : 0);
  EXPECT_EQ(available, "Vorhanden: 0");
  EXPECT_EQ(label, "Nur im letzten Lasso");
  using enum UIEventType;
  // The test clicks only Cancel, so the refetch pair comes from the dialog itself as it opens. The
  // closing is reported after Cancel's Done, not between its two events.
  EXPECT_EQ(events, (std::vector<std::tuple<int, UIEventType>>{{IDD_FRUITFUL, DialogOpened},
                                                               {IDC_FRUIT_REFETCH, Started},
                                                               {IDC_FRUIT_REFETCH, Done},
                                                               {IDCANCEL, Started},
                                                               {IDCANCEL, Done},
                                                               {IDD_FRUITFUL, DialogClosed}}));
}

}  // namespace
