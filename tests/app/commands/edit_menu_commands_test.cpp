// The Edit menu's selection, visibility and editing-mode items, given as the menu gives them.

#include <gtest/gtest.h>

#include "command_step_fixture.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "ui/window/commands.h"
#include "ui/window/file_commands.h"

namespace {

// The helpers speak in positions 0 to 3 of `trackers`, not in scene ids, so an expectation such as
// {0, 1} holds whatever ids NewTracker returned.
class EditMenuTest : public CommandStepFixture {
 protected:
  void SetUp() override {
    CommandStepFixture::SetUp();
    SetShotLength(10);
    scene().Begin();
    for (int i = 0; i < 4; ++i) trackers.push_back(scene().NewTracker(0));
    // Two red ones, a blue one and one in the default colour.
    scene().SetTkColor(trackers[0], 0x0000FF);
    scene().SetTkColor(trackers[1], 0x0000FF);
    scene().SetTkColor(trackers[2], 0xFF0000);
    scene().Accept("Trackers");
    scene().UpdateTkCache();
  }
  // Replaces the whole selection, since it clears before it sets. It is accepted as an undo step
  // of its own, so a test that compares step counts has to read the first count after calling
  // this.
  void Select(std::initializer_list<int> chosen) {
    scene().Begin();
    scene().ClearTkSelection();
    for (const int index : chosen) scene().SetTkSelected(trackers[size_t(index)]);
    scene().Accept("Select");
  }
  std::vector<int> Selected() const {
    std::vector<int> indices;
    for (size_t i = 0; i < trackers.size(); ++i)
      if (scene().IsTkSelected(trackers[i])) indices.push_back(int(i));
    return indices;
  }
  // Walks the trackers in creation order, so the result is ascending and can be compared without
  // sorting.
  std::vector<int> Shown() const {
    std::vector<int> indices;
    for (size_t i = 0; i < trackers.size(); ++i)
      if (scene().Get<int>(TRACKER, trackers[i], TRACKER_SHOWN)) indices.push_back(int(i));
    return indices;
  }
  std::vector<int> SelectedMeshes() const {
    const auto list = scene().List<int>(SCENE, SCENE_SELMESH);
    return {list.begin(), list.end()};
  }
  std::vector<int> trackers;
};

TEST_F(EditMenuTest, SelectionItemsChooseInvertAndClear) {
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_SELCOLOR));
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_CLEARSEL));
  Select({0});
  Step(IDM_EDIT_SELCOLOR, "Select same color");
  EXPECT_EQ(Selected(), (std::vector{0, 1}));
  Step(IDM_EDIT_INVSEL, "Invert Selection");
  EXPECT_EQ(Selected(), (std::vector{2, 3}));
  // Trackers in the default colours of their kind count as alike.
  Select({3});
  // Sent without Step because the selection is {3} both before and after; whether an undo step
  // results is left open here.
  Send(IDM_EDIT_SELCOLOR);
  EXPECT_EQ(Selected(), (std::vector{3}));
  Step(IDM_EDIT_CLEARSEL, "Clear Selection");
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_CLEARSEL));
  // The undo is made on the scene itself, not sent as a command, so the test makes the refresh
  // call too. It takes back Clear Selection alone and {3} returns.
  scene().Undo();
  RefreshAfterUndo(scene());
  EXPECT_EQ(Selected(), (std::vector{3}));
}

TEST_F(EditMenuTest, WithAMeshSelectedInvertSelectionTurnsOverTheMeshesAndLeavesTheTrackers) {
  Select({0});
  scene().Begin();
  for (int i = 0; i < 3; ++i) NewMesh(scene());
  // Mesh 1 of the three is selected by writing the list directly, so the inverse is {0, 2}.
  scene().PutList(std::vector<int>{1}, SCENE, SCENE_SELMESH);
  scene().Accept("Meshes");
  Step(IDM_EDIT_INVSEL, "Invert Mesh Selection");
  EXPECT_EQ(SelectedMeshes(), (std::vector<int>{0, 2}));
  // Tracker 0 was selected all along: a mesh selection decides what the item inverts, and the
  // tracker selection is not touched.
  EXPECT_EQ(Selected(), (std::vector{0}));
  scene().Undo();
  EXPECT_EQ(SelectedMeshes(), (std::vector<int>{1}));
}

