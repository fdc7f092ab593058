#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>

#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "engine/ml/nn_models.h"
#include "engine/planar/planar_keys.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "support/core/damaged_files.h"
#include "support/core/scoped_pref.h"
#include "ui/tracking/tracker_panel.h"
#include "ui/tracking/tracker_panel_layout.h"
#include "ui/tracking/tracker_selection_controls.h"
#include "ui/window/action_ids.h"
#include "ui/window/key_map.h"
#include "ui/window/playback.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/paint/painter.h"
#include "widgets/panels/host_panel.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"

namespace {

/// A shot of 20 frames with two keyed trackers, both selected, and the Tracker panel open.
class TrackerPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    MrvI& s = scene();
    s.Begin();
    for (const double u : {-0.5, 0.25}) {
      const int tracker = s.NewTracker(0);
      s.SetTkEnabled(tracker, 0, true);
      s.SetTkKey(tracker, 0, {u, 0.1});
      s.SetTkPos(tracker, 0, TK_VALID | TK_KEYED, {u, 0.1});
      s.SetTkSelected(tracker);
      trackers.push_back(tracker);
    }
    s.Accept("Make trackers");
    s.SetFrame(0);
    panel = OpenPanel(PANEL_TRACKER);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  Spinner* SpinnerOf(int id) const { return Spinner::Find(panel, id); }
  /// Scrolls the panel so that the control can be clicked.
  HWND Reveal(int id) {
    const HWND control = GetDlgItem(panel, id);
    if (auto* host = Widget::Find<HostPanel>(GetParent(panel))) host->ScrollTo(GetRectInParent(control).top - 20);
    drive::Settle();
    return control;
  }
  void ClickButton(int id, drive::Button button = drive::Button::Left, int modifiers = 0) {
    const HWND control = Reveal(id);
    ASSERT_TRUE(control);
    drive::Click(control, drive::CenterOf(control), button, modifiers);
    drive::Settle();
  }
  /// Presses the button, which lists its states below it, and picks `state` from the list.
  void PickState(int id, int state, const char* screenshot = nullptr) {
    const ScopedPref below(Pref::macDrop, 0);
    const HWND button = Reveal(id);
    ASSERT_TRUE(button);
    drive::Click(button);
    const HWND list = GetCapture();
    ASSERT_TRUE(list && list != button) << "no list of states";
    if (screenshot) drive::Screenshot(nullptr, screenshot);
    const int row = GetClientRect(button).bottom;  // each state's row is as tall as the button
    drive::Click(list, POINT{10, 5 + state * row + row / 2});
    drive::Settle();
  }

  std::vector<int> trackers;
  HWND panel = nullptr;
};

TEST_F(TrackerPanelTest, AKeyGivenOneOfThePanelsButtonsClicksItWhileThePanelIsOpen) {
  // The panels' buttons are keyboard actions of their own contexts, listed with the Tracker panel's name.
  const auto named = std::ranges::find(ActionTable(), std::string("Track/Create"), &KeyAction::name);
  ASSERT_NE(named, ActionTable().end());
  EXPECT_EQ(named->context, PANEL_TRACKER);
  EXPECT_EQ(named->id, IDC_TRK_CREATE);
  EXPECT_TRUE(std::ranges::any_of(KeyboardMap::Contexts(), [](const KeyContext& c) {
    return c.id == PANEL_TRACKER && c.name == std::string("Tracker Panel");
  }));
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'K', "Track/Create"));
  const bool before = scene().create_trk_mode;
  SetFocus(mainWindow());
  drive::Key('K', drive::kShift);
  drive::Settle();
  EXPECT_NE(scene().create_trk_mode, before);
  // A greyed button takes no key.
  EnableWindow(GetDlgItem(panel, IDC_TRK_CREATE), false);
  drive::Key('K', drive::kShift);
  drive::Settle();
  EXPECT_NE(scene().create_trk_mode, before);
  KeyboardMap::Instance().ResetToFactory();
}

TEST_F(TrackerPanelTest, ShowsWhatTheSelectionSharesAndBlanksTheRest) {
  drive::Screenshot(GetParent(panel), "tracker_panel");
  drive::Screenshot(nullptr, "tracker_room");
  EXPECT_TRUE(SpinnerOf(IDC_TRK_SPNPX)->blank);  // the trackers differ in u
  ASSERT_FALSE(SpinnerOf(IDC_TRK_SPNPY)->blank);
  EXPECT_NEAR(SpinnerOf(IDC_TRK_SPNPY)->Value(), 0.1, 1e-6);
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_DONE)->checked, 0);
}

TEST_F(TrackerPanelTest, DoneLocksEverySelectedTrackerAsOneUndoStep) {
  ClickButton(IDC_TRK_DONE);
  for (const int tracker : trackers) EXPECT_TRUE(scene().IsTkDone(tracker));
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_DONE)->checked, 1);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  for (const int tracker : trackers) EXPECT_FALSE(scene().IsTkDone(tracker));
}

// A step tracks the selection only in the playback direction; a step against it only moves the frame.
TEST_F(TrackerPanelTest, BackAndForwardOneTrackOnlyInThePlaybackDirection) {
  struct Case {
    double rate;
    int button, frame;
    std::vector<bool> backward;  // the runs of the trackers that the click makes
  };
  const Case cases[] = {
      {1, IDC_PB_BACK1, 4, {}}, {1, IDC_PB_FWD1, 6, {false}}, {-1, IDC_PB_FWD1, 6, {}}, {-1, IDC_PB_BACK1, 4, {true}}};
  auto& run = WindowHooks().runTrackers;
  const auto kept = run;
  std::vector<bool> runs;  // backward, for each time the trackers ran
  run = [&](MrvI&, bool backward) { return runs.push_back(backward), true; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", button " << c.button);
    scene().SetFrame(5);
    scene().pbrate = c.rate;
    runs.clear();
    ClickButton(c.button);
    EXPECT_EQ(scene().CurrentFrame(), c.frame);
    EXPECT_EQ(runs, c.backward) << "tracked in the wrong direction or against playback";
  }
  run = kept;
}

TEST_F(TrackerPanelTest, CreateModeFollowsTheLatchSoARightClickKeepsItAndADoubleClickTurnsItOn) {
  const HWND create = Reveal(IDC_TRK_CREATE);
  ASSERT_TRUE(create);
  ASSERT_EQ(scene().create_trk_mode, 0);
  scene().delete_trk_mode = 1;
  drive::Click(create, drive::CenterOf(create), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().create_trk_mode, 0);
  EXPECT_EQ(scene().delete_trk_mode, 0);  // the right click still ends delete mode
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_CREATE)->checked, 0);
  drive::DoubleClick(create, drive::CenterOf(create));
  drive::Settle();
  EXPECT_EQ(scene().create_trk_mode, 1);
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_CREATE)->checked, 1);
  drive::Click(create, drive::CenterOf(create), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().create_trk_mode, 1);
  drive::Screenshot(GetParent(panel), "tracker_panel_create_latched");
  ClickButton(IDC_TRK_CREATE);
  EXPECT_EQ(scene().create_trk_mode, 0);
}

TEST_F(TrackerPanelTest, DoneLeavesCreateModeOnAndFinalizeRunsWithNothingSelected) {
  ClickButton(IDC_TRK_CREATE);
  ASSERT_EQ(scene().create_trk_mode, 1);
  ClickButton(IDC_TRK_DONE);
  EXPECT_EQ(scene().create_trk_mode, 1);
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Clear selection");
  drive::Settle();
  bool opened = false;
  InModal(
      "Finalize Trackers", [&] { SendMessage(panel, WM_COMMAND, IDC_TRK_FINAL, 0); },
      [&](HWND dialog) {
        opened = true;
        drive::Click(GetDlgItem(dialog, IDCANCEL));
        drive::Settle();
      });
  EXPECT_TRUE(opened);
}

