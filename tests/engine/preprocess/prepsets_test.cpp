/*
 * Checks that a shot's preparation settings can be copied into a named prep set, applied back by
 * group, written to a file and loaded into the same scene or another one. Each test changes the
 * shared fixture scene, captures the shot with CopyShotToPrepSet, then alters the shot or switches
 * scenes so that a later match can only come from the set. The last tests turn to the keyed
 * settings themselves: how lookups report keys by frame and what the deleters count.
 */
#include "engine/preprocess/prepsets.h"

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/log.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "scene/project/upgrade.h"
#include "support/core/damaged_files.h"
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

  // With colour as the one affected group, exposure returns from 0.0 to 1.5 while the left padding
  // stays at the 0.0 set after the capture.
  SetPrepSetAffects(scene, prepset, PREPSET_AFFECTS_COLOR);
  ApplyPrepSet(scene, 0, prepset);
  EXPECT_DOUBLE_EQ(scene.GetShotExposure(0, 0), 1.5);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PREPADL), 0.0);  // the lens group was left out

  EXPECT_EQ(FindPrepSetByName(scene, 0, "Grade"), prepset);
  // Names match by exact case, and a failed lookup gives -1, not an index.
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
  // The "missing" subfolder is never created, so the write fails and gives -1 instead of a count.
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

TEST_F(PrepSets, ReloadingTheActivePrepSetRefreshesTheShotsAspect) {
  const TempFolder folder;
  scene.Put(1.5, SHOT, 0, SHOT_REFASP);
  scene.Put(1.5, SHOT, 0, SHOT_ASPECT);
  scene.Put(0.2, SHOT, 0, SHOT_PREPADL);
  const int prepset = NewPrepSet(scene, 0, "Wide");
  CopyShotToPrepSet(scene, 0, prepset);
  ASSERT_EQ(SavePrepSetsToFile(scene, 0, kAllPrepSets, folder.File("wide.mvi")), 1);
  // Cleared after the save, so the 0.2 expected below has to come from the prep set; no
  // ApplyPrepSet call follows the load.
  scene.Put(0.0, SHOT, 0, SHOT_PREPADL);
  SetActivePrepSet(scene, 0, prepset);
  ASSERT_EQ(LoadPrepSetsFromFile(scene, 0, 0, folder.File("wide.mvi")), 1);
  // Padded by a fifth on the left: 1.5 x (1 + 0.2) / 1.
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_PREPADL), 0.2);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_ASPECT), 1.8);
}

TEST_F(PrepSets, LensTypesOutsideTheModelsAreRefusedAndKeysAreReportedByFrame) {
  const int before = scene.Get<int>(SHOT, 0, SHOT_PRELENSTYPE);
  for (const int type : {0, 13, -1}) EXPECT_FALSE(SetShotLensType(scene, 0, type)) << type;
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_PRELENSTYPE), before);
  EXPECT_TRUE(SetShotLensType(scene, 0, 9));
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_PRELENSTYPE), 9);

  DeleteShotLevelsKeys(scene, 0, 0, 8);
  DeleteShotROIKeys(scene, 0, 0, 8);
  // Starts true so that the false expected below proves the getter wrote the flag.
  bool keyed = true;
  EXPECT_EQ(GetShotLevels(scene, 0, 4, &keyed), (PrepLevels{0, 0.5, 1}));
  EXPECT_FALSE(keyed);
  SetShotLevelsKey(scene, 0, 4, {0.1, 0.4, 0.9});
  SetShotLevelsKey(scene, 0, 8, {0.3, 0.4, 0.9});
  // Frame 6 lies between the keys at 4 and 8: the flag is true only for a key on the very frame
  // asked for.
  GetShotLevels(scene, 0, 6, &keyed);
  EXPECT_FALSE(keyed);
  GetShotLevels(scene, 0, 8, &keyed);
  EXPECT_TRUE(keyed);
  SetShotROIKey(scene, 0, 3, {{0.1, 0.2}, {0.5, 0.5}});
  EXPECT_EQ(GetShotROI(scene, 0, 3, &keyed).center, (MvPoint{0.1, 0.2}));
  EXPECT_TRUE(keyed);
  GetShotROI(scene, 0, 5, &keyed);
  EXPECT_FALSE(keyed);
}

