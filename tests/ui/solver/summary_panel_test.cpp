#include <gtest/gtest.h>

#include <functional>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/nn_models.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"
#include "support/windows/window_driver.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/solver/path_filter_dialog.h"
#include "ui/solver/soft_lock_dialog.h"
#include "ui/solver/solver_output_view.h"
#include "ui/solver/solver_settings.h"
#include "ui/solver/stereo_panel.h"
#include "ui/solver/summary_panel.h"
#include "ui/tracking/fine_tune_panel.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/window/action_ids.h"
#include "ui/window/floating_windows.h"
#include "ui/window/rooms.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/lists/lister.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"

namespace {

const TipRecord* KeyedTip(std::string_view key) {
  for (const TextOwner* owner : TextOwner::All())
    if (owner->Name() == key) return dynamic_cast<const TipRecord*>(owner);
  return nullptr;
}

class SummaryPanelTest : public AppTest {
 protected:
  void OpenRenderedShot(int frames = 30) {
    const synth::Shot shot({.width = 480, .height = 270, .frames = frames});
    ASSERT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(folder.Path())));
    drive::Settle();
  }

  /// A tracker that was never tracked: a solve has something to try, and fails.
  void AddUntrackedTracker() {
    scene().Begin();
    scene().NewTracker(0);
    scene().Accept("Add tracker");
  }

  int SolvedFrames() {
    int solved = 0;
    for (int f = 0; f < scene().Count(OBJECT, 0, OBJ_PATHHIST); ++f)
      solved += scene().Get<HexKey>(OBJECT, 0, OBJ_PATHHIST, f).status == KEY_KEYED;
    return solved;
  }

  /// Runs `action` from inside the solver dialog's modal loop, once the dialog is open.
  void WhenSolving(std::function<void()> action) {
    static std::function<bool()> poll;
    poll = [this, action] {
      if (!state().solveDialog) return false;
      action();
      return true;
    };
    // The action waits in loops of its own, in which the timer fires again.
    static bool running = false;
    SetTimer(nullptr, kSolvePoll, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      if (running) return;
      running = true;
      if (poll()) KillTimer(nullptr, id);
      running = false;
    });
  }
  static constexpr UINT_PTR kSolvePoll = 0x5017;

  /// The lines of the open solver dialog once its solve has ended, after which OK closes it.
  std::vector<std::string> WaitForSolveAndClose() {
    std::vector<std::string> lines;
    EXPECT_TRUE(drive::WaitUntil([&] { return state().solveDialog != nullptr; }));
    const HWND dialog = state().solveDialog;
    if (!dialog) return lines;
    auto* list = Widget::Find<Lister>(dialog, IDC_CRK_LIST);
    // A successful solve closes the dialog by itself while a solver output view is open.
    EXPECT_TRUE(drive::WaitUntil(
        [&] {
          if (list && !list->items.empty()) lines.clear();
          if (list)
            for (const auto& item : list->items) lines.push_back(item.text);
          return !IsWindow(dialog) || IsWindowEnabled(GetDlgItem(dialog, IDOK));
        },
        120000));
    if (!IsWindow(dialog)) return lines;
    drive::Screenshot(dialog, "solver_dialog");
    drive::Click(GetDlgItem(dialog, IDOK));
    return lines;
  }
};

