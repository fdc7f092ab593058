// The GeoH panel in the real window: its lock buttons free a crate's joints, each click one named undo step, and
// playing the shot with the panel open tracks the crate through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/geoh_command_ids.h"
#include "core/platform/ids/geoh_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/things/thing_kind.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/mesh/geoh_panel.h"
#include "ui/window/commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/key_map.h"
#include "ui/window/panels.h"
#include "ui/window/playback.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/lists/lister.h"
#include "widgets/lists/table_widget.h"
#include "widgets/tooltip_provider.h"

namespace {

// Small and short on purpose: each test renders and opens this shot, and one of them tracks the
// crate through its ten frames.
constexpr int kWidth = 640, kHeight = 360, kFrames = 10;
// The order counts: the tests take an entry's index as the panel's row, and the undo check relies
// on the last entry being the lock of GEO_RZ.
constexpr int kLocks[6] = {IDC_JEO_LOCK0, IDC_JEO_LOCK1, IDC_JEO_LOCK2, IDC_JEO_LOCK3, IDC_JEO_LOCK4, IDC_JEO_LOCK5};

Vector V(synth::Vec3 v) { return {v.x, v.y, v.z}; }
// The renderer's pose names its axes, and the scene's transform takes them as rows in the order
// right, up, back, position. Swapping two rows would turn or mirror both the start pose and the
// truth the tests compare with.
Transform ToTransform(const synth::Pose& pose) {
  return Transform::FromRows(V(pose.right), V(pose.up), V(pose.back), V(pose.position));
}

class GeoHPanelTest : public AppTest {
 protected:
  // Builds a scene whose camera is already solved, so that the crate's motion is all there is left
  // to find. A failed ASSERT here ends SetUp and the test body is skipped, but TearDown still
  // runs.
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(folder.Path())));
    ConfigureUI(scene());
    scene().Begin();
    scene().Put(10.0, OBJECT, 0, OBJ_WLDSZ);
    for (int f = 0; f < kFrames; ++f) {
      // The true camera path is stored as a solved, keyed one on every frame. Any error measured
      // later therefore belongs to the crate's track and not to the camera.
      scene().SetObjTransform(0, f, {ToTransform(shot.CameraAt(f)), KEY_KEYED}, PATH_SOLVED);
      // FovAt gives degrees and the scene holds radians: 45 degrees would be stored as about
      // 0.785.
      scene().SetObjSolvedFOV(0, f, shot.FovAt(f) * kPi / 180, KEY_KEYED);
    }
    // The crate as a box mesh, driven whole by its GeoH object, placed on its true pose at the first frame.
    const int mesh = NewMesh(scene());
    MeshGeometry geometry;
    // The low three bits of i choose the signs of x, y and z. Corner 5 is binary 101, so it lies
    // at (+0.55, -0.45, +0.5).
    for (int i = 0; i < 8; ++i)
      geometry.vertices.push_back({i & 1 ? kHalf.x : -kHalf.x, i & 2 ? kHalf.y : -kHalf.y, i & 4 ? kHalf.z : -kHalf.z});
    // Each row goes round one side of the box by the corner numbers above: {0, 4, 6, 2} are the
    // four with bit 0 clear, the -x side. By the right-hand rule every row faces outwards, so keep
    // the order when changing one.
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& q : quads) {
      // Each side is cut along the diagonal from its first to its third corner, {0, 4, 6, 2} into
      // (0, 4, 6) and (0, 6, 2). Both halves keep the side's winding, and the six sides make
      // twelve triangles.
      geometry.faces.push_back({7, {q[0], q[1], q[2]}});
      geometry.faces.push_back({7, {q[0], q[2], q[3]}});
    }
    SetMeshGeometry(scene(), mesh, geometry);
    crate = scene().NewGeoHObject(0, 0);
    scene().SetMeshObject(mesh, crate);
    // One flag for each of the eight corners, all set. The round brackets matter: with braces the
    // vector would hold the two values 8 and 1. The failed import test counts these eight again.
    SetGeoVertices(scene(), crate, mesh, std::vector<uint8_t>(8, 1));
    // Tracking needs a place to start from, so frame 0 gets the true pose. That is why the
    // tracking test measures from frame 1 on.
    SetGeoActualW(scene(), crate, 0, ToTransform(shot.ObjectAt(0)), true);
    // The advanced options test expects to find this option already checked.
    scene().SetGeoIsFine(crate, 1);
    // The panel's buttons and the GeoH menu commands act on the selected object, so the crate must
    // be selected before a test clicks.
    scene().SelectSingleItem(THING_OBJECT, crate);
    // Closes the one undo step that Begin opened for the whole setup. Tests compare with the undo
    // count they read afterwards, so this step doesn't disturb them.
    scene().Accept("GeoH crate");
    scene().SetFrame(0);
    scene().RedrawAll();
    panel = OpenPanel(PANEL_GEOH);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  // The shown kind is the program's, not the scene's: put back the one a program starts with.
  void TearDown() override {
    // The panel is asked for again instead of using the member, because a test may have opened
    // another panel in its place and left the old handle stale. It runs before the base class
    // takes its turn.
    if (const HWND open = OpenPanel(PANEL_GEOH)) Boxer::Find(open, IDC_JEO_SHOW)->SetCurrentIndex(0);
    AppTest::TearDown();
  }

  // Finds the control in the current panel by its number and lets the window work off its
  // messages, so that a caller can check the scene and the panel right after it.
  void Click(int id) {
    drive::Click(GetDlgItem(panel, id));
    drive::Settle();
  }
  // The name of the step that the next undo would take back. UndoName writes into its argument, so
  // a string it leaves alone comes back empty and matches none of the expected names.
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  /// Where the solved and the true pose put the crate's centre, apart, in pixels.
  double CentreMiss(int frame) {
    Transform solved;
    scene().GetObjTransform(crate, frame, solved);
    // Both centres go through the same camera at the same frame, so the difference is purely the
    // crate's.
    const auto a = scene().ProjectToImage(0, frame, solved.t);
    const auto b = scene().ProjectToImage(0, frame, ToTransform(shot.ObjectAt(frame)).t);
    // A centre that can't be projected counts as a huge miss. It then fails the caller's limit
    // instead of dropping out of the maximum unnoticed.
    if (!a || !b) return 1e9;
    // The factors turn image coordinates, which span two units across the picture, into pixels: a
    // difference of 0.01 is 3.2 pixels across at width 640 and 1.8 down at height 360.
    return std::hypot((a->x - b->x) * kWidth / 2, (a->y - b->y) * kHeight / 2);
  }

  // Half the box's size along each axis, so the crate measures 1.1 by 0.9 by 1.0 about its own
  // centre.
  static constexpr Vector kHalf{0.55, 0.45, 0.5};
  // The camera stands still while the object moves. The same shot serves as the source of the
  // pictures and of the true poses, so the two can't drift apart.
  const synth::Shot shot{
      {.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still, .movingObject = true}};
  int crate = -1;
  HWND panel = nullptr;
};

