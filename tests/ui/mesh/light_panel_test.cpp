/*
 * Works the Light panel in the real window and compares what the scene, the selection, the undo
 * list and the controls say after each action. Most tests click a button, let the messages run and
 * then read all of these, since a change has to reach each of them. A new ray starts a pick that
 * goes from source to target and then ends; it is tried by direct calls and by clicks on trackers
 * in the camera view. Other tests change the scene behind the panel's back, to prove that an
 * action refreshes the whole panel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/cam_view.h"
#include "ui/mesh/light_panel.h"
#include "ui/mesh/mesh_ids.h"
#include "ui/window/panels.h"
#include "ui/window/usage_events.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/tooltip_provider.h"

namespace {

// Every test starts on a ten-frame shot with the panel open and no light in the scene, so the
// first light made has index 0.
class LightPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(10);
    panel = OpenPanel(PANEL_LIGHTS);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  // Looks the control up in the current panel, so a test that opens the panel again must store the
  // new handle before it clicks.
  void Click(int id) {
    drive::Click(GetDlgItem(panel, id));
    drive::Settle();
  }
  /// The selected light and ray, as the selection holds them; -1 for none.
  std::pair<int, int> Selected() const {
    // The kind is checked first, because the packed number means a light and a ray only while a
    // light is what is selected.
    if (scene().Get<int>(SCENE, SCENE_SELECTEDKIND) != THING_LIGHT) return {-1, -1};
    // One number holds both: the item is the light and the part is the ray, with -1 as the part
    // when the light is selected without a ray.
    const int packed = scene().Get<int>(SCENE, SCENE_SELECTEDTHING);
    return {PackedItem(packed), PackedPart(packed)};
  }
  std::string Text(int id) const { return GetWindowText(GetDlgItem(panel, id)); }

  HWND panel = nullptr;
};

// Also covers the panel without a light, at the start and again after a deletion that leaves none
// selected although two lights remain.
TEST_F(LightPanelTest, NewLightIsSelectedAndDeleteSelectsThePreviousOne) {
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_LITE_FARAWAY)));
  EXPECT_EQ(Text(IDC_LITE_RAYNUM), "None");
  // Each new light goes to the end and is selected, so after four clicks the selection and the
  // list both stand at index 3.
  for (int light = 0; light < 4; ++light) Click(IDC_LITE_NEW);
  ASSERT_EQ(scene().Count(LITE), 4);
  EXPECT_EQ(Selected(), std::make_pair(3, -1));
  EXPECT_EQ(Boxer::Find(panel, IDC_LITE_LIST)->Count(), 4);
  EXPECT_EQ(Boxer::Find(panel, IDC_LITE_LIST)->current, 3);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_LITE_FARAWAY)));
  drive::Screenshot(GetParent(panel), "light_panel");

  Click(IDC_LITE_DELETE);
  EXPECT_EQ(scene().Count(LITE), 3);
  // Light 3 is gone and the one before it, 2, takes the selection.
  EXPECT_EQ(Selected(), std::make_pair(2, -1));

  Boxer::Find(panel, IDC_LITE_LIST)->SetCurrentIndex(0);
  drive::Settle();
  EXPECT_EQ(Selected(), std::make_pair(0, -1));
  Click(IDC_LITE_DELETE);
  // Light 0 has no previous one, so the selection becomes empty instead of moving on to the light
  // that now has index 0.
  EXPECT_EQ(Selected(), std::make_pair(-1, -1));
  EXPECT_EQ(scene().Count(LITE), 2);
  // Without a light the buttons that need one stay enabled and change nothing.
  for (const int id : {IDC_LITE_DELETE, IDC_LITE_NEWRAY, IDC_LITE_PREVRAY, IDC_LITE_NEXTRAY, IDC_LITE_DELRAY})
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, id))) << id;
  const int steps = scene().UndoCount();
  // The button for a new ray is left out of this round; the test of the ray buttons clicks it
  // without a light as well.
  for (const int id : {IDC_LITE_PREVRAY, IDC_LITE_NEXTRAY, IDC_LITE_DELRAY, IDC_LITE_DELETE}) Click(id);
  EXPECT_EQ(scene().UndoCount(), steps);
  EXPECT_EQ(scene().Count(LITE), 2);
  Send(IDM_EDIT_UNDO);
  drive::Settle();

  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(LITE), 3);
}

TEST_F(LightPanelTest, ANewLightIsRecordedAsACreateLightEvent) {
  std::vector<std::pair<std::string, UsageEventProperties>> events;
  // The old writer is kept and put back right after the click, because the new one refers to the
  // local list and must not outlive it.
  const UsageEventWriter previous = SetUsageEventWriter(
      [&](std::string_view type, const UsageEventProperties& properties) { events.emplace_back(type, properties); });
  Click(IDC_LITE_NEW);
  SetUsageEventWriter(previous);
  // Exactly one event, so a second one from the refresh or the selection would fail too.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "CreateLight");
  EXPECT_TRUE(events[0].second.empty());
}

// The ray buttons refresh every window even when there was no light to act on: a light made behind the panel's back
// shows up in its list.
TEST_F(LightPanelTest, RayButtonsWithoutALightStillRefresh) {
  for (const int id : {IDC_LITE_PREVRAY, IDC_LITE_NEXTRAY, IDC_LITE_DELRAY, IDC_LITE_NEWRAY}) {
    scene().Begin();
    // Made without a redraw and without selecting it, so the panel's list is one light short until
    // the click refreshes it. The lights add up over the four rounds, so each round has a new one
    // to discover.
    scene().NewLight();
    scene().Accept("light");
    ASSERT_EQ(Selected(), std::make_pair(-1, -1));
    const int steps = scene().UndoCount();
    Click(id);
    EXPECT_EQ(Boxer::Find(panel, IDC_LITE_LIST)->Count(), scene().Count(LITE)) << id;
    // The refresh must not cost an undo step, as nothing in the scene was changed.
    EXPECT_EQ(scene().UndoCount(), steps) << id;
  }
}

// Follows one light's rays through their whole life: none, a new one, both ends picked, a second
// one, stepping round in both directions, and deletion.
TEST_F(LightPanelTest, RaysStepAroundAndTwoPicksSetSourceThenTarget) {
  const int object = scene().ActiveObject();
  scene().Begin();
  const int first = scene().NewTracker(object), second = scene().NewTracker(object);
  scene().Accept("trackers");
  Click(IDC_LITE_NEW);
  Click(IDC_LITE_PREVRAY);
  EXPECT_EQ(Selected(), std::make_pair(0, -1)) << "a light without rays selects none";

  Click(IDC_LITE_NEWRAY);
  EXPECT_EQ(Selected(), std::make_pair(0, 0));
  // A new ray begins the picking by itself, at its source, with both ends still empty.
  EXPECT_EQ(LightPickMode(), LightPick::Source);
  EXPECT_EQ(Text(IDC_LITE_RAYNUM), "1/1");
  EXPECT_EQ(Text(IDC_LITE_SOURCE), "None");

  scene().Begin();
  // Does what a click on a tracker would do: it fills the end that the pick mode names and moves
  // the mode on. The caller opens and accepts the undo step around it.
  PickLightRayTracker(scene(), first);
  scene().Accept("Set ray to tracker");
  EXPECT_EQ(LightPickMode(), LightPick::Target);
  scene().Begin();
  PickLightRayTracker(scene(), second);
  scene().Accept("Set ray to tracker");
  scene().RedrawAll();
  drive::Settle();
  // With both ends set the pick is over, so a later click on a tracker no longer changes the ray.
  EXPECT_EQ(LightPickMode(), LightPick::None);
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_RAYSRC, 0), first);
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_RAYDST, 0), second);
  EXPECT_EQ(Text(IDC_LITE_SOURCE), scene().GetTkName(first));
  EXPECT_EQ(Text(IDC_LITE_TARGET), scene().GetTkName(second));

  // The same tracker at both ends is a highlight.
  Click(IDC_LITE_TARGET);
  // A click on the target field picks that end alone and leaves the source as it is, here still
  // the first tracker.
  EXPECT_EQ(LightPickMode(), LightPick::Target);
  scene().Begin();
  PickLightRayTracker(scene(), first);
  scene().Accept("Set ray to tracker");
  scene().RedrawAll();
  drive::Settle();
  // Source and target are now both the first tracker, and the field shows this instead of the
  // tracker's name.
  EXPECT_EQ(Text(IDC_LITE_TARGET), "(highlight)");

  Click(IDC_LITE_NEWRAY);
  EXPECT_EQ(Selected(), std::make_pair(0, 1));
  Click(IDC_LITE_NEXTRAY);
  // With two rays, next from index 1 goes to 0, and previous from 0 then goes back to 1.
  EXPECT_EQ(Selected(), std::make_pair(0, 0)) << "next wraps from the last ray";
  Click(IDC_LITE_PREVRAY);
  EXPECT_EQ(Selected(), std::make_pair(0, 1)) << "previous wraps from the first ray";
  Click(IDC_LITE_DELRAY);
  EXPECT_EQ(scene().CountOrZero(LITE, 0, LITE_RAYSRC), 1);
  // After a deletion the light stays selected but no ray does, unlike the deletion of a light,
  // which moves on to the one before.
  EXPECT_EQ(Selected(), std::make_pair(0, -1));
  // No ray is selected, and the number in brackets is the count of rays that are left.
  EXPECT_EQ(Text(IDC_LITE_RAYNUM), "None(1)");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_LITE_SOURCE)));
  Click(IDC_LITE_PREVRAY);
  // From no ray, previous goes to the last one, which is index 0 with a single ray left.
  EXPECT_EQ(Selected(), std::make_pair(0, 0)) << "previous from no ray goes to the last";
}

// The same two picks as above, but by real clicks, so the camera view has to hand a clicked
// tracker to the light while a pick is running.
TEST_F(LightPanelTest, ClicksOnTrackersInTheCameraViewSetTheNewRay) {
  // The camera view of the Features room, beside the Light panel.
  ASSERT_TRUE(CreateDirectories(folder.Path() + "/shot"));
  ASSERT_TRUE(OpenShot(scene(), 0,
                       synth::Shot(synth::ShotOptions{.width = 320, .height = 180, .frames = 4})
                           .WriteSequence(folder.Path() + "/shot")));
  OpenPanel(PANEL_FEATURES);
  SetPanel(scene(), PANEL_LIGHTS);
  drive::Settle();
  // The panel now sits beside the camera view in a new window, so the handle from SetUp is
  // replaced before anything is clicked.
  panel = state().panelWindows[PANEL_LIGHTS];
  ASSERT_TRUE(panel);
  const std::vector<CamView*> views = FindCamViews(scene());
  ASSERT_FALSE(views.empty());
  CamView& view = *views.front();
  scene().Begin();
  // Put in opposite parts of the picture, far enough apart that a click on one can't catch the
  // other.
  const int first = CreateTrackerAt(view, {-0.4, -0.3}), second = CreateTrackerAt(view, {0.4, 0.3});
  scene().Accept("trackers");
  scene().RedrawAll();
  drive::Settle();
  Click(IDC_LITE_NEW);
  Click(IDC_LITE_NEWRAY);
  // Turns a tracker's place at the current frame into the window's pixels. It is worked out at
  // each click, and rounded rather than cut off so that the click lands as near to the tracker as
  // whole pixels allow.
  const auto at = [&](int tracker) {
    const MvPoint p = view.ToWindow(scene().GetTkUV(tracker, scene().CurrentFrame()));
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  };
  drive::Click(view.hwnd, at(first));
  drive::Settle();
  drive::Click(view.hwnd, at(second));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_RAYSRC, 0), first);
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_RAYDST, 0), second);
  EXPECT_EQ(LightPickMode(), LightPick::None);
  // The clicks must go to the ray and not select the trackers, or the panel would lose the ray it
  // is editing.
  EXPECT_EQ(Selected(), std::make_pair(0, 0)) << "picking leaves the ray selected";
}

// The undos at the end run back over the clicks in reverse, which shows that each click made a
// step of its own.
TEST_F(LightPanelTest, KindTimingAndDistanceAreOneStepEach) {
  Click(IDC_LITE_NEW);
  Click(IDC_LITE_FARAWAY);
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_KIND), LITE_KIND_DIRECTIONAL);
  Click(IDC_LITE_ALL);
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_TIMODE), LITE_TIMODE_ALL);

  // A light without rays can't be solved: Lock keeps the stored place and still locks.
  const Vector stored(1, 2, 3);
  scene().Begin();
  scene().Put(stored, LITE, 0, LITE_POS);
  scene().Accept("place");
  // There are no rays to work out a place from, so the position (1, 2, 3) put in above has to
  // survive the locking unchanged.
  Click(IDC_LITE_LOCK);
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_TIMODE), LITE_TIMODE_LOCK);
  EXPECT_EQ(scene().Get<Vector>(LITE, 0, LITE_POS), stored);
  EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_LITE_LOCK)->IsChecked());

  Click(IDC_LITE_NEWRAY);
  Spinner* distance = Spinner::Find(panel, IDC_LITE_DISTANCE);
  // The distance belongs to a ray, so the spinner can be used now that one is selected.
  ASSERT_TRUE(distance->IsEnabled());
  const RECT area = GetClientRect(distance->window);
  // Three pixels in from the right edge, at half height, which is on the part of the spinner that
  // raises the value.
  drive::Click(distance->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  const double raised = scene().Get<double>(LITE, 0, LITE_RAYDIST, 0);
  EXPECT_GT(raised, 0);
  // The first undo takes back the distance, the second the new ray and the third the lock, which
  // brings the timing back to all frames.
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Get<double>(LITE, 0, LITE_RAYDIST, 0), 0);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().CountOrZero(LITE, 0, LITE_RAYSRC), 0);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(LITE, 0, LITE_TIMODE), LITE_TIMODE_ALL);
}

// Goes through the same typing twice, in English and then with the step's name translated, since
// joining the letters into one step must not depend on the English name.
TEST_F(LightPanelTest, ANameTypedLetterByLetterIsOneStepInAnyLanguage) {
  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  Click(IDC_LITE_NEW);
  const std::string before = scene().GetS(LITE, 0, LITE_NAME);
  Boxer* list = Boxer::Find(panel, IDC_LITE_LIST);
  // The step's name has no control, so its row has the hash of the English text and 0 as the
  // number.
  const std::string file = folder.Write(
      "Klingon.csv", "0,0,\"header\"\n" + std::to_string(LanguageHash("Change light name")) + ",0,\"pong choHmoH\"\n");
  scene().Begin();
  // Changed without a redraw, so the check box is out of date until a rename refreshes the panel.
  scene().Put(LITE_KIND_DIRECTIONAL, LITE, 0, LITE_KIND);
  scene().Accept("kind");
  for (const bool translated : {false, true}) {
    if (translated) {
      ASSERT_TRUE(InterfaceLanguage().ReadCsv(file, false));
    }
    for (const std::string typed : {"S", "Su", "Sun"}) {
      // Sets the box's text and sends the notice that goes with an edit, once for each letter: S,
      // Su, Sun.
      list->text = typed;
      SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_LITE_LIST, CBN_EDITCHANGE), 0);
    }
    EXPECT_EQ(scene().GetS(LITE, 0, LITE_NAME), "Sun");
    // A rename refreshes the panel: its list holds the new name, on the box's face too, and a change made behind its
    // back shows.
    EXPECT_EQ(list->items.at(0).text, "Sun");
    EXPECT_EQ(list->text, "Sun");
    EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_LITE_FARAWAY)->IsChecked());
    std::string name;
    scene().UndoName(name);
    EXPECT_EQ(name, translated ? "pong choHmoH" : "Change light name");
    // The same name again changes nothing.
    SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_LITE_LIST, CBN_EDITCHANGE), 0);
    // One undo must bring back the name from before the first letter. If a letter, or the repeat
    // of the same name, had made a step of its own, part of the typing would still be there.
    Send(IDM_EDIT_UNDO);
    drive::Settle();
    EXPECT_EQ(scene().GetS(LITE, 0, LITE_NAME), before) << translated;
  }
}

// A click on the light's name asks for a new one; the light takes it and the panel shows it at once, in its
// list and on the box.
TEST_F(LightPanelTest, ANameGivenWithTheMouseRenamesTheLightAndRefreshesThePanel) {
  // Two lights, so that a rename which always went to the first one would be caught.
  Click(IDC_LITE_NEW);
  Click(IDC_LITE_NEW);
  Boxer* list = Boxer::Find(panel, IDC_LITE_LIST);
  ASSERT_EQ(list->current, 1);
  scene().Begin();
  scene().Put(LITE_KIND_DIRECTIONAL, LITE, 1, LITE_KIND);
  scene().Accept("kind");
  // Shows that the panel really is out of date here, so the checked box at the end can only come
  // from the rename's refresh.
  ASSERT_FALSE(Widget::Find<CheckBox>(panel, IDC_LITE_FARAWAY)->IsChecked());
  // The prompt is modal and opens during the click, so the typing is set up first. The line break
  // at the end is the Enter that accepts the name.
  drive::WhenModal([] {
    drive::Screenshot(nullptr, "light_rename_prompt");
    drive::Type("Key light\n");
  });
  const HWND box = GetDlgItem(panel, IDC_LITE_LIST);
  // Near the left edge, where the name is written, and away from the box's right end.
  drive::Click(box, {8, GetClientRect(box).bottom / 2});
  drive::Settle();
  drive::Screenshot(GetParent(panel), "light_renamed");
  EXPECT_EQ(scene().GetS(LITE, 1, LITE_NAME), "Key light");
  std::string step;
  scene().UndoName(step);
  EXPECT_EQ(step, "Change light name");
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->items[1].text, "Key light");
  EXPECT_EQ(list->current, 1);
  // The list entry and the face of the box are stored apart, so each is checked.
  EXPECT_EQ(list->text, "Key light");
  EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_LITE_FARAWAY)->IsChecked());
}

// Every control's tip comes from the panel's own table, so a translation filed under its name reaches the buttons too.
TEST_F(LightPanelTest, EveryTipIsTranslatedThroughThePanelsTable) {
  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  // The tips are filed under the hash of the table's name together with the control's number, so
  // the same number in another panel's table isn't affected.
  const std::string owner = std::to_string(LanguageHash("litepan"));
  const std::string file =
      folder.Write("Klingon.csv", "0,0,\"header\"\n" + owner + "," + std::to_string(IDC_LITE_NEW) + ",\"wov chu'\"\n" +
                                      owner + "," + std::to_string(IDC_LITE_TARGET) + ",\"Dung ghob\"\n");
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(file, false));
  // The panel is closed and opened again so that its tips are attached after the language was
  // read.
  ClearPanels(scene());
  drive::Settle();
  panel = OpenPanel(PANEL_LIGHTS);
  ASSERT_TRUE(panel);
  EXPECT_EQ(AttachedToolTip(GetDlgItem(panel, IDC_LITE_NEW)).text, "wov chu'");
  EXPECT_EQ(AttachedToolTip(GetDlgItem(panel, IDC_LITE_TARGET)).text, "Dung ghob");
  // This button has no row in the file, so it keeps its English text: a partial translation
  // doesn't blank the rest.
  EXPECT_EQ(AttachedToolTip(GetDlgItem(panel, IDC_LITE_PREVRAY)).text, "Go to previous ray on light");

  const std::vector<const TextOwner*> owners = TextOwner::All();
  const auto table = std::ranges::find(owners, std::string_view("litepan"), &TextOwner::Name);
  ASSERT_NE(table, owners.end());
  std::vector<int> ids;
  for (const auto& [id, text] : (*table)->Texts()) ids.push_back(id);
  // Compares the numbers and their order, so a tip that is added, dropped or moved in the table
  // has to be changed here too.
  EXPECT_EQ(ids, (std::vector<int>{IDC_LITE_NEW, IDC_LITE_DELETE, IDC_LITE_LIST, IDC_LITE_FARAWAY, IDC_LITE_COLOR,
                                   IDC_LITE_NEWRAY, IDC_LITE_DELRAY, IDC_LITE_PREVRAY, IDC_LITE_NEXTRAY,
                                   IDC_LITE_RAYNUM, IDC_LITE_SOURCE, IDC_LITE_TARGET, IDC_LITE_DISTANCE, IDC_LITE_THIS,
                                   IDC_LITE_ALL, IDC_LITE_LOCK}));
}

}  // namespace