TEST_F(TrackerPanelTest, AStepOfTheVerticalPositionKeysEveryTracker) {
  Reveal(IDC_TRK_SPNPY);
  Spinner* v = SpinnerOf(IDC_TRK_SPNPY);
  const RECT box = GetClientRect(v->window);
  // The right arrow raises the value by one step.
  drive::Click(v->window, {box.right - 3, box.bottom / 2});
  drive::Settle();
  for (const int tracker : trackers) {
    EXPECT_NEAR(scene().GetTkUV(tracker, 0).y, 0.101, 1e-6);
    EXPECT_TRUE(scene().TkIsKeyed(tracker, 0));
  }
  EXPECT_NEAR(scene().GetTkUV(trackers[0], 0).x, -0.5, 1e-6);
  // Keyed there, the spinner's right click removes the keys.
  ASSERT_TRUE(v->keyed);
  drive::Click(v->window, drive::CenterOf(v->window), drive::Button::Right);
  drive::Settle();
  for (const int tracker : trackers) EXPECT_FALSE(scene().TkIsKeyed(tracker, 0));
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  for (const int tracker : trackers) EXPECT_TRUE(scene().TkIsKeyed(tracker, 0));

  // A drag through many values is one step.
  const int steps = scene().UndoCount();
  const POINT middle = drive::CenterOf(v->window);
  drive::Drag(v->window, middle, {middle.x + 30, middle.y});
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Set Key");
  EXPECT_GT(scene().GetTkUV(trackers[0], 0).y, 0.101);
  // A crash report's trail names the panel that set the spinner up.
  const std::vector<std::string> trail = CrashBreadcrumbs();
  EXPECT_TRUE(std::ranges::any_of(
      trail, [](const std::string& line) { return line.find("Begin() at tracker_panel.cpp::") != std::string::npos; }));
}

// The panel's play controls carry the play bar's tips, the buttons with their keys.
TEST_F(TrackerPanelTest, ThePlayControlsHaveTheirTips) {
  for (const auto& [id, text] : {std::pair{IDC_PB_REWIND, "Rewind to the start"},
                                 {IDC_PB_BACKKEY, "Back to the previous key"},
                                 {IDC_PB_BACK1, "Back one frame"},
                                 {IDC_PB_PLAY, "Play or stop"},
                                 {IDC_PB_FWD1, "Forward one frame"},
                                 {IDC_PB_FWDKEY, "Forward to the next key"},
                                 {IDC_PB_TOEND, "Go to the end"},
                                 {IDC_PB_FRAME, "The current frame; type one to go there"}}) {
    const HWND control = GetDlgItem(panel, id);
    ASSERT_TRUE(control) << id;
    EXPECT_TRUE(AttachedToolTip(GetInnerEditWindow(control)).text.starts_with(text)) << id;
  }
}

// A camera-view key given in the keyboard manager shows in the button's tip as soon as the manager closes.
TEST_F(TrackerPanelTest, AKeyGivenInTheKeyboardManagerShowsInTheTipAtOnce) {
  const auto tip = [&] { return AttachedToolTip(GetDlgItem(panel, IDC_TRK_ENA)).text; };
  ASSERT_FALSE(tip().empty());
  ASSERT_EQ(tip().find('['), std::string::npos) << tip();
  const std::function<HWND(HWND)> okButton = [&](HWND window) -> HWND {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (const PushButton* button = Widget::Find<PushButton>(child); button && button->caption == "OK") return child;
      if (const HWND deeper = okButton(child)) return deeper;
    }
    return nullptr;
  };
  bool closed = false;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    EXPECT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'J', "Cam/Enable Tracker"));
    // The panel is not asked while the manager is up.
    EXPECT_EQ(tip().find('['), std::string::npos) << tip();
    const HWND ok = okButton(manager);
    ASSERT_TRUE(ok);
    drive::Click(ok);
    closed = true;
  });
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(tip().ends_with("  [Cam: Shift+J]")) << tip();
  KeyboardMap::Instance().ResetToFactory();
  KeyboardMap::Instance().Save();
}

TEST_F(TrackerPanelTest, DeleteRemovesTheSelection) {
  const int before = scene().Count(TRACKER);
  ClickButton(IDC_TRK_DELETE);
  EXPECT_EQ(scene().Count(TRACKER), before - 2);
  EXPECT_EQ(scene().delete_trk_mode, 0);
  // With nothing selected it toggles the delete mode instead.
  ClickButton(IDC_TRK_DELETE);
  EXPECT_EQ(scene().delete_trk_mode, 1);
}

// The command port's click-menu words send any id to any window. An id the panel has no control for runs nothing,
// a main-menu Delete and a keyboard action among them, while the frame-stepping ids are the shared actions; every
// command, handled or not, leaves the controls showing the selection again.
TEST_F(TrackerPanelTest, AnIdWithoutAControlRunsNothingAndEveryCommandReadsTheSelectionAgain) {
  MrvI& s = scene();
  const struct {
    int id, code, frame;  // the frame the command leaves
  } commands[] = {{IDM_EDIT_DELETE, 0, 0},
                  {IDK_REMOVE_KEY, 0, 0},
                  {IDC_TRK_FERR, 0, 0},
                  {IDC_TRK_TERR, EN_KILLFOCUS, 0},
                  {IDC_PLN_MOTYPE, CBN_DROPDOWN, 0},
                  {IDC_PB_FRAME, EN_CHANGE, 0},
                  {IDC_PB_PLAY, PushButton::kPressed, 0},  // a press while stopped does not play
                  {IDC_PB_TOEND, 0, 19},
                  {IDC_PB_REWIND, 0, 0}};
  const int count = s.Count(TRACKER);
  for (const auto& [id, code, frame] : commands) {
    SpinnerOf(IDC_TRK_SPNPY)->SetValue(0.75);  // out of step with the trackers' 0.1
    SendMessage(panel, WM_COMMAND, MAKEWPARAM(id, code), 0);
    drive::Settle();
    EXPECT_EQ(s.Count(TRACKER), count) << id;
    for (const int tracker : trackers) EXPECT_GE(s.FindTkKey(tracker, 0), 0) << id;
    EXPECT_EQ(s.CurrentFrame(), frame) << id;
    EXPECT_EQ(state().playState, PlayState::Stopped) << id;
    if (frame == 0) {
      EXPECT_NEAR(SpinnerOf(IDC_TRK_SPNPY)->Value(), 0.1, 1e-6) << id;
    }
  }
}

TEST_F(TrackerPanelTest, TypeAndChannelArePickedFromTheirListsAndARightClickSwapsTheSpots) {
  PickState(IDC_TRK_TYPE, TKTYPE_BLACK_SPOT, "tracker_type_list");
  for (const int tracker : trackers) EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_BLACK_SPOT);
  // Right: black spot becomes white spot.
  ClickButton(IDC_TRK_TYPE, drive::Button::Right);
  for (const int tracker : trackers) EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_WHITE_SPOT);

  // Alpha, the last channel, is for planar trackers only: picking it leaves these on luma.
  PickState(IDC_TRK_CHANNEL, 4, "tracker_channel_list");
  for (const int tracker : trackers) EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_CHANNEL), 4);
  PickState(IDC_TRK_CHANNEL, 5);
  for (const int tracker : trackers) EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_CHANNEL), 4);
}