// One run through the panel's main use, where each part needs the one before: the joints must be
// free before playback can move the crate, and playback must reach the end before the results are
// read.
TEST_F(GeoHPanelTest, LockButtonsAreUndoStepsAndPlayingTracksTheCrate) {
  for (int row = 0; row < 6; ++row)
    EXPECT_TRUE(PushButton::Find(panel, kLocks[row])->checked) << "a new object's joints start locked";
  // Taken before the first click, so after click number row the count must be exactly row + 1
  // higher. A click that made two steps, or none, shows at its own row.
  const int before = scene().UndoCount();
  for (int row = 0; row < 6; ++row) {
    Click(kLocks[row]);
    EXPECT_EQ(scene().UndoCount(), before + row + 1);
    EXPECT_EQ(LastStep(), "Set GeoHTrack joint locked");
  }
  for (int k = 0; k < 6; ++k) EXPECT_FALSE(IsGeoParamLocked(scene(), crate, k, 1)) << k;
  drive::Screenshot(mainWindow(), "geoh_panel_freed");

  // One undo takes back one click.
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  // The last click was on row 5, so that lock alone comes back. It is checked in the scene and on
  // the button, since an undo must refresh the panel too.
  EXPECT_TRUE(IsGeoParamLocked(scene(), crate, GEO_RZ, 1));
  EXPECT_TRUE(PushButton::Find(panel, kLocks[5])->checked);
  // Redo frees the sixth joint again. Without it the crate would be tracked below with one joint
  // still locked.
  Send(IDM_EDIT_REDO);
  drive::Settle();
  EXPECT_FALSE(IsGeoParamLocked(scene(), crate, GEO_RZ, 1));

  // The kind selector decides which spinners take values: at the key frame every lock value can be edited.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_JEO_SPIN0)));
  Boxer::Find(panel, IDC_JEO_SHOW)->SetCurrentIndex(int(GeoParamKind::Joints));
  drive::Settle();
  // The same spinner was enabled under the kind shown first, so a change of kind has to work out
  // again which spinners take values, not just what they show.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_JEO_SPIN0)));
  Boxer::Find(panel, IDC_JEO_SHOW)->SetCurrentIndex(int(GeoParamKind::JointsOrLocks));
  drive::Settle();

  Click(IDC_PB_PLAY);
  // Playback ends by itself at the last frame, within two minutes at most. This is an ASSERT
  // because the checks below read frames that exist only once the whole shot was tracked.
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }, 120000));
  EXPECT_EQ(scene().CurrentFrame(), kFrames - 1);
  drive::Screenshot(mainWindow(), "geoh_panel_tracked");
  double worst = 0;
  // Frame 0 is left out: SetUp put the crate there by hand, so it says nothing about tracking.
  for (int f = 1; f < kFrames; ++f) {
    // An error of zero or more is the sign that the frame was tracked. Without this check a frame
    // playback passed over might go unnoticed where the crate moves little.
    EXPECT_GE(scene().Get<float>(OBJECT, crate, OBJ_GEO_FRAME_ERROR, f), 0) << "frame " << f << " was tracked";
    worst = std::max(worst, CentreMiss(f));
  }
  // Goes into the test report, so a slow loss of accuracy can be seen while the test still passes.
  RecordProperty("worst_centre_px", std::to_string(worst));
  // The limit holds for the worst frame and not the average, so one bad frame is enough to fail.
  EXPECT_LT(worst, 0.5);
  // The spinners show the joints found on the last frame.
  Boxer::Find(panel, IDC_JEO_SHOW)->SetCurrentIndex(int(GeoParamKind::World));
  drive::Settle();
  const Transform truth = ToTransform(shot.ObjectAt(kFrames - 1));
  // Playback stopped on frame 9, so the truth is taken there as well. With the world kind shown,
  // the first spinner is the x position, in scene units rather than pixels.
  EXPECT_NEAR(Spinner::Find(panel, IDC_JEO_SPIN0)->Value(), truth.t.x, 0.02);
}