TEST_F(SummaryPanelTest, AutoTracksAndSolvesARenderedShotInTheSolverDialog) {
  SetPref(Pref::autoplace, 0);
  SetPref(Pref::switchSolve, 1);
  OpenRenderedShot();
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  drive::Screenshot(nullptr, "summary_panel");
  // The click's handler runs the whole sequence: the blips' progress dialog, then the solver dialog, each in a modal
  // loop of its own inside it.
  bool blipsShown = false;
  drive::WhenShown("Computing Blips", [&](HWND dialog) {
    blipsShown = true;
    drive::Screenshot(dialog, "computing_blips");
  });
  std::vector<std::string> lines;
  WhenSolving([&] { lines = WaitForSolveAndClose(); });
  drive::Click(GetDlgItem(panel, IDC_SUMM_RUN_ALL));
  drive::Settle();
  EXPECT_TRUE(blipsShown);
  EXPECT_EQ(state().solveDialog, nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Solved the scene.");
  EXPECT_GT(scene().ObjTrackers(0).size(), 10u);
  EXPECT_GT(SolvedFrames(), 20);
  drive::Screenshot(nullptr, "solver_room_after_auto");
  // The error strip plots the solved shot.
  ASSERT_TRUE(state().errorViewWindow);
  EXPECT_TRUE(IsWindowVisible(state().errorViewWindow));
  drive::Screenshot(state().errorViewWindow, "error_strip_solved");
  // The Solver room's output pane keeps the log.
  const auto views = SolverOutputViews();
  ASSERT_FALSE(views.empty());
  const auto kept = SolverOutputLines(views.front());
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), "Solved the scene.");
  // The solve changed to the Solver room from inside the Summary panel's own click.
  EXPECT_EQ(scene().currentRoom, RoomManager(&scene()).FindRoomByPanel(PANEL_SOLVER));
  EXPECT_EQ(scene().primaryPanel, PANEL_SOLVER);
}

TEST_F(SummaryPanelTest, TrackFineTunesBehindItsDialogAndTheKeyOnlyTracks) {
  OpenRenderedShot(20);
  scene().Begin();
  scene().Put(1, SCENE, SCENE_FTUNE_AUTO);
  scene().Accept("Fine-tune during auto-track");
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  // The dialogs may come and go between two polls of the screen: their opening is heard instead.
  int fineTunes = 0, ended = 0;
  auto& report = TheToolkitHost().uiEvent;
  const auto before = report;
  report = [&](int id, HWND window, UIEventType type, const std::string& text) {
    if (id == IDD_FINERUN && type == UIEventType::DialogOpened)
      fineTunes += GetWindowText(window) == "Fine-Tuning in Progress";
    if (id == 0 && int(type) == 17) ended += window == mainWindow();
    if (before) before(id, window, type, text);
  };
  drive::WhenShown("Fine-Tuning in Progress",
                   [](HWND dialog) { drive::Screenshot(dialog, "fine_tuning_in_progress"); });
  drive::Click(GetDlgItem(panel, IDC_SUMM_RUN_AUTO));
  drive::Settle();
  EXPECT_EQ(fineTunes, 1);  // the shot's one object, its camera
  EXPECT_EQ(ended, 1);
  const size_t tracked = scene().ObjTrackers(0).size();
  EXPECT_GT(tracked, 10u);
  EXPECT_EQ(state().solveDialog, nullptr);

  // The keyboard action tracks afresh and solves nothing.
  scene().Begin();
  scene().Put(0, SCENE, SCENE_FTUNE_AUTO);
  scene().Accept("Fine-tune during auto-track");
  Send(IDK_CORE_AUTOTRACK);
  report = before;
  EXPECT_EQ(fineTunes, 1);
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(state().solveDialog, nullptr);
  EXPECT_EQ(SolvedFrames(), 0);
  EXPECT_EQ(scene().ObjTrackers(0).size(), tracked);
  std::string step;
  scene().UndoName(step);
  EXPECT_EQ(step.rfind("Auto-Track", 0), 0u) << step;
}

// A command of the panel becomes the application's last command, except the keyboard manager's.
TEST_F(SummaryPanelTest, ItsCommandsAreTheLastCommandGiven) {
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  constexpr int kUnused = 1999;
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(kUnused, BN_CLICKED), 0);
  EXPECT_EQ(LastCommandId(), kUnused);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDM_EDIT_KEYMGR, 0), 0);
  EXPECT_EQ(LastCommandId(), kUnused);
}

