/*
 * Opens the tracker cleanup dialog with its menu command, works its controls and checks what is
 * left in the scene, mostly by loading CleanupParams from it again. The dialog is modal, so the
 * work is queued before the command is sent, and that work has to close or unlock the dialog for
 * the command to finish. The button IDC_CLEAN_UNDO closes it and stores the settings as one undo
 * step, while closing the window drops them. Unlocking replaces the modal dialog by a modeless one
 * with the same title, and locking goes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/assertion.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/tools/cleanup.h"
#include "scene/items/attributes/object.h"
#include "support/app/app_test.h"
#include "support/core/user_breadcrumbs.h"
#include "support/scene/solved_scene.h"
#include "ui/window/main_window.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/message.h"
#include "widgets/paint/painter.h"
#include "widgets/tooltip_provider.h"

namespace {

/// A solved scene of 30 frames and 20 trackers.
class TrackerCleanupTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    MakeSolvedScene(scene());
    scene().Accept("Make scene");
    scene().SyncActiveObject();
  }

  /// Opens the dialog from the Track menu's command and runs `inside` in it.
  void WithDialog(const std::function<void(HWND)>& inside, std::string_view title = "Clean up trackers") {
    // A fatal assertion returns only from the lambda it stands in, so `ran` tells the outer method
    // that the dialog was found and `inside` came back. A dialog under another title, as an
    // unsolved object gives it, leaves it false.
    bool ran = false;
    drive::WhenModal([&] {
      const HWND dialog = drive::FindTopLevel(title);
      ASSERT_TRUE(dialog);
      inside(dialog);
      ran = true;
    });
    Send(IDM_TRACK_CLEANUP);
    ASSERT_TRUE(drive::WaitUntil([&] { return ran; }, 10000));
    drive::Settle();
  }
};

TEST_F(TrackerCleanupTest, CloseKeepsTheSettingsInTheSceneAndDeletesNothing) {
  const int before = scene().Count(TRACKER);
  WithDialog([&](HWND dialog) {
    drive::Screenshot(dialog, "tracker_cleanup");
    // The factory settings look at automatic trackers only.
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CLEAN_AUTOONLY), BST_CHECKED);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_CLEAN_AUTO)), "All trackers (20)");
    // The click below toggles the box, so it clears the fix only if the box starts out checked.
    ASSERT_EQ(IsDlgButtonChecked(dialog, IDC_CLEAN_SMALL), BST_CHECKED);
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_SMALL));
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNDO));
  });
  EXPECT_EQ(scene().Count(TRACKER), before);
  CleanupParams kept;
  kept.LoadFromScene(scene());
  // Clearing the box cleared this one bit, and the closing button stored it although no fix was
  // run.
  EXPECT_EQ(kept.fixes & kFixShort, 0);
  // The settings were one undo step.
  Send(IDM_EDIT_UNDO);
  kept.LoadFromScene(scene());
  EXPECT_NE(kept.fixes & kFixShort, 0);
}

TEST_F(TrackerCleanupTest, EscapeDuringADragPutsTheSpinnersValueBackInTheSettings) {
  WithDialog([&](HWND dialog) {
    Spinner* threshold = Spinner::Find(dialog, IDC_CLEAN_THRESSPN);
    // The test compares with the literal 2 from here on, so the starting value has to be exactly
    // that.
    ASSERT_EQ(threshold->Value(), 2);
    const POINT middle = drive::CenterOf(threshold->window);
    drive::MouseDown(threshold->window, middle);
    // Client y grows downwards, so subtracting the rise moves the mouse up, which raises the
    // value.
    for (const int rise : {10, 20, 30, 40}) drive::MouseMove(threshold->window, {middle.x, middle.y - rise});
    drive::Settle();
    EXPECT_GT(threshold->Value(), 2) << "the drag runs the value";
    // Escape has to come while the button is still down; after the release there would be no drag
    // left to cancel.
    drive::Key(VK_ESCAPE);
    // Released where the last move ended, so the release itself adds no further travel.
    drive::MouseUp(threshold->window, {middle.x, middle.y - 40});
    drive::Settle();
    drive::Screenshot(dialog, "tracker_cleanup_cancelled_drag");
    EXPECT_EQ(threshold->Value(), 2);
    ASSERT_TRUE(IsWindow(dialog)) << "the Escape ended the drag, not the dialog";
    // This button stores the settings, so the check after the dialog shows that the cancelled
    // value left them too, not just the spinner's display.
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNDO));
  });
  CleanupParams kept;
  kept.LoadFromScene(scene());
  EXPECT_EQ(kept.badFrameThreshold, 2);
  // The dialog was prepared as every dialog is: fonts, translation and fitting.
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", "IDD_CLEANUP"));
}

TEST_F(TrackerCleanupTest, SelectFlashesItsTrackersAndClosingTheWindowKeepsNothing) {
  // Every tracker of a 30-frame shot is short-lived against 1000 frames.
  CleanupParams params;
  params.minFrames = 1000;
  // With both filters off every tracker is examined, which gives the 20 matches below and checks
  // the "all trackers" choice.
  params.fixes &= ~(kFixAutoOnly | kFixSelectedOnly);
  scene().Begin();
  params.SaveToScene(scene());
  scene().Accept("Settings");
  // Taken before the dialog opens, because the select button replaces the selection and closing
  // must bring this one back.
  const std::vector<int> selected = scene().SelectedTrackers();
  WithDialog([&](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CLEAN_AUTO), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CLEAN_AUTOONLY), 0);
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_SHSHORT));
    EXPECT_EQ(scene().SelectedTrackers().size(), 20u);
    EXPECT_EQ(WindowState(scene()).flashTrackers.size(), 20u);
    // Changes a setting that WM_CLOSE then has to drop; without it the comparison of `fixes` would
    // prove little.
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_BADF));
    SendMessage(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(scene().SelectedTrackers(), selected);
  CleanupParams kept;
  kept.LoadFromScene(scene());
  EXPECT_EQ(kept.fixes, params.fixes);
  EXPECT_EQ(kept.showing, 0);
  std::string name;
  scene().UndoName(name);
  // The newest undo step is still the test's own, so the dialog added none.
  EXPECT_EQ(name, "Settings");
}

// The controls are drawn in the interface's text and background colours, whatever those are set to.
TEST_F(TrackerCleanupTest, ItsControlsTakeTheInterfaceColours) {
  // Preferences outlive the dialog, so both colours are put back at the end. A fatal failure
  // inside WithDialog returns only from there, and the restoring lines still run.
  const std::uint32_t oldText = PrefColor(UiColor::UIText), oldBack = PrefColor(UiColor::UIBackground);
  SetPrefColor(UiColor::UIText, RGB(10, 200, 30));
  SetPrefColor(UiColor::UIBackground, RGB(70, 20, 140));
  WithDialog([&](HWND dialog) {
    const HDC dc = GetDC(dialog);
    for (const UINT message : {UINT(WM_CTLCOLORSTATIC), UINT(WM_CTLCOLOREDIT), UINT(WM_CTLCOLORBTN)}) {
      // Black on white is set before each message, so the colours read afterwards must come from
      // this message and not from the one before.
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, RGB(255, 255, 255));
      // The answer to a colour message is the background brush, while the text and background
      // colours are set in the device context passed along.
      const LRESULT brush = SendMessage(dialog, message, WPARAM(dc), LPARAM(GetDlgItem(dialog, IDC_CLEAN_BADF)));
      EXPECT_EQ(brush, LRESULT(GetPrefBrush(UiColor::UIBackground))) << message;
      EXPECT_EQ(GetTextColor(dc), RGB(10, 200, 30)) << message;
      EXPECT_EQ(GetBkColor(dc), RGB(70, 20, 140)) << message;
    }
    ReleaseDC(dialog, dc);
    drive::Screenshot(dialog, "tracker_cleanup_colours");
    drive::CloseWindow(dialog);
  });
  SetPrefColor(UiColor::UIText, oldText);
  SetPrefColor(UiColor::UIBackground, oldBack);
}

// Escape leaves the modal panel open; its close box closes it, keeping nothing.
TEST_F(TrackerCleanupTest, EscapeKeepsThePanelOpenAndTheCloseBoxClosesIt) {
  const int undoSteps = scene().UndoCount();
  bool stillOpen = false;
  WithDialog([&](HWND dialog) {
    // Leaves an unsaved change, so settings equal to the factory ones at the end show that closing
    // dropped it.
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_BADF));
    // The key goes to the focused window, so one of the dialog's own controls must have the focus.
    SetFocus(GetDlgItem(dialog, IDC_CLEAN_BADF));
    drive::Key(VK_ESCAPE);
    drive::Settle();
    stillOpen = IsWindow(dialog) && IsWindowVisible(dialog);
    drive::Screenshot(dialog, "tracker_cleanup_after_escape");
    drive::CloseWindow(dialog);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(drive::FindTopLevel("Clean up trackers"));
  EXPECT_EQ(scene().UndoCount(), undoSteps);
  CleanupParams kept;
  kept.LoadFromScene(scene());
  EXPECT_EQ(kept.fixes, CleanupParams().fixes);
}

TEST_F(TrackerCleanupTest, DefaultsRestoreTheFactorySettings) {
  WithDialog([&](HWND dialog) {
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_BADF));
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_RESET));
    // The expected state is worked out from default-constructed parameters, so the test follows
    // the factory settings if they change.
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CLEAN_BADF), (CleanupParams().fixes & kFixBadFrames) ? BST_CHECKED : 0);
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNDO));
  });
  CleanupParams kept;
  kept.LoadFromScene(scene());
  EXPECT_EQ(kept.fixes, CleanupParams().fixes);
}

// Locking again works on the object active then, which may be another than the one the panel was opened for.
TEST_F(TrackerCleanupTest, LockingAgainFollowsTheActiveObject) {
  constexpr const char* kTitle = "Clean up trackers";
  WithDialog([&](HWND dialog) {
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_CLEAN_AUTO)), "All trackers (20)");
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNLOCKUI));
  });
  // The modeless panel may appear only after the modal run has ended, hence the wait.
  ASSERT_TRUE(drive::WaitUntil([&] { return drive::FindTopLevel(kTitle) != nullptr; }));
  const HWND unlocked = drive::FindTopLevel(kTitle);
  scene().Begin();
  const int other = scene().NewObject();
  scene().Accept("Another object");
  scene().SetActiveObject(other, true);
  ASSERT_EQ(scene().ActiveObject(), other);
  std::string caption;
  drive::WhenModal([&] {
    // The new object has no solve yet; the old one has.
    HWND dialog = drive::FindTopLevel("Clean up trackers (UNSOLVED, parameter setting only)");
    // A panel that stayed with the old object has the solved title. Finding it as well lets it be
    // read and closed, and the test then fails on "(20)" against "(0)".
    if (!dialog) dialog = drive::FindTopLevel(kTitle);
    caption = GetWindowText(GetDlgItem(dialog, IDC_CLEAN_AUTO));
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNDO));
  });
  drive::Click(GetDlgItem(unlocked, IDC_CLEAN_UNLOCKUI));
  // The caption is filled in only inside the relocked modal dialog, so it also serves as the sign
  // that the dialog ran.
  ASSERT_TRUE(drive::WaitUntil([&] { return !caption.empty(); }, 10000));
  drive::Settle();
  EXPECT_EQ(caption, "All trackers (0)");
}

TEST_F(TrackerCleanupTest, ItsTooltipsComeFromTheCleanupTable) {
  const ControlTipTable* table = nullptr;
  for (const TextOwner* owner : TextOwner::All())
    if (owner->Name() == "cleanup" && dynamic_cast<const ControlTipTable*>(owner))
      table = dynamic_cast<const ControlTipTable*>(owner);
  // Bearing the name "cleanup" is not enough: the loop also requires the owner to be a tip table,
  // and the pointer stays null if none is.
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Find(IDC_CLEAN_FIX)->english, "Apply the selected fixes to the scene, save settings, and exit");
  WithDialog([&](HWND dialog) {
    for (const ControlTip& row : table->Rows()) {
      const HWND control = GetDlgItem(dialog, row.controlId);
      ASSERT_TRUE(control) << row.controlId;
      EXPECT_EQ(AttachedToolTip(GetInnerEditWindow(control)).text, row.text) << row.controlId;
    }
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNDO));
  });
}

// The refusal and its caption are texts of the panel "cleanup", keyed by their English text; a language file that
// keys a text by the text alone is still read.
TEST_F(TrackerCleanupTest, FixWithoutASolvedPathRefusesInTheInterfaceLanguage) {
  // The destructor clears the language on every way out, also when a fatal assertion returns
  // early, so no translation reaches the next test.
  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  constexpr const char* kMessage = "Current camera/object must already be solved to do any real tracker cleanup.";
  constexpr const char* kCaption = "Moravelle: Tracker Cleanup";
  std::vector<std::string> registered;
  for (const TextOwner* owner : TextOwner::All()) {
    if (owner->Name() != "cleanup") continue;
    for (const auto& [key, text] : owner->Texts())
      if (key == LanguageHash(text)) registered.emplace_back(text);
  }
  // Sorted so that the order of registration does not matter; "Current" comes before "Moravelle".
  std::ranges::sort(registered);
  EXPECT_EQ(registered, (std::vector<std::string>{kMessage, kCaption}));

  scene().Begin();
  // Without its path history the object counts as unsolved, which changes the dialog's title and
  // makes Fix refuse.
  scene().Clear(OBJECT, 0, OBJ_PATHHIST);
  scene().Accept("Unsolve");
  const std::string cleanup = std::to_string(LanguageHash("cleanup"));
  struct Case {
    std::string file, message, caption;
  };
  // The first case reads no file and expects English. The second keys both texts by panel hash and
  // text hash. The third puts the text's hash first and 0 second, for the message alone, so the
  // caption stays English.
  for (const Case& c : std::vector<Case>{
           {"", kMessage, kCaption},
           {cleanup + "," + std::to_string(LanguageHash(kMessage)) + ",\"wej Qaw'lu'\"\n" + cleanup + "," +
                std::to_string(LanguageHash(kCaption)) + ",\"Moravelle: tlhegh\"\n",
            "wej Qaw'lu'", "Moravelle: tlhegh"},
           {std::to_string(LanguageHash(kMessage)) + ",0,\"ngaSbe'\"\n", "ngaSbe'", kCaption},
       }) {
    // Each case starts without translations; otherwise the third would still find the second's
    // caption.
    InterfaceLanguage().Clear();
    if (!c.file.empty()) {
      ASSERT_TRUE(InterfaceLanguage().ReadCsv(folder.Write("Klingon.csv", "0,0,\"header\"\n" + c.file), false));
    }
    std::string shown;
    const int trackers = scene().Count(TRACKER);
    WithDialog(
        [&](HWND dialog) {
          // Queued from within the panel's own modal run, since the refusal opens a second modal
          // box above it.
          drive::WhenModal([&] {
            // Found by its caption, in the interface language.
            if (const auto* box = Widget::Find<Message>(drive::FindTopLevel(c.caption))) shown = box->text;
            drive::Key(VK_RETURN);
          });
          drive::Click(GetDlgItem(dialog, IDC_CLEAN_FIX));
          drive::Settle();
          // The panel stays up.
          EXPECT_TRUE(IsWindowVisible(dialog));
          drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNDO));
        },
        "Clean up trackers (UNSOLVED, parameter setting only)");
    // `shown` stays empty if no box has the expected caption, so this one comparison covers both
    // caption and message.
    EXPECT_EQ(shown, c.message) << c.caption;
    EXPECT_EQ(scene().Count(TRACKER), trackers);
  }
}

TEST_F(TrackerCleanupTest, UnlockUiReopensThePanelModelessAndLockingReopensItModal) {
  constexpr const char* kTitle = "Clean up trackers";
  WithDialog([&](HWND dialog) {
    // The frame spinner moves the whole program's frame.
    Spinner::Find(dialog, IDC_CLEAN_FRAMESPN)->Step(1);
    drive::Settle();
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNLOCKUI));
  });
  EXPECT_EQ(scene().CurrentFrame(), 1);
  ASSERT_TRUE(drive::WaitUntil([&] { return drive::FindTopLevel(kTitle) != nullptr; }));
  HWND unlocked = drive::FindTopLevel(kTitle);
  drive::Screenshot(unlocked, "tracker_cleanup_unlocked");
  // The modal and modeless panels share a title, so the state of the Fix button is what tells them
  // apart, here and when locking again.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(unlocked, IDC_CLEAN_FIX)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(unlocked, IDC_CLEAN_UNLOCKUI)));
  // The main window works meanwhile, and a second opening only sounds the alert.
  scene().SetFrame(3);
  Send(IDM_TRACK_CLEANUP);
  EXPECT_EQ(drive::FindTopLevel(kTitle), unlocked);

  // Locking again runs it modal, with a fresh analysis; Close ends it.
  bool relocked = false;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel(kTitle);
    // The null test comes first, so a dialog that was not found leaves `relocked` false and the
    // wait below reports it.
    relocked = dialog && IsWindowEnabled(GetDlgItem(dialog, IDC_CLEAN_FIX));
    drive::Click(GetDlgItem(dialog, IDC_CLEAN_UNDO));
  });
  drive::Click(GetDlgItem(unlocked, IDC_CLEAN_UNLOCKUI));
  ASSERT_TRUE(drive::WaitUntil([&] { return relocked; }, 10000));
  drive::Settle();
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
}

}  // namespace
