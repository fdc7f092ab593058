// The path buttons of the coordinate-system panel and the spinners on a selected camera's path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <optional>
#include <vector>
#include "core/platform/dialog.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/scoped_language.h"
#include "support/core/test_folders.h"
#include "ui/mesh/texture_panel.h"
#include "ui/mesh/vertex_cache_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/mesh/xyz_panel_fixture.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/action_ids.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/paint/painter.h"
#include "widgets/panels/host_panel.h"
#include "widgets/toolkit_host.h"

namespace {

class XyzPathButtonsTest : public XyzPanelTest {
 protected:
  void SetUp() override {
    XyzPanelTest::SetUp();
    // Tall enough that the panel's last buttons show without scrolling.
    MoveWindow(mainWindow(), 0, 0, 1920, 1080);
    scene().Begin();
    SelectThing(scene(), MakeThing(scene(), THING_CAMERA, 0).get());
    scene().Accept("Select the camera");
    scene().SetFrame(4);
    scene().RedrawAll();
    drive::Settle();
  }
  /// A solved path keyed on every frame.
  void Solve() {
    scene().Begin();
    for (int frame = 0; frame < 10; ++frame) {
      HexKey key = HomeHexKey(true);
      key.status = KEY_KEYED;
      key.x = frame;
      scene().PutObjHex(0, frame, key, PATH_SOLVED);
    }
    scene().Accept("Solve");
    scene().RedrawAll();
    drive::Settle();
  }
  /// Clicks the button while answering its question.
  std::string ClickAnswering(int id, const char* answer) {
    std::string question;
    drive::WhenModal([&] {
      question = drive::MessageBoxText();
      drive::PressMessageBoxButton(answer);
    });
    ClickButton(id);
    return question;
  }
  std::string LastStep() {
    std::string name;
    scene().UndoName(name);
    return name;
  }
};

TEST_F(XyzPathButtonsTest, MakeKeyTurnsTheSolvedEntryIntoAPlainValueAndBack) {
  Solve();
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_MAKEKEY)));
  // The key icon is lit while the path as shown has a key at the frame.
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_MAKEKEY)->icon, "key-on");
  ClickButton(IDC_3D_MAKEKEY);
  EXPECT_EQ(scene().GetObjHex(0, 4, PATH_SOLVED).status, KEY_VALID);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_MAKEKEY)->icon, "key");
  EXPECT_EQ(LastStep(), "Set path key");
  ClickButton(IDC_3D_MAKEKEY);
  EXPECT_EQ(scene().GetObjHex(0, 4, PATH_SOLVED).status, KEY_KEYED);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_MAKEKEY)->icon, "key-on");
}

TEST_F(XyzPathButtonsTest, BlastCopiesTheSolvedKeysIntoTheSeedPathAndResetForgetsThemInTurn) {
  Solve();
  EXPECT_EQ(ClickAnswering(IDC_3D_BLAST, "No"), "Save solved field-of-view as well as camera/object path?");
  EXPECT_EQ(LastStep(), "Blast path as seed keys");
  for (const int frame : {0, 4, 9}) {
    const HexKey seed = scene().GetObjHex(0, frame, PATH_SEED);
    EXPECT_EQ(seed.status, KEY_KEYED) << frame;
    EXPECT_DOUBLE_EQ(seed.x, frame);
    EXPECT_EQ(seed.keyTypes & kAllPathChannels, 0) << frame;
  }
  // A camera resets its own field of view without asking; then the seed keys go, once confirmed.
  ClickButton(IDC_3D_RESET);
  EXPECT_EQ(scene().Count(OBJECT, 0, OBJ_PATHHIST), 0);
  EXPECT_EQ(LastStep(), "Reset solved path");
  EXPECT_EQ(ClickAnswering(IDC_3D_RESET, "Cancel"), "Solved path already erased.\nRemove keys from seed path?");
  EXPECT_EQ(scene().GetObjHex(0, 4, PATH_SEED).status, KEY_KEYED);
  ClickAnswering(IDC_3D_RESET, "OK");
  EXPECT_EQ(LastStep(), "Reset seed path");
  EXPECT_NE(scene().GetObjHex(0, 4, PATH_SEED).status, KEY_KEYED);
}

