// Every command that the menu bar and the keys can give, fired as a user would, on an empty and on a solved scene.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/damaged_files.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/solved_scene.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/file_commands.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/menus/menu_bar.h"
#include "ui/window/playback.h"
#include "widgets/toolkit_host.h"
#include "widgets/widget.h"

namespace {

class CommandsTest : public AppTest {
 protected:
  /// The ids that the menu bar and the keyboard map name, less those that end the run or start other programs.
  static std::vector<int> AllCommands() {
    std::set<int> ids;
    const std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& entries) {
      for (const MenuEntry& entry : entries) {
        if (entry.isSubmenu) walk(entry.entries);
        if (entry.id > 0) ids.insert(entry.id);
      }
    };
    walk(MainMenuTemplate().entries);
    for (const KeyAction& action : ActionTable()) ids.insert(action.id);
    for (const int id : {IDM_FILE_EXIT, IDM_FILE_BATCH, IDM_HELP_VIEWLOGS, IDM_FILE_USERAPP, IDM_SCRIPT_SYSSCR,
                         IDM_SCRIPT_USERSCR, IDM_SCRIPT_PYTHONCONSOLE, IDM_LAUNCH_AI_LLM})
      ids.erase(id);
    return {ids.begin(), ids.end()};
  }

  /// A new scene, and undo and redo themselves, change the scene outside the undo history by design.
  static bool ReplacesSceneOrWalksHistory(int id) {
    return id == IDM_FILE_NEW || id == IDM_EDIT_UNDO || id == IDM_EDIT_REDO;
  }

  /// Fires each enabled command; a change to the scene must be one undo step that takes it back, and a command that
  /// makes no undo step must leave the scene as it was.
  void FireEverything(const char* sceneName) {
    drive::ModalDismisser dismisser;
    int fired = 0;
    for (const int id : AllCommands()) {
      if (!IsCommandEnabled(scene(), id)) continue;
      ++fired;
      const std::string before = Snapshot(scene());
      const int undoSteps = scene().UndoCount();
      Send(id);
      ASSERT_TRUE(IsWindow(mainWindow())) << sceneName << ": command " << id << " closed the window";
      if (scene().UndoCount() > undoSteps) {
        scene().Undo();
        RefreshAfterUndo(scene());
        EXPECT_EQ(Snapshot(scene()), before) << sceneName << ": command " << id << " isn't undone by one step";
      } else if (!ReplacesSceneOrWalksHistory(id)) {
        EXPECT_EQ(Snapshot(scene()), before)
            << sceneName << ": command " << id << " changed the scene without an undo step";
      }
      // Playback that a command started ends before the next one.
      RequestStopPlayback(scene());
      ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
    }
    EXPECT_GT(fired, 50) << sceneName;
  }
};

TEST_F(CommandsTest, EveryEnabledCommandRunsOnAnEmptyScene) { FireEverything("empty scene"); }

TEST_F(CommandsTest, EveryEnabledCommandRunsOnASolvedScene) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Solved scene");
  scene().SyncActiveObject();
  scene().RedrawAll();
  FireEverything("solved scene");
}

// The items of the menu bar that no command serves yet, each with the open issue that builds what it needs (0: none,
// since nothing is fetched from the network).
constexpr std::pair<int, int> kNotYetBuilt[] = {
    {41280, 0},
    {41281, 0},
    {41282, 0},
    {41283, 0},
};

TEST_F(CommandsTest, EveryMenuItemRunsItsCommandOrWaitsForTheIssueThatBuildsIt) {
  std::map<int, int> waiting(std::begin(kNotYetBuilt), std::end(kNotYetBuilt));
  const std::function<void(const std::vector<MenuEntry>&, const std::string&)> walk =
      [&](const std::vector<MenuEntry>& entries, const std::string& path) {
        for (const MenuEntry& entry : entries) {
          if (entry.isSubmenu) walk(entry.entries, path + entry.text + " > ");
          if (entry.isSubmenu || entry.id <= 0) continue;
          const bool listed = waiting.erase(entry.id) > 0;
          EXPECT_NE(IsCommandRegistered(entry.id), listed)
              << path << entry.text << (listed ? " is served now: strike it from the list" : " runs nothing");
        }
      };
  walk(MainMenuTemplate().entries, "");
  for (const auto& [id, issue] : waiting) ADD_FAILURE() << id << " is no longer in the menus";
}

}  // namespace

