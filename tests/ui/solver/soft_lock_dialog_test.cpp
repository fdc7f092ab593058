#include "ui/solver/soft_lock_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/platform/dialog.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "engine/solve/spinal.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

TEST(SoftLockAxesTest, TheSeedPositionShowsInTheScenesAxesAndGoesBack) {
  struct Case {
    int axes;
    DisplayAxes shown;
  };
  // The seed position (1, 2, 3) as L/R, F/B, U/D.
  const Case cases[] = {{0, {1, 2, 3}}, {1, {1, 3, -2}}, {2, {1, 3, 2}}};
  for (const Case& c : cases) {
    const DisplayAxes shown = ToDisplayAxes(c.axes, 1, 2, 3);
    EXPECT_DOUBLE_EQ(shown.lr, c.shown.lr) << c.axes;
    EXPECT_DOUBLE_EQ(shown.fb, c.shown.fb) << c.axes;
    EXPECT_DOUBLE_EQ(shown.ud, c.shown.ud) << c.axes;
    double x, y, z;
    FromDisplayAxes(c.axes, shown, x, y, z);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 2);
    EXPECT_DOUBLE_EQ(z, 3);
  }
  // Typing a U/D of 5 with Y up stores y = -5.
  double x, y, z;
  FromDisplayAxes(1, {0, 0, 5}, x, y, z);
  EXPECT_DOUBLE_EQ(y, -5);
}

class SoftLockDialogTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    scene().SetFrame(5);
    SendMessage(MainWindowOf(scene()), WM_COMMAND, IDM_LAUNCH_SOFTLOCK, 0);
    drive::Settle();
    dialog = SoftLockDialog();
    ASSERT_TRUE(dialog);
  }
  void TearDown() override {
    if (SoftLockDialog()) LaunchSoftLock(scene());
    EXPECT_FALSE(SoftLockDialog());
    AppTest::TearDown();
  }
  int Locked() const { return const_cast<SoftLockDialogTest*>(this)->scene().GetObjSoftLocked(0, 5); }
  void Click(int id) {
    drive::Click(GetDlgItem(dialog, id));
    drive::Settle();
  }
  bool Lit(int id) { return PushButton::Find(dialog, id)->checked > 0; }

  HWND dialog = nullptr;
};

TEST_F(SoftLockDialogTest, OpensTitledForTheObjectWithNothingClipped) {
  drive::Screenshot(dialog, "soft_lock");
  EXPECT_EQ(GetWindowText(dialog), "Hard and Soft Lock Controls - " + scene().GetObjName(0));
  EXPECT_EQ(FindClippedTexts(dialog), std::vector<std::string>{});
  EXPECT_DOUBLE_EQ(Spinner::Find(dialog, IDC_SOFT_DSPN)->Value(), scene().GetObjSoftWeight(7, 0, 5));
}