// The panel's Play starts and stops on a click; a right click only stops playback that runs.
TEST_F(GeoHPanelTest, ARightClickOnPlayStopsPlaybackButNeverStartsIt) {
  const HWND play = GetDlgItem(panel, IDC_PB_PLAY);
  // The play bar has a button with the same number. It may not be there, so it is checked only
  // when found.
  const PushButton* latch = PushButton::Find(state().playBarDialog, IDC_PB_PLAY);
  ASSERT_EQ(state().playState, PlayState::Stopped);
  drive::Click(play, drive::CenterOf(play), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(state().playState, PlayState::Stopped) << "a right click while stopped starts nothing";
  // The frame and the pressed look are checked besides the state, so a playback that started and
  // stopped again at once wouldn't pass either.
  EXPECT_EQ(scene().CurrentFrame(), 0);
  EXPECT_FALSE(PushButton::Find(panel, IDC_PB_PLAY)->checked);
  if (latch) {
    EXPECT_FALSE(latch->checked);
  }
  drive::Screenshot(mainWindow(), "geoh_panel_play_right_click_stopped");

  // Nothing settles between this click and the right click. Working off messages here could let
  // the short shot play to its end, and the right click would then meet a stopped player.
  drive::Click(play);
  EXPECT_NE(state().playState, PlayState::Stopped) << "a click plays";
  drive::Click(play, drive::CenterOf(play), drive::Button::Right);
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }, 120000));
  // Read once the player has stopped, then compared after the waiting messages are worked off: a
  // leftover timer or message that still moved the frame would show.
  const int stoppedAt = scene().CurrentFrame();
  drive::Settle();
  EXPECT_EQ(state().playState, PlayState::Stopped);
  EXPECT_EQ(scene().CurrentFrame(), stoppedAt) << "playback stays stopped";
  drive::Screenshot(mainWindow(), "geoh_panel_play_right_click_stopped_playing");
}

