/*
 * Tests the stereo panel against a left and right camera pair, along with the function that finds
 * where the two camera axes meet. The scene holds two sets of values: the lock-to keys, which say
 * what the pair should be, and the values worked out from the cameras as they stand. Set moves a
 * camera to the keys, Get copies the camera's values into the keys, and the panel can show either
 * set or their difference. Most tests make the pair first and then open the panel, which has its
 * controls off without a stereo shot.
 */
#include "ui/solver/stereo_panel.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

// Slot 0 of the values is the distance between the cameras and slot 3 the vergence angle in
// radians. Parallel axes don't meet, and the function reports that as 0, while a negative result
// means a meeting point behind the cameras.
TEST(VergenceDistanceTest, TheAxesMeetWhereTheCamerasConverge) {
  const double quarter = std::atan(1.0);
  struct Case {
    int dominance;
    std::array<double, 6> values;
    double distance;
  };
  const Case cases[] = {
      {0, {1, 0, 0, 0, 0, 0}, 0},          // parallel axes
      {0, {1, 0, 0, quarter, 0, 0}, 1},    // 45° inward from one unit apart
      {1, {1, 0, 0, quarter, 0, 0}, 1},    // mirrored for the right camera leading
      {0, {1, 0, 0, -quarter, 0, 0}, -1},  // diverging: they meet behind
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NEAR(VergenceDistance(cases[i].dominance, cases[i].values), cases[i].distance, 1e-9) << i;
  // From two units apart at vergence v the axes meet 2·cot(v) in front of the leader.
  const double v = 0.3;
  // With 2 units and 0.3 radians the axes meet at 2 / tan(0.3), about 6.47. The 45° case above is
  // the same formula, as tan(45°) is 1.
  EXPECT_NEAR(VergenceDistance(0, {2, 0, 0, v, 0, 0}), 2 / std::tan(v), 1e-9);
}

class StereoPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(10);
  }
  // The check after closing applies to all tests of this class, so a panel that fails to close is
  // reported in the test that left it open.
  void TearDown() override {
    if (StereoPanel()) ToggleStereoPanel(scene());
    drive::Settle();
    EXPECT_FALSE(StereoPanel());
    AppTest::TearDown();
  }
  // Opens the panel by the main window's menu command, as a user would. It returns null if no
  // panel came up, so callers assert the result before using it.
  HWND Open() {
    SendMessage(MainWindowOf(scene()), WM_COMMAND, IDM_STEREO_SETTINGS, 0);
    drive::Settle();
    return StereoPanel();
  }
  // Object 0's camera becomes the left one and a new camera the right one. Both shots are marked
  // before the stereo values are reset, and all of it is one undo step.
  void MakePair() {
    MrvI& s = scene();
    s.Begin();
    const int right = s.NewCamera();
    s.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
    s.Put(STEREO_RIGHT, SHOT, s.GetObjShot(right), SHOT_STEREO);
    s.ResetShotStereo(0, true);
    s.Accept("Stereo pair");
  }
};

TEST_F(StereoPanelTest, ItsChoicesAndPlacementAreKeptInItsViewStateEntry) {
  MakePair();
  HWND panel = Open();
  ASSERT_TRUE(panel);
  SendMessage(panel, WM_COMMAND, IDC_STER_MORE, 0);
  SendMessage(panel, WM_COMMAND, IDC_STER_WSOLVE, 0);
  // The zeros for the size are ignored because of SWP_NOSIZE. The same 210 and 160 are expected
  // after reopening.
  SetWindowPos(panel, nullptr, 210, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  drive::Settle();
  ToggleStereoPanel(scene());
  drive::Settle();
  ASSERT_FALSE(StereoPanel());
  {
    // The entry is read while the panel is closed, and the block ends the edit before the panel is
    // opened again.
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::ExamineView(edit, IDM_STEREO_SETTINGS, 0));
    EXPECT_EQ(edit.GetInt("show_more"), 1);
    EXPECT_EQ(edit.GetInt("save_to"), 3);
    // The fallback of -1 tells a stored 0 from a missing entry.
    EXPECT_EQ(edit.GetInt("live_upd", -1), 0);
  }
  panel = Open();
  ASSERT_TRUE(panel);
  RECT frame{};
  GetWindowRect(panel, &frame);
  EXPECT_EQ(frame.left, 210);
  EXPECT_EQ(frame.top, 160);
  // The button shows "Less..." when the panel is expanded, so this proves that the stored choice
  // was applied and not merely saved.
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_STER_MORE)), "Less...");
}