// Resetting the seed path of a shot that starts after frame 0 still leaves the home pose keyed at frame 0, and the
// field of view keeps its key there.
TEST_F(XyzPathButtonsTest, ResetKeysTheHomePoseAtFrameZeroWhereverTheShotStarts) {
  scene().Begin();
  scene().Put(3, SHOT, 0, SHOT_START);
  for (int frame = 3; frame < 10; ++frame) {
    HexKey key = HomeHexKey(true);
    key.x = frame, key.y = 7;
    scene().PutObjHex(0, frame, key, PATH_SEED);
  }
  scene().SetObjSeedFOV(0, 0, 0.5, KEY_KEYED);
  scene().SetObjSeedFOV(0, 5, 0.7, KEY_KEYED);
  scene().Clear(OBJECT, 0, OBJ_PATHHIST);
  scene().Accept("Seed keys");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(ClickAnswering(IDC_3D_RESET, "OK"), "Solved path already erased.\nRemove keys from seed path?");
  EXPECT_EQ(LastStep(), "Reset seed path");
  const HexKey home = scene().GetObjHex(0, 0, PATH_SEED);
  EXPECT_EQ(home.status, KEY_KEYED);
  EXPECT_EQ((std::vector<double>{home.x, home.y, home.z, home.pan, home.tilt, home.roll}),
            (std::vector<double>{0, -100, 10, 0, 0, 0}));
  for (int frame = 3; frame < 10; ++frame) EXPECT_NE(scene().GetObjHex(0, frame, PATH_SEED).status, KEY_KEYED) << frame;
  EXPECT_EQ(scene().GetObjSeedFOVStatus(0, 0), KEY_KEYED);
  EXPECT_NE(scene().GetObjSeedFOVStatus(0, 5), KEY_KEYED);
}

