#include "engine/planar/planar_keys.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

/// A planar tracker keyed at frames 10 and 20 with a square of side 0.2.
class PlanarKeys : public SceneTest {
 protected:
  PlanarKeys() {
    SetShotLength(0, 40);
    tracker = scene.NewTracker(0);
    scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
    for (int frame : {10, 20}) {
      for (int corner = 0; corner < 4; ++corner)
        SetCornerKey(scene, corner, tracker, frame, {corner % 2 ? 0.1 : -0.1, corner / 2 ? 0.1 : -0.1});
    }
  }
  int tracker = -1;
};

TEST_F(PlanarKeys, TheReferenceKeyLiesBehindInTheTrackingDirection) {
  EXPECT_EQ(PlanarRefKey(scene, tracker, 15), 10);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 5), 10);
  scene.Put(true, TRACKER, tracker, TRACKER_BWD);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 15), 20);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 5), 10);
  EXPECT_TRUE(HasKeyAt(scene, tracker, 20));
  EXPECT_FALSE(HasKeyAt(scene, tracker, 15));
}

TEST_F(PlanarKeys, DeletingKeepsOneKeyAndMovesTheReference) {
  SetPlanarRefFrame(scene, tracker, 20);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 20, 0), PlanarKeysDeleted::ReferenceMoved);
  EXPECT_FALSE(IsCornerKeyed(scene, 0, tracker, 20));
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 10, 0), PlanarKeysDeleted::None);
  EXPECT_TRUE(IsCornerKeyed(scene, 0, tracker, 10));
}

TEST_F(PlanarKeys, AFrameWithoutKeyOrTrackHasNoShapeToMove) {
  EXPECT_FALSE(SetPlanarKey(scene, tracker, 12, {0.3, 0.2}, true));
  EXPECT_FALSE(SetPlanarKey(scene, tracker, 12, {0.3, 0.2}, false));
  MakeKeyAt(scene, tracker, 12);
  EXPECT_FALSE(HasKeyAt(scene, tracker, 12));
}

}  // namespace