TEST_F(TrackerPanelTest, SwitchKeysToggleAtTheFrameAndARightClickWithShiftTruncatesThem) {
  MrvI& s = scene();
  ClickButton(IDC_TRK_HANDANIM);
  for (const int tracker : trackers) EXPECT_TRUE(s.TkHandAnimated(tracker, 0));
  s.SetFrame(10);
  drive::Settle();
  ClickButton(IDC_TRK_HASOFF);
  for (const int tracker : trackers) EXPECT_TRUE(s.TkOffsetActive(tracker, 10));
  // Shift-right on Offset removes the keys from frame 10 on.
  ClickButton(IDC_TRK_HASOFF, drive::Button::Right, drive::kShift);
  for (const int tracker : trackers) EXPECT_FALSE(s.TkHasOffsetActiveKeys(tracker));
  std::string name;
  s.UndoName(name);
  EXPECT_EQ(name, "Delete offset active keys");

  Reveal(IDC_TRK_SPNSZ);
  drive::Screenshot(GetParent(panel), "tracker_panel_lower");
  ClickButton(IDC_TRK_CLIFF);
  for (const int tracker : trackers) EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_CLIFFHANGER), 1);
  ClickButton(IDC_TRK_EDITOFF);
  EXPECT_EQ(s.editOffsets, 1);
}

TEST_F(TrackerPanelTest, NowKeysOrUnkeysAndARightClickRemovesOrWithShiftTruncates) {
  MrvI& s = scene();
  const auto expect = [&](bool keyedAt0, bool keyedAt5, const char* undoName) {
    for (const int tracker : trackers) {
      EXPECT_EQ(s.FindTkKey(tracker, 0) >= 0, keyedAt0) << undoName;
      EXPECT_EQ(s.FindTkKey(tracker, 5) >= 0, keyedAt5) << undoName;
    }
    std::string name;
    s.UndoName(name);
    EXPECT_EQ(name, undoName);
  };
  ClickButton(IDC_MAKEKEY);  // both are keyed here: the keys go
  expect(false, false, "Remove Key");
  ClickButton(IDC_MAKEKEY);
  expect(true, false, "Make Tracker Key");
  s.SetFrame(5);
  drive::Settle();
  ClickButton(IDC_MAKEKEY);
  expect(true, true, "Make Tracker Key");
  ClickButton(IDC_MAKEKEY, drive::Button::Right);
  expect(true, false, "Remove Key");
  ClickButton(IDC_MAKEKEY);
  s.SetFrame(3);
  drive::Settle();
  ClickButton(IDC_MAKEKEY, drive::Button::Right, drive::kShift);
  expect(true, false, "Truncate Keys");
}

TEST_F(TrackerPanelTest, NewClonesTheSelectionLocksTheOriginalsAndSelectsTheCopies) {
  std::string question;
  drive::WhenModal([&] {
    question = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  const int before = scene().Count(TRACKER);
  ClickButton(IDC_TRK_CLONEOFF);
  ASSERT_TRUE(drive::WaitUntil([&] { return !question.empty(); }));
  drive::Settle();
  EXPECT_EQ(question, "About to clone selected trackers, proceed?");
  EXPECT_EQ(scene().Count(TRACKER), before + 2);
  for (const int tracker : trackers) EXPECT_TRUE(scene().IsTkDone(tracker));
  const std::vector<int> selected = scene().SelectedTrackers();
  ASSERT_EQ(selected.size(), 2u);
  for (const int clone : selected) {
    EXPECT_GE(clone, before);
    EXPECT_FALSE(scene().IsTkDone(clone));
  }
}

TEST_F(TrackerPanelTest, ATevraTrackerTurnedIntoAnotherKindIsLockedAndMayKeepItsPositionsAsKeys) {
  MrvI& s = scene();
  const int tevra = trackers[0];
  s.Begin();
  s.Put(TKTYPE_TEVRA, TRACKER, tevra, TRACKER_TYPE);
  for (int frame = 1; frame < 6; ++frame) s.SetTkPos(tevra, frame, TK_VALID | TK_ENABLED, {-0.5 + 0.01 * frame, 0.1});
  s.ClearTkSelection();
  s.SetTkSelected(tevra);
  s.Accept("Tevra tracker");
  s.RedrawAll();
  drive::Settle();
  std::string question;
  drive::WhenModal([&] {
    question = drive::MessageBoxText();
    drive::PressMessageBoxButton("Yes");
  });
  PickState(IDC_TRK_TYPE, TKTYPE_MATCH);
  ASSERT_TRUE(drive::WaitUntil([&] { return !question.empty(); }));
  drive::Settle();
  EXPECT_NE(question.find("retracked as Pattern Match."), std::string::npos) << question;
  EXPECT_EQ(s.Get<int>(TRACKER, tevra, TRACKER_TYPE), TKTYPE_MATCH);
  EXPECT_TRUE(s.IsTkDone(tevra));
  for (int frame = 1; frame < 6; ++frame) EXPECT_TRUE(s.TkIsKeyed(tevra, frame)) << frame;
}

TEST_F(TrackerPanelTest, BackwardsTurnsTheUnlockedTrackersAsTheSharedCommand) {
  MrvI& s = scene();
  s.Begin();
  s.Put(1, TRACKER, trackers[1], TRACKER_DONE);
  s.Accept("Lock one");
  ClickButton(IDC_TRK_BWD);
  EXPECT_TRUE(s.IsTkBackward(trackers[0]));
  EXPECT_FALSE(s.IsTkBackward(trackers[1]));
  std::string name;
  s.UndoName(name);
  EXPECT_EQ(name, "Tracker Backwards");
}

TEST_F(TrackerPanelTest, TurningToTevraMakesItsPlaneAndTurningBackKeysThePlanesCentre) {
  MrvI& s = scene();
  const int tracker = trackers[1];  // keyed at (0.25, 0.1) on frame 0
  s.Begin();
  s.ClearTkSelection();
  s.SetTkSelected(tracker);
  s.Put(TKTYPE_NEURAL, TRACKER, tracker, TRACKER_TYPE);
  s.Accept("Neural");
  s.RedrawAll();
  drive::Settle();
  const MvPoint half = s.GetTkPatternSize(tracker, 0);
  PickState(IDC_TRK_TYPE, TKTYPE_TEVRA);
  ASSERT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_TEVRA);
  EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION), 14);  // "2D TRSA"
  EXPECT_NEAR(GetCornerKey(s, 0, tracker, 0).x, 0.25 - half.x, 1e-6);  // stored as floats
  EXPECT_NEAR(GetCornerKey(s, 0, tracker, 0).y, 0.1 - half.y, 1e-6);   // stored as floats
  EXPECT_NEAR(GetCornerKey(s, 3, tracker, 0).x, 0.25 + half.x, 1e-6);  // stored as floats
  EXPECT_NEAR(GetCornerKey(s, 3, tracker, 0).y, 0.1 + half.y, 1e-6);   // stored as floats

  // A plane keyed at frame 3, its reference point a quarter across and half down: (0.1, 0.1) by hand.
  s.Begin();
  const MvPoint corners[4] = {{0, 0}, {0.4, 0}, {0, 0.2}, {0.4, 0.2}};
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, 3, corners[k]);
  s.SetPlanarRefPoint(tracker, {0.25, 0.5});
  s.Accept("Plane");
  s.RedrawAll();
  drive::Settle();
  PickState(IDC_TRK_TYPE, TKTYPE_MATCH);
  EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_MATCH);
  ASSERT_TRUE(s.TkIsKeyed(tracker, 3));
  EXPECT_NEAR(s.GetTkKeyAt(tracker, 3, true).x, 0.1, 1e-6);
  EXPECT_NEAR(s.GetTkKeyAt(tracker, 3, true).y, 0.1, 1e-6);
}