// Runs every button through the same round: not changed, click, changed with one more named step,
// undo, not changed again. Since each round ends where it began, the cases don't depend on their
// order.
TEST_F(GeoHPanelTest, EachButtonIsOneNamedStepThatOneUndoTakesBack) {
  struct Case {
    int id;
    const char* step;
    // Asks the scene anew at each call and is phrased so that false is the state before the click.
    // Removing keys is therefore true when frame 0 has stopped being a key frame.
    std::function<bool()> changed;
  };
  const Case cases[] = {
      {IDC_JEO_DONE, "Set GeoHTrack done", [&] { return scene().Get<int>(OBJECT, crate, OBJ_GEO_DONE) != 0; }},
      {IDC_JEO_AFFECTPAR, "Set Affects Parent", [&] { return GetGeoAffectsParent(scene(), crate, 0); }},
      {IDC_JEO_KEYFRM, "Remove GeoHTrack Keys", [&] { return !scene().IsGeoKeyFrame(crate, 0); }},
      {IDC_JEO_BWD, "Set GeoHTrack Direction for scene",
       [&] { return scene().Get<int>(SCENE, SCENE_GEO_BACKWARD) != 0; }},
      {IDC_JEO_LIVE_SOLVE, "Set Live Preview",
       [&] { return scene().Get<int>(OBJECT, crate, OBJ_GEO_LIVE_SOLVE) != 0; }},
  };
  for (const Case& c : cases) {
    const int before = scene().UndoCount();
    // If the value were already changed, the check after the click would pass without the click
    // doing anything.
    ASSERT_FALSE(c.changed()) << c.step;
    Click(c.id);
    EXPECT_TRUE(c.changed()) << c.step;
    EXPECT_EQ(scene().UndoCount(), before + 1) << c.step;
    EXPECT_EQ(LastStep(), c.step);
    Send(IDM_EDIT_UNDO);
    drive::Settle();
    EXPECT_FALSE(c.changed()) << c.step << " is taken back";
  }
}