TEST_F(SoftLockDialogTest, AGroupButtonSwitchesItsAxesOffWhenAnyIsOnAndOtherwiseOn) {
  Click(IDC_SOFT_XBTN);
  EXPECT_EQ(Locked() & 63, SOFTLOCK_X);
  EXPECT_TRUE(Lit(IDC_SOFT_XBTN));
  EXPECT_TRUE(Lit(IDC_SOFT_POSBTN));
  EXPECT_FALSE(Lit(IDC_SOFT_ROTBTN));
  EXPECT_TRUE(scene().GetObjSoftLocked(0, 19) & SOFTLOCK_X);  // held to the end
  EXPECT_FALSE(scene().GetObjSoftLocked(0, 4) & SOFTLOCK_X);

  Click(IDC_SOFT_POSBTN);
  EXPECT_EQ(Locked() & 63, 0);
  EXPECT_EQ(scene().GetObjSoftKeyed(0, 5) & 7, 7);
  Click(IDC_SOFT_POSBTN);
  EXPECT_EQ(Locked() & 63, 7);
  EXPECT_TRUE(Lit(IDC_SOFT_ABTN));

  // A right click removes the key at the frame: the flags are again as before it.
  drive::Click(GetDlgItem(dialog, IDC_SOFT_POSBTN), drive::CenterOf(GetDlgItem(dialog, IDC_SOFT_POSBTN)),
               drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(Locked() & 7, 0);
  EXPECT_EQ(scene().GetObjSoftKeyed(0, 5) & 7, 0);
}

// The new key takes the scene's default key kinds, here linear for the positions and not for the angles.
TEST_F(SoftLockDialogTest, EditingOneSeedPositionKeysAllThreePositionsButNoAngle) {
  const ScopedPref positions(Pref::defkeytypePos, 1);
  const ScopedPref angles(Pref::defkeytypeRot, 0);
  ASSERT_NE(scene().GetObjHex(0, 5, PATH_SEED).status, KEY_KEYED);
  Spinner* lr = Spinner::Find(dialog, IDC_SOFT_XVSPN);
  const RECT box = GetClientRect(lr->window);
  drive::Click(lr->window, {box.right - 3, box.bottom / 2});
  drive::Settle();
  const HexKey key = scene().GetObjHex(0, 5, PATH_SEED);
  EXPECT_EQ(key.status, KEY_KEYED);
  EXPECT_GT(key.x, 0);
  for (int channel = 0; channel < 6; ++channel)
    EXPECT_EQ((key.keyTypes & HexKey::UnkeyedBit(channel)) != 0, channel >= 3) << channel;
  EXPECT_EQ(key.keyTypes & HexKey::kAllLinear, 0x07);
  EXPECT_TRUE(lr->keyed);
  EXPECT_FALSE(Spinner::Find(dialog, IDC_SOFT_PVSPN)->keyed);
}

TEST_F(SoftLockDialogTest, TheKeyButtonsStepBetweenLockKeysAndStopAtTheShotsEnds) {
  scene().Begin();
  scene().SetObjSoftLockKey(0, 9, SOFTLOCK_PAN, SOFTLOCK_PAN);
  scene().SetObjSoftWeightKey(3, 0, 12, 30);
  scene().SetObjDistCnsKey(0, 15, 3);
  scene().Accept("Keys");
  Click(IDC_SOFT_FWD);
  EXPECT_EQ(scene().CurrentFrame(), 9);
  Click(IDC_SOFT_FWD);
  EXPECT_EQ(scene().CurrentFrame(), 12);
  EXPECT_TRUE(Spinner::Find(dialog, IDC_SOFT_TSPN)->keyed);
  EXPECT_DOUBLE_EQ(Spinner::Find(dialog, IDC_SOFT_ROTSPN)->Value(), 30);
  Click(IDC_SOFT_FWD);
  EXPECT_EQ(scene().CurrentFrame(), 15);  // the desired distance's key
  Click(IDC_SOFT_FWD);
  EXPECT_EQ(scene().CurrentFrame(), 19);
  Click(IDC_SOFT_BWD);
  EXPECT_EQ(scene().CurrentFrame(), 15);
  Click(IDC_SOFT_BWD);
  EXPECT_EQ(scene().CurrentFrame(), 12);
  scene().SetFrame(8);
  Click(IDC_SOFT_BWD);
  EXPECT_EQ(scene().CurrentFrame(), 0);
}

}  // namespace

