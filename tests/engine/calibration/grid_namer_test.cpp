#include "engine/calibration/grid_namer.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"
#include "support/scene/test_scene.h"

namespace {

class GridNaming : public SceneTest {
 protected:
  /// A tracker at grid cell (i, j) of a slightly rotated grid, with some irregularity.
  int Node(int i, int j) {
    const double step = 0.15, wobble = 0.0015 * ((i * 7 + j * 3 + 50) % 5 - 2);
    return AddTracker(0, {0.01 + step * i / 1.5 + 0.01 * j + wobble, -0.02 + step * j - 0.01 * i}, 0, 0);
  }
};

TEST_F(GridNaming, NamesARegularGridFromTheTrackerNearestTheCentre) {
  std::vector<std::pair<int, std::pair<int, int>>> made;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -3; i <= 3; ++i) {
      if (i == 2 && j == 0) continue;  // a gap in the centre row
      made.push_back({Node(i, j), {i, j}});
    }
  }
  GridNamer namer(scene, 0, 0, 1.5);
  namer.Run();
  EXPECT_EQ(namer.result, "");
  EXPECT_EQ(namer.n, int(made.size()));
  for (const auto& [tracker, cell] : made)
    EXPECT_EQ(scene.GetTkName(tracker), "Grid" + std::to_string(cell.first) + "x" + std::to_string(cell.second));
  EXPECT_EQ(namer.lowest, (IPoint{-3, -2}));
  EXPECT_EQ(namer.highest, (IPoint{3, 2}));

  // Named trackers give their cells back; one named otherwise is left out.
  scene.SetTkName(made[0].first, "Tracker7");
  GridNamer again(scene, 0, 0, 1.5);
  again.Run();
  EXPECT_EQ(again.n, int(made.size()) - 1);
  EXPECT_EQ(scene.GetTkName(made[0].first), "Tracker7");
}

TEST_F(GridNaming, SaysSoWhenNoTrackerIsValid) {
  scene.PutS("Camera01", OBJECT, 0, OBJ_NAME);
  GridNamer namer(scene, 0, 0, 1.5);
  namer.Run();
  EXPECT_EQ(namer.result, "No valid trackers on Camera01");
  EXPECT_EQ(namer.n, 0);
}

}  // namespace