TEST_F(SummaryPanelTest, ASolveWithoutTrackersSaysToTrackFirst) {
  OpenRenderedShot(10);
  const auto messages = RecordedMessages::InstallIn(scene());
  const int before = scene().UndoCount();
  SendMessage(mainWindow(), WM_COMMAND, IDM_SOLVER_GO);
  drive::Settle();
  ASSERT_EQ(messages->messages.size(), 1u);
  EXPECT_NE(messages->messages[0].find("Track the shot first"), std::string::npos) << messages->messages[0];
  EXPECT_EQ(scene().UndoCount(), before);
  EXPECT_EQ(state().solveDialog, nullptr);
}

// A line wider than the dialog's list goes on over further rows, each holding the whole line, so that a long warning
// is read whole.
TEST_F(SummaryPanelTest, TheSolverDialogWrapsLinesWiderThanItsList) {
  OpenRenderedShot(10);
  AddUntrackedTracker();
  std::vector<std::string> lines, rows, whole;
  bool continued = false;
  drive::WhenModal([&] {
    EXPECT_TRUE(drive::WaitUntil([&] { return state().solveDialog != nullptr; }));
    const HWND dialog = state().solveDialog;
    EXPECT_TRUE(drive::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDOK)); }, 60000));
    auto* list = Widget::Find<Lister>(dialog, IDC_CRK_LIST);
    for (const auto& item : list->items) lines.push_back(item.text);
    // Painted in the interface colours.
    const HDC dc = GetDC(dialog);
    EXPECT_EQ(SendMessage(dialog, WM_ERASEBKGND, WPARAM(dc), 0), 1);
    EXPECT_EQ(SendMessage(dialog, WM_CTLCOLORSTATIC, WPARAM(dc), 0), LRESULT(GetPrefBrush(UiColor::UIBackground)));
    ReleaseDC(dialog, dc);
    RECT box;
    GetWindowRect(dialog, &box);
    MoveWindow(dialog, box.left, box.top, 180, box.bottom - box.top);
    drive::Settle();
    drive::Screenshot(dialog, "solver_dialog_narrow");
    for (const auto& item : list->items) {
      rows.push_back(item.text);
      continued |= !item.tooltip.empty() && item.tooltip != item.text;
      if (whole.empty() || whole.back() != item.tooltip || item.tooltip.empty())
        whole.push_back(item.tooltip.empty() ? item.text : item.tooltip);
    }
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  SendMessage(mainWindow(), WM_COMMAND, IDM_SOLVER_GO);
  drive::Settle();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(continued);
  EXPECT_GT(rows.size(), lines.size());
  EXPECT_EQ(whole, lines);
}

TEST_F(SummaryPanelTest, ASolveThatFailsSaysSoAndCancelUndoesIt) {
  OpenRenderedShot(10);
  AddUntrackedTracker();
  const int before = scene().UndoCount();
  std::vector<std::string> lines;
  drive::WhenModal([&] {
    EXPECT_TRUE(drive::WaitUntil([&] { return state().solveDialog != nullptr; }));
    const HWND dialog = state().solveDialog;
    EXPECT_TRUE(drive::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDOK)); }, 60000));
    EXPECT_EQ(GetWindowText(dialog), "Cancelled");
    // The buttons' tips are the texts kept under the dialog's keys.
    for (const auto& [id, key] :
         {std::pair{IDOK, "crankui_ok"}, {IDCANCEL, "crankui_cancel"}, {IDC_CRANK_COPY, "crankui_copy"}}) {
      const auto* record = KeyedTip(key);
      ASSERT_TRUE(record) << key;
      EXPECT_EQ(AttachedToolTip(GetDlgItem(dialog, id)).text, record->Get().english) << key;
    }
    EXPECT_EQ(KeyedTip("crankui_ok")->Get().english, "Accepts the solve and closes this dialog box.");
    for (const auto& item : Widget::Find<Lister>(dialog, IDC_CRK_LIST)->items) lines.push_back(item.text);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  SendMessage(mainWindow(), WM_COMMAND, IDM_SOLVER_GO);
  drive::Settle();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Cancelled or failed solving.");
  EXPECT_EQ(scene().UndoCount(), before);
  EXPECT_EQ(state().solveDialog, nullptr);
}