// The plane of a new Tevra tracker goes on its key at the frame, also where the track there was cleared and the
// tracked frames before it lie elsewhere.
TEST_F(TrackerPanelTest, ANewTevraPlaneGoesOnTheKeyOfTheFrame) {
  MrvI& s = scene();
  const int tracker = trackers[1];
  s.Begin();
  s.ClearTkSelection();
  s.SetTkSelected(tracker);
  s.SetTkKey(tracker, 2, {0.3, 0.2});
  for (const int frame : {0, 1}) s.SetTkPos(tracker, frame, TK_VALID, {0.6, 0.5});
  s.SetTkPos(tracker, 2, 0, {0.6, 0.5});
  s.Accept("Key and clear");
  s.SetFrame(2);
  s.RedrawAll();
  drive::Settle();
  ASSERT_FALSE(s.GetTkValidUV(tracker, 2));
  const MvPoint half = s.GetTkPatternSize(tracker, 2);
  PickState(IDC_TRK_TYPE, TKTYPE_TEVRA);
  ASSERT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_TEVRA);
  EXPECT_NEAR(GetCornerKey(s, 0, tracker, 2).x, 0.3 - half.x, 1e-6);  // stored as floats
  EXPECT_NEAR(GetCornerKey(s, 0, tracker, 2).y, 0.2 - half.y, 1e-6);
  EXPECT_NEAR(GetCornerKey(s, 3, tracker, 2).x, 0.3 + half.x, 1e-6);
  EXPECT_NEAR(GetCornerKey(s, 3, tracker, 2).y, 0.2 + half.y, 1e-6);
}

TEST_F(TrackerPanelTest, ANewMotionModelRebuildsAPlanarTrackFromItsCornerKeys) {
  MrvI& s = scene();
  const int tracker = trackers[0];
  s.Begin();
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  s.Put(14, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  // Keyed at frames 3 and 8, the second plane moved by (0.2, 0.1); a stray tracked position at frame 5.
  const MvPoint corners[4] = {{0, 0}, {0.4, 0}, {0, 0.2}, {0.4, 0.2}};
  for (int k = 0; k < 4; ++k) {
    SetCornerKey(s, k, tracker, 3, corners[k]);
    SetCornerKey(s, k, tracker, 8, corners[k] + MvPoint{0.2, 0.1});
  }
  s.SetPlanarRefPoint(tracker, {0.25, 0.5});
  s.SetTkPos(tracker, 5, TK_VALID, {0.9, 0.9});
  s.ClearTkSelection();
  s.SetTkSelected(tracker);
  s.Accept("Plane");
  s.SetFrame(3);
  s.RedrawAll();
  drive::Settle();
  Boxer* models = Boxer::Find(panel, IDC_PLN_MOTYPE);
  ASSERT_TRUE(models);
  models->SetCurrentIndex(0);  // "2D T"
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_PLN_MOTYPE, CBN_SELCHANGE), LPARAM(models->window));
  drive::Settle();
  EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION), 0);
  EXPECT_EQ(UndoName(), "Planar motion type");
  MvPoint at;
  EXPECT_FALSE(s.GetTkPos(tracker, 5, at) & TK_VALID) << "the old track is gone";
  // At the other key frame, by hand: a quarter across and half down the moved plane is (0.3, 0.2).
  ASSERT_TRUE(s.GetTkPos(tracker, 8, at) & TK_VALID);
  EXPECT_NEAR(at.x, 0.3, 1e-6);
  EXPECT_NEAR(at.y, 0.2, 1e-6);
  const Vector corner = s.Get<Vector>(TRACKER, tracker, TRACKER_PLANAR_CORNERS + 3, 8);
  EXPECT_NEAR(corner.x, 0.6, 1e-6);
  EXPECT_NEAR(corner.y, 0.3, 1e-6);
  EXPECT_EQ(corner.z, 1);
}

// The panel's Play stops a playing shot at its press, and the release that follows does not start it again; stopped,
// a click or a right click plays.
// The Model list shows the motion type the selected planar and Tevra trackers share, among the Tevra models, and
// none when they differ or it is not one of those models. With nothing selected it keeps its choice and is enabled
// while Create is down.
TEST_F(TrackerPanelTest, TheModelListCountsPlanarAndTevraTrackersTogether) {
  MrvI& s = scene();
  Boxer* models = Boxer::Find(panel, IDC_PLN_MOTYPE);
  ASSERT_TRUE(models);
  struct Case {
    int planarMotion;  // -1: the planar is not selected
    int tevraMotion;
    int shown;
  };
  const Case cases[] = {
      {-1, 6, 2},  // "2D TRS" is the third Tevra model
      {6, 6, 2},   // a planar's too
      {1, 1, 4},   // "3D P"
      {4, 4, -1},  // "2D TR" is no Tevra model
      {2, 6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.planarMotion << " " << c.tevraMotion);
    s.Begin();
    s.Put(TKTYPE_PLANAR, TRACKER, trackers[0], TRACKER_TYPE);
    s.Put(std::max(c.planarMotion, 0), TRACKER, trackers[0], TRACKER_PLANAR_MOTION);
    s.Put(TKTYPE_TEVRA, TRACKER, trackers[1], TRACKER_TYPE);
    s.Put(c.tevraMotion, TRACKER, trackers[1], TRACKER_PLANAR_MOTION);
    s.ClearTkSelection();
    if (c.planarMotion >= 0) s.SetTkSelected(trackers[0]);
    s.SetTkSelected(trackers[1]);
    s.Accept("Motion types");
    s.RedrawAll();
    drive::Settle();
    EXPECT_EQ(models->current, c.shown);
    // Only a selection of Tevra trackers alone may change it here.
    EXPECT_EQ(models->IsEnabled(), c.planarMotion < 0);
  }
  s.Begin();
  s.ClearTkSelection();
  s.Accept("Nothing");
  s.RedrawAll();
  drive::Settle();
  EXPECT_FALSE(models->IsEnabled());
  EXPECT_EQ(models->current, -1);
  ClickButton(IDC_TRK_CREATE);
  ASSERT_EQ(s.create_trk_mode, 1);
  EXPECT_TRUE(models->IsEnabled());
}

TEST_F(TrackerPanelTest, APressOfPlayWhilePlayingStopsThePlaybackAndItsReleaseDoesNotRestartIt) {
  scene().playStart = 0, scene().playEnd = 19;
  scene().pbrate = 0.2;  // a few seconds for the shot's twenty frames
  const HWND play = Reveal(IDC_PB_PLAY);
  ASSERT_TRUE(play);
  // A right click leaves the latch, and so playback, as they are: stopped here, playing below.
  drive::Click(play, drive::CenterOf(play), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(state().playState, PlayState::Stopped);
  drive::Click(play);
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Playing; }, 1000));
  drive::Click(play, drive::CenterOf(play), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(state().playState, PlayState::Playing);
  drive::Screenshot(GetParent(panel), "tracker_panel_playing");
  drive::MouseDown(play, drive::CenterOf(play));
  EXPECT_TRUE(drive::WaitUntil([this] { return state().playState != PlayState::Playing; }, 1000));
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
  const int stoppedAt = scene().CurrentFrame();
  EXPECT_LT(stoppedAt, 19);
  drive::MouseUp(play, drive::CenterOf(play));
  drive::Settle();
  EXPECT_EQ(state().playState, PlayState::Stopped);
  EXPECT_EQ(scene().CurrentFrame(), stoppedAt);
  drive::Screenshot(GetParent(panel), "tracker_panel_stopped");
  drive::Click(play);
  EXPECT_TRUE(drive::WaitUntil([this] { return state().playState != PlayState::Stopped; }, 1000));
  Send(IDC_PB_PLAY);
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
}

