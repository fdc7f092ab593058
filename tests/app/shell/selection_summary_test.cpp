// The selector on the toolbar names the selection, or counts it when no single item is selected.
#include <gtest/gtest.h>

#include "core/platform/ids/window_control_ids.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/scene.h"
#include "support/app/app_test.h"
#include "ui/window/main_window.h"
#include "widgets/controls/boxer.h"

namespace {

using SelectionSummary = AppTest;

TEST_F(SelectionSummary, CountsSelectedTrackersThenMeshes) {
  const Boxer* box = Boxer::Find(state().selectorDialog, IDC_TB_SELECT);
  ASSERT_TRUE(box);
  const auto summary = [&] {
    UpdateSelectionSummary(scene());
    return box->CurrentItemText();
  };
  scene().Begin();
  scene().ClearTkSelection();
  scene().PutList(std::vector<int>{}, SCENE, SCENE_SELMESH);
  scene().Accept("Nothing");
  EXPECT_EQ(summary(), "(no selection)");

  scene().Begin();
  for (int i = 0; i < 3; ++i) scene().SetTkSelected(scene().NewTracker(scene().ActiveObject()));
  scene().Accept("Three trackers");
  EXPECT_EQ(summary(), "(3 trackers)");

  scene().Begin();
  scene().ClearTkSelection();
  const int first = NewMesh(scene()), second = NewMesh(scene());
  scene().PutList(std::vector<int>{first, second}, SCENE, SCENE_SELMESH);
  scene().Accept("Two meshes");
  EXPECT_EQ(summary(), "(2 meshes)");
}

}  // namespace
