#include "ui/tracking/coalesce_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/autotrack/tools/coalesce.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "ui/window/commands.h"
#include "widgets/controls/spinner.h"

namespace {

constexpr char kTitle[] = "Coalesce Nearby Trackers (2-D + 3-D)";

/// A solved camera over 30 frames. Tracker 0 stops at frame 14 and `later` carries its feature on from 15; tracker 1
/// and `beside` follow one feature over the whole shot. The four are zero-weighted, so that they may be coalesced.
class CoalesceDialogTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RememberedCoalesceSettings() = CoalesceSettings();
    MrvI& s = scene();
    s.Begin();
    MakeSolvedScene(s);
    later = Duplicate(0, 15, 29);
    beside = Duplicate(1, 0, 29);
    for (int frame = 15; frame < 30; ++frame) s.SetTkPos(0, frame, TK_TRACKED | TK_ENABLED, *s.GetTkValidUV(0, 14));
    for (const int tracker : {0, 1, later, beside}) s.Put(1, TRACKER, tracker, TRACKER_ISZWT);
    s.Accept("Make scene");
    s.SyncActiveObject();
    trackersBefore = s.Count(TRACKER);
    undoBefore = UndoName();
  }

  int Duplicate(int of, int first, int last) {
    MrvI& s = scene();
    const int tracker = s.NewTracker(0);
    s.SetTkSolved(tracker, s.GetTkSolved(of), TKSOLVE_STATIC);
    s.SetTkEnabled(tracker, first, true);
    for (int frame = first; frame <= last; ++frame)
      s.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *s.GetTkPredictedUV(tracker, frame));
    return tracker;
  }

  /// Runs the Track menu's command and `inside` on the dialog it opens.
  void RunDialog(const std::function<void(HWND)>& inside) {
    InModal(
        kTitle, [&] { Send(IDM_TRACK_COALESCE); }, inside);
  }
  static void Click(HWND dialog, int id) {
    drive::Click(GetDlgItem(dialog, id));
    drive::Settle();
  }
  static std::string Eliminated(HWND dialog) { return GetWindowText(GetDlgItem(dialog, IDC_COAL_ELIM)); }

  int later = -1, beside = -1, trackersBefore = 0;
  std::string undoBefore;
};

TEST_F(CoalesceDialogTest, ExamineSelectsThePairAndCoalesceMergesItAsOneStep) {
  std::string before, examined;
  std::vector<int> selected;
  RunDialog([&](HWND dialog) {
    before = Eliminated(dialog);
    Click(dialog, IDOK);  // Examine
    examined = Eliminated(dialog);
    selected = scene().SelectedTrackers();
    drive::Screenshot(dialog, "coalesce_trackers");
    Click(dialog, IDYES);  // Coalesce
  });
  EXPECT_EQ(before, "(click Examine)");
  // The side-by-side pair shares frames, which the default settings refuse.
  EXPECT_EQ(examined, "1 trackers");
  EXPECT_EQ(selected, (std::vector{0, later}));
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore - 1);
  EXPECT_EQ(UndoName(0), "Coalesce trackers");
  EXPECT_EQ(UndoName(1), "Select trackers to coalesce");
  // The survivor, selected, runs over the whole shot. Either of the two may survive: their pairs score alike.
  const std::vector<int> survivors = scene().SelectedTrackers();
  ASSERT_EQ(survivors.size(), 1u);
  EXPECT_TRUE(scene().GetTkValidUV(survivors[0], 5) && scene().GetTkValidUV(survivors[0], 20));
}

TEST_F(CoalesceDialogTest, ItsTooltipsComeFromTheCoalesceTableAndEachNamesAControl) {
  const ControlTipTable* table = nullptr;
  for (const TextOwner* owner : TextOwner::All())
    if (owner->Name() == "coalesce") table = dynamic_cast<const ControlTipTable*>(owner);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Rows().size(), 11u);
  EXPECT_EQ(table->Find(IDYES)->english, "Coalesce the trackers, changing the scene");
  RunDialog([&](HWND dialog) {
    for (const ControlTip& row : table->Rows()) EXPECT_TRUE(GetDlgItem(dialog, row.controlId)) << row.controlId;
    Click(dialog, IDCANCEL);
  });
}

TEST_F(CoalesceDialogTest, CancelAndEscapeTakeBackTheSelection) {
  std::string examined;
  RunDialog([&](HWND dialog) {
    Click(dialog, IDC_COAL_NONLAP);
    Click(dialog, IDOK);
    examined = Eliminated(dialog);
    EXPECT_EQ(UndoName(), "Select trackers to coalesce");
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(examined, "2 trackers");
  EXPECT_EQ(UndoName(), undoBefore);
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore);
  // The program's copy of the settings stays; the dialog's own state keeps what it showed.
  EXPECT_TRUE(RememberedCoalesceSettings().nonOverlappingOnly);

  RunDialog([&](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_COAL_NONLAP), BST_UNCHECKED);
    Click(dialog, IDOK);
    drive::Key(VK_ESCAPE);
    drive::Settle();
  });
  EXPECT_EQ(UndoName(), undoBefore);
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore);
}

