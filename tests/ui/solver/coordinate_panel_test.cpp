/*
 * Drives the Coordinates panel through its real window and checks what it writes to the scene.
 * Tests edit trackers between Begin and Accept, send the panel messages or simulated clicks, then
 * read back tracker attributes, control texts and the name of the top undo step. The shared setup
 * leaves one tracker unselected, so a test can also show what a command must leave alone. Edits
 * made straight in the scene are followed by a refresh message where a test goes on to read
 * controls that depend on them. Two tests without a window check the axis conversions that the
 * panel's position and polarity fields rest on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "ui/solver/coordinate_panel.h"
#include "ui/solver/target_tracker_dialog.h"
#include "ui/tracking/tracker_selection_controls.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"

namespace {

// Both directions are compared with literal values, so matching mistakes in the two conversions
// can't cancel out. In mode 1 the shown y is the internal z and the shown z is the negated
// internal y: (1, 2, 3) shows as (1, 3, -2). Mode 2 swaps the same two axes without the sign.
TEST(CoordinateAxes, DisplayAxesFollowTheSceneAxisMode) {
  struct Case {
    int mode;
    Vector internal, shown;
  };
  for (const Case& c : {Case{0, {1, 2, 3}, {1, 2, 3}}, Case{1, {1, 2, 3}, {1, 3, -2}}, Case{2, {1, 2, 3}, {1, 3, 2}}}) {
    const Vector shown = ToDisplayAxes(c.mode, c.internal), back = FromDisplayAxes(c.mode, shown);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(shown[axis], c.shown[axis]) << "mode " << c.mode << " axis " << axis;
      EXPECT_EQ(back[axis], c.internal[axis]) << "mode " << c.mode << " axis " << axis;
    }
  }
}

TEST(CoordinateAxes, PolarityMasksConvertLikePositions) {
  // Y up: internal +y shows as -z, -y as +z, +z as +y, -z as -y; x and other bits stay.
  EXPECT_EQ(PolarityToDisplay(1, 2), 64);
  // Bit 32 is -y and bit 4 is +z, so a sign flip moves a bit between the low and the high group of
  // the mask.
  EXPECT_EQ(PolarityToDisplay(1, 32), 4);
  EXPECT_EQ(PolarityToDisplay(1, 4), 2);
  // Here -z (64) becomes -y (32), while +x (1) and bit 8, which belongs to no converted axis, pass
  // through.
  EXPECT_EQ(PolarityToDisplay(1, 64 | 1 | 8), 32 | 1 | 8);
  // Mode 2 swaps y and z and keeps the sign: +y (2) becomes +z (4) and -z (64) becomes -y (32).
  EXPECT_EQ(PolarityToDisplay(2, 2 | 64), 4 | 32);
  // Running all 128 masks through both directions shows that the mapping loses no bit and merges
  // no two masks in any mode, including masks that hold both signs of one axis.
  for (const int mode : {0, 1, 2})
    for (int mask = 0; mask < 128; ++mask) EXPECT_EQ(PolarityFromDisplay(mode, PolarityToDisplay(mode, mask)), mask);
}

/// Three trackers of the camera, the first two selected, with the Coordinates panel open.
class CoordinatePanelTest : public AppTest {
 protected:
  // The trackers and their selection are accepted before the panel opens, so it starts with them
  // in place. A failed ASSERT here makes the test framework skip the test body, so no test runs
  // with a null panel.
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    MrvI& s = scene();
    s.Begin();
    for (int i = 0; i < 3; ++i) {
      const int tracker = s.NewTracker(0);
      s.SetTkName(tracker, "T" + std::to_string(i));
      // The seeds lie at z -10, -20 and -30, so each tracker can be told by its value, and later
      // tests compare against these numbers.
      s.Put(Vector(0, 0, -10.0 * (i + 1)), TRACKER, tracker, TRACKER_SEED);
      // The third tracker stays unselected as the control: commands on the selection must not
      // change it.
      if (i < 2) s.SetTkSelected(tracker);
      trackers.push_back(tracker);
    }
    s.Accept("Make trackers");
    panel = OpenPanel(PANEL_COORDINATES);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  // Commands are told apart by the name of the newest undo step, which shows both that a step was
  // recorded and which command made it.
  std::string TopUndo() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  // Setting the entry from code is followed by the selection-change message that a user's choice
  // would send, because the panel acts on that message. If the box is missing, the ASSERT returns
  // from this helper only and the calling test runs on.
  void Choose(int id, int entry) {
    auto* box = Boxer::Find(panel, id);
    ASSERT_TRUE(box);
    box->SetCurrent(entry);
    SendMessage(panel, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(box->window));
    drive::Settle();
  }
  // The message carries just the control id and the phase flags, not a value, so a test must set
  // the spinner's value before calling this. Start, change and commit may be sent apart, as in a
  // drag, or together as one complete edit.
  void Notify(int id, WPARAM flags) { SendMessage(panel, WM_SPINNER_NOTIFY, WPARAM(id) | flags, 0); }
  int Locks(int tracker) const { return scene().Get<int>(TRACKER, tracker, TRACKER_AXLOCK); }
  void Refresh() { SendMessage(panel, kMsgRefresh, 0, 0); }

  std::vector<int> trackers;
  HWND panel = nullptr;
};

TEST_F(CoordinatePanelTest, MixedLocksShowNoChoiceAndAChoiceKeepsThePeg) {
  drive::Screenshot(GetParent(panel), "coordinate_panel");
  scene().Begin();
  // The two selected trackers get different locks and only the first is pegged, so one test covers
  // both the disagreement and the keeping of the peg bit.
  scene().Put(7 | TKLOCK_PEGGED, TRACKER, trackers[0], TRACKER_AXLOCK);
  scene().Put(15, TRACKER, trackers[1], TRACKER_AXLOCK);
  scene().Accept("Locks");
  Refresh();
  auto* box = Boxer::Find(panel, IDC_S3D_LOCK);
  ASSERT_EQ(box->Count(), 15);  // the unlinked Z-up table
  EXPECT_EQ(box->CurrentId(), -1);
  // The solved fields describe a single tracker, so with two selected they show a placeholder
  // instead of one tracker's numbers.
  EXPECT_EQ(Widget::Find<Editor>(panel, IDC_S3D_SOLX)->GetText(), "(multiple)");

  Choose(IDC_S3D_LOCK, 6);  // "On XY Plane"
  EXPECT_EQ(box->CurrentItemText(), "On XY Plane");
  // Entry 6 is stored as lock value 12: the entry's number is not the stored value. The peg bit
  // lies outside the choice and survives on the tracker that had it, and the other tracker doesn't
  // gain it.
  EXPECT_EQ(Locks(trackers[0]), 12 | TKLOCK_PEGGED);
  EXPECT_EQ(Locks(trackers[1]), 12);
  EXPECT_EQ(Locks(trackers[2]), 0);
  EXPECT_EQ(TopUndo(), "Tracker Lock");
  // After a refresh the box has to work out its entry from the stored locks, 12 with and without
  // the peg bit, so this checks the reverse mapping and not just the choice left by the click.
  Refresh();
  EXPECT_EQ(box->CurrentId(), 6);
}

TEST_F(CoordinatePanelTest, SeedSpinnersWorkInTheSceneAxisMode) {
  scene().Begin();
  scene().Put(1, SCENE, SCENE_AXES);  // Y up
  scene().Accept("Axes");
  auto* z = Spinner::Find(panel, IDC_S3D_SEEDZ);
  z->SetValue(5);
  // All three phases in one message make a whole edit, with its own undo step.
  Notify(IDC_S3D_SEEDZ, kSpinStart | kSpinChange | kSpinCommit);
  auto* y = Spinner::Find(panel, IDC_S3D_SEEDY);
  y->SetValue(7);
  Notify(IDC_S3D_SEEDY, kSpinStart | kSpinChange | kSpinCommit);
  for (const int tracker : {trackers[0], trackers[1]}) {
    const Vector seed = scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED);
    // With Y up, the shown z is the negated internal y, so 5 typed into Z is stored as y = -5; the
    // shown y is the internal z, so 7 typed into Y is stored as z = 7. The second edit must also
    // keep what the first one wrote.
    EXPECT_EQ(seed.y, -5);
    EXPECT_EQ(seed.z, 7);
  }
  EXPECT_EQ(scene().Get<Vector>(TRACKER, trackers[2], TRACKER_SEED).z, -30);
  EXPECT_EQ(TopUndo(), "Set Seed Pos");
}

TEST_F(CoordinatePanelTest, ANudgeDragIsOneStepMeasuredFromItsStart) {
  // The expected factor further down repeats this sensitivity, so the two numbers must change
  // together.
  SetPref(Pref::nudgeSensitivity, 2.0);
  scene().Begin();
  for (const int tracker : trackers) scene().Put(1, TRACKER, tracker, TRACKER_ISSEED);
  scene().Accept("Seeds");
  auto* nudge = Spinner::Find(panel, IDC_S3D_NUDGE);
  Notify(IDC_S3D_NUDGE, kSpinStart);
  // Each value counts from the start of the drag, not from the previous change. The last one, 10,
  // gives the exponent 0.001 * 2 * 10 = 0.02; adding up 3, 7 and 10 would give 0.04 and fail the
  // comparison.
  for (const double value : {3.0, 7.0, 10.0}) {
    nudge->SetValue(value);
    Notify(IDC_S3D_NUDGE, kSpinChange);
  }
  Notify(IDC_S3D_NUDGE, kSpinCommit);
  // The spinner springs back to 0 on commit, so the next drag starts from neutral.
  EXPECT_EQ(nudge->Value(), 0);
  EXPECT_EQ(TopUndo(), "Nudge tracker seeds");
  // The seeds slide along the camera's z axis, away from the camera by e^(0.001 * sensitivity * 10).
  const double factor = std::exp(0.001 * 2.0 * 10), eye = scene().GetObjTransformValue(0, 0).t.z;
  // The seed's distance from the camera is scaled, not its coordinate. With the eye at z = 0, for
  // example, -10 would become about -10.202.
  EXPECT_NEAR(scene().Get<Vector>(TRACKER, trackers[0], TRACKER_SEED).z, eye + (-10 - eye) * factor, 1e-9);
  EXPECT_NEAR(scene().Get<Vector>(TRACKER, trackers[1], TRACKER_SEED).z, eye + (-20 - eye) * factor, 1e-9);
  EXPECT_EQ(scene().Get<Vector>(TRACKER, trackers[2], TRACKER_SEED).z, -30);
  // One undo takes back all three changes, which shows that the drag was recorded as a single
  // step.
  scene().Undo();
  EXPECT_EQ(scene().Get<Vector>(TRACKER, trackers[0], TRACKER_SEED).z, -10);
}

TEST_F(CoordinatePanelTest, FarUnsolvesAndPolarityChoicesClearOrSetOneAxis) {
  scene().Begin();
  for (const int tracker : trackers) {
    scene().SetTkSolved(tracker, {1, 2, 3}, TKSOLVE_STATIC);
    // The mask holds +x (1), +y (2) and -z (64), so each axis starts with a known sign.
    scene().Put(1 | 2 | 64, TRACKER, tracker, TRACKER_POLAR);
  }
  scene().Accept("Solve");
  PushButton::Find(panel, IDC_S3D_FAR)->SetChecked(1);
  SendMessage(panel, WM_COMMAND, IDC_S3D_FAR, 0);
  // Turning far mode on drops the solve of the selected trackers, while the unselected one below
  // keeps its static solve.
  EXPECT_EQ(scene().GetTkSolveStatus(trackers[0]), TKSOLVE_NONE);
  EXPECT_EQ(scene().Get<int>(TRACKER, trackers[1], TRACKER_WANTFAR), 1);
  EXPECT_EQ(scene().GetTkSolveStatus(trackers[2]), TKSOLVE_STATIC);
  EXPECT_EQ(TopUndo(), "Far Point Mode");

  auto* x = PushButton::Find(panel, IDC_S3D_POLX);
  // The polarities were written straight to the scene, so the buttons need a refresh before their
  // shared choice can be read.
  Refresh();
  EXPECT_EQ(x->currentItem, 1);  // "X+" shared
  x->SetCurrentItem(3);          // "X?"
  SendMessage(panel, WM_COMMAND, IDC_S3D_POLX, 0);
  PushButton::Find(panel, IDC_S3D_POLY)->SetCurrentItem(2);
  SendMessage(panel, WM_COMMAND, IDC_S3D_POLY, 0);
  // Starting from 1 | 2 | 64, "X?" clears the x bit, item 2 of the Y button replaces +y (2) with
  // -y (32), and the z bit stays because no z choice was made.
  EXPECT_EQ(scene().Get<int>(TRACKER, trackers[0], TRACKER_POLAR), 32 | 64);
  EXPECT_EQ(scene().Get<int>(TRACKER, trackers[2], TRACKER_POLAR), 1 | 2 | 64);
  EXPECT_EQ(TopUndo(), "Set Axis Polarity");
}

TEST_F(CoordinatePanelTest, TheSetupButtonStepsThroughThreePointCoordinates) {
  auto* setup = PushButton::Find(panel, IDC_S3D_TRIGND);
  // One click moves the button from its resting item 0 to item 1 and leaves it checked while the
  // set-up runs.
  drive::Click(setup->window);
  drive::Settle();
  EXPECT_EQ(setup->currentItem, 1);
  EXPECT_EQ(setup->checked, 1);
  // The mode is turned on by hand so that its being 0 after the panel closes can only come from
  // the closing.
  UiState(scene()).create_trk_mode = 1;
  DestroyWindow(panel);
  drive::Settle();
  // Leaving the panel ends the set-up, and clicks in the camera view no longer make trackers.
  EXPECT_EQ(UiState(scene()).create_trk_mode, 0);
  // The old window handle is dead, so the member takes the new panel, and the helpers go on
  // working. The reopened button is back at item 0: the set-up's progress doesn't outlive the
  // panel.
  panel = OpenPanel(PANEL_COORDINATES);
  EXPECT_EQ(PushButton::Find(panel, IDC_S3D_TRIGND)->currentItem, 0);
}

TEST_F(CoordinatePanelTest, TargetsAreFoundByDisplayNameAndAcrossObjectsBecomeIdenticalPlaces) {
  MrvI& s = scene();
  s.Begin();
  s.SetTkName(trackers[1], "T2");  // two trackers named T2: the later one wins
  s.Put(5.0, TRACKER, trackers[0], TRACKER_DIST);
  // Only the first tracker stays selected, so it alone receives the link.
  s.SetTkSelected(trackers[1], false);
  s.Accept("Names");
  SetTargetTracker(s, "T2");
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[0], TRACKER_LINK), trackers[2]);
  // A link within one object keeps the distance already stored; compare the link across objects
  // below, which resets it.
  EXPECT_EQ(s.Get<double>(TRACKER, trackers[0], TRACKER_DIST), 5.0);
  Refresh();
  EXPECT_EQ(PushButton::Find(panel, IDC_S3D_TARGET)->caption, "T2");
  // The list of locks depends on the link: 15 entries without one, 8 when linked within the
  // object.
  EXPECT_EQ(Boxer::Find(panel, IDC_S3D_LOCK)->Count(), 8);  // linked within the object

  SetTargetTracker(s, "None");
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[0], TRACKER_LINK), -1);

  // A tracker of another object: the link becomes an identical place at distance 0.
  s.Begin();
  const int object = s.NewObject();
  const int other = s.NewTracker(object);
  s.SetTkName(other, "Other");
  s.Put(3 | TKLOCK_PEGGED, TRACKER, trackers[0], TRACKER_AXLOCK);
  s.Accept("Object");
  const std::string name = TrackerDisplayName(s, other);
  // A tracker of another object is listed with its object's name in front, and that full name is
  // what the lookup takes.
  EXPECT_EQ(name, s.GetObjName(object) + "/Other");
  SetTargetTracker(s, name);
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[0], TRACKER_LINK), other);
  // Linking across objects widens the lock from 3 to 7 and keeps the peg bit, and the distance of
  // 5 left from the first link falls to 0.
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[0], TRACKER_AXLOCK), 7 | TKLOCK_PEGGED);
  EXPECT_EQ(s.Get<double>(TRACKER, trackers[0], TRACKER_DIST), 0.0);
  EXPECT_EQ(TopUndo(), "Set Target Tracker");
}

TEST_F(CoordinatePanelTest, TheTargetButtonOpensTheTrackerListWithTheLinkChosen) {
  scene().Begin();
  scene().SetTkSelected(trackers[1], false);
  scene().Put(trackers[2], TRACKER, trackers[0], TRACKER_LINK);
  scene().Accept("Link");
  std::string chosen;
  // The starting text is a marker: the check for an empty list fails if the dialog's callback
  // never ran.
  std::vector<std::string> clipped = {"not shown"};
  // The list's change and Cancel are each reported as started and done.
  auto& report = TheToolkitHost().uiEvent;
  // The hook is taken by reference from the shared toolkit host, so the old one is copied here and
  // put back later. Left in place, the replacement would refer to locals that are gone after this
  // test.
  const auto saved = report;
  std::vector<std::pair<int, UIEventType>> events;
  HWND shown = nullptr;
  report = [&](int id, HWND from, UIEventType type, const std::string&) {
    // The dialog's handle is null until the callback has looked at it, so events from other
    // windows, and those sent before the list is changed, are not recorded.
    if (from == shown && (type == UIEventType::Started || type == UIEventType::Done)) events.emplace_back(id, type);
  };
  // The callback has to be in place before the button is clicked, because the modal dialog runs
  // its own message loop inside that click.
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Set Target Tracker");
    ASSERT_TRUE(dialog);
    drive::Screenshot(dialog, "target_tracker_dialog");
    clipped = FindClippedTexts(dialog);
    Boxer* list = Boxer::Find(dialog, IDC_TARG_LIST);
    chosen = list->CurrentItemText();
    // The handle is set just before the list changes, so that change and the Cancel are the first
    // events recorded.
    shown = dialog;
    list->SetCurrentIndex(list->FindText("None"));
    drive::Settle();
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  drive::Click(GetDlgItem(panel, IDC_S3D_TARGET));
  drive::Settle();
  report = saved;
  EXPECT_EQ(chosen, "T2");
  EXPECT_EQ(clipped, std::vector<std::string>{});
  EXPECT_EQ(events, (std::vector<std::pair<int, UIEventType>>{{IDC_TARG_LIST, UIEventType::Started},
                                                              {IDC_TARG_LIST, UIEventType::Done},
                                                              {IDCANCEL, UIEventType::Started},
                                                              {IDCANCEL, UIEventType::Done}}));
  EXPECT_EQ(scene().Get<int>(TRACKER, trackers[0], TRACKER_LINK), trackers[2]);  // Cancel changes nothing
}

// "Set seed" takes the solved position of the selected solved trackers; "All" of every solved tracker of the object.
TEST_F(CoordinatePanelTest, SetSeedAndAllCopySolvedPositionsIntoSeeds) {
  MrvI& s = scene();
  s.Begin();
  // The three trackers cover the cases: the first is selected and solved, the second is selected
  // but unsolved, the third is solved but not selected.
  s.SetTkSolved(trackers[0], {1, 2, 3}, TKSOLVE_STATIC);
  s.SetTkSolved(trackers[2], {4, 5, 6}, TKSOLVE_STATIC);
  s.Accept("Solve");
  const auto seedOf = [&](int t) { return s.Get<Vector>(TRACKER, t, TRACKER_SEED); };
  drive::Click(GetDlgItem(panel, IDC_S3D_SETSEED));
  drive::Settle();
  EXPECT_EQ(TopUndo(), "Set Seed");
  EXPECT_EQ(seedOf(trackers[0]), Vector(1, 2, 3));
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[0], TRACKER_ISSEED), 1);
  EXPECT_EQ(seedOf(trackers[1]), Vector(0, 0, -20)) << "selected but unsolved";
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[1], TRACKER_ISSEED), 0);
  EXPECT_EQ(seedOf(trackers[2]), Vector(0, 0, -30)) << "solved but not selected";
  drive::Click(GetDlgItem(panel, IDC_S3D_ALLSEED));
  drive::Settle();
  EXPECT_EQ(TopUndo(), "Set Seed");
  EXPECT_EQ(seedOf(trackers[2]), Vector(4, 5, 6));
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[2], TRACKER_ISSEED), 1);
  // "All" widens the command past the selection but still needs a solve, so the unsolved tracker
  // keeps its own seed.
  EXPECT_EQ(seedOf(trackers[1]), Vector(0, 0, -20));
}

// Seed, Peg and Exportable set their flag on the selected trackers as clicked, and clear it at the next click.
TEST_F(CoordinatePanelTest, TheSeedPegAndExportableControlsSetTheirFlagOnTheSelection) {
  MrvI& s = scene();
  s.Begin();
  // Peg shares an attribute with the lock bits, so a control that overwrote the whole value would
  // lose this 3.
  for (const int t : trackers) s.Put(3, TRACKER, t, TRACKER_AXLOCK);  // other lock bits stay
  s.Accept("Locks");
  Refresh();
  struct Case {
    int id;
    const char* step;
    std::function<int(int)> flag;
  };
  // The peg reader masks off the two low bits and compares the rest exactly, so a stray extra lock
  // bit would read as not pegged and fail the test.
  const Case cases[] = {
      {IDC_S3D_SEED, "Seed Mode", [&](int t) { return s.Get<int>(TRACKER, t, TRACKER_ISSEED); }},
      {IDC_S3D_PEG, "Tracker is pegged",
       [&](int t) { return (s.Get<int>(TRACKER, t, TRACKER_AXLOCK) & ~3) == TKLOCK_PEGGED ? 1 : 0; }},
      {IDC_S3D_EXPORTABLE, "Exportable", [&](int t) { return s.Get<int>(TRACKER, t, TRACKER_EXPORTABLE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // The starting state is read, not assumed, since a flag may start as on. The loop then expects
    // the opposite value after the first click and this one after the second.
    const int was = c.flag(trackers[0]);
    ASSERT_EQ(c.flag(trackers[1]), was);
    for (const int expected : {1 - was, was}) {
      // The check box sits at the foot of the panel, below what the room shows: each control takes its own click.
      SendMessage(GetDlgItem(panel, c.id), BM_CLICK, 0, 0);
      drive::Settle();
      EXPECT_EQ(TopUndo(), c.step);
      EXPECT_EQ(c.flag(trackers[0]), expected);
      EXPECT_EQ(c.flag(trackers[1]), expected);
      EXPECT_EQ(c.flag(trackers[2]), was) << "not selected";
    }
    EXPECT_EQ(s.Get<int>(TRACKER, trackers[0], TRACKER_AXLOCK) & 3, 3);
  }
}

// A right click on the target button clears the link; the distance spinner sets the distance of a linked tracker.
TEST_F(CoordinatePanelTest, TheTargetsRightClickClearsTheLinkAndTheDistanceSpinnerSetsTheDistance) {
  MrvI& s = scene();
  s.Begin();
  s.SetTkSelected(trackers[1], false);
  s.Put(trackers[2], TRACKER, trackers[0], TRACKER_LINK);
  s.Put(7, TRACKER, trackers[0], TRACKER_AXLOCK);
  s.Accept("Link");
  Refresh();
  auto* distance = Spinner::Find(panel, IDC_S3D_DIST);
  ASSERT_TRUE(distance);
  EXPECT_TRUE(IsWindowEnabled(distance->window)) << "linked within its object";
  // Two changes share one start and one commit, so the undo below must go back past 2.5 to the
  // original 0.
  distance->SetValue(2.5);
  Notify(IDC_S3D_DIST, kSpinStart | kSpinChange);
  distance->SetValue(4.25);
  Notify(IDC_S3D_DIST, kSpinChange | kSpinCommit);
  EXPECT_EQ(s.Get<double>(TRACKER, trackers[0], TRACKER_DIST), 4.25);
  EXPECT_EQ(TopUndo(), "Set pt/pt distance");
  s.Undo();
  EXPECT_EQ(s.Get<double>(TRACKER, trackers[0], TRACKER_DIST), 0.0) << "one drag is one step";

  const HWND target = GetDlgItem(panel, IDC_S3D_TARGET);
  EXPECT_EQ(PushButton::Find(panel, IDC_S3D_TARGET)->caption, "T2");
  drive::Click(target, drive::CenterOf(target), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[0], TRACKER_LINK), -1);
  EXPECT_EQ(TopUndo(), "Clear link");
  Refresh();
  EXPECT_EQ(PushButton::Find(panel, IDC_S3D_TARGET)->caption, "Target Point");
  // Without a link there is no distance to set, so the spinner is disabled again.
  EXPECT_FALSE(IsWindowEnabled(distance->window));
}

// A right click on the nudge spinner moves the seeds onto the image rays of this frame at their distance.
TEST_F(CoordinatePanelTest, TheNudgeSpinnersRightClickAlignsTheSeedsIn2D) {
  MrvI& s = scene();
  // The image point is off centre on both axes, so swapped axes or a wrong sign would show up in
  // the seeds.
  const MvPoint uv{0.25, -0.125};
  s.Begin();
  for (const int t : trackers) {
    s.Put(1, TRACKER, t, TRACKER_ISSEED);
    // Every tracker gets the same seed and the same 2D position at frame 0, so one expected point
    // serves both selected trackers and the third shows that unselected seeds stay.
    s.Put(Vector(3, 1, -10), TRACKER, t, TRACKER_SEED);
    s.SetTkEnabled(t, 0, true);
    s.SetTkPos(t, 0, TK_TRACKED | TK_ENABLED | TK_VALID, uv);
  }
  s.Accept("Seeds off their rays");
  auto* nudge = Spinner::Find(panel, IDC_S3D_NUDGE);
  ASSERT_TRUE(nudge);
  // The value is set away from 0 so that the reset after the right click can be seen.
  nudge->SetValue(5);
  drive::Click(nudge->window, drive::CenterOf(nudge->window), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(TopUndo(), "Align 3D seeds from 2D");
  EXPECT_EQ(nudge->Value(), 0);
  const Vector eye = s.GetObjTransformValue(0, 0).t;
  const double away = Distance(Vector(3, 1, -10), eye);
  // Only the direction changes: the seed moves onto the ray through the image point and stays as
  // far from the eye as before.
  const Vector expected = eye + s.ImageRayDirection(0, 0, uv) * away;
  for (const int t : {trackers[0], trackers[1]}) {
    const Vector seed = s.Get<Vector>(TRACKER, t, TRACKER_SEED);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(seed[axis], expected[axis], 1e-9) << t << " " << axis;
  }
  EXPECT_EQ(s.Get<Vector>(TRACKER, trackers[2], TRACKER_SEED), Vector(3, 1, -10));
  // The click is taken for the nudge spinner only.
  EXPECT_EQ(SendMessage(panel, kMsgSpinnerRightClick, IDC_S3D_NUDGE, 0), 48879);
  // Another spinner's id gets 0, the answer for a message that the panel does not take.
  EXPECT_EQ(SendMessage(panel, kMsgSpinnerRightClick, IDC_S3D_SEEDX, 0), 0);
}

// With one tracker selected the Solved fields show its position in display axes and its error in pixels.
TEST_F(CoordinatePanelTest, TheSolvedFieldsShowOneTrackersPositionAndError) {
  MrvI& s = scene();
  s.Begin();
  s.SetTkSelected(trackers[1], false);
  s.Put(1, SCENE, SCENE_AXES);  // Y up: (x, y, z) shows as (x, z, -y)
  s.Accept("One tracker, Y up");
  const int width = Shots(s).GetShotImageSize(0).width;
  ASSERT_GT(width, 0);
  // Each reading refreshes the panel first, so the texts follow the scene edit just before it.
  const auto fields = [&] {
    Refresh();
    std::vector<std::string> texts;
    for (const int id : {IDC_S3D_SOLX, IDC_S3D_SOLY, IDC_S3D_SOLZ, IDC_S3D_ERR})
      texts.push_back(Widget::Find<Editor>(panel, id)->GetText());
    return texts;
  };
  const auto pix = [&](double error, const char* far) {
    char text[64];
    // The stored error is scaled by half the image width to give pixels: 0.004 on an image 720
    // wide is 0.004 * 0.5 * 720 = 1.44, shown as "1.44 pix".
    std::snprintf(text, sizeof text, "%.2lf pix%s", error * 0.5 * width, far);
    return std::string(text);
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(fields(), Texts(4, "(not solved yet)"));

  s.Begin();
  s.SetTkSolved(trackers[0], {1.5, 2.25, -3}, TKSOLVE_STATIC);
  s.Put(0.004, TRACKER, trackers[0], TRACKER_ERR);
  s.Accept("Solve");
  // The internal (1.5, 2.25, -3) is shown with Y up: y takes the internal z, -3, and z takes the
  // negated internal y, -2.25.
  EXPECT_EQ(fields(), (Texts{"1.500", "-3.000", "-2.250", pix(0.004, "")}));

  s.Begin();
  s.Put(1, TRACKER, trackers[0], TRACKER_GOTFAR);
  s.Accept("Far");
  EXPECT_EQ(fields()[3], pix(0.004, "  FAR"));

  // Solved per frame: the path's entry at the current frame, zero beyond the path.
  s.Begin();
  s.SetTkSolved(trackers[0], {1.5, 2.25, -3}, TKSOLVE_PER_FRAME);
  // The path entries differ from the position given with the solve, so the fields show which
  // source they read: (7, 8, 9) at frame 0 shows as 7, 9, -8.
  s.Put(IndividKey{KEY_KEYED, 7, 8, 9}, TRACKER, trackers[0], TRACKER_INDPATH, 0);
  s.Put(IndividKey{KEY_KEYED, 1, 1, 1}, TRACKER, trackers[0], TRACKER_INDPATH, 1);
  s.Accept("Per frame");
  const Texts atStart = fields();
  EXPECT_EQ(Texts(atStart.begin(), atStart.begin() + 3), (Texts{"7.000", "9.000", "-8.000"}));
  // Frame 5 lies inside the 20-frame shot but past the last path entry, at frame 1.
  Focus(s).SetFrame(5);
  drive::Settle();
  const Texts beyond = fields();
  // The texts are compared as numbers because negating a zero for the display can print "-0.000",
  // which differs as text but still equals 0.
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(std::stod(beyond[size_t(axis)]), 0.0) << beyond[size_t(axis)];
}

}  // namespace

namespace {

// The owner list names the objects; one whose own name starts with "*" is still found, and moving the trackers to it
// is one step. A toggle that the panel doesn't know is a fatal check.
TEST_F(CoordinatePanelTest, ChoosingAnOwnerMovesTheSelectedTrackersAndAnUnknownToggleIsAFatalCheck) {
  MrvI& s = scene();
  s.Begin();
  const int prop = s.NewObject();
  s.SetObjName(prop, "*Prop");
  s.Accept("Prop");
  Refresh();
  auto* owner = Boxer::Find(panel, IDC_S3D_OBJ);
  ASSERT_TRUE(owner);
  const int entry = owner->FindText("*Prop");
  ASSERT_GE(entry, 0);
  std::vector<std::string> asked;
  // The question is asked while the choice is being handled, so the answerer must exist before it.
  // "No" picks the move; "Yes" would clone.
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    asked.push_back(text);
    return std::string("No");
  });
  Choose(IDC_S3D_OBJ, entry);
  // This stops the test when there is no question, since the next line reads the first one.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Would you like to clone the trackers to the object(yes), or move them(no)?");
  EXPECT_EQ(s.GetTkObject(trackers[0]), prop);
  EXPECT_EQ(s.GetTkObject(trackers[1]), prop);
  EXPECT_EQ(s.GetTkObject(trackers[2]), 0);
  EXPECT_EQ(TopUndo(), "Tracker's Object");

  s.Undo();
  // The handler throws instead of ending the program, so the failed check can be caught and its
  // text examined.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  try {
    // The owner list's id belongs to no toggle, which makes it the unknown case.
    RefreshTrackerToggle(s, panel, IDC_S3D_OBJ, false);
    ADD_FAILURE() << "no fatal check";
  } catch (const std::runtime_error& failed) {
    // Searching backwards from position 0 matches only at the start, so this tests a prefix and
    // ignores the file details that follow.
    EXPECT_EQ(std::string(failed.what()).rfind("0 \rFile ", 0), 0u) << failed.what();
  }
  SetAssertHandler(previous);
}

// The panel's captions and its question are in the interface language.
TEST_F(CoordinatePanelTest, TheCaptionsAndTheCloneQuestionSpeakTheInterfaceLanguage) {
  MrvI& s = scene();
  s.Begin();
  const int prop = s.NewObject();
  s.SetObjName(prop, "Prop");
  s.Accept("Prop");
  // Start-up enters the texts of every dialog template for translation, as here.
  const DialogTemplate* coords = DialogTemplate::Find(IDD_SLIST_PANEL);
  ASSERT_TRUE(coords);
  DialogTexts texts{coords->id, coords->title, {}};
  // The texts must be registered before the table is built and its template written, as the
  // template is where the translations are filled in.
  for (const DialogItem& item : coords->items) texts.controls.push_back({item.className, item.id, item.text});
  RegisterDialogTexts(texts);
  TempFolder words;
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.WriteTemplate(words.File("t.csv")));
  std::string text = words.Read("t.csv");
  ReplaceAll(text, "Would you like to clone the trackers to the object(yes), or move them(no)?",
             "Klonen (ja) oder verschieben (nein)?");
  // A dialog text is looked up by a hash of dialog id, control class, control id and original
  // text, so the key must match all four parts exactly.
  const std::string key = std::to_string(IDD_SLIST_PANEL) + "::Butt::" + std::to_string(IDC_S3D_SETSEED) + "::Set seed";
  text +=
      std::to_string(LanguageHash("dialog_translations")) + "," + std::to_string(LanguageHash(key)) + ",Saat setzen\n";
  ASSERT_TRUE(table.ReadCsv(words.Write("de.csv", text), true));
  const ScopedPref language(Pref::ttlanguage, std::string("de"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  const HWND host = drive::MakeHost(300, 700);
  // The panel from the setup was created before the translation was loaded, so the caption is read
  // from a second panel created after it.
  const HWND translated = CreateCoordPanel(scene(), host);
  ASSERT_TRUE(translated);
  const std::string caption = GetWindowText(GetDlgItem(translated, IDC_S3D_SETSEED));
  DestroyWindow(host);
  drive::Settle();
  Refresh();
  std::vector<std::string> asked;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& question) {
      asked.push_back(question);
      // Cancel is enough here, as only the wording of the question is under test.
      return std::string("Cancel");
    });
    Choose(IDC_S3D_OBJ, Boxer::Find(panel, IDC_S3D_OBJ)->FindText("Prop"));
  }
  // The table is shared by the whole program, so it is emptied before the comparisons to keep the
  // translation out of later tests.
  InterfaceLanguage().Clear();
  EXPECT_EQ(caption, "Saat setzen");
  EXPECT_EQ(asked, std::vector<std::string>{"Klonen (ja) oder verschieben (nein)?"});
}

// The panel's tips are in place by the time the command port hears it opened.
TEST_F(CoordinatePanelTest, TheOpeningIsReportedOnceTheTipsAreInPlace) {
  auto& report = TheToolkitHost().uiEvent;
  const auto saved = report;
  std::vector<std::string> tips;
  int opened = 0;
  report = [&](int id, HWND from, UIEventType type, const std::string&) {
    if (id != IDD_SLIST_PANEL || type != UIEventType::DialogOpened) return;
    ++opened;
    // The tips are read inside the report itself. Reading them after the panel was created would
    // not show that they were there when the opening was announced.
    for (const int control : {IDC_S3D_OBJ, IDC_S3D_SEEDX, IDC_S3D_PEG})
      tips.push_back(AttachedToolTip(GetDlgItem(from, control)).text);
  };
  const HWND host = drive::MakeHost(300, 700);
  const HWND another = CreateCoordPanel(scene(), host);
  // The hook is restored before the ASSERT, which may return early and would otherwise leave a
  // callback that refers to this test's locals.
  report = saved;
  ASSERT_TRUE(another);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(tips, (std::vector<std::string>{"Owning camera or object.", "X Position for seed or constraint.",
                                            "Peg constrained coordinates exactly to values."}));
  DestroyWindow(host);
  drive::Settle();
}

}  // namespace
