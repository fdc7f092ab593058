#include "scene/items/stereo_values.h"

#include "scene/items/attributes/shot.h"
#include "support/scene/test_scene.h"

namespace {

using StereoScale = SceneTest;

TEST_F(StereoScale, ComesFromALeftEyeWithALockedDistance) {
  SetShotLength(0, 10);
  const int right = AddRightEye();
  EXPECT_FALSE(scene.StereoScaleFromIOD(0, -1));
  scene.Put(STEREO_VARYING, SHOT, 0, SHOT_STIOD_MD);
  EXPECT_FALSE(scene.StereoScaleFromIOD(0, -1));
  scene.SetStereoLocks(0, 5, 1, 1);
  EXPECT_TRUE(scene.StereoScaleFromIOD(0, -1));
  EXPECT_FALSE(scene.StereoScaleFromIOD(0, 2));
  EXPECT_FALSE(scene.StereoScaleFromIOD(right, -1));
}

// The left camera sits at the origin looking along -Z; the right one is placed by one channel at a time, each in its
// stated positive sense: forward, up, pitched up, rolled counter-clockwise seen from behind.
TEST(StereoValues, EachChannelMeasuresItsOwnMotion) {
  const double d = 2, angle = 0.2, c = std::cos(angle), s = std::sin(angle);
  const Transform identity = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  struct Case {
    Transform right;
    int channel;
  };
  Case cases[] = {{identity, STEREO_DIRECTION},
                  {identity, STEREO_ELEVATION},
                  {Transform::FromRows({1, 0, 0}, {0, c, s}, {0, -s, c}), STEREO_TILT},
                  {Transform::FromRows({c, s, 0}, {-s, c, 0}, {0, 0, 1}), STEREO_ROLL}};
  cases[0].right.t = {d * c, 0, -d * s};
  cases[1].right.t = {d * c, d * s, 0};
  cases[2].right.t = cases[3].right.t = {d, 0, 0};
  for (const Case& k : cases) {
    const auto values = StereoValuesOf(identity, k.right, 0);
    EXPECT_NEAR(values[STEREO_DISTANCE], d, 1e-12) << k.channel;
    for (const int channel : {STEREO_DIRECTION, STEREO_ELEVATION, 3, STEREO_TILT, STEREO_ROLL})
      EXPECT_NEAR(values[channel], channel == k.channel ? angle : 0, 1e-12) << k.channel << " " << channel;
  }
  // Two cameras in one place: no baseline, so no direction or elevation.
  const auto together = StereoValuesOf(identity, identity, 2);
  EXPECT_EQ(together[STEREO_DISTANCE], 0);
  EXPECT_EQ(together[STEREO_DIRECTION], 0);
  EXPECT_EQ(together[STEREO_ELEVATION], 0);
}

}  // namespace
