#include "engine/preprocess/prepsets.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

class PrepSets : public SceneTest {};

TEST_F(PrepSets, AppliedPrepSetsBringBackTheGroupsTheyAffect) {
  scene.SetShotExposureKey(0, 0, 1.5);
  scene.Put(0.2, SHOT, 0, SHOT_PREPADL);
  const int prepset = NewPrepSet(scene, 0, "Grade");
  CopyShotToPrepSet(scene, 0, prepset);
  scene.SetShotExposureKey(0, 0, 0.0);
  scene.Put(0.0, SHOT, 0, SHOT_PREPADL);

  scene.Put(PREPSET_AFFECTS_COLOR, PREPSET, prepset, PREPSET_AFFECTS);
  ApplyPrepSet(scene, 0, prepset);
  EXPECT_DOUBLE_EQ(scene.GetShotExposure(0, 0), 1.5);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PREPADL), 0.0);  // the lens group was left out

  EXPECT_EQ(FindPrepSetByName(scene, 0, "Grade"), prepset);
  EXPECT_EQ(FindPrepSetByName(scene, 0, "grade"), -1);
  SetActivePrepSet(scene, 0, prepset);
  EXPECT_EQ(GetActivePrepSet(scene, 0), prepset);
}

TEST_F(PrepSets, PresetFilesCarryPrepSetsToAnotherScene) {
  const TempFolder folder;
  scene.SetShotHueKey(0, 0, 30);
  const int prepset = NewPrepSet(scene, 0, "Warm");
  CopyShotToPrepSet(scene, 0, prepset);
  EXPECT_EQ(SavePrepSetsToFile(scene, 0, kAllPrepSets, ""), 1);
  ASSERT_EQ(SavePrepSetsToFile(scene, 0, kAllPrepSets, folder.File("warm.mvi")), 1);
  EXPECT_EQ(SavePrepSetsToFile(scene, 0, kAllPrepSets, folder.File("missing/warm.mvi")), -1);

  MrvI other;
  NewScene(other);
  other.Begin();
  ASSERT_EQ(LoadPrepSetsFromFile(other, 0, 1, folder.File("warm.mvi")), 1);
  const int loaded = FindPrepSetByName(other, 0, "Warm");
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(other.Get<int>(PREPSET, loaded, PREPSET_KIND), 1);
  ApplyPrepSet(other, 0, loaded);
  EXPECT_DOUBLE_EQ(other.GetShotHue(0, 0), 30);
  other.Cancel();
  EXPECT_EQ(LoadPrepSetsFromFile(other, 0, 1, folder.File("none.mvi")), -1);
}

}  // namespace