namespace {

// The working object's shot may not hold the current frame (it follows the selection): the key buttons then start
// from the shot's nearer end instead of running past it.
TEST_F(SoftLockDialogTest, TheKeyButtonsStopAtTheShotsEndsWhenTheFrameLiesOutsideTheObjectsShot) {
  ASSERT_EQ(scene().CurrentFrame(), 5);
  scene().Begin();
  scene().Put(8, SHOT, 0, SHOT_START);
  scene().Accept("Later start");
  Click(IDC_SOFT_BWD);
  EXPECT_EQ(scene().CurrentFrame(), 8);
  scene().Begin();
  scene().Put(0, SHOT, 0, SHOT_START);
  scene().SetObjSoftLockKey(0, 3, SOFTLOCK_PAN, SOFTLOCK_PAN);
  scene().Accept("Whole shot");
  scene().SetFrame(15);
  scene().Begin();
  scene().Put(10, SHOT, 0, SHOT_END);
  scene().Accept("Earlier end");
  Click(IDC_SOFT_FWD);
  EXPECT_EQ(scene().CurrentFrame(), 10);
  Click(IDC_SOFT_BWD);
  EXPECT_EQ(scene().CurrentFrame(), 3);
}

// A drag's spinner is the interface's dragged spinner from the press until the release.
TEST_F(SoftLockDialogTest, ADraggedSpinnerIsRememberedUntilItsDragEnds) {
  Spinner* lr = Spinner::Find(dialog, IDC_SOFT_XVSPN);
  const RECT box = GetClientRect(lr->window);
  const POINT at{box.right - 3, box.bottom / 2};
  drive::MouseDown(lr->window, at);
  drive::MouseMove(lr->window, {at.x, at.y - 12});
  drive::Settle();
  EXPECT_EQ(UiState(scene()).draggedSpinner, IDC_SOFT_XVSPN);
  drive::MouseUp(lr->window, {at.x, at.y - 12});
  drive::Settle();
  EXPECT_EQ(UiState(scene()).draggedSpinner, 0);
}

// With spinal editing on, a typed seed field of view or focal length, and an arrow step of either, is a whole spinal
// edit in its one undo step: begun, updated and ended before the step is accepted.
TEST_F(SoftLockDialogTest, ATypedOrSteppedFieldOfViewRunsASpinalEdit) {
  const int camera = scene().GetObjCamera(scene().GetWorkingObject());
  scene().Begin();
  SetSpinalMode(scene(), SpinalMode::Solve);
  scene().Put(SOLVEMD_REFINE, OBJECT, camera, OBJ_SOLVEMD);
  scene().Put(LENSMODE_ZOOMING, OBJECT, camera, OBJ_LENSMODE);
  scene().Accept("Spinal");
  static std::vector<bool> highlights;
  SpinalDisplay& hooks = SpinalDisplayHooks();
  const SpinalDisplay saved = hooks;
  hooks.highlight = [](MrvI&, bool editing) { highlights.push_back(editing); };
  const double plate = scene().GetShotBackPlateWidth(scene().GetObjShot(camera));
  const struct {
    int id;
    const char* typed;  // nullptr: a click on the increment arrow
    double fov;         // the seed field of view it leaves, in radians; 0: more than before
  } cases[] = {
      {IDC_SOFT_FOVSPN, "50\n", 50 * M_PI / 180},
      {IDC_SOFT_FLSPN, "20\n", 2 * std::atan(0.5 * plate / 20)},
      {IDC_SOFT_FOVSPN, nullptr, 0},
  };
  for (const auto& c : cases) {
    highlights.clear();
    Spinner* spinner = Spinner::Find(dialog, c.id);
    const double before = scene().GetObjFOVKey(camera, 5, PATH_SEED).fov;
    const int steps = scene().UndoCount();
    if (c.typed) {
      spinner->MakeInputOverlay();
      drive::Settle();
      drive::Type(c.typed);
    } else {
      const RECT box = GetClientRect(spinner->window);
      drive::Click(spinner->window, {box.right - 3, box.bottom / 2});
    }
    drive::Settle();
    EXPECT_EQ(highlights, (std::vector<bool>{true, false})) << c.id;
    EXPECT_FALSE(SpinalEditing(scene()));
    EXPECT_EQ(scene().UndoCount(), steps + 1) << c.id;
    const double fov = scene().GetObjFOVKey(camera, 5, PATH_SEED).fov;
    if (c.fov > 0)
      EXPECT_NEAR(fov, c.fov, 1e-6) << c.id;
    else
      EXPECT_GT(fov, before);
  }
  hooks = saved;
}

}  // namespace
