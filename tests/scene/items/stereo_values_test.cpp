#include "scene/items/stereo_values.h"

#include "scene/items/attributes/shot.h"
#include "support/scene/test_scene.h"

namespace {

using StereoScale = SceneTest;

TEST_F(StereoScale, ComesFromALeftEyeWithALockedDistance) {
  SetShotLength(0, 10);
  const int right = AddRightEye();
  EXPECT_FALSE(StereoScaleFromIOD(scene, 0, -1));
  scene.Put(STEREO_VARYING, SHOT, 0, SHOT_STIOD_MD);
  EXPECT_FALSE(StereoScaleFromIOD(scene, 0, -1));
  scene.SetStereoLocks(0, 5, 1, 1);
  EXPECT_TRUE(StereoScaleFromIOD(scene, 0, -1));
  EXPECT_FALSE(StereoScaleFromIOD(scene, 0, 2));
  EXPECT_FALSE(StereoScaleFromIOD(scene, right, -1));
}

}  // namespace