namespace {

// Switching ZWT auto-calculation on places every zero-weighted tracker again from its rays, as one undo step;
// a switch that a script raised above 1 goes off.
TEST_F(CommandsTest, ZWTAutoCalculationSolvesTheZeroWeightedTrackersWhenSwitchedOn) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 20, .trackers = 6});
  const Vector truth = scene().GetTkSolved(2);
  scene().Put(true, TRACKER, 2, TRACKER_ISZWT);
  scene().Put(Vector{}, TRACKER, 2, TRACKER_SOLVE);
  scene().Put(TKSOLVE_NONE, TRACKER, 2, TRACKER_ISSOLVED);
  scene().Accept("Solved scene");
  scene().enable_zwt_calc = 0;
  Send(IDM_TRACK_ZWTCALC);
  EXPECT_EQ(scene().enable_zwt_calc, 1);
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_TRACK_ZWTCALC));
  EXPECT_LT(Length(scene().GetTkSolved(2) - truth), 1e-6);
  std::string step;
  scene().UndoName(step);
  EXPECT_EQ(step.rfind("Recalculate ZWTs", 0), 0u) << step;

  scene().enable_zwt_calc = 2;
  Send(IDM_TRACK_ZWTCALC);
  EXPECT_EQ(scene().enable_zwt_calc, 0);
  EXPECT_FALSE(IsCommandChecked(scene(), IDM_TRACK_ZWTCALC));
}

// The next scene starts with the user's last choice.
TEST_F(CommandsTest, SearchFromSolvedIsKeptInItsPreference) {
  for (int i = 0; i < 2; ++i) {
    const bool before = scene().search_from_solved & 1;
    Send(IDM_TRACK_SRCHSOLVED);
    EXPECT_EQ(IsCommandChecked(scene(), IDM_TRACK_SRCHSOLVED), !before);
    EXPECT_EQ(PrefBool(Pref::srchSolved), !before);
  }
}

}  // namespace

namespace {

// An item of the undo or redo menu undoes or redoes as many units as the menu's step table says it stands for; an id
// outside the two menus is a failed check.
TEST_F(CommandsTest, TheUndoMenusItemsTakeTheirStepsFromTheTable) {
  for (int i = 0; i < 4; ++i) {
    scene().Begin();
    scene().NewTracker(0);
    scene().Accept("Tracker");
  }
  const int units = scene().UndoCount();
  WindowState(scene()).undoMenuSteps = {1, 3};
  UndoRedoFromMenu(scene(), kUndoStepCommands + 1);
  EXPECT_EQ(scene().UndoCount(), units - 3);
  UndoRedoFromMenu(scene(), kUndoStepCommands + kUndoMenuItems);
  EXPECT_EQ(scene().UndoCount(), units - 2);
  // Past the table's end the item's own index is the count.
  UndoRedoFromMenu(scene(), kUndoStepCommands + kUndoMenuItems + 2);
  EXPECT_EQ(scene().UndoCount(), units);
  damage::ChecksThrow checks;
  EXPECT_EQ(damage::FailedCheckText([&] { UndoRedoFromMenu(scene(), kUndoStepCommands - 1); }), "0");
}

}  // namespace

namespace {

// A menu item delivered to a window that keeps no record of its own, as the views' popups are, becomes the most
// recent command; the keyboard manager's own command never does.
TEST_F(CommandsTest, AChosenMenuItemBecomesTheMostRecentCommandWhateverWindowItReaches) {
  InstallToolkitHooks();
  Widget plain;
  plain.SetGeometry({200, 100}, {40, 40});
  std::vector<int> heard;
  plain.AddMessageHandler(WM_COMMAND, [&](WPARAM command, LPARAM) {
    heard.push_back(LOWORD(command));
    return true;
  });
  SetLastCommandId(0);
  SendMenuCommand(plain.window, IDM_VIEW_TRACKERS);
  EXPECT_EQ(LastCommandId(), IDM_VIEW_TRACKERS);
  SendMenuCommand(plain.window, IDM_EDIT_KEYMGR);
  EXPECT_EQ(LastCommandId(), IDM_VIEW_TRACKERS);
  EXPECT_EQ(heard, (std::vector<int>{IDM_VIEW_TRACKERS, IDM_EDIT_KEYMGR}));
}

}  // namespace
