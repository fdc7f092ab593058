#include "engine/solve/lineup.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/parallel.h"
#include "scene/items/attributes/object.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class LineupTest : public SceneTest {
 protected:
  LineupTest() {
    MakeSolvedScene(scene, {.frames = 10, .trackers = 0});
    scene.Put(LENSMODE_KNOWN, OBJECT, 0, OBJ_LENSMODE);
    truth = scene.GetObjTransformValue(0, kFrame);
    scene.Put(kFrame, OBJECT, 0, OBJ_CKLFRM);
  }

  void AddLine(const Vector& a, const Vector& b, int type) {
    const int k = scene.CountOrZero(OBJECT, 0, OBJ_CKLINE) / 2;
    scene.Put(*scene.ProjectToImage(0, kFrame, a), OBJECT, 0, OBJ_CKLINE, 2 * k);
    scene.Put(*scene.ProjectToImage(0, kFrame, b), OBJECT, 0, OBJ_CKLINE, 2 * k + 1);
    scene.Put(type, OBJECT, 0, OBJ_CKLTYPE, k);
  }

  int Run() {
    // The camera is moved away first, so that only the lines can bring it back.
    scene.SetObjTransform(0, kFrame, {Transform::Translation({40, 30, 20}), KEY_KEYED}, PATH_SOLVED);
    LineupContext context;
    context.scene = &scene;
    context.object = 0;
    context.frame = kFrame;
    context.panStep = 45, context.tiltStep = 40, context.rollStep = 60;
    context.searching = [this](bool searching) { busy.push_back(searching); };
    context.placed = [this] { ++placements; };
    BuildLineupContext(context);
    scene.Accept("set up");
    const int result = RunLineup(context, {}, false);
    scene.Begin();
    return result;
  }

  static constexpr int kFrame = 4;
  Transform truth;
  std::vector<bool> busy;  ///< what the search told its caller, in order
  int placements = 0;
};

TEST_F(LineupTest, LinesOnTwoAxesWithALengthPlaceTheCamera) {
  // The candidates are refined on the workers.
  const ParallelServer server(4);
  AddLine({0, 0, 0}, {20, 0, 0}, LINE_ON_AXIS | LINE_WITH_LENGTH | 1);
  scene.Put(20.0, OBJECT, 0, OBJ_CKLLENGTH);
  AddLine({0, 0, 0}, {0, 20, 0}, LINE_ON_AXIS | 2);
  AddLine({0, 0, 0}, {0, 0, 15}, LINE_ON_AXIS | 3);
  AddLine({10, 10, 0}, {10, 10, 15}, 3);
  ASSERT_EQ(Run(), 1);
  const Transform placed = scene.GetObjTransformValue(0, kFrame);
  EXPECT_LT(Distance(placed.t, truth.t), 1e-3 * Length(truth.t));
  // To the minimiser's tolerance: a few hundredths of a pixel.
  for (int r = 0; r < 3; ++r) EXPECT_LT(Distance(placed.row[r], truth.row[r]), 1e-3);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(placements, 1);  // the best one, without asking
}

TEST_F(LineupTest, LinesWithoutAnOriginChangeNothing) {
  AddLine({10, 10, 0}, {10, 10, 15}, 3);
  AddLine({10, 10, 0}, {20, 10, 0}, 1);
  const int undo = scene.UndoCount();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(scene.UndoCount(), undo + 1);  // only the set-up
  EXPECT_TRUE(busy.empty());               // it stopped before searching
}

}  // namespace
