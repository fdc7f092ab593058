// The selector on the toolbar names the selection, or counts it when no single item is selected.
#include <gtest/gtest.h>

#include <string>

#include "core/platform/ids/window_control_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/scene.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "ui/window/main_window.h"
#include "widgets/controls/boxer.h"

namespace {

using SelectionSummary = AppTest;

TEST_F(SelectionSummary, CountsSelectedTrackersThenMeshes) {
  const Boxer* box = Boxer::Find(state().selectorDialog, IDC_TB_SELECT);
  ASSERT_TRUE(box);
  // Refreshes the selector before reading it, so each check sees the selection as it stands after
  // the latest Accept.
  const auto summary = [&] {
    UpdateSelectionSummary(scene());
    return box->CurrentItemText();
  };
  scene().Begin();
  scene().ClearTkSelection();
  // Trackers and meshes are selected separately, so both must be emptied to reach the "(no
  // selection)" text.
  scene().PutList(std::vector<int>{}, SCENE, SCENE_SELMESH);
  scene().Accept("Nothing");
  EXPECT_EQ(summary(), "(no selection)");

  scene().Begin();
  for (int i = 0; i < 3; ++i) scene().SetTkSelected(scene().NewTracker(scene().ActiveObject()));
  scene().Accept("Three trackers");
  EXPECT_EQ(summary(), "(3 trackers)");

  scene().Begin();
  // The three trackers stay in the scene but leave the selection; the count therefore covers
  // selected items, not existing ones.
  scene().ClearTkSelection();
  const int first = NewMesh(scene()), second = NewMesh(scene());
  scene().PutList(std::vector<int>{first, second}, SCENE, SCENE_SELMESH);
  scene().Accept("Two meshes");
  EXPECT_EQ(summary(), "(2 meshes)");
}

TEST_F(SelectionSummary, ADoubleClickOnTheNameRenamesTheSelectionAsOneStep) {
  Boxer* box = Boxer::Find(state().selectorDialog, IDC_TB_SELECT);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->editable);
  scene().Begin();
  scene().ClearTkSelection();
  const int tracker = scene().NewTracker(scene().ActiveObject());
  scene().SetTkSelected(tracker);
  scene().Accept("One tracker");
  UpdateSelectionSummary(scene());
  const std::string before = box->CurrentItemText();
  // With a single tracker selected, the selector shows its name instead of a count, which gives
  // the double-click a name to edit.
  ASSERT_EQ(before, scene().GetTkName(tracker));

  // With two clicks asked for, the first only takes the focus and the double-click opens the prompt once.
  const ScopedPref twoClicks(Pref::req2clk, 1);
  bool prompted = false;
  // Registered before the double-click because the prompt is modal: the answer has to be ready
  // when it opens. The flag tells afterwards whether the prompt was found.
  drive::WhenModal([&] {
    const HWND prompt = drive::FindTopLevel("Moravelle");
    prompted = prompt != nullptr;
    drive::Screenshot(prompt, "selector-rename");
    // The final name must be exactly "Corner", so this one backspace has to clear whatever the
    // prompt starts with.
    drive::Key(VK_BACK);
    drive::Type("Corner\n");
  });
  // Aims 4 units in from the left edge, at half the height of the box.
  drive::DoubleClick(box->window, {4, box->Height() / 2});
  EXPECT_TRUE(prompted);
  EXPECT_EQ(scene().GetTkName(tracker), "Corner");
  EXPECT_EQ(box->GetText(), "Corner");
  drive::Screenshot(state().selectorDialog, "selector-renamed");
  std::string step;
  ASSERT_TRUE(scene().UndoName(step));
  EXPECT_EQ(step, "Change Name");
  // A single undo must bring the old name back, which shows that the rename was recorded as one
  // step of its own.
  scene().Undo();
  EXPECT_EQ(scene().GetTkName(tracker), before);
}

}  // namespace