TEST_F(TrackerPanelTest, TurningToNeuralNetAsksForTheModelWithinTheTypeStep) {
  MrvI& s = scene();
  const std::vector<NNModelSpec> saved = NNModelList();
  const auto model = [](const char* name, const char* folder, int kind) {
    NNModelSpec spec;
    spec.name = name;
    spec.folderName = folder;
    spec.kind = kind;
    spec.kernelSize = 9;
    return spec;
  };
  // A model of no use is not offered.
  NNModelList() = {model("Tracker Net", "trknet", kNNTrackingModel), model("Unused", "off", 0),
                   model("Blip Net", "blipnet", kNNBlipModel)};
  s.Begin();
  for (const int tracker : trackers) {
    s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
    s.PutS("blipnet", TRACKER, tracker, TRACKER_NN_MODEL);
  }
  s.Accept("Planar trackers");
  s.RedrawAll();
  drive::Settle();
  const auto texts = [](HWND dialog) {
    std::vector<std::string> shown;
    for (const auto& item : Boxer::Find(dialog, IDC_FEAT_NNMODEL)->items) shown.push_back(item.text);
    return shown;
  };
  const auto shownEntry = [](HWND dialog) { return Boxer::Find(dialog, IDC_FEAT_NNMODEL)->current; };
  const auto models = [&] {
    std::vector<std::string> names;
    for (const int tracker : trackers) names.push_back(s.GetS(TRACKER, tracker, TRACKER_NN_MODEL));
    return names;
  };

  // Neural Net is picked; the trackers' model is shown, and another is chosen.
  const int steps = s.UndoCount();
  InModal(
      "Neural Net Settings", [&] { PickState(IDC_TRK_TYPE, TKTYPE_NEURAL); },
      [&](HWND dialog) {
        EXPECT_EQ(texts(dialog), (std::vector<std::string>{"(no neural net)", "Tracker Net", "Blip Net"}));
        EXPECT_EQ(shownEntry(dialog), 2);
        Boxer::Find(dialog, IDC_FEAT_NNMODEL)->SetCurrent(1);
        drive::Click(GetDlgItem(dialog, IDOK));
      });
  for (const int tracker : trackers) EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_NEURAL);
  EXPECT_EQ(models(), (std::vector<std::string>{"trknet", "trknet"}));
  EXPECT_EQ(s.UndoCount(), steps + 1);
  EXPECT_EQ(UndoName(), "Tracker Type");

  // A right click on Neural Net asks again; Escape keeps the model.
  InModal(
      "Neural Net Settings", [&] { ClickButton(IDC_TRK_TYPE, drive::Button::Right); },
      [&](HWND dialog) {
        EXPECT_EQ(shownEntry(dialog), 1);
        drive::Key(VK_ESCAPE);
      });
  EXPECT_FALSE(drive::FindTopLevel("Neural Net Settings"));
  EXPECT_EQ(models(), (std::vector<std::string>{"trknet", "trknet"}));
  for (const int tracker : trackers) EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_NEURAL);

  // Trackers of different models show none; "(no neural net)" clears the model.
  s.Begin();
  s.PutS("", TRACKER, trackers[1], TRACKER_NN_MODEL);
  s.Accept("Mixed models");
  InModal(
      "Neural Net Settings", [&] { ClickButton(IDC_TRK_TYPE, drive::Button::Right); },
      [&](HWND dialog) {
        EXPECT_EQ(shownEntry(dialog), -1);
        Boxer::Find(dialog, IDC_FEAT_NNMODEL)->SetCurrent(0);
        drive::Click(GetDlgItem(dialog, IDOK));
      });
  EXPECT_EQ(models(), (std::vector<std::string>{"", ""}));

  // Undo takes the kinds and the models back together.
  for (int undo = 0; undo < 10 && UndoName() != "Planar trackers"; ++undo) Send(IDM_EDIT_UNDO);
  for (const int tracker : trackers) EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_PLANAR);
  EXPECT_EQ(models(), (std::vector<std::string>{"blipnet", "blipnet"}));
  NNModelList() = saved;
}

TEST_F(TrackerPanelTest, ThePlanarSpinnersAreThePlanarPanelsNamedSteps) {
  MrvI& s = scene();
  s.Begin();
  for (const int tracker : trackers) s.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  s.Put(1, TRACKER, trackers[1], TRACKER_DONE);
  s.Accept("Tevra trackers");
  s.RedrawAll();
  drive::Settle();
  struct Case {
    int id, attribute;
    double typed, stored;
    const char* step;
    bool evenWhenDone;
  };
  const Case cases[] = {
      {IDC_PLN_SRCHROT, TRACKER_PLANAR_ROT_RANGE, 2, 2 * std::numbers::pi / 180, "Set Rotation Search Range", false},
      {IDC_PLN_SRCHSCL, TRACKER_PLANAR_SCALE_RANGE, 3, 0.03, "Set Scale Search Range", false},
      {IDC_PLN_DRIFT, TRACKER_DRIFT_REDUCTION, 7, 7, "Set Drift Reduction", true},
      {IDC_TRK_SMOOTH, TRACKER_SMOOTHING_LEVEL, 12, 12, "Set Smoothing Level", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const double before = s.GetOr(0.0, TRACKER, trackers[1], c.attribute);
    const int undo = s.UndoCount();
    double typed = c.typed;
    SendMessage(GetDlgItem(panel, c.id), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&typed), 0);
    drive::Settle();
    EXPECT_EQ(s.UndoCount(), undo + 1);
    std::string name;
    s.UndoName(name);
    EXPECT_EQ(name, c.step);
    const auto stored = [&](int tracker) {
      return s.ProbeType(TRACKER, tracker, c.attribute) == DT_DBL ? s.GetOr(0.0, TRACKER, tracker, c.attribute)
                                                                  : s.GetOr(0, TRACKER, tracker, c.attribute);
    };
    EXPECT_NEAR(stored(trackers[0]), c.stored, 1e-9);
    // The done tracker keeps its search ranges; the drift and smoothing levels are written regardless.
    EXPECT_NEAR(stored(trackers[1]), c.evenWhenDone ? c.stored : before, 1e-9);
  }
}

TEST_F(TrackerPanelTest, InCreateModeWithNothingSelectedThePanelHoldsTheNextTrackersSettings) {
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("deselect");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_FALSE(SpinnerOf(IDC_TRK_SPNSZ)->IsEnabled());
  ClickButton(IDC_TRK_CREATE);
  EXPECT_EQ(scene().create_trk_mode, 1);
  for (const int id : {IDC_TRK_SPNSZ, IDC_TRK_SPNSRX, IDC_TRK_SPNWEI}) {
    EXPECT_TRUE(SpinnerOf(id)->IsEnabled()) << id;
    EXPECT_FALSE(SpinnerOf(id)->blank) << id;
  }
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_ENA)->checked, 1);
  EXPECT_TRUE(PushButton::Find(panel, IDC_TRK_TYPE)->IsEnabled());
}