// Damaged preset files, loaded into a scene that is then used: each is refused or read, and the scene never holds a
// value of a type its readers don't expect. MORAVELLE_DAMAGED_FILES gives another number of copies.
TEST_F(PrepSets, DamagedPresetFilesAreRefusedOrReadIntoASoundScene) {
  const TempFolder folder;
  scene.SetShotHueKey(0, 0, 30);
  scene.Put(0.2, SHOT, 0, SHOT_PREPADL);
  for (const char* name : {"Warm", "Cold"}) CopyShotToPrepSet(scene, 0, NewPrepSet(scene, 0, name));
  ASSERT_EQ(SavePrepSetsToFile(scene, 0, kAllPrepSets, folder.File("whole.mvi")), 2);
  // Damage is done to the unpacked bytes, which are then compressed again, so it reaches the
  // preset reader instead of stopping at decompression.
  const std::string whole = damage::Gunzip(folder.File("whole.mvi"));
  ASSERT_GT(whole.size(), 1000u);
  const std::string path = folder.File("damaged.mvi");
  const int copies = damage::EnvironmentNumber("MORAVELLE_DAMAGED_FILES", 300);
  int read = 0, failures = 0;
  const damage::ChecksThrow checksThrow;
  // The seed picks the damage, so a reported seed identifies the failing copy. Only thrown checks
  // count towards the limit of ten.
  for (int seed = 1; seed <= copies && failures < 10; ++seed) {
    ASSERT_TRUE(damage::WriteGzip(path, damage::Damage(whole, seed)));
    MrvI other;
    NewScene(other);
    other.Begin();
    try {
      const int loaded = LoadPrepSetsFromFile(other, 0, 1, path);
      read += loaded > 0;
      for (const int prepset : ShotPrepSets(other, 0)) {
        // -1 sets every bit of the mask, so applying the set pushes all its groups into the shot,
        // whatever mask the damaged file held.
        other.Put(-1, PREPSET, prepset, PREPSET_AFFECTS);
        ApplyPrepSet(other, 0, prepset);
      }
      // Runs after the sets are applied, so it covers values copied into the shot as well as those
      // loaded; zero means nothing needed mending.
      EXPECT_EQ(MendMistypedValues(other), 0) << "seed " << seed;
      SavePrepSetsToFile(other, 0, kAllPrepSets, "");
    } catch (const damage::FailedCheck& check) {
      ADD_FAILURE() << "seed " << seed << ": " << check.what();
      ++failures;
    }
    // Outside the try block, so the transaction is also closed after a caught check.
    other.Cancel();
  }
  // Guards against a reader that passes by refusing everything: of 300 copies, more than 75 must
  // yield at least one set.
  EXPECT_GT(read, copies / 4);
}

TEST_F(PrepSets, FilterKeyDeletersCountWhatTheyRemoveAndLeaveNoDefault) {
  DeleteShotChromaBlurKeys(scene, 0, 0, kDeleteAllKeys);  // a new shot's default key
  SetShotChromaBlurKey(scene, 0, 2, 1.5);
  SetShotChromaBlurKey(scene, 0, 6, 3);
  SetShotChromaBlurKey(scene, 0, 9, 4);
  EXPECT_DOUBLE_EQ(GetShotChromaBlur(scene, 0, 6), 3);
  // The result is the key's index, not its frame: among keys at 2, 6 and 9, frame 6 is number 1.
  EXPECT_EQ(FindShotChromaBlurKey(scene, 0, 6), 1);
  EXPECT_EQ(FindShotChromaBlurKey(scene, 0, 5), -1);
  EXPECT_EQ(DeleteShotChromaBlurKeys(scene, 0, 4, 0), 0);  // no key on that frame
  // The starting frame is included: the keys at 6 and 9 go, and the one at 2 is left for the next
  // call.
  EXPECT_EQ(DeleteShotChromaBlurKeys(scene, 0, 6, kDeleteKeysOnward), 2);
  EXPECT_EQ(DeleteShotChromaBlurKeys(scene, 0, 0, kDeleteAllKeys), 1);
  EXPECT_EQ(TrackAt(scene, SHOT, 0, SHOT_PRECHROMABLUR).Count(), 0);

  SetShotDenoiseKey(scene, 0, 3, 0.2);
  EXPECT_EQ(DeleteShotDenoiseKeys(scene, 0, 3, 0), 1);
  EXPECT_EQ(FindShotDenoiseKey(scene, 0, 3), -1);
  EXPECT_DOUBLE_EQ(GetShotDenoise(scene, 0, 3), 0);
}

}  // namespace