// Reaches the options in two ways, as a command run directly and through the button's popup menu,
// and expects the same kind of named step from both.
TEST_F(GeoHPanelTest, TheAdvancedOptionsAreCommandsThatTheMenuShowsAndRuns) {
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_JEO_ISFINE));
  EXPECT_FALSE(IsCommandChecked(scene(), IDM_JEO_SPINNY));
  Action(scene(), IDM_JEO_SPINNY);
  EXPECT_EQ(scene().Get<int>(OBJECT, crate, OBJ_GEO_SPINNY), 1);
  EXPECT_EQ(LastStep(), "Set GeoH Spinny");

  bool chosen = false;
  // Must be set up before the click: the menu is modal, so the choice has to be made while the
  // click is still being handled.
  drive::WhenModal([&] { chosen = drive::ChooseMenuItem(nullptr, {"Careful"}); });
  Click(IDC_JEO_ADVANCED);
  ASSERT_TRUE(drive::WaitUntil([&] { return chosen; }, 10000));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, crate, OBJ_GEO_CAREFUL), 1);
  EXPECT_EQ(LastStep(), "Set GeoH Careful");

  // Without a GeoH object selected there is nothing to set.
  scene().Begin();
  // Object 0 is the camera and has no GeoH data, so the command must turn itself off rather than
  // act on the crate selected before.
  scene().SelectSingleItem(THING_OBJECT, 0);
  scene().Accept("Select the camera");
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_JEO_CAREFUL));
}

// The direction and done buttons' tips follow their state, and name a key given to the button in the panel's keys.
TEST_F(GeoHPanelTest, TheStateTipsNameTheButtonsKeyInThePanel) {
  // The key map is shared by the whole program, which is why the test puts the factory keys back
  // before it ends.
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'B', "GeoHTrack/Backwards"));
  // The panel is told to refresh after each change of the keys, so that its tips are built again
  // from the map.
  SendMessage(panel, kMsgRefresh, 0, 0);
  const auto tip = [&](int id) { return PushButton::Find(panel, id)->GetToolTip({0, 0}); };
  const std::string forwards = "GeoHTrack forwards for all GeoH tracking in THIS SCENE.  [Shift+B]";
  EXPECT_EQ(tip(IDC_JEO_BWD).text, forwards);
  EXPECT_EQ(tip(IDC_JEO_BWD).detail, forwards);
  // The done button was given no key, so its tip must end without a bracketed one. The text is
  // chosen by the stored state, so the check holds for either.
  EXPECT_EQ(tip(IDC_JEO_DONE).text, scene().Get<int>(OBJECT, crate, OBJ_GEO_DONE)
                                        ? "GeoHTracked object is done and locked. Changes affect all children."
                                        : "GeoHTracked object is not done/locked. Changes affect all children.");
  KeyboardMap::Instance().ResetToFactory();
  SendMessage(panel, kMsgRefresh, 0, 0);
  EXPECT_EQ(tip(IDC_JEO_BWD).text, "GeoHTrack forwards for all GeoH tracking in THIS SCENE.");
}

/// The first child of `window`, at any depth, that is a T and passes the test.
template <typename T>
T* FindChild(
    HWND window, const std::function<bool(T&)>& test = [](T&) { return true; }) {
  // Goes depth first: a child is tested, then everything below it, and only then its next sibling.
  // So a match deep in the first child wins over a direct child that comes later.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // Find gives null for a window that isn't a T, so the test is called on real matches alone.
    if (T* found = Widget::Find<T>(child); found && test(*found)) return found;
    if (T* deeper = FindChild<T>(child, test)) return deeper;
  }
  return nullptr;
}