TEST_F(StereoPanelTest, ItsTooltipsComeFromTheStereolockTableAndEachNamesAControlOfThePanel) {
  const ControlTipTable* table = nullptr;
  // The table is found by its owner name. If the name is missing or belongs to another kind of
  // owner, the pointer stays null and the assertion stops the test.
  for (const TextOwner* owner : TextOwner::All())
    if (owner->Name() == "stereolock") table = dynamic_cast<const ControlTipTable*>(owner);
  ASSERT_TRUE(table);
  const HWND panel = Open();
  ASSERT_TRUE(panel);
  std::set<int> ids;
  for (const ControlTip& row : table->Rows()) {
    EXPECT_TRUE(GetDlgItem(panel, row.controlId)) << row.controlId;
    // Inserting an id a second time returns false, so a control listed twice is reported with its
    // id.
    EXPECT_TRUE(ids.insert(row.controlId).second) << row.controlId;
  }
  // Every channel row's mode list, lock button and two spinners.
  for (const int mode :
       {IDC_STER_IODMOD, IDC_STER_DIRMOD, IDC_STER_ELEVMOD, IDC_STER_VERGMOD, IDC_STER_TILTMOD, IDC_STER_ROLLMOD})
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(ids.count(mode + k)) << mode + k;
  // The six channel rows account for 24 of these, four consecutive ids counted from the mode list.
  // The other 26 belong to the rest of the panel.
  EXPECT_EQ(ids.size(), 50u);
  for (const auto& [id, text] : {std::pair{IDC_STER_ROLLWSPN, "Secondary camera relative roll weight (60 dB normal)"},
                                 {IDC_STER_SETRLIVE, "Live update of right-camera position from stereo channels"},
                                 {IDC_STER_SETC1F, "Set both camera positions from stereo channels, current frame"}})
    EXPECT_EQ(table->Find(id)->english, text);
}

TEST_F(StereoPanelTest, WithoutAStereoShotEveryControlIsOffAndChangesNothing) {
  const HWND panel = Open();
  ASSERT_TRUE(panel);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_STER_GETALL)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_STER_IODMOD)));
  const int before = scene().UndoCount();
  // Sent straight to the panel, past the disabled button, so the command itself has to refuse to
  // work without a stereo shot.
  SendMessage(panel, WM_COMMAND, IDC_STER_GETALL, 0);
  EXPECT_EQ(scene().UndoCount(), before);
}

TEST_F(StereoPanelTest, AVaryingChannelLocksAtTheFirstFrameUnlessKeysAreMadeHere) {
  MakePair();
  ASSERT_TRUE(scene().IsStereoShot(0));
  scene().Begin();
  scene().Put(STEREO_VARYING, SHOT, 0, SHOT_STIOD_MD);
  scene().Accept("Varying");
  // The current frame is away from 0, so a lock keyed at the first frame can be told from one
  // keyed where the user stands.
  scene().SetFrame(4);
  const HWND panel = Open();
  ASSERT_TRUE(panel);
  drive::Screenshot(panel, "stereo_panel");
  EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{});
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_STER_IODBTN)));
  // The direction channel was not set to varying, so it has no lock to switch.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_STER_DIRBTN)));  // As-Is

  const auto lockWord = [&](int frame) { return scene().Get<int>(SHOT, 0, SHOT_STAXIS_LOCK, frame); };
  const bool keysHere = PushButton::Find(panel, IDC_PREP_MAKEKEYS)->checked > 0;
  // Making keys at the current frame is switched off if it was on, otherwise the lock would be
  // keyed at frame 4 and not at 0.
  if (keysHere) drive::Click(GetDlgItem(panel, IDC_PREP_MAKEKEYS)), drive::Settle();
  drive::Click(GetDlgItem(panel, IDC_STER_IODBTN));
  drive::Settle();
  // Bit 1 of the lock word stands for the distance channel, the one whose button was clicked.
  EXPECT_TRUE(lockWord(0) & 1);
  EXPECT_TRUE(PushButton::Find(panel, IDC_STER_IODBTN)->checked > 0);
  // A locked channel that isn't varying ignores its button.
  const int before = lockWord(0);
  // The button is disabled, so the message goes directly to the panel, which must leave the lock
  // word as it is.
  SendMessage(panel, WM_COMMAND, IDC_STER_DIRBTN, 0);
  EXPECT_EQ(lockWord(0), before);

  // Pressing Live twice for the same camera turns live update off without another undo step.
  SendMessage(panel, WM_COMMAND, IDC_STER_SETLLIVE, 0);
  EXPECT_TRUE(PushButton::Find(panel, IDC_STER_SETLLIVE)->checked > 0);
  // Counted after the first press, because turning live update on is an undo step of its own; only
  // turning it off must add none.
  const int steps = scene().UndoCount();
  SendMessage(panel, WM_COMMAND, IDC_STER_SETLLIVE, 0);
  EXPECT_FALSE(PushButton::Find(panel, IDC_STER_SETLLIVE)->checked > 0);
  EXPECT_EQ(scene().UndoCount(), steps);
}

}  // namespace

