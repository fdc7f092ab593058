/*
 * Takes back part of a solved camera path and checks what is left: the text report, the number of
 * frames still keyed, tracker status and the solver mode. The fixture builds a 100-frame solve and
 * marks its path keys as keyed, the tests call UnsolveObject through one helper, and the path is
 * then counted again. The last test rebuilds the scene for each row of a table.
 */
#include "engine/solve/unsolve.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class UnsolveTest : public SceneTest {
 protected:
  UnsolveTest() {
    MakeSolvedScene(scene, {.frames = 100, .trackers = 10});
    for (int f = 0; f < 100; ++f) {
      XfKey key = scene.GetObjPathTransform(0, f, PATH_SOLVED);
      key.status = KEY_KEYED;
      scene.SetObjTransform(0, f, key, PATH_SOLVED);
    }
  }

  int SolvedFrames() {
    int count = 0;
    // The comparison adds 0 or 1, so the sum counts the frames whose path key still has the status
    // that the constructor gave it.
    for (int f = 0; f < 100; ++f) count += scene.Get<HexKey>(OBJECT, 0, OBJ_PATHHIST, f).status == KEY_KEYED;
    return count;
  }

  std::string Unsolve(const UnsolveOptions& options) {
    // The report starts as a marker text, so a call that returns without writing a report can be
    // told from one that reports zero frames.
    std::string report = "untouched";
    UnsolveObject(scene, 0, options, report);
    return report;
  }
};

TEST_F(UnsolveTest, TheLastFramesOfTheSolveAreTakenBack) {
  EXPECT_EQ(Unsolve({.frameCount = 10, .rangeMode = 0, .minTrackerFrames = 5, .minFrameTrackers = 4}),
            "UNSOLVE: frame range 90 to 99: 10 frames and 0 trackers.\n");
  EXPECT_EQ(SolvedFrames(), 90);
  EXPECT_EQ(scene.GetObjSolveMode(0), SOLVEMD_REFINE);
}

TEST_F(UnsolveTest, TrackersThatKeepTooFewFramesGoWithThem) {
  // Tracker 0 is seen only on the last 20 frames; without them its three remaining frames are too few.
  for (int f = 0; f < 77; ++f) scene.SetTkPos(0, f, 0, {});
  const std::string report = Unsolve({.frameCount = 20, .rangeMode = 0, .minTrackerFrames = 5, .minFrameTrackers = 4});
  EXPECT_EQ(report, "UNSOLVE: frame range 80 to 99: 20 frames and 1 trackers.\n");
  EXPECT_EQ(scene.GetTkSolveStatus(0), TKSOLVE_NONE);
  EXPECT_EQ(scene.GetTkSolveStatus(1), TKSOLVE_STATIC);
}

TEST_F(UnsolveTest, NoRangeChangesNothingButTheMode) {
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  EXPECT_EQ(Unsolve({.rangeMode = 3}), "UNSOLVE: 0 frames and 0 trackers.\n");
  EXPECT_EQ(SolvedFrames(), 100);
  EXPECT_EQ(scene.GetObjSolveMode(0), SOLVEMD_REFINE_TRIPOD);
}

TEST_F(UnsolveTest, AnObjectWithoutASolvedPathIsLeftAlone) {
  scene.ClearObjSolvedPath(0);
  EXPECT_EQ(Unsolve({.rangeMode = -1}), "untouched");
}

// The range each mode takes back, on a solve that starts at frame 20, and the mode each solver mode ends in.
TEST_F(UnsolveTest, EachRangeModeTakesItsFramesAndEachSolverModeItsRefineMode) {
  struct Case {
    int rangeMode, frameCount;
    const char* range;
    int solved, modeBefore, modeAfter;
  };
  // With frames 20 to 99 keyed, 80 are solved: taking back 20 to 24 leaves 75, and 50 to 99 leaves
  // 30. The play range set below ends at 300, but the range taken back stops at the last frame,
  // 99.
  const Case cases[] = {
      {1, 5, "frame range 20 to 24: ", 75, SOLVEMD_REFINE_TRIPOD, SOLVEMD_REFINE},
      {2, 0, "frame range 50 to 99: ", 30, SOLVEMD_DISABLED, SOLVEMD_DISABLED},
      {-1, 0, "frame range 0 to 99: ", 0, SOLVEMD_GEOH, SOLVEMD_GEOH},
      {7, 0, "frame range 0 to 99: ", 0, SOLVEMD_AUTOMATIC, SOLVEMD_REFINE},
  };
  for (const Case& c : cases) {
    scene.Cancel();
    scene.Begin();
    MakeSolvedScene(scene, {.frames = 100, .trackers = 10});
    for (int f = 20; f < 100; ++f) {
      XfKey key = scene.GetObjPathTransform(0, f, PATH_SOLVED);
      key.status = KEY_KEYED;
      scene.SetObjTransform(0, f, key, PATH_SOLVED);
    }
    scene.Put(c.modeBefore, OBJECT, 0, OBJ_SOLVEMD);
    scene.playStart = 50;
    scene.playEnd = 300;
    const std::string report = Unsolve({.frameCount = c.frameCount, .rangeMode = c.rangeMode});
    // "UNSOLVE: " is nine characters long, so the search from 9 skips its colon and finds the one
    // after the range; adding 2 keeps that colon and the space behind it.
    EXPECT_EQ(report.substr(0, report.find(':', 9) + 2), std::string("UNSOLVE: ") + c.range) << c.rangeMode;
    EXPECT_EQ(SolvedFrames(), c.solved) << c.rangeMode;
    EXPECT_EQ(scene.GetObjSolveMode(0), c.modeAfter) << c.rangeMode;
  }
}

}  // namespace
