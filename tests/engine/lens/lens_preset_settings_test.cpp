#include "engine/lens/lens_preset_settings.h"

#include <fstream>

#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "support/scene/test_scene.h"

namespace {

using LensPresetSettings = SceneTest;

TEST_F(LensPresetSettings, CopiesTheSettingsOntoTheShotAndItsCamera) {
  SetShotLength(0, 10);
  const std::string path = testing::TempDir() + "settings.lni";
  std::ofstream(path) << "<Lens title=\"Wide\">\n <SETTINGS>\n  <quadratic>-0.02</quadratic>\n"
                         "  <padding>0.1 1 0.2 0.05 1 0.07</padding>\n  <resample>128</resample>\n"
                         "  <camfov>60</camfov>\n  <bpw>36</bpw>\n </SETTINGS>\n</Lens>\n";
  scene.Put(3, SHOT, 0, SHOT_GYRO_MODE);
  ASSERT_TRUE(ApplyLensPresetSettings(scene, 0, path));
  EXPECT_DOUBLE_EQ(scene.Track(SHOT, 0, SHOT_PREDISTORT).Get(0), -0.02);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PREPADL), 0.1);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PREPADR), 0.2);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PREPADT), 0.05);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PREPADB), 0.07);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_GYRO_MODE), 131);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PLATEW), 36);
  EXPECT_EQ(scene.Get<int>(OBJECT, 0, OBJ_LENSMODE), LENSMODE_KNOWN);
  EXPECT_NEAR(scene.Get<FOVKey>(OBJECT, 0, OBJ_FOVSEED, 0).fov, 1.0471975511965976, 1e-12);

  // Not a lens preset file, or one without settings: nothing changes.
  std::ofstream(testing::TempDir() + "bare.lni") << "<Lens title=\"Bare\"/>";
  EXPECT_FALSE(ApplyLensPresetSettings(scene, 0, testing::TempDir() + "bare.lni"));
  EXPECT_FALSE(ApplyLensPresetSettings(scene, 0, testing::TempDir() + "grid.exr"));
}

}  // namespace