TEST_F(TrackerPanelTest, ADoneSelectionLocksItsControlsAndTheKeyAndWeightStatesFollowEveryTracker) {
  const auto refresh = [&] {
    scene().RedrawAll();
    drive::Settle();
  };
  PushButton* now = PushButton::Find(panel, IDC_MAKEKEY);
  // Both keyed at the frame: Now is pressed; the second unkeyed, it isn't, but the position still shows keyed.
  EXPECT_EQ(now->checked, 1);
  scene().Begin();
  scene().SetTkPos(trackers[1], 0, TK_VALID, {0.25, 0.1});
  scene().DeleteTkKey(trackers[1], scene().FindTkKey(trackers[1], 0));
  scene().Accept("Unkey");
  refresh();
  EXPECT_EQ(now->checked, 0);
  EXPECT_TRUE(SpinnerOf(IDC_TRK_SPNPY)->keyed);

  // Done: Now is released and disabled with Fin., and so are the settings that Done locks; Gain and Weight stay.
  ClickButton(IDC_TRK_DONE);
  EXPECT_EQ(now->checked, 0);
  for (const int id : {IDC_MAKEKEY, IDC_TRK_FINAL, IDC_TRK_ENA, IDC_TRK_BWD, IDC_TRK_TYPE, IDC_TRK_EXACT})
    EXPECT_FALSE(Widget::Find(panel, id)->IsEnabled()) << id;
  for (const int id : {IDC_TRK_SPNPY, IDC_TRK_SPNSZ}) EXPECT_FALSE(SpinnerOf(id)->IsEnabled()) << id;
  for (const int id : {IDC_TRK_SPNGAIN, IDC_TRK_SPNWEI}) EXPECT_TRUE(SpinnerOf(id)->IsEnabled()) << id;
  EXPECT_TRUE(PushButton::Find(panel, IDC_TRK_CLONEOFF)->IsEnabled());

  // Zero weight: one of two asks, both answer; a zero-weighted selection leaves Weight blank.
  PushButton* zwt = PushButton::Find(panel, IDC_TRK_ZWT);
  for (const auto& [zeroed, caption] : {std::pair{1, "ZWT?"}, std::pair{2, "ZWT"}}) {
    scene().Begin();
    for (int i = 0; i < 2; ++i) scene().Put(i < zeroed ? 1 : 0, TRACKER, trackers[i], TRACKER_ISZWT);
    scene().Accept("ZWT");
    refresh();
    EXPECT_EQ(zwt->GetText(), caption);
    EXPECT_EQ(zwt->checked, 1);
    EXPECT_TRUE(zwt->IsEnabled());
  }
  EXPECT_TRUE(SpinnerOf(IDC_TRK_SPNWEI)->blank);
  // Two trackers have no errors of their own to show.
  for (const int id : {IDC_TRK_TERR, IDC_TRK_FERR}) EXPECT_EQ(Widget::Find(panel, id)->GetText(), "") << id;
}

TEST_F(TrackerPanelTest, TheSelectionControlsRefuseAControlTheyDontKnow) {
  damage::ChecksThrow checks;
  for (const auto& update : {UpdateStateButton, UpdateSpinnerFromSelection, UpdateCheckFromSelection})
    EXPECT_NE(damage::FailedCheckText([&] { update(scene(), panel, IDC_TRK_SPNOFY + 1000, false); }), "");
  // Those they know show the selection's common flag, or the indeterminate state where it differs.
  scene().Begin();
  scene().Put(1, TRACKER, trackers[0], TRACKER_AUTO_PIX_PERCENT);
  scene().Put(0, TRACKER, trackers[1], TRACKER_AUTO_PIX_PERCENT);
  scene().Accept("Automatic pixels");
  CheckBox* automatic = Widget::Find<CheckBox>(panel, IDC_TRK_PIXAUTO);
  UpdateCheckFromSelection(scene(), panel, IDC_TRK_PIXAUTO, false);
  EXPECT_EQ(automatic->state, BST_INDETERMINATE);
  EXPECT_TRUE(automatic->IsEnabled());
  scene().Begin();
  scene().Put(1, TRACKER, trackers[1], TRACKER_AUTO_PIX_PERCENT);
  scene().Accept("Automatic pixels");
  UpdateCheckFromSelection(scene(), panel, IDC_TRK_PIXAUTO, true);
  EXPECT_EQ(automatic->state, BST_CHECKED);
  EXPECT_FALSE(automatic->IsEnabled());
}

// The panel tells the command port's clients that it opened and each command before and after it runs, which is then
// the last command; once the panel is gone, clicks in the camera view neither create nor delete trackers.
TEST_F(TrackerPanelTest, ItsCommandsAreReportedAndClosingItEndsCreateMode) {
  std::vector<std::pair<int, UIEventType>> events;
  auto& report = TheToolkitHost().uiEvent;
  const auto before = report;
  report = [&](int id, HWND, UIEventType type, const std::string&) { events.emplace_back(id, type); };
  ASSERT_TRUE(OpenPanel(PANEL_COORDINATES));
  panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  drive::Settle();
  EXPECT_NE(std::ranges::count(events, std::pair{IDD_TRACKER_PANEL, UIEventType::DialogOpened}), 0);
  events.clear();
  SendMessage(GetDlgItem(panel, IDC_TRK_CREATE), BM_CLICK, 0, 0);
  report = before;
  const int command = MAKELONG(IDC_TRK_CREATE, 0);
  EXPECT_EQ(events,
            (std::vector<std::pair<int, UIEventType>>{{command, UIEventType::Started}, {command, UIEventType::Done}}));
  EXPECT_EQ(LastCommandId(), IDC_TRK_CREATE);
  EXPECT_EQ(scene().create_trk_mode, 1);
  ASSERT_TRUE(OpenPanel(PANEL_COORDINATES));
  EXPECT_EQ(scene().create_trk_mode, 0);
  EXPECT_EQ(scene().delete_trk_mode, 0);
}

// The panel answers 1 only for its opening and its background, and the brush for its controls' colours: a command,
// the refresh after a change and a planar spinner's word are acted on and answered 0, as is anything else.
TEST_F(TrackerPanelTest, ItActsOnCommandsRefreshesAndSpinnersAndAnswersThemZero) {
  MrvI& s = scene();
  const HWND done = GetDlgItem(panel, IDC_TRK_DONE);
  EXPECT_EQ(SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TRK_DONE, BN_CLICKED), LPARAM(done)), 0);
  drive::Settle();
  for (const int tracker : trackers) EXPECT_TRUE(s.IsTkDone(tracker));
  EXPECT_EQ(LastCommandId(), IDC_TRK_DONE);

  SpinnerOf(IDC_TRK_SPNPY)->SetValue(0.75);  // out of step with the trackers' 0.1
  EXPECT_EQ(SendMessage(panel, kMsgRefresh), 0);
  EXPECT_NEAR(SpinnerOf(IDC_TRK_SPNPY)->Value(), 0.1, 1e-6);

  s.Begin();
  for (const int tracker : trackers) s.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  s.Accept("Tevra trackers");
  s.RedrawAll();
  drive::Settle();
  Spinner* drift = SpinnerOf(IDC_PLN_DRIFT);
  drift->SetValue(7);
  const WPARAM entered = IDC_PLN_DRIFT | kSpinStart | kSpinChange | kSpinCommit;
  EXPECT_EQ(SendMessage(panel, WM_SPINNER_NOTIFY, entered, LPARAM(GetDlgItem(panel, IDC_PLN_DRIFT))), 0);
  drive::Settle();
  for (const int tracker : trackers) EXPECT_EQ(s.GetOr(0, TRACKER, tracker, TRACKER_DRIFT_REDUCTION), 7);

  const HDC dc = GetDC(panel);
  EXPECT_EQ(SendMessage(panel, WM_ERASEBKGND, WPARAM(dc)), 1);
  EXPECT_EQ(SendMessage(panel, WM_CTLCOLORSTATIC, WPARAM(dc), 0), LRESULT(GetPrefBrush(UiColor::UIBackground)));
  ReleaseDC(panel, dc);
  EXPECT_EQ(SendMessage(panel, WM_NULL), 0);
}