namespace {

// Set moves the right camera to the lock-to distance, Get takes the distance the cameras have back into the lock-to
// key, and turning Live on sets the cameras at once; each is one step.
TEST_F(StereoPanelTest, SetMovesTheCameraToTheLockedDistanceGetReadsItBackAndLiveSetsItAtOnce) {
  MakePair();
  MrvI& s = scene();
  s.Begin();
  s.Put(STEREO_KNOWN, SHOT, 0, SHOT_STIOD_MD);
  s.Accept("Known distance");
  HWND panel = Open();
  ASSERT_TRUE(panel);
  const int frame = s.CurrentFrame();
  // Works the distance out from the two cameras, while lockTo reads the key. The test moves these
  // apart and checks which of them each button changes.
  const auto distance = [&] {
    StereoValues values{};
    EXPECT_TRUE(s.CalcStereoValues(0, frame, values));
    return values[STEREO_DISTANCE];
  };
  const auto lockTo = [&] { return s.GetShotStereoValue(STEREO_DISTANCE, 0, frame); };
  const auto keyLockTo = [&](double value) {
    s.Begin();
    s.SetStereoValueKey(STEREO_DISTANCE, 0, frame, value);
    s.Accept("Lock-to");
  };
  keyLockTo(0.2);
  SendMessage(panel, WM_COMMAND, IDC_STER_SETR1F, 0);
  EXPECT_EQ(UndoName(), "StereoSetR 1f");
  EXPECT_NEAR(distance(), 0.2, 1e-9);
  // Changes the key only. The cameras still stand 0.2 apart, so Get must replace 0.5 by 0.2.
  keyLockTo(0.5);
  SendMessage(panel, WM_COMMAND, IDC_STER_GET1F, 0);
  EXPECT_EQ(UndoName(), "StereoGet 1f");
  EXPECT_NEAR(lockTo(), 0.2, 1e-9);
  // Again only the key changes, so it is the press of Live that has to bring the cameras to 0.35,
  // with no Set in between.
  keyLockTo(0.35);
  SendMessage(panel, WM_COMMAND, IDC_STER_SETRLIVE, 0);
  EXPECT_EQ(UndoName(), "Begin live update");
  EXPECT_NEAR(distance(), 0.35, 1e-9);
  // Its button again turns it off, changing nothing.
  SendMessage(panel, WM_COMMAND, IDC_STER_SETRLIVE, 0);
  // The name of the last step is still the one from turning live update on, so turning it off
  // added no other.
  EXPECT_EQ(UndoName(), "Begin live update");
  EXPECT_NEAR(distance(), 0.35, 1e-9);
}

// The actual vergence distance comes from the cameras as they stand; with Differences on it is shown as its difference
// from the commanded one, never as the distance of the channels' differences.
TEST_F(StereoPanelTest, TheActualVergenceDistanceUnderDifferencesIsItsDifferenceFromTheCommandedOne) {
  MakePair();
  MrvI& s = scene();
  const int frame = s.CurrentFrame();
  s.Begin();
  s.Put(STEREO_KNOWN, SHOT, 0, SHOT_STIOD_MD);
  s.Put(STEREO_KNOWN, SHOT, 0, SHOT_STVERG_MD);
  s.SetStereoValueKey(STEREO_DISTANCE, 0, frame, 2);
  s.SetStereoValueKey(STEREO_VERGENCE, 0, frame, 0.3);
  s.Accept("Locks");
  HWND panel = Open();
  ASSERT_TRUE(panel);
  // Brings the right camera to distance 2 and vergence 0.3. The values read next are the actual
  // ones.
  SendMessage(panel, WM_COMMAND, IDC_STER_SETR1F, 0);
  StereoValues actual{};
  ASSERT_TRUE(s.CalcStereoValues(0, frame, actual));
  s.Begin();
  // Only the key moves on to 0.35 while the cameras stay at 0.3, which creates the difference the
  // panel has to show.
  s.SetStereoValueKey(STEREO_VERGENCE, 0, frame, 0.35);
  s.Accept("Lock-to");
  // Starts from the actual values, as the distance already matches its key; vergence is the one
  // channel where command and camera differ.
  StereoValues commanded = actual;
  commanded[STEREO_VERGENCE] = 0.35;
  const int dominance = s.Get<int>(SHOT, 0, SHOT_STDOMIN);
  const double actualDistance = VergenceDistance(dominance, actual);
  const double commandedDistance = VergenceDistance(dominance, commanded);
  // If the two distances were nearly equal, the checks below couldn't tell one display from the
  // other. With the other angles at zero they are about 6.47 and 5.48.
  ASSERT_GT(std::abs(actualDistance - commandedDistance), 0.1);
  // Refreshes before reading, so the text belongs to the display mode just chosen. std::stod
  // throws if the field doesn't begin with a number.
  const auto shownDistance = [&] {
    RefreshStereoPanel(s, panel);
    return std::stod(GetWindowText(GetDlgItem(panel, IDC_STER_VRGDISACT)));
  };
  SendMessage(panel, WM_COMMAND, IDC_STER_SHOACT, 0);
  EXPECT_NEAR(shownDistance(), actualDistance, 1e-3);
  SendMessage(panel, WM_COMMAND, IDC_STER_SHODIF, 0);
  // The vergence distances are subtracted after each has been worked out. Feeding the differences
  // of the channels into the formula would give something else, as the distance channel's
  // difference is 0.
  EXPECT_NEAR(shownDistance(), actualDistance - commandedDistance, 1e-3);
  // The commanded field keeps showing the full distance, even with Differences on.
  EXPECT_NEAR(std::stod(GetWindowText(GetDlgItem(panel, IDC_STER_VRGDISCMD))), commandedDistance, 1e-3);
}

}  // namespace