// The dialog opens where it was left, and the main window goes down and comes back with it.
TEST_F(SummaryPanelTest, TheSolverDialogKeepsItsPlaceAndTakesTheMainWindowAlong) {
  OpenRenderedShot(10);
  AddUntrackedTracker();
  const auto solveAndThen = [&](const std::function<void(HWND)>& look) {
    drive::WhenModal([&] {
      EXPECT_TRUE(drive::WaitUntil([&] { return state().solveDialog != nullptr; }));
      const HWND dialog = state().solveDialog;
      EXPECT_TRUE(drive::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDOK)); }, 60000));
      look(dialog);
      drive::Click(GetDlgItem(dialog, IDCANCEL));
    });
    SendMessage(mainWindow(), WM_COMMAND, IDM_SOLVER_GO);
    drive::Settle();
  };
  solveAndThen([&](HWND dialog) {
    SetWindowPos(dialog, nullptr, 123, 145, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_MINIMIZE);
    drive::Settle();
    EXPECT_TRUE(IsIconic(mainWindow()));
    ShowWindow(dialog, SW_RESTORE);
    drive::Settle();
    EXPECT_FALSE(IsIconic(mainWindow()));
    // A plain hide and show leave the main window as it is.
    ShowWindow(mainWindow(), SW_MINIMIZE);
    ShowWindow(dialog, SW_HIDE);
    ShowWindow(dialog, SW_SHOW);
    drive::Settle();
    EXPECT_TRUE(IsIconic(mainWindow()));
    ShowWindow(mainWindow(), SW_RESTORE);
  });
  RECT placed{};
  solveAndThen([&](HWND dialog) { GetWindowRect(dialog, &placed); });
  EXPECT_EQ(placed.left, 123);
  EXPECT_EQ(placed.top, 145);
}

TEST_F(SummaryPanelTest, TheFloatingSolverOutputShowsTheLastSolvesLog) {
  Send(IDM_LAUNCH_SOLVEROUT);
  ASSERT_EQ(FloatingSolverOutputViews().size(), 1u);
  const HWND floating = FloatingSolverOutputViews().front();
  EXPECT_EQ(GetWindowText(floating), "Solver Output");
  EXPECT_TRUE(SolverOutputLines(floating).empty());
  OpenRenderedShot(10);
  AddUntrackedTracker();
  drive::WhenModal([&] {
    EXPECT_TRUE(drive::WaitUntil([&] { return state().solveDialog != nullptr; }));
    const HWND dialog = state().solveDialog;
    EXPECT_TRUE(drive::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDOK)); }, 60000));
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  SendMessage(mainWindow(), WM_COMMAND, IDM_SOLVER_GO);
  drive::Settle();
  const auto lines = SolverOutputLines(floating);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Cancelled or failed solving.");
  // "Only one floating (other)" is on by default: the second launch closes it.
  Send(IDM_LAUNCH_SOLVEROUT);
  drive::Settle();
  EXPECT_TRUE(FloatingSolverOutputViews().empty());
}