// A key given to a button in the keyboard manager shows in the button's tip once the manager closes.
TEST_F(GeoHPanelTest, AKeyGivenInTheKeyboardManagerShowsInTheTipAtOnce) {
  const auto tip = [&] { return PushButton::Find(panel, IDC_JEO_BWD)->GetToolTip({0, 0}).text; };
  // Makes sure that no key is named yet, or the tip at the end would prove nothing.
  ASSERT_EQ(tip().find('['), std::string::npos) << tip();
  bool assigned = false;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    // An ASSERT in the handler below returns from it early, and the manager would then stay open
    // with the test stuck behind it. The destructor closes it in that case; done tells it that OK
    // has been clicked.
    struct Closer {
      HWND window;
      bool done = false;
      ~Closer() {
        if (!done) drive::CloseWindow(window);
      }
    } closer{manager};
    const auto button = [manager](const std::string& caption) {
      return FindChild<PushButton>(manager, [&](PushButton& b) { return b.caption == caption; });
    };
    auto* list = FindChild<Lister>(manager);
    auto* table = FindChild<StaticTableWidget>(manager);
    ASSERT_TRUE(list && table);
    int category = 0;
    while (category < list->Count() && list->items[size_t(category)].text != "GeoHTrack Panel") ++category;
    ASSERT_LT(category, list->Count());
    const int at = category * list->Unit() - list->offset.y + list->Unit() / 2;
    // The list isn't scrolled by the test, so a line below its lower edge couldn't be clicked.
    ASSERT_LT(at, list->Height());
    drive::Click(list->window, {10, at});
    drive::Settle();
    int row = 0;
    while (row < table->RowCount() && table->Cell(0, row).text != "Backwards") ++row;
    ASSERT_LT(row, table->RowCount());
    table->ScrollToRow(row);
    drive::Settle();
    // The dialog is titled after the action. Its handler has to wait ready before the menu below
    // opens it, since it runs inside that click.
    drive::WhenShown("Backwards", [&](HWND assignment) {
      drive::Key('B', drive::kShift);
      drive::Settle();
      drive::Click(FindChild<PushButton>(assignment, [](PushButton& b) { return b.caption == "OK"; })->window);
    });
    // Through the row's menu: a double-click would hold the button down over the table while the dialog is up.
    const int unit = table->Unit();
    drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Add key assignment..."}); });
    // The table's scroll is added where the list's offset was subtracted: it runs negative as the
    // rows move up. With a 20 pixel header, 18 pixel rows and a scroll of -90, row 10 is clicked
    // at 20 + 180 - 90 + 9 = 119.
    drive::Click(table->window, {30, LONG(table->HeaderHeight() + row * unit + table->scroll.y + unit / 2)},
                 drive::Button::Right);
    drive::Settle();
    // Read while the manager is still open, and for this panel, since the key was assigned in the
    // panel's own category.
    assigned = KeyboardMap::Instance().ActionOf(kKeyShift | 'B', PANEL_GEOH) != nullptr;
    closer.done = true;
    drive::Click(button("OK")->window);
  });
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  EXPECT_TRUE(assigned);
  EXPECT_EQ(tip(), "GeoHTrack forwards for all GeoH tracking in THIS SCENE.  [Shift+B]");
  KeyboardMap::Instance().ResetToFactory();
  // Written out as well as reset, so that the stored map holds the factory keys again for whatever
  // reads it next.
  KeyboardMap::Instance().Save();
}

// The kind of values shown is one for the program, kept with the project: the panel closed and opened again shows it,
// and opening the project brings back the kind it was saved with. A project's number past the kinds shows the last.
TEST_F(GeoHPanelTest, TheShownKindOutlivesThePanelAndComesBackWithTheProject) {
  // Opens the panel each time it asks, because the tests below swap it for another or load a
  // project, after which the member handle may be stale.
  const auto shownKind = [this] {
    drive::Settle();
    return Boxer::Find(OpenPanel(PANEL_GEOH), IDC_JEO_SHOW)->current;
  };
  Boxer::Find(panel, IDC_JEO_SHOW)->SetCurrentIndex(int(GeoParamKind::Locks));
  OpenPanel(PANEL_TRACKER);
  EXPECT_EQ(shownKind(), int(GeoParamKind::Locks));

  scene().save_file = folder.Path() + "/kind.mvi";
  ASSERT_TRUE(SaveProject(scene(), SaveMode::Save));
  // Moves away from the saved kind first. Otherwise the kind after opening could simply be the one
  // left over.
  Boxer::Find(OpenPanel(PANEL_GEOH), IDC_JEO_SHOW)->SetCurrentIndex(int(GeoParamKind::World));
  ASSERT_EQ(shownKind(), int(GeoParamKind::World));
  scene().SetChangeCount(0);
  ASSERT_TRUE(OpenProject(scene(), folder.Path() + "/kind.mvi"));
  EXPECT_EQ(shownKind(), int(GeoParamKind::Locks));
  drive::Screenshot(mainWindow(), "geoh_panel_kind_reopened");

  {
    // The edit lives in its own block so that it is finished and gone before the view state is
    // loaded below.
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::UpdateViewState(edit, mainWindow()));
    edit.SetInt("g.jeoshow", 99);
  }
  LoadFromVuCache(scene(), true);
  scene().RedrawAll();
  EXPECT_EQ(shownKind(), int(GeoParamKind::Maximums));
}