namespace {

// Each lock button is named by its channel, and a spinner is the interface's dragged spinner from its press until
// its release.
TEST_F(StereoPanelTest, ItsLockButtonsAreNamedByTheirChannelsAndADraggedSpinnerIsRemembered) {
  MakePair();
  scene().Begin();
  scene().Put(STEREO_VARYING, SHOT, 0, SHOT_STIOD_MD);
  scene().Accept("Varying");
  const HWND panel = Open();
  ASSERT_TRUE(panel);
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_STER_IODBTN)), "Distance");
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_STER_ROLLBTN)), "Roll");
  Spinner* weight = Spinner::Find(panel, IDC_STER_IODWSPN);
  const RECT box = GetClientRect(weight->window);
  const POINT at{box.right - 3, box.bottom / 2};
  drive::MouseDown(weight->window, at);
  // The drag goes up by 12 pixels and the button stays down, so the next check reads the state in
  // mid-drag.
  drive::MouseMove(weight->window, {at.x, at.y - 12});
  drive::Settle();
  EXPECT_EQ(UiState(scene()).draggedSpinner, IDC_STER_IODWSPN);
  drive::MouseUp(weight->window, {at.x, at.y - 12});
  drive::Settle();
  EXPECT_EQ(UiState(scene()).draggedSpinner, 0);
}