TEST_F(EditMenuTest, HideAndRevealChangeWhatIsShownAndKeepTheSelection) {
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_REVEALALL));
  Select({1, 2});
  Step(IDM_EDIT_HIDEUNSEL, "Hide unselected");
  EXPECT_EQ(Shown(), (std::vector{1, 2}));
  // Trackers 0 and 3 are hidden already, so hiding 1 and 2 leaves nothing shown. They stay
  // selected while hidden, which is what lets Reveal selected bring them back.
  Step(IDM_EDIT_HIDESEL, "Hide selected");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Selected(), (std::vector{1, 2}));
  Step(IDM_EDIT_REVEALSEL, "Reveal selected");
  EXPECT_EQ(Shown(), (std::vector{1, 2}));
  // Trackers 0 and 3 are still hidden, but the item looks only at the selected ones, and those are
  // shown again.
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_REVEALSEL));
  Step(IDM_EDIT_REVEALALL, "Reveal All");
  EXPECT_EQ(Shown(), (std::vector{0, 1, 2, 3}));
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_REVEALALL));
  scene().Undo();
  RefreshAfterUndo(scene());
  EXPECT_EQ(Shown(), (std::vector{1, 2}));
}

TEST_F(EditMenuTest, SwitchesShowTheirStateAndMakeNoUndoStep) {
  // `checked` is separate from `after` because paired items share one setting: IDM_EDIT_POLYGON is
  // checked when rectangular_lasso is 0, IDM_EDIT_RECTANGLE when it is 1. `setting` points into
  // the scene, so it reads the value as the command left it.
  struct Case {
    int command;
    int* setting;
    int after;
    bool checked;
  };
  // The order matters, as each row starts from what the rows before it left. IDM_EDIT_LOCKSEL goes
  // to 1 and then back to 0, and the polygon row changes something only because the rectangle row
  // came first.
  const Case cases[] = {
      {IDM_EDIT_LOCKSEL, &scene().should_lock, 1, true},
      {IDM_EDIT_LOCKSEL, &scene().should_lock, 0, false},
      {IDM_EDIT_RECTANGLE, &scene().rectangular_lasso, 1, true},
      {IDM_EDIT_POLYGON, &scene().rectangular_lasso, 0, true},
      {IDM_EDIT_LASSOMESH, &scene().lasso_meshes, 1, true},
      {IDM_EDIT_LASSOTRACKER, &scene().lasso_meshes, 0, true},
      {IDM_EDIT_LOCKCHILDREN, &scene().lock_children, 1, true},
      {IDM_EDIT_ADJUSTRIG, &scene().adjust_rig, 1, true},
      {IDM_EDIT_PIVOTS, &scene().edit_pivots, 1, true},
  };
  const int steps = scene().UndoCount();
  for (const Case& c : cases) {
    Send(c.command);
    EXPECT_EQ(*c.setting, c.after) << c.command;
    EXPECT_EQ(IsCommandChecked(scene(), c.command), c.checked) << c.command;
  }
  EXPECT_EQ(scene().UndoCount(), steps);
  // Editing pivots ends click-centred turning.
  Send(IDM_EDIT_PIVOTS);
  // The loop left edit_pivots on, so the send just above turned it off. The next one turns it on
  // again, and that has to clear the value set here.
  scene().click_centered_rotation = 1;
  Send(IDM_EDIT_PIVOTS);
  EXPECT_EQ(scene().click_centered_rotation, 0);
}

TEST_F(EditMenuTest, FlashShowsTheSelectionInTheViews) {
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_FLASH));
  Select({1, 3});
  // What an earlier flash left in the list goes.
  state().flashTrackers = {trackers[0]};
  // Read after Select, whose own undo step would otherwise be counted against the flash.
  const int steps = scene().UndoCount();
  Send(IDM_EDIT_FLASH);
  EXPECT_EQ(state().flashItem, kFlashSelection);
  EXPECT_EQ(state().flashTrackers, (std::vector{trackers[1], trackers[3]}));
  // The flash ends by itself.
  EXPECT_TRUE(drive::WaitUntil([this] { return state().flashItem == -1 && state().flashState == -1; }, 20000));
  EXPECT_EQ(scene().UndoCount(), steps);
}

}  // namespace