// Every refresh shows the panel anew, also one of a redraw that leaves the time bar alone.
TEST_F(GeoHPanelTest, EveryRefreshShowsTheSceneAsItIs) {
  PushButton* backwards = PushButton::Find(panel, IDC_JEO_BWD);
  ASSERT_TRUE(backwards);
  const int shown = backwards->currentItem;
  scene().Begin();
  // Writes the scene directly, without the panel's button, so the redraw alone can make the button
  // follow.
  scene().Put(shown ? 0 : 1, SCENE, SCENE_GEO_BACKWARD);
  scene().Accept("Flip");
  scene().RedrawAll(REDRAW_SKIP_TIME_BAR);
  EXPECT_NE(backwards->currentItem, shown);
}

// The weight map dialog's tips come from its own table, which the translators' list holds and a language file names.
TEST_F(GeoHPanelTest, TheWeightMapDialogsTipsAreTranslatedThroughItsTable) {
  // The language is shared by the whole program. Clearing it in a destructor also covers the
  // returns of a failed ASSERT.
  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  // A row of the language file names the table by the hash of its name, then the control, then the
  // text. The clear button gets no row here, so it must keep its English tip.
  const std::string owner = std::to_string(LanguageHash("vtxweimap"));
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(
      folder.Write("Klingon.csv", "0,0,\"header\"\n" + owner + "," + std::to_string(IDC_JEOMAP_SET) + ",\"ghItlh\"\n"),
      false));
  std::vector<std::string> tips;
  drive::WhenShown("Vertex Weight Map Control", [&](HWND dialog) {
    for (const int id : {IDC_JEOMAP_SET, IDC_JEOMAP_CLEAR})
      tips.push_back(AttachedToolTip(GetDlgItem(dialog, id)).text);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  Click(IDC_JEO_MAPDLG);
  EXPECT_EQ(tips, (std::vector<std::string>{"ghItlh", "Clear the vertex weight map AND filename"}));
  const std::vector<const TextOwner*> owners = TextOwner::All();
  const auto table = std::ranges::find(owners, std::string_view("vtxweimap"), &TextOwner::Name);
  ASSERT_NE(table, owners.end());
  // Guards the translators' list: a tip added to or dropped from the dialog's table has to be
  // matched here.
  EXPECT_EQ((*table)->Texts().size(), 7u);
}

TEST_F(GeoHPanelTest, AFailedWeightMapImportLeavesNothingBehind) {
  std::string message;
  drive::WhenShown("Vertex Weight Map Control", [&](HWND dialog) {
    drive::Screenshot(dialog, "geoh_weight_map_dialog");
    // Set up from inside the dialog's handler, before OK is clicked: the message box opens during
    // that click and would otherwise wait for an answer with nobody to give it.
    drive::WhenModal([&] {
      message = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  Click(IDC_JEO_MAPDLG);
  EXPECT_EQ(message, "Import operation failed: no file name");
  EXPECT_FALSE(drive::FindTopLevel("Vertex Weight Map Control"));
  // A failed import must neither leave an undo step under its name nor touch the crate's eight
  // vertices that SetUp gave it.
  EXPECT_NE(LastStep(), "Imported vertex weight map");
  EXPECT_EQ(scene().Count(OBJECT, crate, OBJ_GEO_VERTICES), 8);
}

}  // namespace