// A right click on a frame without keys leaves every setting as it was: it never writes a spinner's initial value.
TEST_F(TrackerPanelTest, ARightClickOnASpinnerNeverPutsItsInitialValueIntoTheTrackers) {
  MrvI& s = scene();
  const int t = trackers[1];
  s.Begin();
  s.SetTkSizeKey(t, 0, 0.05);
  s.SetTkWeightKey(t, 0, 2);
  s.Put(0.5, TRACKER, t, TRACKER_GAIN);
  s.Put(0.2, TRACKER, t, TRACKER_BRITE);
  s.Put(4, TRACKER, t, TRACKER_AUTOKEY);
  s.Put(3, TRACKER, t, TRACKER_MIX);
  s.Put(50.0, TRACKER, t, TRACKER_PIX_PERCENT);
  s.Accept("Settings");
  s.SetFrame(3);
  drive::Settle();
  const auto settings = [&] {
    return std::vector<double>{s.GetTkUV(t, 3).x,
                               s.GetTkUV(t, 3).y,
                               s.GetTkSize(t, 3),
                               s.GetTkWeight(t, 3),
                               s.Get<double>(TRACKER, t, TRACKER_GAIN),
                               s.Get<double>(TRACKER, t, TRACKER_BRITE),
                               double(s.Get<int>(TRACKER, t, TRACKER_AUTOKEY)),
                               double(s.Get<int>(TRACKER, t, TRACKER_MIX)),
                               s.Get<double>(TRACKER, t, TRACKER_PIX_PERCENT)};
  };
  const std::vector<double> before = settings();
  for (const int id : {IDC_TRK_SPNPX, IDC_TRK_SPNPY, IDC_TRK_SPNSZ, IDC_TRK_SPNWEI, IDC_TRK_SPNGAIN, IDC_TRK_SPNBRITE,
                       IDC_TRK_SPNAKEY, IDC_TRK_SPNMIX}) {
    ClickButton(id, drive::Button::Right);
    EXPECT_EQ(settings(), before) << id;
    EXPECT_LT(s.FindTkKey(t, 3), 0) << id;
  }
}

// Control takes every key and Shift the keys from here on, on a frame that has none; Weight too.
TEST_F(TrackerPanelTest, ARightClickWithControlOrShiftDeletesKeysOnAFrameWithoutOne) {
  MrvI& s = scene();
  s.Begin();
  for (const int tracker : trackers) {
    s.SetTkSizeKey(tracker, 0, 0.05);
    s.SetTkSizeKey(tracker, 10, 0.06);
    s.SetTkKey(tracker, 10, {0.3, 0.3});
    s.SetTkWeightKey(tracker, 10, 2);
  }
  s.Accept("Keys");
  s.SetFrame(5);
  drive::Settle();
  const auto keyed = [&](int attribute, int frame) {
    return std::ranges::all_of(trackers, [&](int t) { return s.Track(TRACKER, t, attribute).FindKey(frame) >= 0; });
  };
  ClickButton(IDC_TRK_SPNPX, drive::Button::Right, drive::kShift);
  for (const int tracker : trackers) {
    EXPECT_GE(s.FindTkKey(tracker, 0), 0);
    EXPECT_LT(s.FindTkKey(tracker, 10), 0);
  }
  ClickButton(IDC_TRK_SPNWEI, drive::Button::Right, drive::kControl);
  EXPECT_FALSE(keyed(TRACKER_WEIGHT, 10));
  std::string name;
  s.UndoName(name);
  EXPECT_EQ(name, "Delete weight key(s)");
  ClickButton(IDC_TRK_SPNSZ, drive::Button::Right, drive::kControl);
  for (const int frame : {0, 10})
    for (const int tracker : trackers) EXPECT_LT(s.FindTkPatternSizeKey(tracker, frame), 0) << frame;
}

TEST_F(TrackerPanelTest, ANewSizeKeysTheTrackedPositionAndKeySmoothPassesOverLockedTrackers) {
  MrvI& s = scene();
  s.Begin();
  for (const int tracker : trackers) s.SetTkPos(tracker, 3, TK_VALID, {0.4, -0.2});
  s.Accept("Tracked");
  s.SetFrame(3);
  drive::Settle();
  const auto enter = [&](int id, double typed) {
    Reveal(id);
    SendMessage(GetDlgItem(panel, id), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&typed), 0);
    drive::Settle();
  };
  enter(IDC_TRK_SPNSZ, 0.05);
  ASSERT_GE(s.FindTkKey(trackers[1], 3), 0);
  EXPECT_NEAR(s.GetTkKey(trackers[1], s.FindTkKey(trackers[1], 3)).x, 0.4, 1e-6);
  s.Begin();
  s.Put(1, TRACKER, trackers[0], TRACKER_DONE);
  s.Accept("Lock one");
  drive::Settle();
  enter(IDC_TRK_SPNMIX, 6);
  EXPECT_EQ(s.Get<int>(TRACKER, trackers[1], TRACKER_MIX), 6);
  EXPECT_NE(s.GetOr(0, TRACKER, trackers[0], TRACKER_MIX), 6);
  enter(IDC_TRK_SPNOFX, 0.1);
  EXPECT_FALSE(s.TkHasOffsetActiveKeys(trackers[1]));
}

// The buttons show icons, one for each state where they show one; Now, ZWT, Cliff and By Hand keep their texts.
TEST_F(TrackerPanelTest, TheButtonsShowIconsForTheirStates) {
  for (const auto& [id, icon] :
       {std::pair{IDC_TRK_CREATE, "create"}, std::pair{IDC_TRK_DELETE, "delete"}, std::pair{IDC_TRK_FINAL, "finalize"},
        std::pair{IDC_TRK_DONE, "unlock"}, std::pair{IDC_TRK_ENA, "disabled"}, std::pair{IDC_TRK_BWD, "track-forward"}})
    EXPECT_EQ(PushButton::Find(panel, id)->icon, icon) << id;
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_DONE)->checkIcons[1], "lock");
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_TYPE)->items.back().icon, "tracker-corner");
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_CHANNEL)->items.front().icon, "channel-rgb");
  for (const int id : {IDC_MAKEKEY, IDC_TRK_ZWT, IDC_TRK_CLIFF, IDC_TRK_HANDANIM})
    EXPECT_TRUE(PushButton::Find(panel, id)->icon.empty()) << id;
  // Where the selection differs the button shows its first state's icon, dimmed.
  PushButton* done = PushButton::Find(panel, IDC_TRK_DONE);
  done->SetChecked(-1);
  EXPECT_EQ(done->CurrentIcon(), PushButton::IconStrip::kDimmed);
  done->SetChecked(1);
  EXPECT_EQ(done->CurrentIcon(), PushButton::IconStrip::kNormal);
}

