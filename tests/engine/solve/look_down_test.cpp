// A rendered shot of a camera looking down at the ground: after AUTO, after auto-place and after the three-point
// set-up in every click order, the ground lies in the XY plane with the camera above it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/parallel.h"
#include "engine/autotrack/auto_track.h"
#include "engine/frames/open_shot.h"
#include "engine/solve/auto_place.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/ground_check.h"
#include "support/scene/shipped_config.h"

namespace {

// A few degrees of tilt are a solve's own error on a shot this short.
constexpr double kLevel = 3;

class LookDownTest : public testing::TestWithParam<double> {
 protected:
  /// The solved trackers whose feature lies on the rendered ground.
  std::vector<int> GroundTrackers(const synth::Shot& shot) {
    std::vector<int> ground;
    const int middle = scene.GetShotEnd(0) / 2;
    for (const int t : scene.ObjTrackers(0)) {
      MvPoint uv;
      if (scene.GetTkSolveStatus(t) != TKSOLVE_STATIC || !(scene.GetTkPos(t, middle, uv) & TK_VALID)) continue;
      const synth::Pixel pixel{(uv.x + 1) * shot.Options().width / 2, (uv.y + 1) * shot.Options().height / 2};
      const synth::SurfacePoint point = shot.Pick(middle, pixel);
      if (!point.onObject && std::abs(point.position.y) < 1e-3) ground.push_back(t);
    }
    return ground;
  }

  void ExpectLevel(const std::vector<int>& ground, const std::string& after) {
    const GroundLie lie = MeasureGround(scene, ground);
    RecordProperty(after, std::to_string(lie.degrees));
    EXPECT_LT(lie.degrees, kLevel) << after;
    EXPECT_TRUE(lie.upright) << after;
    EXPECT_GT(lie.lowestCamera, 0) << after;
  }

  const ScopedConfig config;
  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
};

TEST_P(LookDownTest, TheGroundIsLevelBelowTheCameraAfterEveryPlacement) {
  const synth::Shot shot({.width = 480, .height = 270, .frames = 30, .lookDown = GetParam()});
  LoadShippedConfig();
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot.WriteSequence(folder.Path())));
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  scene.Begin();
  scene.Put(1, SCENE, SCENE_AUTO_PLACE);
  ASSERT_TRUE(SolveScene(scene, SolveOptions{.fullAuto = true}));
  scene.Accept("Solve");
  const std::vector<int> ground = GroundTrackers(shot);
  ASSERT_GE(ground.size(), 12u);
  ExpectLevel(ground, "auto");

  scene.Begin();
  int camera = 0;
  ASSERT_EQ(AutoPlace(scene, camera, {}, false), 1);
  scene.Accept("Place");
  ExpectLevel(ground, "place");

  // Three ground trackers far apart, clicked in each order, with the axis along X or Y.
  int a = ground[0], b = ground[0], c = ground[0];
  for (const int t : ground) {
    if (Distance(scene.GetTkSolved(t), scene.GetTkSolved(a)) > Distance(scene.GetTkSolved(b), scene.GetTkSolved(a)))
      b = t;
  }
  const auto across = [&](int t) {
    return Length(Cross(scene.GetTkSolved(b) - scene.GetTkSolved(a), scene.GetTkSolved(t) - scene.GetTkSolved(a)));
  };
  for (const int t : ground) {
    if (across(t) > across(c)) c = t;
  }
  const double span = Distance(scene.GetTkSolved(a), scene.GetTkSolved(b));
  struct Order {
    int origin, axis, plane;
    bool alongX;
  };
  int clicks = 0;
  for (const Order& order :
       {Order{a, b, c, true}, Order{b, c, a, true}, Order{c, a, b, false}, Order{a, c, b, false}}) {
    SCOPED_TRACE(testing::Message() << order.origin << " " << order.axis << " " << order.plane);
    ++clicks;
    scene.Begin();
    ASSERT_TRUE(SolveWithThreePoints(scene, order.origin, order.axis, order.plane, order.alongX));
    scene.Accept("Three points");
    ExpectLevel(ground, "three-point-" + std::to_string(clicks));
    // The set-up done again keeps the scene's scale.
    EXPECT_NEAR(Distance(scene.GetTkSolved(a), scene.GetTkSolved(b)), span, 0.01 * span);
  }
}

INSTANTIATE_TEST_SUITE_P(DegreesDown, LookDownTest, testing::Values(20.0, 60.0));

}  // namespace