TEST_F(XyzPathButtonsTest, TheSpinnersKeyTheSelectedCamerasPathAtTheFrame) {
  const auto enter = [&](int id, double value) {
    SendMessage(Spinner::Find(panel, id)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
  };
  const ThingPtr camera = MakeThing(scene(), THING_CAMERA, 0);
  const Vector before = *camera->GetChannel(ThingChannel::Position, 4);
  ASSERT_TRUE(Spinner::Find(panel, IDC_3D_SPNX)->IsEnabled());
  EXPECT_FALSE(Spinner::Find(panel, IDC_3D_SPNX)->keyed);
  enter(IDC_3D_SPNX, 5);
  const Vector moved = *camera->GetChannel(ThingChannel::Position, 4);
  EXPECT_DOUBLE_EQ(moved.x, 5);
  EXPECT_DOUBLE_EQ(moved.y, before.y);
  EXPECT_DOUBLE_EQ(moved.z, before.z);
  EXPECT_EQ(scene().GetObjHex(0, 4, PATH_DISPLAYED).status, KEY_KEYED);
  EXPECT_TRUE(Spinner::Find(panel, IDC_3D_SPNX)->keyed);
  EXPECT_EQ(LastStep(), "X/Pan Spinner");
  // A right click on the keyed spinner takes the key away again.
  const HWND x = Spinner::Find(panel, IDC_3D_SPNX)->window;
  drive::Click(x, drive::CenterOf(x), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Deleted path key(s)");
  EXPECT_NE(scene().GetObjHex(0, 4, PATH_DISPLAYED).status, KEY_KEYED);
  EXPECT_FALSE(Spinner::Find(panel, IDC_3D_SPNX)->keyed);
  // One spinner keys only its own channel of the key: the shown y is the stored z with Y up.
  const int shownY = scene().Get<int>(SCENE, SCENE_AXES) == 0 ? 1 : 2;
  const auto keyed = [&] {
    std::vector<int> channels;
    const HexKey key = scene().GetObjHex(0, 4, PATH_DISPLAYED);
    for (int channel = 0; channel < HexKey::kChannels; ++channel)
      if (key.status == KEY_KEYED && !(key.keyTypes & HexKey::UnkeyedBit(channel))) channels.push_back(channel);
    return channels;
  };
  enter(IDC_3D_SPNY, before.y + 1);
  EXPECT_EQ(keyed(), std::vector<int>{shownY});
  EXPECT_NEAR(camera->GetChannel(ThingChannel::Position, 4)->y, before.y + 1, 1e-9);
  // Each spinner shows the key mark of its own channel.
  EXPECT_FALSE(Spinner::Find(panel, IDC_3D_SPNX)->keyed);
  EXPECT_TRUE(Spinner::Find(panel, IDC_3D_SPNY)->keyed);
  EXPECT_FALSE(Spinner::Find(panel, IDC_3D_SPNZ)->keyed);

  ClickButton(IDC_3D_ROT);
  enter(IDC_3D_SPNY, 30);  // degrees, as shown
  EXPECT_NEAR(camera->GetChannel(ThingChannel::Rotation, 4)->y, 30 * 0.017453292519943295, 1e-9);
  EXPECT_EQ(keyed(), (std::vector<int>{shownY, 3})) << "the tilt";
  // A camera has no scale here.
  ClickButton(IDC_3D_SCL);
  EXPECT_FALSE(Spinner::Find(panel, IDC_3D_SPNX)->IsEnabled());
}

// With Shift and Control both held, a right click on a keyed spinner takes the key at the frame only.
TEST_F(XyzPathButtonsTest, ARightClickWithShiftAndControlTakesTheKeyAtTheFrameOnly) {
  Solve();
  Spinner* x = Spinner::Find(panel, IDC_3D_SPNX);
  ASSERT_TRUE(x->keyed);
  drive::Click(x->window, drive::CenterOf(x->window), drive::Button::Right, drive::kShift | drive::kControl);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Deleted path key(s)");
  EXPECT_NE(scene().GetObjHex(0, 4, PATH_SOLVED).status, KEY_KEYED);
  for (const int frame : {0, 3, 5, 9}) EXPECT_EQ(scene().GetObjHex(0, frame, PATH_SOLVED).status, KEY_KEYED) << frame;
}

TEST_F(XyzPathButtonsTest, WholeMovesTheWholeSolvedPathUntilThePanelCloses) {
  Solve();
  ClickButton(IDC_3D_WHOLE);
  EXPECT_EQ(scene().affect_whole, 1);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_WHOLE)->checked, 1);
  // The active object is selected, as the camera that it is.
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Kind(), THING_CAMERA);
  const ThingPtr camera = MakeThing(scene(), THING_CAMERA, 0);
  const Vector first = *camera->GetChannel(ThingChannel::Position, 0),
               here = *camera->GetChannel(ThingChannel::Position, 4);
  double value = here.x + 3;
  SendMessage(Spinner::Find(panel, IDC_3D_SPNX)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
  EXPECT_NEAR(camera->GetChannel(ThingChannel::Position, 4)->x, here.x + 3, 1e-9);
  EXPECT_NEAR(camera->GetChannel(ThingChannel::Position, 0)->x, first.x + 3, 1e-9);
  // Switched on here, it goes off with the panel.
  ASSERT_TRUE(OpenPanel(PANEL_SOLVER));
  EXPECT_EQ(scene().affect_whole, 0);
}

