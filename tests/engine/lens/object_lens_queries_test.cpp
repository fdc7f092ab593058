/*
 * Checks lens queries that read an object's parameters from the scene at a given frame: image
 * bounds, parameter tracks, the solver lens and the vertical squash. Each test changes scene
 * values between queries, so the order of its statements matters.
 */
#include "engine/lens/object_lens_queries.h"

#include "scene/items/attributes/object.h"
#include "scene/items/lens_slots.h"
#include "support/scene/test_scene.h"

namespace {

using ObjectLensQueries = SceneTest;

TEST_F(ObjectLensQueries, BoundsFollowTheLensAndCanLeaveParametersOut) {
  constexpr int kHCenter = 6;
  const Address firstSlot(OBJECT, 0, OBJ_LENSPARAM);
  scene.SetObjAdvLensType(0, kLensRadial4);
  SetLensParamValue(scene, true, {OBJECT, 0, OBJ_LENSPARAM + kHCenter}, 0.25);
  // Moving the centre by 0.25 shifts the two bounds in opposite ways: the right edge goes to 1 +
  // 0.25 in the range and 1 - 0.25 in the domain.
  EXPECT_NEAR(LensImageRange(scene, 0, 0).right, 1.25, 1e-9);
  EXPECT_NEAR(LensImageDomain(scene, 0, 0).right, 0.75, 1e-9);
  // Leaving out the centre restores the plain image square. The indices 99 and -1 name no
  // parameter and must be ignored.
  EXPECT_EQ(LensImageRange(scene, 0, 0, std::array{kHCenter, 99, -1}), (MvRectD{-1, -1, 1, 1}));
  EXPECT_EQ(AdvLensTracks(scene, kLensRadial4, firstSlot).At(3).advParams[kHCenter], 0.25);
  ResetObjLensParam(scene, kHCenter, 0);
  EXPECT_TRUE(ObjSolverLens(scene, 0, 0).noDistortion);
}

TEST_F(ObjectLensQueries, TheSquashVanishesAtItsReferenceFieldOfView) {
  scene.Put(0.9, OBJECT, 0, OBJ_SQUASH_SLOPE);
  EXPECT_GT(ObjVertScale(scene, 0, 0), 1.01);
  scene.Put(scene.GetObjFOV(0, 0), OBJECT, 0, OBJ_SQUASH_FOV);
  EXPECT_NEAR(ObjVertScale(scene, 0, 0), 1, 1e-12);
  // A squash angle of 0 leaves the slope alone, not a division by an infinite reference.
  scene.Put(0.0, OBJECT, 0, OBJ_SQUASH_FOV);
  EXPECT_DOUBLE_EQ(ObjVertScale(scene, 0, 0), 0.9);
}

}  // namespace