TEST_F(CoalesceDialogTest, AnExamineThatSelectsNothingNewLeavesTheEarlierStepsAlone) {
  // Only selected trackers, and none is: Examine finds no pair and its selection records no step, so neither a
  // second Examine nor Cancel may take back the step before it.
  RememberedCoalesceSettings().onlySelected = true;
  ASSERT_TRUE(scene().SelectedTrackers().empty());
  std::string examined;
  RunDialog([&](HWND dialog) {
    Click(dialog, IDOK);
    Click(dialog, IDOK);
    examined = Eliminated(dialog);
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(examined, "0 trackers");
  EXPECT_EQ(UndoName(), undoBefore);
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore);
}

TEST_F(CoalesceDialogTest, AnEditAfterExamineMakesCoalesceLookAgainAndTheSettingsAreKept) {
  RunDialog([&](HWND dialog) {
    Click(dialog, IDOK);
    Click(dialog, IDC_COAL_NONLAP);
    double distance = 4.5;
    SendMessage(GetDlgItem(dialog, IDC_COAL_RADSPN), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&distance));
    Click(dialog, IDYES);
  });
  // Both pairs merge, and Examine's stale selection is gone from the history.
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore - 2);
  EXPECT_EQ(UndoName(0), "Coalesce trackers");
  EXPECT_EQ(UndoName(1), undoBefore);
  EXPECT_FALSE(RememberedCoalesceSettings().nonOverlappingOnly);
  EXPECT_DOUBLE_EQ(RememberedCoalesceSettings().distance, 4.5);

  // The title bar's close keeps what the dialog shows; Defaults shows the factory settings.
  RunDialog([&](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_COAL_NONLAP), BST_UNCHECKED);
    EXPECT_DOUBLE_EQ(Spinner::Find(dialog, IDC_COAL_RADSPN)->Value(), 4.5);
    Click(dialog, IDC_COAL_DEFAULTS);
    EXPECT_DOUBLE_EQ(Spinner::Find(dialog, IDC_COAL_RADSPN)->Value(), 3);
    drive::CloseWindow(dialog);
    drive::Settle();
  });
  EXPECT_TRUE(RememberedCoalesceSettings().nonOverlappingOnly);
  EXPECT_DOUBLE_EQ(RememberedCoalesceSettings().distance, 3);
}

// Without a window the command coalesces at once with the remembered settings, as one step, and opens nothing.
TEST_F(CoalesceDialogTest, WithoutAWindowItCoalescesWithTheRememberedSettings) {
  RememberedCoalesceSettings().nonOverlappingOnly = false;
  EXPECT_EQ(CoalesceNearbyTrackers(scene(), 0, nullptr), 2);
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore - 2);
  EXPECT_EQ(UndoName(0), "Coalesce trackers");
  EXPECT_EQ(UndoName(1), undoBefore);
}

using CoalesceRefusalTest = AppTest;

// The Track menu's item stays open, so that the user learns why it can't be used here.
TEST_F(CoalesceRefusalTest, TheMenuCommandSaysWhyItStopsOnAnUnsolvedCameraOrA360Shot) {
  const struct {
    bool panoramic;
    const char* reason;
  } cases[] = {
      {false, "Current camera/object must already be solved, stopping."},
      {true, "360VR shots are not supported for Coalesce nearby trackers. Use 'Coalesce closest in 3-D' instead. "},
  };
  for (const auto& [panoramic, reason] : cases) {
    scene().Begin();
    scene().Put(panoramic ? 1 : 0, SHOT, 0, SHOT_VRMODE);
    scene().Accept("Shot kind");
    std::string shown;
    const drive::MessageBoxAnswerer answer([&](const std::string& text) {
      shown = text;
      return "OK";
    });
    // Without a window nothing is said.
    const std::string undoBefore = UndoName();
    EXPECT_EQ(CoalesceNearbyTrackers(scene(), 0, nullptr), 0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(UndoName(), undoBefore);
    ASSERT_TRUE(IsCommandEnabled(scene(), IDM_TRACK_COALESCE));
    Send(IDM_TRACK_COALESCE);
    EXPECT_EQ(shown, reason);
    EXPECT_FALSE(drive::FindTopLevel(kTitle));
  }
}

}  // namespace