TEST_F(SummaryPanelTest, AutoOnAStereoShotWithoutItsPartnerSaysSoAndChangesNothing) {
  // The preference agrees with the scene, so that AUTO has nothing to settle first.
  SetPref(Pref::autoplace, 0);
  SetShotLength(10);
  scene().Begin();
  scene().Put(0, SCENE, SCENE_AUTO_PLACE);
  scene().Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene().Accept("Make stereo");
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  const int steps = scene().UndoCount();
  std::string text;
  drive::WhenModal([&] {
    text = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  drive::Click(GetDlgItem(panel, IDC_SUMM_RUN_ALL));
  drive::Settle();
  EXPECT_EQ(text.rfind("Incomplete stereo shot setup.", 0), 0u) << text;
  EXPECT_EQ(scene().UndoCount(), steps);
  EXPECT_EQ(state().solveDialog, nullptr);
}

TEST_F(SummaryPanelTest, AutoAsksAboutAutoPlaceOnceAndThenLeavesTheBoxToTheUser) {
  // An incomplete stereo shot ends AUTO right after the question, before any tracking.
  SetShotLength(10);
  scene().Begin();
  scene().Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene().Put(0, SCENE, SCENE_AUTO_PLACE);
  scene().Accept("Make stereo");
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  bool asked = false;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) -> std::string {
    if (text.rfind("Incomplete stereo", 0) == 0) return "OK";
    if (text.rfind("Create a coordinate system", 0) != 0) return "No";
    asked = true;
    return "Yes";
  });
  const auto runAuto = [&] {
    asked = false;
    drive::Click(GetDlgItem(panel, IDC_SUMM_RUN_ALL));
    drive::Settle();
    return asked;
  };

  SetPref(Pref::autoplace, -1);
  EXPECT_TRUE(runAuto());
  EXPECT_EQ(PrefInt(Pref::autoplace), 1);
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_AUTO_PLACE), 1);

  // The user unticks Run auto-place: the next AUTO asks nothing and keeps the box as it is.
  drive::Click(GetDlgItem(panel, IDC_SUMM_ENAUTOPLACE));
  drive::Settle();
  ASSERT_EQ(scene().Get<int>(SCENE, SCENE_AUTO_PLACE), 0);
  const int steps = scene().UndoCount();
  EXPECT_FALSE(runAuto());
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_AUTO_PLACE), 0);
  EXPECT_EQ(scene().UndoCount(), steps);
  EXPECT_EQ(IsDlgButtonChecked(panel, IDC_SUMM_ENAUTOPLACE), BST_UNCHECKED);
}

TEST_F(SummaryPanelTest, GreenscreenKeyingSetsTheShotUpAndOpensTheKeyingPanel) {
  SetShotLength(10);
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  ASSERT_EQ(GreenScreenPanel(), nullptr);
  drive::Click(GetDlgItem(panel, IDC_GREEN_SCREEN));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_SCNENA), 1);
  std::string step;
  scene().UndoName(step);
  EXPECT_EQ(step, "Setup for green-screen");
  ASSERT_NE(GreenScreenPanel(), nullptr);
  EXPECT_TRUE(IsWindowVisible(GreenScreenPanel()));
  EXPECT_EQ(PushButton::Find(panel, IDC_GREEN_SCREEN)->checked, 1);
  drive::Screenshot(mainWindow(), "summary_green_screen");
  // A second press closes the panel and leaves the shot keyed.
  drive::Click(GetDlgItem(panel, IDC_GREEN_SCREEN));
  drive::Settle();
  EXPECT_EQ(GreenScreenPanel(), nullptr);
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_SCNENA), 1);
}

TEST_F(SummaryPanelTest, TheErrorFieldAndCheckBoxesFollowTheScene) {
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_SUMM_ERR), "Not solved");
  scene().Begin();
  scene().Put(0.35, OBJECT, 0, OBJ_SCNERR);
  scene().Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  scene().Accept("Test");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(GetDlgItemStr(panel, IDC_SUMM_ERR), "Error: 0.35 hpix");
  // Leaving tripod mode through the box goes back to Automatic.
  drive::Click(GetDlgItem(panel, IDC_SUMM_TRIPOD));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_SOLVEMD), SOLVEMD_AUTOMATIC);
  const int clean = scene().Get<int>(SCENE, SCENE_AUTO_CLEAN);
  drive::Click(GetDlgItem(state().panelWindows[PANEL_SUMMARY], IDC_SUMM_AUTOCLEAN));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_AUTO_CLEAN), clean ? 0 : 1);
  const int fineTune = scene().Get<int>(SCENE, SCENE_FTUNE_AUTO);
  drive::Click(GetDlgItem(state().panelWindows[PANEL_SUMMARY], IDC_SUMM_FTUNE));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_FTUNE_AUTO) != 0, fineTune == 0);
}