// In Whole mode a typed X moves the camera's whole seed path and its trackers by the difference it makes at the
// frame, also when the camera has no solved path or its seed path is the one shown; an undo puts all of it back.
TEST_F(XyzPathButtonsTest, WholeMovesTheSeedPathAndTrackersWhenTheSeedPathIsShown) {
  struct Case {
    bool solved, seedShown;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.solved ? "solved, seed path shown" : "no solved path");
    if (c.solved) Solve();
    scene().Begin();
    for (int frame = 0; frame < 10; ++frame) {
      HexKey key = HomeHexKey(true);
      key.status = KEY_KEYED;
      key.x = frame;
      key.y = -1;
      scene().PutObjHex(0, frame, key, PATH_SEED);
    }
    scene().InterpolateObjPath(0, true);
    const int tracker = scene().NewTracker(0);
    scene().Put(Vector(1, 2, 3), TRACKER, tracker, TRACKER_SOLVE);
    scene().Put(TKSOLVE_STATIC, TRACKER, tracker, TRACKER_ISSOLVED);
    SelectThing(scene(), MakeThing(scene(), THING_CAMERA, 0).get());
    scene().Accept("Seed path");
    scene().SeedPathEditing = c.seedShown;
    scene().RedrawAll();
    drive::Settle();
    ASSERT_TRUE(scene().ObjShowsSeedPath(0));
    if (scene().affect_whole == 0) ClickButton(IDC_3D_WHOLE);
    ASSERT_EQ(scene().affect_whole, 1);

    // At frame 4 the seed key's x is 4: typing 7 moves everything by 3 along x.
    double value = 7;
    SendMessage(Spinner::Find(panel, IDC_3D_SPNX)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
    EXPECT_EQ(LastStep(), "X/Pan Spinner");
    for (const int frame : {0, 4, 9}) {
      const HexKey seed = scene().GetObjHex(0, frame, PATH_SEED);
      EXPECT_NEAR(seed.x, frame + 3, 1e-9) << frame;
      EXPECT_NEAR(seed.y, -1, 1e-9) << frame;
      EXPECT_NEAR(seed.z, HomeHexKey(true).z, 1e-9) << frame;
    }
    if (c.solved) {
      EXPECT_NEAR(scene().GetObjHex(0, 9, PATH_SOLVED).x, 12, 1e-9) << "the solved path follows too";
    }
    const Vector moved = scene().Get<Vector>(TRACKER, tracker, TRACKER_SOLVE);
    EXPECT_NEAR(moved.x, 4, 1e-9);
    EXPECT_NEAR(moved.y, 2, 1e-9);
    EXPECT_NEAR(moved.z, 3, 1e-9);

    Send(IDM_EDIT_UNDO);
    drive::Settle();
    EXPECT_NEAR(scene().GetObjHex(0, 9, PATH_SEED).x, 9, 1e-12);
    EXPECT_EQ(scene().Get<Vector>(TRACKER, tracker, TRACKER_SOLVE), Vector(1, 2, 3));

    // A drag of the spinner with the mouse carries them by the distance the key at the frame went.
    Spinner* x = Spinner::Find(panel, IDC_3D_SPNX);
    const POINT middle = drive::CenterOf(x->window);
    drive::Drag(x->window, middle, {middle.x + 40, middle.y});
    drive::Settle();
    drive::Screenshot(mainWindow(), c.solved ? "whole_seed_path_drag_shown" : "whole_seed_path_drag");
    const double went = scene().GetObjHex(0, 4, PATH_SEED).x - 4;
    EXPECT_GT(went, 0);
    EXPECT_NEAR(x->Value(), 4 + went, 1e-9);
    EXPECT_NEAR(scene().GetObjHex(0, 0, PATH_SEED).x, went, 1e-9);
    EXPECT_NEAR(scene().Get<Vector>(TRACKER, tracker, TRACKER_SOLVE).x, 1 + went, 1e-6);
    EXPECT_EQ(LastStep(), "X/Pan Spinner");
    Send(IDM_EDIT_UNDO);
    drive::Settle();
    scene().SeedPathEditing = false;
  }
}

// The questions are listed for translators from the start, and a loaded language's text is the one asked.
TEST_F(XyzPathButtonsTest, TheQuestionsAreAskedInTheInterfaceLanguage) {
  ScopedLanguage language;
  for (const char* text : {"Reset FOV track?", "Solved path already erased.", "Select a camera or moving object",
                           "Save solved field-of-view as well as camera/object path?", "Please select a single mesh."})
    EXPECT_NE(language.Template().find(text), std::string::npos) << text;
  ASSERT_TRUE(language.Translate("Save solved field-of-view as well as camera/object path?",
                                 "Garder aussi le champ de vision resolu ?"));
  Solve();
  EXPECT_EQ(ClickAnswering(IDC_3D_BLAST, "Cancel"), "Garder aussi le champ de vision resolu ?");
  EXPECT_EQ(LastStep(), "Solve");
}

TEST_F(XyzPathButtonsTest, WithoutAnObjectThePathButtonsAreOff) {
  scene().Begin();
  SelectThing(scene(), nullptr);
  scene().Accept("Deselect");
  scene().RedrawAll();
  drive::Settle();
  for (const int id : {IDC_3D_MAKEKEY, IDC_3D_RESET, IDC_3D_BLAST})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, id))) << id;
  EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{});
}

}  // namespace
