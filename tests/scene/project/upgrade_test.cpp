#include "scene/project/upgrade.h"

#include <gtest/gtest.h>

#include "core/math/handed.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "scene/db/node.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/scoped_pref.h"
#include "support/scene/scripted_scene.h"

namespace {

// Makes an older project by taking a present one apart.
class UpgradeTest : public testing::Test, public ScriptedScene {
 protected:
  UpgradeTest() {
    scene.NewTracker(0);
    scene.NewLight();
    scene.AddExtraPoint();
    scene.SetObjAdvLensType(0, 1);
  }

  void CutAt(const Address& item, int attribute) { scene.Delete(INT32_MAX, item, attribute); }
  template <class T>
  void Retype(const T& value, const Address& at) {
    scene.EmptySlot(at);
    scene.Put(value, at);
  }
  void Open() {
    ASSERT_EQ(scene.Save(folder.File("old.mvi")), std::nullopt);
    ASSERT_TRUE(LoadProject(loaded, folder.File("old.mvi")));
    ASSERT_NE(loaded.ProjectPath(), nullptr);
  }

  Scene::Unrecorded unrecorded{scene};
  TempFolder folder;
  ScriptedScene other;
  MrvI& loaded = other.scene;
};

TEST_F(UpgradeTest, TheOldestLayoutGainsEveryAttributeOfANewScene) {
  const ScopedPref notify(Pref::notifyUpd, 1);
  const auto present = scene.Root().Clone();
  CutAt({}, PREPSET);
  CutAt({SCENE}, SCENE_MEDIT);
  CutAt({SHOT, 0}, SHOT_BIASTIME);
  CutAt({SHOT, 0, SHOT_BLIPAR}, SHOT_BLIPAR_BIGDENS);
  CutAt({OBJECT, 0}, OBJ_WEIGHT);
  CutAt({TRACKER, 0}, TRACKER_WEIGHT);
  CutAt({LITE, 0}, LITE_TIMODE);
  CutAt({EXTRA, 0}, EXTRA_RUID);
  scene.PutS("caf\xE9", OBJECT, 0, OBJ_NAME);
  Open();
  EXPECT_EQ(loaded.GetObjName(0), "caf\xC3\xA9");
  EXPECT_TRUE(other.ui->messages.back().starts_with("File version updated from 400 to current (2612)"));

  scene.ReplaceRoot(std::unique_ptr<NodeTab>(static_cast<NodeTab*>(present->Clone().release())));
  for (const Address& item :
       {Address(), {SCENE}, {SHOT, 0}, {SHOT, 0, SHOT_BLIPAR}, {OBJECT, 0}, {TRACKER, 0}, {LITE, 0}, {EXTRA, 0}}) {
    for (int attribute = 0; attribute < scene.Count(item); ++attribute) {
      EXPECT_EQ(loaded.ProbeType(item, attribute), scene.ProbeType(item, attribute)) << item[0] << ": " << attribute;
      EXPECT_EQ(loaded.ElemLen(item, attribute) > 0, scene.ElemLen(item, attribute) > 0)
          << item[0] << ": " << attribute;
    }
  }
  const Scene::Unrecorded again(loaded);
  EXPECT_EQ(UpgradeScene(loaded, kSceneVersionNumber, ""), 0);
}

TEST_F(UpgradeTest, OldValuesAreConverted) {
  scene.Put(2019.03, SCENE, SCENE_VERSION);
  const Address shot(SHOT, 0), tracker(TRACKER, 0);
  Retype(25, {shot, SHOT_RATE});
  Retype(1.5, {shot, SHOT_PREBLUR});
  Retype(0.7, {shot, SHOT_PRECOLOR});
  scene.NewList(PreROIKey{}, shot, SHOT_PREROICTR);
  scene.Append(PreROIKey{4, 0, 0.1, 0.2, 0.5, 0.6}, shot, SHOT_PREROICTR);
  scene.SetShotEccentricityKey(0, 0, -9);
  CutAt(tracker, TRACKER_ISZWT);
  Retype(-0.5, {tracker, TRACKER_WEIGHT});
  Retype(0.02, {tracker, TRACKER_SIZE});
  Retype(4.0, {tracker, TRACKER_ASPECT});
  scene.NewList(OldTransformKey{}, OBJECT, 0, OBJ_PATHSEED);
  for (const auto& [frame, pan] : {std::pair(0, 179), {2, -179}}) {
    OldTransformKey key = {.status = KEY_KEYED};
    const Transform pose = HandedToTransform(true, {1, 2, 3}, {0, Radians(pan), 0});
    std::memcpy(key.transform, &pose, sizeof pose);
    scene.Put(key, OBJECT, 0, OBJ_PATHSEED, frame);
  }
  Open();

  EXPECT_EQ(loaded.GetShotRate(0), 25);
  EXPECT_EQ(loaded.Track(shot, SHOT_PREBLUR).Get(3), 1.5);
  EXPECT_EQ(loaded.GetShotColor(0, 3), 0.7);
  EXPECT_EQ(loaded.Track(shot, SHOT_PREROISIZ).Get2(4), (MvPoint{0.5, 0.6}));
  EXPECT_EQ(loaded.GetShotEccentricity(0, 0), 3);
  EXPECT_TRUE(loaded.IsTkZWT(0));
  EXPECT_EQ(loaded.GetTkWeight(0, 0), 0.5);
  EXPECT_NEAR(loaded.GetTkPatternSize(0, 0).y, 0.01 * 16 / 9, 1e-12);
  const auto path = loaded.List<HexKey>(OBJECT, 0, OBJ_PATHSEED);
  EXPECT_EQ(path[1].z, 3);
  EXPECT_EQ(path[1].status, KEY_NONE);
  EXPECT_NEAR(Degrees(path[2].pan), 181, 1e-9);
}

TEST_F(UpgradeTest, ImageCoordinatesAreRescaledWhereTheSizeIsKnown) {
  scene.Put(2022.10, SCENE, SCENE_VERSION);
  scene.Put(100, SHOT, 0, SHOT_SAVED_WIDTH);
  scene.Put(50, SHOT, 0, SHOT_SAVED_HEIGHT);
  scene.SetTkPos(0, 0, TK_VALID, {1, 1});
  scene.Put(0.1, OBJECT, 0, OBJ_DISTORT);
  scene.NewCamera();
  other.ui->answers = {app::kAnswerNo, app::kAnswerYes};
  Open();
  EXPECT_EQ(loaded.Get<TrackerHist>(TRACKER, 0, TRACKER_HIST, 0).u, 1);
  Open();
  EXPECT_FLOAT_EQ(loaded.Get<TrackerHist>(TRACKER, 0, TRACKER_HIST, 0).v, 0.98f);
  EXPECT_DOUBLE_EQ(loaded.GetLensQuadratic(0), 0.1 / (0.99 * 0.99));
  EXPECT_DOUBLE_EQ(std::tan(loaded.GetObjFOV(0, 5) / 2), std::tan(kDefaultFOV / 2) / 0.99);
  EXPECT_EQ(loaded.GetObjFOV(1, 5), kDefaultFOV);
}

}  // namespace