// A double-click on a button acts once, as its first click does: Hold is set, not set and taken off again.
TEST_F(SummaryPanelTest, ADoubleClickedButtonActsOnce) {
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  const int frame = scene().CurrentFrame();
  ASSERT_EQ(scene().Get<int>(OBJECT, 0, OBJ_AXIS_LOCK, frame) & SOFTLOCK_HOLD, 0);
  drive::DoubleClick(GetDlgItem(panel, IDC_SLV_LOCK_HOLD), {4, 4});
  drive::Settle();
  EXPECT_NE(scene().Get<int>(OBJECT, 0, OBJ_AXIS_LOCK, frame) & SOFTLOCK_HOLD, 0);
}

TEST_F(SummaryPanelTest, CoordsStepsThroughItsCaptionsAndBackToIdle) {
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  auto* coords = PushButton::Find(panel, IDC_S3D_TRIGND);
  ASSERT_TRUE(coords);
  for (const char* caption : {"Or", "LR", "FB", "Pl", "Coords"}) {
    drive::Click(coords->window);
    drive::Settle();
    EXPECT_EQ(coords->items[size_t(coords->currentItem)].text, caption);
  }
  EXPECT_EQ(coords->checked, 0);
}

// On a tripod solve the set-up is refused at the button, before any click on a tracker: the message says how a tripod
// is levelled, the button goes back to idle, and no lock or undo step is left.
TEST_F(SummaryPanelTest, CoordsOnATripodIsRefusedBeforeTheFirstPick) {
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 12});
  scene().Put(SOLVEMD_REFINE_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  scene().Accept("Solved");
  std::string undo;
  ASSERT_TRUE(scene().UndoName(undo));
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked.push_back(text);
    return "OK";
  });
  auto* coords = PushButton::Find(panel, IDC_S3D_TRIGND);
  ASSERT_TRUE(coords);
  drive::Click(coords->window);
  drive::Settle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].starts_with("This coordinate system setup is only applicable")) << asked[0];
  EXPECT_NE(asked[0].find("To level it, lock two of its trackers"), std::string::npos) << asked[0];
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::Off);
  EXPECT_EQ(coords->checked, 0);
  // A click on a tracker now records nothing.
  PickCoordinateTracker(scene(), 0);
  drive::Settle();
  for (int t = 0; t < scene().Count(TRACKER); ++t) EXPECT_EQ(scene().Get<int>(TRACKER, t, TRACKER_AXLOCK), 0) << t;
  std::string after;
  ASSERT_TRUE(scene().UndoName(after));
  EXPECT_EQ(after, undo);
}

// Three picks in a line are warned about before the set-up is applied; Yes starts the picks again, with the offer
// to remove the locks just made. On the solved scene the axis tracker is held where it is solved, which keeps the
// scale.
TEST_F(SummaryPanelTest, CoordsWarnsOfPicksInALineAndOffersToPickAgain) {
  ASSERT_TRUE(OpenPanel(PANEL_SUMMARY));
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 12});
  for (int t = 0; t < 3; ++t) scene().SetTkSolved(t, Vector(2.0 * t, 1.0 * t, 0.5), TKSOLVE_STATIC);
  scene().Accept("Solved");
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked.push_back(text);
    return "Yes";
  });
  CoordSetupStep(scene()) = CoordinateStep::Origin;
  for (int t = 0; t < 3; ++t) {
    PickCoordinateTracker(scene(), t);
    drive::Settle();
    if (t == 1) {
      EXPECT_NEAR(scene().Get<Vector>(TRACKER, 1, TRACKER_SEED).x, std::sqrt(5.0), 1e-12);
    }
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].starts_with("The origin, axis and plane trackers are nearly in a line (0 degrees apart)"))
      << asked[0];
  EXPECT_TRUE(asked[0].ends_with("Pick the three trackers again?")) << asked[0];
  EXPECT_EQ(asked[1], "There are existing axis constraints on trackers, remove them?");
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::Origin);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(scene().Get<int>(TRACKER, t, TRACKER_AXLOCK) & TKLOCK_ANY, 0) << t;
  CoordSetupStep(scene()) = CoordinateStep::Off;
}

}  // namespace