// Both panels as laid out: the narrow one with its buttons in columns beside the monitor, the wide one with them in a
// row above a larger monitor.
TEST(TrackerPanelLayoutTest, BothPanelsPlaceTheirControlsAsLaidOut) {
  struct Place {
    int id;
    DialogBox narrow, wide;
  };
  const Place places[] = {
      {IDC_PB_PLAY, {42, 20, 24, 20}, {42, 20, 24, 20}},      {IDC_TRK_MONITOR, {22, 45, 64, 64}, {5, 62, 100, 100}},
      {IDC_TRK_CREATE, {5, 45, 16, 15}, {5, 45, 16, 15}},     {IDC_TRK_DELETE, {5, 60, 16, 15}, {25, 45, 16, 15}},
      {IDC_TRK_FINAL, {90, 60, 16, 15}, {65, 45, 16, 15}},    {IDC_TRK_TYPE, {5, 112, 16, 15}, {5, 163, 16, 15}},
      {IDC_TRK_COLOR, {58, 114, 12, 11}, {58, 165, 12, 11}},  {IDC_MAKEKEY, {33, 130, 21, 12}, {33, 180, 21, 12}},
      {IDC_TRK_SPNMIX, {56, 145, 49, 12}, {56, 195, 49, 12}}, {IDC_TRK_EDITOFF, {75, 355, 30, 12}, {75, 405, 30, 12}},
      {IDC_TRK_ZWT, {56, 385, 49, 12}, {56, 435, 49, 12}},    {IDC_TRK_TERR, {56, 415, 49, 12}, {56, 465, 49, 12}},
  };
  for (const bool wide : {false, true}) {
    const DialogTemplate& layout = TrackerPanelTemplate(wide);
    SCOPED_TRACE(wide ? "wide" : "narrow");
    EXPECT_EQ(layout.id, wide ? IDD_WTRACKER_PANEL : IDD_TRACKER_PANEL);
    EXPECT_EQ(layout.width, 108);
    EXPECT_EQ(layout.height, wide ? 480 : 430);
    EXPECT_EQ(layout.items.size(), 71u);
    const auto index = [&](int id) {
      return std::ranges::find(layout.items, id, &DialogItem::id) - layout.items.begin();
    };
    for (const Place& place : places) {
      ASSERT_LT(index(place.id), std::ssize(layout.items)) << place.id;
      const DialogBox& box = layout.items[size_t(index(place.id))].box;
      const DialogBox& want = wide ? place.wide : place.narrow;
      EXPECT_EQ(std::tie(box.x, box.y, box.width, box.height), std::tie(want.x, want.y, want.width, want.height))
          << place.id;
    }
    // The wide panel lists Fin. before Done, and the Key smooth spinner before its label.
    EXPECT_EQ(index(IDC_TRK_FINAL) < index(IDC_TRK_DONE), wide);
    const auto label = std::ranges::find(layout.items, std::string("Key smooth"), &DialogItem::text);
    ASSERT_NE(label, layout.items.end());
    EXPECT_EQ(index(IDC_TRK_SPNMIX) < label - layout.items.begin(), wide);
  }
}

TEST_F(TrackerPanelTest, TheMonitorIsSquareNowLatchesAndAValueToDragShowsItsCursor) {
  const RECT box = GetRectInParent(GetDlgItem(panel, IDC_TRK_MONITOR));
  EXPECT_EQ(box.right - box.left, box.bottom - box.top);
  EXPECT_GT(box.right - box.left, 0);
  EXPECT_TRUE(PushButton::Find(panel, IDC_MAKEKEY)->toggles);
  // A shared value shows the dragging cursor; a blank spinner, where the trackers differ, the ordinary one.
  EXPECT_EQ(SpinnerOf(IDC_TRK_SPNPY)->hoverCursor, CursorShape::Move);
  EXPECT_EQ(SpinnerOf(IDC_TRK_SPNPX)->hoverCursor, CursorShape::Default);
}

// In a 360 degree shot the frame error is the angle between the tracked ray and the solved point, over pi.
TEST(TrackerPanelErrorTest, APanoramasFrameErrorIsTheAngleToTheSolvedPoint) {
  struct Case {
    MvPoint tracked;
    Vector camera, solved;
    double error;
  };
  const Case cases[] = {
      {{0, 0}, {0, 0, 0}, {1, 0, -1}, 0.25},   // straight ahead, the point 45 degrees to the right
      {{0, 0}, {5, 0, 0}, {5, 0, -3}, 0},      // measured from where the camera stands
      {{0.5, 0}, {0, 0, 0}, {0, 0, -2}, 0.5},  // a quarter turn
      {{0, 0}, {0, 0, 0}, {0, 0, 4}, 1},       // behind
  };
  for (const Case& c : cases)
    EXPECT_NEAR(PanoramaFrameError(c.tracked, Transform::Translation(c.camera), c.solved), c.error, 1e-9)
        << c.tracked.x << " to " << c.solved.x << "," << c.solved.y << "," << c.solved.z;
}

}  // namespace

namespace {

// A double click toggles once: its second notification changes nothing.
TEST_F(TrackerPanelTest, ADoubleClickOnAToggleActsAsOneClick) {
  MrvI& s = scene();
  s.SetFrame(5);
  drive::Settle();
  const struct {
    int id;
    std::function<bool(int)> on;
  } toggles[] = {
      {IDC_TRK_ENA, [&](int t) { return s.TkEnabled(t, 5); }},
      {IDC_TRK_HASOFF, [&](int t) { return s.TkOffsetActive(t, 5); }},
      {IDC_TRK_HANDANIM, [&](int t) { return s.TkHandAnimated(t, 5); }},
      {IDC_MAKEKEY, [&](int t) { return s.FindTkKey(t, 5) >= 0; }},
  };
  for (const auto& toggle : toggles) {
    const bool before = toggle.on(trackers[0]);
    const HWND control = Reveal(toggle.id);
    drive::DoubleClick(control, drive::CenterOf(control));
    drive::Settle();
    for (const int tracker : trackers) EXPECT_NE(toggle.on(tracker), before) << toggle.id;
  }
}

// With nothing selected, picking Neural Net still asks for the model; no tracker changes.
TEST_F(TrackerPanelTest, NeuralNetPickedWithNothingSelectedStillAsksForTheModel) {
  MrvI& s = scene();
  s.Begin();
  s.ClearTkSelection();
  s.Accept("deselect");
  s.RedrawAll();
  drive::Settle();
  ClickButton(IDC_TRK_CREATE);
  bool asked = false;
  InModal(
      "Neural Net Settings", [&] { PickState(IDC_TRK_TYPE, TKTYPE_NEURAL); },
      [&](HWND dialog) {
        asked = true;
        drive::Click(GetDlgItem(dialog, IDCANCEL));
      });
  EXPECT_TRUE(asked);
  for (const int tracker : trackers) EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_TYPE), TKTYPE_MATCH);
}

// A spinner that took the focus with a click goes on showing the selection's value and key.
TEST_F(TrackerPanelTest, AFocusedSpinnerFollowsTheSelection) {
  MrvI& s = scene();
  s.Begin();
  for (const int tracker : trackers) {
    s.SetTkWeightKey(tracker, 0, 2);
    s.SetTkWeightKey(tracker, 10, 3);
  }
  s.Accept("Weights");
  s.RedrawAll();
  drive::Settle();
  Spinner* weight = SpinnerOf(IDC_TRK_SPNWEI);
  ASSERT_TRUE(weight->keyed);
  ClickButton(IDC_TRK_SPNWEI, drive::Button::Right);  // deletes the key at frame 0
  ASSERT_TRUE(weight->HasFocus());
  EXPECT_FALSE(weight->keyed);
  EXPECT_DOUBLE_EQ(weight->Value(), s.GetTkWeight(trackers[0], 0));
  s.SetFrame(10);
  s.RedrawAll();
  drive::Settle();
  EXPECT_TRUE(weight->keyed);
  EXPECT_DOUBLE_EQ(weight->Value(), 3);
}

// The panel paints in the interface colours, and its numbers are right-aligned.
TEST_F(TrackerPanelTest, ThePanelTakesTheInterfaceColoursAndRightAlignsItsNumbers) {
  const HDC dc = GetDC(panel);
  EXPECT_EQ(SendMessage(panel, WM_CTLCOLOREDIT, WPARAM(dc), 0), LRESULT(GetPrefBrush(UiColor::UIBackground)));
  ReleaseDC(panel, dc);
  for (const int id : {IDC_PB_FRAME, IDC_TRK_FERR, IDC_TRK_TERR})
    EXPECT_TRUE(GetWindowLongPtr(GetDlgItem(panel, id), GWL_STYLE) & ES_RIGHT) << id;
  Reveal(IDC_TRK_TERR);
  drive::Screenshot(GetParent(panel), "tracker_panel_errors");
}

}  // namespace
