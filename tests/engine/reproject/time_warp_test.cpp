#include "engine/reproject/time_warp.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/object.h"
#include "support/scene/test_scene.h"

namespace {

class TimeWarp : public SceneTest {
 protected:
  TimeWarp() { SetShotLength(0, 101); }

  ZuveDarizParams Params(ZuveDarizTimeMode mode, int view = 0, int source = 0) const {
    ZuveDarizParams params;
    params.viewCamera = scene.GetObjUniqueId(view);
    params.sourceCamera = scene.GetObjUniqueId(source);
    params.timeMode = int(mode);
    return params;
  }
  /// The camera's solved path: at `x(frame)` along the x axis.
  template <class X>
  void Path(int camera, X x) {
    for (int f = 0; f < scene.GetShotLength(scene.GetObjShot(camera)); ++f) {
      HexKey key;
      key.x = x(f);
      key.status = KEY_VALID;
      scene.PutObjHex(camera, f, key, PATH_SOLVED);
    }
  }
  std::unique_ptr<VSTimeWarp> Made(const ZuveDarizParams& params) {
    TimeWarpMade made = MakeTimeWarp(scene, params);
    EXPECT_TRUE(made.initialised) << made.problem;
    return std::move(made.warp);
  }
};

// Hand-worked frames of the five formula modes (halves go to the even neighbour).
TEST_F(TimeWarp, TheFormulaModesMapOutputFramesOntoTheSourceRange) {
  const struct {
    ZuveDarizTimeMode mode;
    int firstSource, lastSource;
    double control;
    std::vector<std::pair<int, int>> frames;  ///< output frame, source frame
  } cases[] = {
      {ZuveDarizTimeMode::Same, 10, 20, 0, {{0, 10}, {10, 10}, {15, 15}, {20, 20}, {60, 20}}},
      {ZuveDarizTimeMode::OneToOne, 10, 20, 0, {{0, 10}, {3, 13}, {10, 20}, {40, 20}}},
      {ZuveDarizTimeMode::Scaled, 0, 50, 0, {{0, 0}, {1, 0}, {3, 2}, {50, 25}, {100, 50}}},
      {ZuveDarizTimeMode::Absolute, 0, 50, 12.5, {{0, 12}, {70, 12}}},
      {ZuveDarizTimeMode::Absolute, 0, 50, 13.5, {{5, 14}}},
      {ZuveDarizTimeMode::Absolute, 0, 50, 900, {{5, 50}}},
      {ZuveDarizTimeMode::Relative, 0, 50, 2.5, {{10, 12}, {49, 50}}},
      {ZuveDarizTimeMode::Relative, 0, 50, -3, {{1, 0}, {10, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    ZuveDarizParams params = Params(c.mode);
    params.limitSource = 1, params.firstSourceFrame = c.firstSource, params.lastSourceFrame = c.lastSource;
    params.frameControl = c.control;
    const auto warp = Made(params);
    ASSERT_TRUE(warp);
    EXPECT_EQ(warp->FirstFrame(), 0);
    EXPECT_EQ(warp->LastFrame(), 100);
    EXPECT_FALSE(warp->KeysFrameControl());
    for (const auto& [frame, source] : c.frames) EXPECT_EQ(warp->SourceFrame(frame), source) << frame;
  }
  ZuveDarizParams one = Params(ZuveDarizTimeMode::Scaled);
  one.firstViewFrame = one.lastViewFrame = 7;
  one.limitSource = 1, one.firstSourceFrame = 30, one.lastSourceFrame = 40;
  const auto single = Made(one);
  EXPECT_EQ(single->FirstFrame(), 7);
  EXPECT_EQ(single->SourceFrame(7), 30);
}

// The source camera runs along x a unit a frame; the viewing camera, on another shot, along the same line.
TEST_F(TimeWarp, DistanceLeadsOrFollowsTheMatchAlongTheSourcePath) {
  const int right = AddRightEye();
  Path(0, [](int f) { return double(f); });
  Path(right, [](int f) { return f < 10 ? double(f) : f + 70.0; });
  ZuveDarizParams params = Params(ZuveDarizTimeMode::Distance, right, 0);
  const auto warp = Made(params);
  EXPECT_TRUE(warp->KeysFrameControl());
  for (int f = 0; f < 10; ++f) ASSERT_EQ(warp->SourceFrame(f), f);
  // The viewing path jumps 70 frames ahead: the match follows it at most 30 frames at a time.
  EXPECT_EQ(warp->SourceFrame(10), 39);
  EXPECT_EQ(warp->SourceFrame(11), 69);
  EXPECT_EQ(warp->SourceFrame(12), 82);
  params.distance = 3;  // the first frame more than 3 units away: 4 frames ahead
  EXPECT_EQ(warp->SourceFrame(13), 87);
  params.distance = -3;
  EXPECT_EQ(warp->SourceFrame(14), 80);
  params.distance = 1000;  // no frame is that far: the match itself
  EXPECT_EQ(warp->SourceFrame(15), 85);
}

// Same shot: the output frame is its own match, and with no distance answers itself.
TEST_F(TimeWarp, DistanceOnOneShotStartsFromTheSameFrame) {
  Path(0, [](int f) { return 0.5 * f; });
  ZuveDarizParams params = Params(ZuveDarizTimeMode::Distance);
  const auto warp = Made(params);
  for (const int f : {0, 1, 50, 100}) EXPECT_EQ(warp->SourceFrame(f), f);
  params.distance = 2;
  EXPECT_EQ(warp->SourceFrame(10), 15);
  params.distance = -2;
  EXPECT_EQ(warp->SourceFrame(2), 7) << "nothing far enough behind: the first frame ahead that is";
}

// A source path far from the viewing camera, beyond any fixed threshold, still has a nearest frame.
TEST_F(TimeWarp, DistanceFindsTheNearestFrameHoweverFarThePathsLieApart) {
  const int right = AddRightEye();
  Path(0, [](int f) { return 1e6 + f; });
  Path(right, [](int f) { return double(f); });
  ZuveDarizParams params = Params(ZuveDarizTimeMode::Distance, right, 0);
  params.distance = 5;
  const auto warp = Made(params);
  for (const int f : {0, 40, 100}) EXPECT_EQ(warp->SourceFrame(f), 0) << f;
}

}  // namespace