namespace {

class SolverPanelTest : public AppTest {};

TEST_F(SolverPanelTest, TheModeListAndCheckBoxesWriteTheActiveObject) {
  const HWND panel = OpenPanel(PANEL_SOLVER);
  ASSERT_TRUE(panel);
  drive::Screenshot(nullptr, "solver_panel");
  auto* modes = Boxer::Find(panel, IDC_SLV_MODE);
  ASSERT_TRUE(modes);
  EXPECT_EQ(modes->CurrentItemText(), "Automatic");
  // Choosing a manual begin frame enables its spinner, while the mode seeds its own frames.
  drive::Click(GetDlgItem(panel, IDC_SLV_BEGAUTO));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_AUTOBEG), 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_SLV_SPNBEGF)));
  modes->SetCurrent(modes->FindText("Refine Tripod"));
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_SLV_MODE, CBN_SELCHANGE));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_SOLVEMD), SOLVEMD_REFINE_TRIPOD);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_SLV_SPNBEGF)));
  drive::Click(GetDlgItem(panel, IDC_SLV_SLOWER));
  drive::Settle();
  EXPECT_NE(scene().Get<int>(OBJECT, 0, OBJ_EFFORT), 0);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_SLV_ERR), "0.0000 hpix");
}

}  // namespace

namespace {

TEST_F(SummaryPanelTest, SettingsSaveSequenceAndClearReachTheirTools) {
  OpenRenderedShot(10);
  // Tall enough that the panel's last buttons show without scrolling.
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  drive::Click(GetDlgItem(panel, IDC_SUMM_FTSET));
  drive::Settle();
  ASSERT_TRUE(FineTunePanel());
  drive::Click(GetDlgItem(panel, IDC_SUMM_FTSET));
  drive::Settle();
  EXPECT_FALSE(FineTunePanel());

  bool saveShown = false;
  drive::WhenShown("Save Processed Image Sequence", [&](HWND dialog) {
    saveShown = true;
    PostMessage(dialog, WM_COMMAND, IDCANCEL);
  });
  drive::Click(GetDlgItem(panel, IDC_SUMM_SAVESEQ));
  drive::Settle();
  EXPECT_TRUE(saveShown);

  scene().Begin();
  HexKey key = HomeHexKey(true);
  for (int frame = 0; frame < 10; ++frame) scene().PutObjHex(0, frame, key, PATH_SOLVED);
  scene().Put(0.5, OBJECT, 0, OBJ_SCNERR);
  scene().Accept("Solved");
  drive::Click(GetDlgItem(panel, IDC_SLV_CLEAR));
  drive::Settle();
  EXPECT_EQ(scene().Count(OBJECT, 0, OBJ_PATHHIST), 0);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Master solution reset");
}

class SolverPanelsLayoutTest : public AppTest {};

TEST_F(SolverPanelsLayoutTest, NoTextIsClippedAtTheDefaultSizeOrAtFullHd) {
  for (const bool maximised : {false, true}) {
    if (maximised) MoveWindow(mainWindow(), 0, 0, 1920, 1080);
    drive::Settle();
    for (const auto& [kind, name] : {std::pair{PANEL_SUMMARY, "summary"}, std::pair{PANEL_SOLVER, "solver"},
                                     std::pair{PANEL_COORDINATES, "coordinate"}}) {
      const HWND panel = OpenPanel(kind);
      ASSERT_TRUE(panel);
      EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{}) << kind << (maximised ? " maximised" : "");
      drive::Screenshot(nullptr, std::string(name) + (maximised ? "_panel_maximised" : "_panel_default"));
    }
    // The floating dialogs that the panels open.
    struct Floating {
      void (*toggle)(MrvI&);
      HWND (*find)();
      const char* name;
    };
    for (const Floating& floating :
         {Floating{LaunchSoftLock, SoftLockDialog, "soft_lock"}, Floating{LaunchFiltering, FilterDialog, "path_filter"},
          Floating{ToggleSolverSettings, SolverSettingsDialog, "solver_settings"},
          Floating{ToggleStereoPanel, StereoPanel, "stereo"}}) {
      floating.toggle(scene());
      drive::Settle();
      const HWND dialog = floating.find();
      ASSERT_TRUE(dialog) << floating.name;
      EXPECT_EQ(FindClippedTexts(dialog), std::vector<std::string>{}) << floating.name;
      drive::Screenshot(nullptr, std::string(floating.name) + (maximised ? "_maximised" : "_default"));
      floating.toggle(scene());
      drive::Settle();
      EXPECT_FALSE(floating.find()) << floating.name;
    }
  }
}