// A right click on a spinner that shows no key at the key frame resets it to its initial value, which is keyed there
// and accepted under the spinner's name; on a keyed spinner it deletes that key.
TEST_F(StereoPanelTest, ARightClickResetsAnUnkeyedSpinnerAndDeletesTheKeyOfAKeyedOne) {
  MakePair();
  MrvI& s = scene();
  s.Begin();
  s.Put(STEREO_KNOWN, SHOT, 0, SHOT_STIOD_MD);
  s.Put(STEREO_VARYING, SHOT, 0, SHOT_STVERG_MD);
  // Keys exist at frame 0 only. At frame 4 the values are held from there, so the spinners show
  // 0.3, 0.1 and 30 without having a key of their own.
  s.SetStereoValueKey(STEREO_DISTANCE, 0, 0, 0.3);
  s.SetStereoValueKey(STEREO_VERGENCE, 0, 0, 0.1);
  s.SetStereoWeightKey(STEREO_DISTANCE, 0, 0, 30);
  s.Accept("Keys at the start");
  s.SetFrame(4);
  const HWND panel = Open();
  ASSERT_TRUE(panel);
  // Keys are made at the current frame.
  if (!(PushButton::Find(panel, IDC_PREP_MAKEKEYS)->checked > 0)) drive::Click(GetDlgItem(panel, IDC_PREP_MAKEKEYS));
  drive::Settle();
  const int at = 4;

  // Names one spinner by its id and channel, says whether it edits the weight or the value, and
  // gives the initial value and the undo names of the reset and the deletion.
  struct Case {
    int id, channel;
    bool weight;
    double initial;
    const char *reset, *removed;
  };
  // Counting from a channel's mode list, id + 2 is the value spinner and id + 3 the weight
  // spinner. The initial values 0.065, 60 and 0 all differ from the keys at frame 0, so a reset is
  // visible.
  const Case cases[] = {
      {IDC_STER_IODMOD + 2, STEREO_DISTANCE, false, 0.065, "Stereo Distance Value", "Delete stereo dist. key"},
      {IDC_STER_IODMOD + 3, STEREO_DISTANCE, true, 60, "Stereo Distance Weight", "Delete stereo dist. weight key"},
      {IDC_STER_VERGMOD + 2, STEREO_VERGENCE, false, 0, "Stereo Verge Value", "Delete stereo verge key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reset);
    // Returns a negative number when there is no key at that frame, which the checks below rely
    // on.
    const auto keyAt = [&](int frame) {
      return c.weight ? s.FindStereoWeightKey(c.channel, 0, frame) : s.FindStereoValueKey(c.channel, 0, frame);
    };
    const auto valueAt = [&](int frame) {
      return c.weight ? s.GetShotStereoWeight(c.channel, 0, frame) : s.GetShotStereoValue(c.channel, 0, frame);
    };
    // Taken before any click. It is the value that frame 0 must keep and that frame 4 must return
    // to once its key is deleted.
    const double start = valueAt(0);
    Spinner* spinner = Spinner::Find(panel, c.id);
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(IsWindowEnabled(spinner->window));
    ASSERT_LT(keyAt(at), 0);
    EXPECT_FALSE(spinner->keyed);
    // Unkeyed: the reset, even with Ctrl held, which leaves the other keys alone.
    drive::Click(spinner->window, drive::CenterOf(spinner->window), drive::Button::Right, drive::kControl);
    drive::Settle();
    EXPECT_EQ(UndoName(), c.reset);
    EXPECT_GE(keyAt(at), 0);
    // For the distance, frame 4 now reads 0.065 from its new key, while frame 0 still has its key
    // and its 0.3.
    EXPECT_NEAR(valueAt(at), c.initial, 1e-12);
    EXPECT_GE(keyAt(0), 0);
    EXPECT_NEAR(valueAt(0), start, 1e-12);
    EXPECT_TRUE(spinner->keyed);
    if (c.id == IDC_STER_IODMOD + 2) drive::Screenshot(panel, "stereo_panel_reset");
    // Keyed: the key goes.
    drive::Click(spinner->window, drive::CenterOf(spinner->window), drive::Button::Right);
    drive::Settle();
    EXPECT_EQ(UndoName(), c.removed);
    EXPECT_LT(keyAt(at), 0);
    EXPECT_FALSE(spinner->keyed);
    // With the key gone, frame 4 is held from frame 0 again, so the distance goes from 0.065 back
    // to 0.3.
    EXPECT_NEAR(valueAt(at), start, 1e-12);
    EXPECT_GE(keyAt(0), 0);
  }
}

}  // namespace
