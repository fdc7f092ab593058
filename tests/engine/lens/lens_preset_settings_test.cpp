/*
 * Checks that the settings in a lens preset file reach the shot and its camera object, and that a
 * lens written by WriteLensGridFile can be read back. Both tests go through a real file in the
 * temp directory: the first writes the text itself, the second lets the grid writer produce it,
 * then reads its samples with ReadLensFile and its settings with ApplyLensPresetSettings.
 */
#include "engine/lens/lens_preset_settings.h"

#include <fstream>

#include "engine/lens/lens_grid_file.h"
#include "engine/lens/lens_presets.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "support/scene/test_scene.h"

namespace {

using LensPresetSettings = SceneTest;

TEST_F(LensPresetSettings, CopiesTheSettingsOntoTheShotAndItsCamera) {
  SetShotLength(0, 10);
  const std::string path = testing::TempDir() + "settings.lni";
  // Of the six padding numbers, the first, third, fourth and sixth are left, right, top and
  // bottom. The 1s in between end up in none of the four pads.
  std::ofstream(path) << "<Lens title=\"Wide\">\n <SETTINGS>\n  <quadratic>-0.02</quadratic>\n"
                         "  <padding>0.1 1 0.2 0.05 1 0.07</padding>\n  <resample>128</resample>\n"
                         "  <camfov>60</camfov>\n  <bpw>36</bpw>\n </SETTINGS>\n</Lens>\n";
  // A mode already on the shot must survive the resample setting, which is added to it: 3 and 128
  // give 131.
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
  // The file gives the field of view in degrees and the seed key holds radians: 60 becomes 1.0472.
  EXPECT_NEAR(scene.Get<FOVKey>(OBJECT, 0, OBJ_FOVSEED, 0).fov, 1.0471975511965976, 1e-12);

  // Not a lens preset file, or one without settings: nothing changes.
  std::ofstream(testing::TempDir() + "bare.lni") << "<Lens title=\"Bare\"/>";
  EXPECT_FALSE(ApplyLensPresetSettings(scene, 0, testing::TempDir() + "bare.lni"));
  EXPECT_FALSE(ApplyLensPresetSettings(scene, 0, testing::TempDir() + "grid.exr"));
}

TEST_F(LensPresetSettings, AWrittenGridLensReadsBackAsItsSamples) {
  SetShotLength(0, 10);
  LensGridResult result;
  result.n = {-0.02, 0.004, 0, 0};
  result.d = {0.01, 0, 0, 0, 0};
  result.aspect = 1.5;
  result.shot = 0;
  const std::string path = testing::TempDir() + "grid.lni";
  // The angle brackets in the title are markup characters in the file, so the name has to be
  // escaped on writing and restored on reading. Writing also puts the name on the shot.
  ASSERT_TRUE(WriteLensGridFile(scene, result, path, "Grid <35mm>"));
  EXPECT_EQ(scene.GetS(SHOT, 0, SHOT_PRELENSNAME), "Grid <35mm>");
  const std::shared_ptr<CaliMap> map = ReadLensFile(path);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->name, "Grid <35mm>");
  ASSERT_GT(map->forward.in.size(), 100u);
  // A stride of 37 tests samples along the whole table without visiting all of them. The tolerance
  // grows with the radius, as the outputs do.
  for (size_t i = 0; i < map->forward.in.size(); i += 37) {
    const double r = map->forward.in[i];
    EXPECT_NEAR(map->forward.out[i], r * result.Factor(r), 1e-5 * (1 + r));
  }
  EXPECT_EQ(LensPresets().Acquire(path), LensPresets().Acquire(path)) << "listed by its path";
  // Its quadratic and cubic terms are its settings.
  ASSERT_TRUE(ApplyLensPresetSettings(scene, 0, path));
  // The cubic setting is the second entry of n, unchanged by the nonzero first entry of d.
  EXPECT_DOUBLE_EQ(scene.Track(SHOT, 0, SHOT_PRECUBIC).Get(0), 0.004);
}

}  // namespace