// SOLVE on the panel goes to the solver whatever the trackers, whose own output says that nothing could be solved.
TEST_F(SummaryPanelTest, SolveWithoutTrackersRunsTheSolverDialog) {
  OpenRenderedShot(10);
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  const auto messages = RecordedMessages::InstallIn(scene());
  bool opened = false;
  drive::WhenModal([&] {
    EXPECT_TRUE(drive::WaitUntil([&] { return state().solveDialog != nullptr; }));
    const HWND dialog = state().solveDialog;
    opened = dialog != nullptr;
    if (!dialog) return;
    EXPECT_TRUE(drive::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDOK)); }, 60000));
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  drive::Click(GetDlgItem(panel, IDC_SUMM_SOLVE));
  drive::Settle();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(messages->messages.empty()) << messages->messages.front();
}

// The panel's model list is the Feature panel's: it shows the shot's model and chooses it.
TEST_F(SummaryPanelTest, TheNeuralNetListShowsAndChoosesTheShotsModel) {
  const std::vector<NNModelSpec> saved = NNModelList();
  // Found in this order, shown in text order.
  NNModelList().push_back({.name = "Rings", .folderName = "rings", .kernelSize = 9, .kind = kNNBlipModel});
  NNModelList().push_back({.name = "Dots", .folderName = "dots", .kernelSize = 9, .kind = kNNBlipModel});
  SetShotLength(10);
  const HWND panel = OpenPanel(PANEL_SUMMARY);
  ASSERT_TRUE(panel);
  Boxer* models = Boxer::Find(panel, IDC_FEAT_NNMODEL);
  ASSERT_TRUE(models);
  std::vector<std::string> shown;
  for (const auto& item : models->items) shown.push_back(item.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"(no neural net)", "Dots", "Rings"}));
  EXPECT_EQ(models->CurrentItemText(), "(no neural net)");
  models->SetCurrentIndex(2);  // as the user's choice from the list
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NN_MODEL), "rings");
  EXPECT_EQ(UndoName(), "Set Neural Net Model");
  // A model chosen elsewhere shows here on the next refresh.
  scene().Begin();
  scene().PutS("dots", SHOT, 0, SHOT_NN_MODEL);
  scene().Accept("Model");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(models->CurrentItemText(), "Dots");
  models->SetCurrentIndex(0);
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NN_MODEL), "");
  NNModelList() = saved;
}

}  // namespace
