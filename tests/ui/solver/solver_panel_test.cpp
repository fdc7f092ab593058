/*
 * Simulates a user's clicks and spinner entries on the solver panel, then checks what reached the
 * scene, the undo name and the look of the controls. The fixture opens the panel on a 20-frame
 * shot at frame 5, and its input helpers settle before they return, so the checks read the
 * finished result. The path filter dialog is opened from the panel and edits the same object, so
 * its tests look at both windows. The mapping of filter check boxes to channel bits is tested on
 * its own, without the application.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "support/core/user_breadcrumbs.h"
#include "ui/solver/path_filter_dialog.h"
#include "ui/solver/soft_lock_dialog.h"
#include "ui/solver/solver_panels.h"
#include "ui/window/panels.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/tooltip_provider.h"

namespace {

// Holds the open panel for the tests. The lock helpers read object 0, the same object whose
// attributes the tests check after using the panel.
class SolverPanelControlsTest : public AppTest {
 protected:
  // Frames run from 0 to 19 here, which is why the tests use 19 as the last frame. Length and
  // current frame are set before the panel opens, so it opens on them.
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    scene().SetFrame(5);
    panel = OpenPanel(PANEL_SOLVER);
    ASSERT_TRUE(panel);
  }
  // A test may stop at a failed ASSERT with a dialog still open. The dialogs are closed through
  // their launchers, which is done only when one is open, and before the base class takes the
  // application down.
  void TearDown() override {
    if (FilterDialog()) LaunchFiltering(scene());
    if (SoftLockDialog()) LaunchSoftLock(scene());
    AppTest::TearDown();
  }
  // The modifiers and the button are passed on to the driver, because on this panel a right click,
  // Ctrl or Shift gives the same button a different action.
  void Click(int id, int modifiers = 0, drive::Button button = drive::Button::Left) {
    const HWND control = GetDlgItem(panel, id);
    drive::Click(control, drive::CenterOf(control), button, modifiers);
    drive::Settle();
  }
  // The message carries the address of the local value, not the value itself. That works because
  // SendMessage returns only after the window has handled the message; a posted message would find
  // the variable gone.
  void Enter(int id, double value) {
    SendMessage(Spinner::Find(panel, id)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
  }
  bool Lit(int id) { return PushButton::Find(panel, id)->checked > 0; }
  std::string LastStep() {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  // Reads the flags in effect at the frame, including those held from an earlier key, while Keyed
  // reads only the flags that have a key at exactly that frame.
  int Locked(int frame) { return scene().GetObjSoftLocked(0, frame); }
  int Keyed(int frame) { return scene().GetObjSoftKeyed(0, frame); }

  HWND panel = nullptr;
};

TEST_F(SolverPanelControlsTest, ShowsEveryControlUnclippedAtBothWindowSizes) {
  drive::Screenshot(GetParent(panel), "solver_panel");
  // Comparing with an empty list, not just testing for emptiness, makes a failure print the texts
  // that are clipped.
  EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{});
  for (const int id :
       {IDC_SLV_CLEAR, IDC_SLV_DIREST, IDC_SLV_ALLWSZ, IDC_SLV_FLT, IDC_SLV_LOCK_X, IDC_SLV_LOCK_HOLD, IDC_SLV_SOFT})
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(panel, id))) << id;
  // One object: the all-world-sizes box is off; a camera can hold, a fixed lens has no field of view lock.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_SLV_ALLWSZ)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_SLV_LOCK_HOLD)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_SLV_LOCK_FOV)));
  // The error field says what its unit is.
  EXPECT_NE(AttachedToolTip(GetDlgItem(panel, IDC_SLV_ERR)).text.find("in horizontal pixels (hpix)"),
            std::string::npos);
  // The larger size gets its own check, since a layout that fits at the first size may still cut a
  // text off after resizing.
  SetWindowPos(mainWindow(), nullptr, 0, 0, 1920, 1080, SWP_NOZORDER);
  drive::Settle();
  drive::Screenshot(nullptr, "solver_panel_1920");
  EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{});
}

// Tab goes from the direction list to Hold, then on down the column to "Slow but sure".
TEST_F(SolverPanelControlsTest, TabGoesFromTheDirectionListToHold) {
  std::vector<int> order;
  HWND control = GetDlgItem(panel, IDC_SLV_DIREST);
  for (int step = 0; step < 2; ++step) {
    // GetNextDlgTabItem skips disabled and hidden controls, so this order also depends on Hold
    // being enabled, as it is for a camera. The direction list is only the starting point and
    // isn't in the result.
    control = GetNextDlgTabItem(panel, control, false);
    order.push_back(GetDlgCtrlID(control));
  }
  EXPECT_EQ(order, (std::vector<int>{IDC_SLV_LOCK_HOLD, IDC_SLV_SLOWER}));
}

TEST_F(SolverPanelControlsTest, AnAxisLockTogglesAndKeysAtTheFrameAndModifiersRemoveIt) {
  Click(IDC_SLV_LOCK_X);
  // The comparison is exact within the mask, so the click must have set X and no other flag of
  // SOFTLOCK_ALL.
  EXPECT_EQ(Locked(5) & SOFTLOCK_ALL, SOFTLOCK_X);
  EXPECT_TRUE(Keyed(5) & SOFTLOCK_X);
  // A key made at frame 5 holds forward to the last frame, 19, and doesn't reach back to frame 4.
  EXPECT_TRUE(Locked(19) & SOFTLOCK_X);
  EXPECT_FALSE(Locked(4) & SOFTLOCK_X);
  EXPECT_TRUE(Lit(IDC_SLV_LOCK_X));
  EXPECT_TRUE(Lit(IDC_SLV_SOFT));

  // A right click removes the key: the flag follows the frames before.
  Click(IDC_SLV_LOCK_X, 0, drive::Button::Right);
  // No earlier key sets X, so with the key at 5 gone the flag falls back to off.
  EXPECT_FALSE(Locked(5) & SOFTLOCK_X);
  EXPECT_FALSE(Keyed(5) & SOFTLOCK_X);

  // Ctrl clears the flag over the whole shot; other flags stay.
  Click(IDC_SLV_LOCK_PAN);
  // Pan is keyed at 5 and Z at 10. The Ctrl click is made at 10, so finding pan off at 5 as well
  // shows that the clearing isn't limited to the current frame.
  scene().SetFrame(10);
  Click(IDC_SLV_LOCK_Z);
  Click(IDC_SLV_LOCK_PAN, drive::kControl);
  for (const int frame : {5, 10, 19}) EXPECT_FALSE(Locked(frame) & SOFTLOCK_PAN) << frame;
  EXPECT_TRUE(Locked(12) & SOFTLOCK_Z);

  // Hold belongs to the camera and has its own undo name.
  Click(IDC_SLV_LOCK_HOLD);
  EXPECT_TRUE(Locked(10) & SOFTLOCK_HOLD);
  EXPECT_EQ(LastStep(), "Camera holding at position");
}

TEST_F(SolverPanelControlsTest, ABeginFrameIsKeptInTheShotAndTheCurrentFrameMovesThere) {
  Boxer::Find(panel, IDC_SLV_MODE)->SetCurrent(1);  // Automatic
  // The choice is made in code, so the test also sends the notification that a user's choice would
  // bring: the control id in the low word and CBN_SELCHANGE in the high word.
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_SLV_MODE, CBN_SELCHANGE), 0);
  drive::Settle();
  // Switches the automatic begin frame off. The assertion below makes sure of it before a begin
  // frame is typed.
  Click(IDC_SLV_BEGAUTO);
  ASSERT_EQ(scene().Get<int>(OBJECT, 0, OBJ_AUTOBEG), 0);
  // 40 lies past the end of the shot, so it is limited to 19. The stored value, the spinner and
  // the current frame, which was 5, must all agree on the limited value.
  Enter(IDC_SLV_SPNBEGF, 40);
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_STARTF), 19);
  EXPECT_EQ(Spinner::Find(panel, IDC_SLV_SPNBEGF)->Value(), 19);
  EXPECT_EQ(scene().CurrentFrame(), 19);
  EXPECT_EQ(LastStep(), "Begin Frame");
}

TEST_F(SolverPanelControlsTest, IndividualMocapOffersTheSyncModesAndWritesTheShot) {
  auto* second = Boxer::Find(panel, IDC_SLV_DIREST);
  // The same list control serves two purposes: it has 7 entries in the starting mode and 3 sync
  // modes once individual mocap is chosen.
  EXPECT_EQ(second->Count(), 7);
  Boxer::Find(panel, IDC_SLV_MODE)->SetCurrent(7);  // Individual mocap
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_SLV_MODE, CBN_SELCHANGE), 0);
  drive::Settle();
  ASSERT_EQ(scene().Get<int>(OBJECT, 0, OBJ_SOLVEMD), SOLVEMD_MOCAP);
  // The list must have been refilled before entry 2 is chosen, otherwise the index would pick an
  // entry of the earlier list.
  ASSERT_EQ(second->Count(), 3);
  EXPECT_TRUE(IsWindowEnabled(second->window));
  second->SetCurrent(2);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_SLV_DIREST, CBN_SELCHANGE), 0);
  drive::Settle();
  // The choice belongs to the object's shot. OBJ_AUTOMD must stay 0, which shows that the index
  // wasn't stored in the object as well.
  EXPECT_EQ(scene().Get<int>(SHOT, scene().GetObjShot(0), SHOT_SYNC), 2);
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_AUTOMD), 0);
  EXPECT_EQ(LastStep(), "Shot Sync Mode");
}

TEST_F(SolverPanelControlsTest, WorldSizeResetsTo100AndShiftClearUsesThePreference) {
  // 250 differs from the reset value of 100, so the right click below has something to change.
  Enter(IDC_SLV_SPNWSZ, 250);
  EXPECT_DOUBLE_EQ(scene().Get<double>(OBJECT, 0, OBJ_WLDSZ), 250);
  EXPECT_EQ(LastStep(), "World Size");
  const HWND spinner = Spinner::Find(panel, IDC_SLV_SPNWSZ)->window;
  drive::Click(spinner, drive::CenterOf(spinner), drive::Button::Right);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(OBJECT, 0, OBJ_WLDSZ), 100);
  EXPECT_EQ(LastStep(), "Reset world size");

  // 42 is neither the typed 250 nor the 100 of the spinner's reset, so the result shows that
  // Shift+Clear took the preference.
  SetPref(Pref::worldSize, 42.0);
  Click(IDC_SLV_CLEAR, drive::kShift);
  EXPECT_DOUBLE_EQ(scene().Get<double>(OBJECT, 0, OBJ_WLDSZ), 42);
  EXPECT_EQ(LastStep(), "Master solution reset");
}

// The panel's messages come from one text table of the interface language: a translated question is what Ctrl+Clear
// asks.
TEST_F(SolverPanelControlsTest, CtrlClearAsksInTheInterfaceLanguage) {
  TempFolder folder;
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.WriteTemplate(folder.File("t.csv")));
  std::string text = folder.Read("t.csv");
  // Only the end of the sentence is replaced, so the expected texts are half English and half
  // French. The rest of the row stays as the template wrote it, which lets the table still match
  // it to its English message.
  ReplaceAll(text, "as well as seed path?", "et la trajectoire?");
  ReplaceAll(text, "save as constraint?", "garder comme contrainte?");
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", text), true));
  EXPECT_EQ(kSolverMessageTexts.Lookup("Get solved distance and save as constraint?"),
            "Get solved distance and garder comme contrainte?");
  std::string asked;
  // The answer has to be arranged before the click: the message box holds up the click until a
  // button is pressed, so code placed after the click would come too late.
  drive::WhenModal([&] {
    asked = drive::MessageBoxText();
    drive::PressMessageBoxButton("Cancel");
  });
  Click(IDC_SLV_CLEAR, drive::kControl);
  // The table is shared by the whole interface, so the translation is removed before the result is
  // checked and doesn't carry over into later tests.
  table.Clear();
  EXPECT_EQ(asked, "Clear seed fov et la trajectoire?");
}

TEST_F(SolverPanelControlsTest, TrackersInCommonCountFarAndZeroWeightedApartOutsideTripod) {
  // Valid on both frames: two normal, one far, one zero-weighted; one valid at the begin frame only.
  const auto add = [&](int last, int far, int zwt) {
    // A tracker gets valid positions from frame 2 to the given last frame, so last decides whether
    // it is still valid at the end frame, 12.
    const int tracker = scene().NewTracker(0);
    scene().SetTkEnabled(tracker, 0, true);
    for (int frame = 2; frame <= last; ++frame) scene().SetTkPos(tracker, frame, TK_VALID, {0.1, 0.1});
    scene().Put(far, TRACKER, tracker, TRACKER_WANTFAR);
    scene().Put(zwt, TRACKER, tracker, TRACKER_ISZWT);
  };
  scene().Begin();
  // The order matters, as the tripod part below picks the fourth tracker by index. The fifth ends
  // at frame 6 and so isn't common to frames 2 and 12.
  add(12, 0, 0), add(12, 0, 0), add(12, 1, 0), add(12, 0, 1), add(6, 0, 0);
  scene().Put(2, OBJECT, 0, OBJ_STARTF);
  scene().Put(12, OBJECT, 0, OBJ_ENDF);
  scene().Accept("Trackers");
  // Frame numbers shown to the user can be shifted against the scene's own, so the expected text
  // adds the offset to both ends of the range.
  const int offset = scene().GetFrameUIOffset(0);
  const auto expected = [&](int common) {
    char text[200];
    std::snprintf(text, sizeof text, "%d Trackers in common between frames %d and %d", common, 2 + offset, 12 + offset);
    return std::string(text);
  };
  // Four trackers are valid on both frames: the far one and the zero-weighted one are taken out,
  // which leaves 2.
  EXPECT_EQ(TrackersInCommonText(scene()), expected(2) + ", ignoring 1 far and 1 ZWT");
  scene().Begin();
  scene().Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  // The zero-weighted tracker is turned into a second far one. A tripod solve counts far trackers,
  // so the two normal and two far ones make 4 and the text has no "ignoring" part.
  scene().Put(1, TRACKER, scene().ObjTrackers(0)[3], TRACKER_WANTFAR);
  scene().Put(0, TRACKER, scene().ObjTrackers(0)[3], TRACKER_ISZWT);
  scene().Accept("Tripod");
  EXPECT_EQ(TrackersInCommonText(scene()), expected(4));
}

// --- Path filtering ---

TEST(PathFilterChannelTest, YAndZExchangeTheirBitsOutsideAxisConventionZero) {
  struct Case {
    int axes, y, z;
  };
  // With convention 0, Y has bit 2 and Z bit 4; with 1 and 2 they are exchanged. The other
  // channels must give the same bit in all three cases.
  for (const Case c : {Case{0, 2, 4}, Case{1, 4, 2}, Case{2, 4, 2}}) {
    EXPECT_EQ(FilterChannelBit(IDC_FILT_YEN, c.axes), c.y) << c.axes;
    EXPECT_EQ(FilterChannelBit(IDC_FILT_ZEN, c.axes), c.z) << c.axes;
    EXPECT_EQ(FilterChannelBit(IDC_FILT_XEN, c.axes), 1);
    EXPECT_EQ(FilterChannelBit(IDC_FILT_TILTEN, c.axes), 8);
    EXPECT_EQ(FilterChannelBit(IDC_FILT_PANEN, c.axes), 16);
    EXPECT_EQ(FilterChannelBit(IDC_FILT_FOVEN, c.axes), 64);
    EXPECT_EQ(FilterChannelBit(IDC_FILT_DISTEN, c.axes), 128);
  }
}

TEST_F(SolverPanelControlsTest, FilteringOpensFromThePanelLightsItAndResetsToOneKey) {
  Click(IDC_SLV_FLT);
  const HWND dialog = FilterDialog();
  ASSERT_TRUE(dialog);
  drive::Screenshot(dialog, "path_filter");
  EXPECT_EQ(GetWindowText(dialog), "Path Filtering Control");
  // Fonts, translation and fitting, as every dialog has them.
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", "IDD_FILTER"));
  EXPECT_EQ(FindClippedTexts(dialog), std::vector<std::string>{});
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_FILT_TOSOLVE), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_FILT_WHOLE), BST_CHECKED);

  drive::Click(GetDlgItem(dialog, IDC_FILT_PANEN));
  drive::Click(GetDlgItem(dialog, IDC_FILT_FOVEN));
  drive::Settle();
  // The check boxes add up as bits: pan is 16 and field of view 64, so the stored control word is
  // 80.
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_FILTCTL), 16 | 64);
  EXPECT_TRUE(Lit(IDC_SLV_FLT));

  // Sent directly, because the Enter helper looks for its spinner in the panel and this one is in
  // the dialog.
  double strength = 0.25;
  SendMessage(Spinner::Find(dialog, IDC_FILT_STRSPN)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&strength), 0);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().GetObjFilterStrength(0, 5), 0.25);
  EXPECT_TRUE(Spinner::Find(dialog, IDC_FILT_STRSPN)->keyed);
  EXPECT_EQ(LastStep(), "Filter Strength");

  // Windows uses id 2 for IDCANCEL, but here it belongs to the reset button, and the dialog stays
  // open for the checks that follow.
  drive::Click(GetDlgItem(dialog, 2));  // Reset Filter
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_FILTCTL), 0);
  // One key gives the same value over the whole shot, so the first, the current and the last frame
  // must all read frequency 5 and strength 1.
  for (const int frame : {0, 5, 19}) {
    EXPECT_DOUBLE_EQ(scene().GetObjFilterFreq(0, frame), 5) << frame;
    EXPECT_DOUBLE_EQ(scene().GetObjFilterStrength(0, frame), 1) << frame;
  }
  // Without its key, a track reads 0 again: no filtering.
  for (const int attribute : {OBJ_FILTFRQ, OBJ_FILTSTR}) {
    const GenKey empty = Db(scene()).GetListDefault<GenKey>(OBJECT, 0, attribute);
    EXPECT_EQ(empty.value[0], 0) << attribute;
    EXPECT_EQ(empty.frame, -1) << attribute;
  }
  EXPECT_FALSE(Lit(IDC_SLV_FLT));

  // The choices of destination and range last only while the dialog is open.
  drive::Click(GetDlgItem(dialog, IDC_FILT_TOSEED));
  drive::Settle();
  // The panel button closes the dialog when it is open. It is then reopened by the menu command,
  // and the earlier choice of the seed path must be gone.
  Click(IDC_SLV_FLT);
  EXPECT_FALSE(FilterDialog());
  Send(IDM_LAUNCH_FILTERING);
  ASSERT_TRUE(FilterDialog());
  EXPECT_EQ(IsDlgButtonChecked(FilterDialog(), IDC_FILT_TOSOLVE), BST_CHECKED);
}

TEST_F(SolverPanelControlsTest, ApplyingTheFilterSmoothsTheSolvedPathOfTheChosenChannels) {
  // A solved path that jitters in pan and x.
  scene().Begin();
  for (int frame = 0; frame < 20; ++frame) {
    HexKey key = scene().GetObjHex(0, frame, PATH_CURRENT);
    key.status = KEY_KEYED;
    // Both channels swing between -0.1 and 0.1 from frame to frame, so an untouched channel keeps
    // an absolute value of 0.1 everywhere.
    key.x = key.pan = frame % 2 ? 0.1 : -0.1;
    scene().PutObjHex(0, frame, key, PATH_CURRENT);
  }
  // 16 is the pan bit alone, which leaves x as the channel that must come through unchanged.
  scene().Put(16, OBJECT, 0, OBJ_FILTCTL);
  scene().Accept("Jitter");
  Click(IDC_SLV_FLT);
  ASSERT_TRUE(FilterDialog());
  drive::Click(GetDlgItem(FilterDialog(), 1));  // Apply Filter Now
  drive::Settle();
  EXPECT_EQ(LastStep(), "Run filter");
  // Frame 10 lies well inside the shot, away from its ends. Its pan was -0.1 and must have shrunk,
  // while x keeps its exact size.
  const HexKey middle = scene().GetObjHex(0, 10, PATH_CURRENT);
  EXPECT_LT(std::abs(middle.pan), 0.09);
  EXPECT_DOUBLE_EQ(std::abs(middle.x), 0.1);
}

}  // namespace
