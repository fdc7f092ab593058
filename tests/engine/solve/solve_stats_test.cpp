/*
 * Runs the solver on a small synthetic scene and checks the statistics it reports as named lists
 * of key and value strings. The fixture installs a writer that appends each report to a vector, so
 * a test solves and then reads the records in the order they were written. The writer is set
 * outside the fixture object and stays set until replaced, so the fixture's lifetime must enclose
 * every solve that reports to it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/solve/solve_scene.h"
#include "engine/solve/solve_stats.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class SolveStatsTest : public SceneTest {
 protected:
  SolveStatsTest() {
    SetSolveStatsWriter([this](std::string_view name, const SolveStatsProperties& properties) {
      // The name arrives as a view, so it is copied into a string that the record can keep after
      // the call returns.
      records.push_back({std::string(name), properties});
    });
  }
  // The installed lambda holds this fixture's pointer; leaving it set would let a later solve
  // write into a destroyed vector.
  ~SolveStatsTest() override { SetSolveStatsWriter({}); }

  // Keeps the written order, so comparing the result checks order as well as presence.
  static std::vector<std::string> Keys(const SolveStatsRecord& record) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.properties) keys.push_back(key);
    return keys;
  }
  // The first match wins, and a missing key gives "(absent)", which can't be mistaken for an empty
  // value.
  static std::string Value(const SolveStatsRecord& record, std::string_view key) {
    for (const auto& [k, value] : record.properties) {
      if (k == key) return value;
    }
    return "(absent)";
  }

  std::vector<SolveStatsRecord> records;
};

TEST_F(SolveStatsTest, EachSolveDescribesItsLensAndObjectsUnderItsOwnNumber) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12, .movingObject = true});
  scene.Put(0, SCENE, SCENE_AUTO_PLACE);
  // The disabled object still gets a record, the third, with its error written as "0.000".
  scene.Put(SOLVEMD_DISABLED, OBJECT, 1, OBJ_SOLVEMD);
  SolveScene(scene, SolveOptions{});
  // Stops the test here on a wrong count, since the lines below index up to records[2].
  ASSERT_EQ(records.size(), 3u);  // the camera's lens, then the camera and the object it carries
  EXPECT_EQ(records[0].name, "SolveLens");
  EXPECT_EQ(records[1].name, "SolveObj");
  EXPECT_EQ(records[2].name, "SolveObj");
  const std::string first = Value(records[0], "SolveID");
  for (const auto& record : records) EXPECT_EQ(Value(record, "SolveID"), first);

  // Only the parameter counts that are not 0 are written, and a lone camera writes no stereo keys.
  EXPECT_EQ(Keys(records[0]), (std::vector<std::string>{"SolveID", "CameraName", "Mode", "Model", "Stereo", "Survey",
                                                        "VR360", "FOVLocks", "KnownParams", "AnamorphicDistance",
                                                        "AnimatedDistortion", "TotalIterations", "Runtime"}));
  EXPECT_EQ(Value(records[0], "Model"), "Std. Radial 4th-order");
  EXPECT_EQ(Value(records[0], "Stereo"), "no");
  EXPECT_NE(Value(records[0], "TotalIterations"), "0");

  const SolveStatsRecord& camera = records[1];
  EXPECT_EQ(Value(camera, "Type"), "Camera");
  EXPECT_EQ(Value(camera, "SolveMode"), "Auto");
  EXPECT_EQ(Value(camera, "Solved"), "yes");
  EXPECT_EQ(Value(camera, "SolvedTrks"), "12");
  EXPECT_EQ(Value(camera, "UnsolvedTrks"), "0");
  EXPECT_EQ(Value(camera, "SolvedFrms"), "20");
  EXPECT_EQ(Value(camera, "UnsolvedFrms"), "0");
  EXPECT_EQ(Keys(camera).back(), "UnsolvedFrms");
  const SolveStatsRecord& disabled = records[2];
  EXPECT_EQ(Value(disabled, "SolveMode"), "Disabled");
  EXPECT_EQ(Value(disabled, "HpixErr"), "0.000");

  // Drops the first solve's records, whose number would fail the loop below.
  records.clear();
  SolveScene(scene, SolveOptions{});
  // With no records the loop would pass without checking anything.
  ASSERT_FALSE(records.empty());
  // Only the step between solves is tested, not the starting number: if the first solve was 4,
  // each record here must say "5".
  for (const auto& record : records) EXPECT_EQ(Value(record, "SolveID"), std::to_string(std::stoi(first) + 1));
  EXPECT_EQ(RecordedSolveCount(), std::stoi(first) + 1);  // what the run's closing record reports
}

}  // namespace
