#include <gtest/gtest.h>

#include "scene/items/scene_work.h"
#include "support/scene/test_scene.h"

namespace {

// Every program that holds a scene links the engine, whose folders fill the table as the program starts; an entry
// left empty would quietly turn the scene's own operation into nothing.
TEST(SceneWorkTest, EveryEntryIsFilledWhereTheEngineIsLinked) {
  const SceneWork& work = InstalledSceneWork();
  const struct {
    const char* name;
    bool filled;
  } entries[] = {
      {"rebuildShotCaches", work.rebuildShotCaches != nullptr},
      {"livePreviewTransform", work.livePreviewTransform != nullptr},
      {"undistortImagePoint", work.undistortImagePoint != nullptr},
      {"distortImagePoint", work.distortImagePoint != nullptr},
      {"nearestMeshHit", work.nearestMeshHit != nullptr},
      {"addFullFrameSpline", work.addFullFrameSpline != nullptr},
      {"handInterpolate", work.handInterpolate != nullptr},
      {"updateObjZWTs", work.updateObjZWTs != nullptr},
      {"constraintTrackerNote", work.constraintTrackerNote != nullptr},
      {"initConstraintKind", work.initConstraintKind != nullptr},
      {"shiftPhaseParameters", work.shiftPhaseParameters != nullptr},
      {"planarAverageColor", work.planarAverageColor != nullptr},
      {"makeFlexThing", work.makeFlexThing != nullptr},
      {"makeCurveThing", work.makeCurveThing != nullptr},
      {"deleteMesh", work.deleteMesh != nullptr},
      {"setMeshPivot", work.setMeshPivot != nullptr},
      {"transformWhole", work.transformWhole != nullptr},
      {"reloadExternalMeshes", work.reloadExternalMeshes != nullptr},
      {"deDupeMeshesForSave", work.deDupeMeshesForSave != nullptr},
      {"computeLoadedGeoHWeights", work.computeLoadedGeoHWeights != nullptr},
      {"upgradeSplines", work.upgradeSplines != nullptr},
      {"upgradePhaseParameters", work.upgradePhaseParameters != nullptr},
  };
  for (const auto& entry : entries) EXPECT_TRUE(entry.filled) << entry.name;
}

using SceneWorkOnAScene = SceneTest;

TEST_F(SceneWorkOnAScene, TheScenesOwnOperationsReachTheEngine) {
  scene.RebuildShotCaches();
  ASSERT_EQ(scene.shotCaches.size(), 1u);
  EXPECT_NE(scene.shotCaches[0], nullptr);

  // A distorting lens moves a point off the centre, and distorting it again brings it back.
  scene.SetObjAdvParmKey(0, 0, 0, 0.2);
  const MvPoint uv{0.8, -0.6};
  const MvPoint pinhole = scene.UndistortImagePoint(0, 0, uv);
  EXPECT_GT(std::hypot(pinhole.x - uv.x, pinhole.y - uv.y), 1e-3);
  const MvPoint back = scene.DistortImagePoint(0, 0, pinhole);
  EXPECT_NEAR(back.x, uv.x, 1e-6);
  EXPECT_NEAR(back.y, uv.y, 1e-6);
}

}  // namespace
