/*
 * Drives the scene's object accessors through the SceneTest fixture: paths, fields of view,
 * lenses, soft locks, hierarchy and cloning. The tests use object 0, a camera, and shot 0 without
 * creating them. Most write keys or raw fields with Put, then read the result back through the
 * getters. After seed keys change, the tests run an interpolation call before they read values
 * between the keys. Expected numbers are small enough to work out by hand.
 */
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "support/core/damaged_files.h"
#include "support/scene/test_scene.h"

namespace {

// Sums the distances between matching rows. No term can be negative, so a sum under 1e-9 bounds
// each of the four rows as well.
double Difference(const Transform& a, const Transform& b) {
  double sum = 0;
  for (int row = 0; row < 4; ++row) sum += Distance(a[row], b[row]);
  return sum;
}

TEST_F(SceneTest, NewObjectsStartInTheirHomePose) {
  // Written before the objects are created, because the new object is expected to report this size
  // as its own.
  scene.Put(7.0, OBJECT, 0, OBJ_WLDSZ);
  const int camera = scene.NewCamera(), object = scene.NewObject();
  EXPECT_EQ(scene.GetObjName(object), "Object01");
  EXPECT_EQ(scene.GetObjWorldSize(object), 7);
  EXPECT_EQ(scene.GetObjCamera(object), 0);
  EXPECT_EQ(scene.GetShotCamera(1), camera);
  EXPECT_EQ(scene.Count(OBJECT, object), OBJ_CONSTRAINTS + 1);
  EXPECT_EQ(scene.GetObjTransformValue(camera, 9).t, Vector(0, -100, 10));
  EXPECT_EQ(scene.GetObjFOV(camera, 500), kDefaultFOV);
  // The home pose is a key at frame 0; later frames such as 9 hold a valid position that is not a
  // key.
  EXPECT_EQ(scene.GetObjPathKeyType(object, 0), KEY_KEYED);
  EXPECT_EQ(scene.GetObjPathKeyType(object, 9), KEY_VALID);
  EXPECT_EQ(scene.TransformVariation(camera), 0);
  EXPECT_FALSE(scene.ObjLensHasDistortion(camera));
}

TEST_F(SceneTest, PathKindsChooseBetweenSeedAndSolution) {
  // Only the solution gets this key. The default read finds x = 5 even at frame 500, yet frame 1
  // still answers with the home pose's y of -100. The displayed path has no solution at frame 1
  // and says KEY_NONE.
  scene.PutObjHex(0, 3, {.x = 5, .status = KEY_KEYED}, PATH_SOLVED);
  EXPECT_EQ(scene.GetObjHex(0, 500).x, 5);
  EXPECT_EQ(scene.GetObjHex(0, 1).y, -100);
  EXPECT_EQ(scene.GetObjHex(0, 1, PATH_DISPLAYED).status, KEY_NONE);
  // Seed editing switches the displayed path to the seed, where frame 3 still has the home x of 0
  // instead of the solved 5.
  scene.SeedPathEditing = true;
  EXPECT_EQ(scene.GetObjHex(0, 3, PATH_DISPLAYED).x, 0);
  EXPECT_EQ(scene.TransformVariation(0), kTranslationVaries);
}

TEST_F(SceneTest, PathChannelsInterpolateThroughUnkeyedEntries) {
  SetShotLength(0, 30);
  scene.PutObjHex(0, 10, {.x = 99, .y = 4, .status = KEY_KEYED, .keyTypes = HexKey::kAllLinear}, PATH_SEED);
  scene.PutObjHex(0, 20, {.x = 20, .y = 0, .status = KEY_KEYED}, PATH_SEED);
  // Unkeys x alone at frame 10. The 99 is then ignored and x runs from 0 at frame 0 to 20 at frame
  // 20, giving 10 here. The y key of 4 stays, so y is 2 at frame 15 and the entry still counts as
  // keyed.
  scene.DeleteObjPathKeys(0, 10, HexKey::UnkeyedBit(0), 0, true);
  scene.InterpolateObjPath(0, true);
  EXPECT_DOUBLE_EQ(scene.GetObjHex(0, 10).x, 10);
  EXPECT_DOUBLE_EQ(scene.GetObjHex(0, 15).y, 2);
  EXPECT_EQ(scene.GetObjHex(0, 29).x, 20);
  EXPECT_EQ(scene.GetObjHex(0, 10).status, KEY_KEYED);
  EXPECT_NEAR(scene.GetObjSmoothedPos(0, 15, 3, true)->x, 15, 1e-9);
  // Between frames 10 and 20 x gains 1 a frame and y loses 4 / 10 = 0.4, which gives the direction
  // of travel before normalizing.
  EXPECT_LT(Distance(scene.GetObjPathFrame(0, 15, 2, true)->row[0], Normalized({1, -0.4, 0})), 1e-9);
}

// Clearing the seed keys from frame 0 puts frame 0 back in the home pose, keyed on every channel, whatever it held; a
// range from a later frame leaves frame 0 alone.
TEST_F(SceneTest, ClearingSeedKeysFromFrameZeroRestoresTheHomePose) {
  SetShotLength(0, 30);
  const int object = scene.NewObject();
  // Both kinds of object are tried because their home positions differ: the camera's is (0, -100,
  // 10), a moving object's the origin.
  for (const auto& [id, home] : {std::pair{0, Vector(0, -100, 10)}, std::pair{object, Vector(0, 0, 0)}}) {
    const HexKey posed{.x = 5, .y = 1, .z = 2, .pan = 0.5, .roll = 0.25, .status = KEY_KEYED, .keyTypes = 3};
    scene.PutObjHex(id, 0, posed, PATH_SEED);
    scene.PutObjHex(id, 20, {.x = 25, .y = 3, .z = 2, .status = KEY_KEYED}, PATH_SEED);
    scene.InterpolateObjPath(id, true);

    // Starting at frame 5 removes the key at 20 but must leave the position, angles and key types
    // of frame 0 as they were posed.
    scene.ClearSeedPathKeys(id, 5);
    const HexKey kept = scene.GetObjHex(id, 0, PATH_SEED);
    EXPECT_EQ(Vector(kept.x, kept.pan, kept.roll), Vector(posed.x, posed.pan, posed.roll)) << id;
    EXPECT_EQ(kept.keyTypes, posed.keyTypes) << id;
    EXPECT_NE(scene.GetObjHex(id, 20, PATH_SEED).status, KEY_KEYED) << id;

    scene.ClearSeedPathKeys(id);
    const HexKey start = scene.GetObjHex(id, 0, PATH_SEED);
    EXPECT_EQ(start.status, KEY_KEYED) << id;
    EXPECT_EQ(start.keyTypes, 63) << id;
    EXPECT_EQ(Vector(start.x, start.y, start.z), home) << id;
    EXPECT_EQ(Vector(start.pan, start.tilt, start.roll), Vector(0, 0, 0)) << id;
  }
}

// Angles interpolate as plain numbers: 170 to -170 degrees over ten frames passes 0 at frame 5. A key with every
// channel unkeyed is no key once interpolated. Field-based shots hold an entry for each field.
TEST_F(SceneTest, PathInterpolationTakesAnglesAsTheyStandAndFillsEveryField) {
  SetShotLength(0, 50);
  const double degree = kPi / 180;
  scene.PutObjHex(0, 0, {.pan = 170 * degree, .status = KEY_KEYED}, PATH_SEED);
  scene.PutObjHex(0, 10, {.pan = -170 * degree, .status = KEY_KEYED}, PATH_SEED);
  int allUnkeyed = 0;
  for (int channel = 0; channel < 6; ++channel) allUnkeyed |= HexKey::UnkeyedBit(channel);
  scene.PutObjHex(0, 20, {.x = 7, .status = KEY_KEYED, .keyTypes = allUnkeyed}, PATH_SEED);
  // Set before interpolating, since that call fills the entries: 50 frames with two fields each
  // make the 100 counted below.
  scene.Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  scene.InterpolateObjPath(0, true);
  EXPECT_NEAR(scene.GetObjHex(0, 5).pan, 0, 1e-9);
  EXPECT_EQ(scene.GetObjHex(0, 20).status, KEY_VALID);
  // With no keyed channel at frame 20, the last real key at frame 10 holds on and the x of 7 does
  // not make it a key.
  EXPECT_NEAR(scene.GetObjHex(0, 20).pan, -170 * degree, 1e-9);
  EXPECT_EQ(scene.Count(OBJECT, 0, OBJ_PATHSEED), 100);
}

TEST_F(SceneTest, WrittenTransformsKeepTheirAnglesContinuous) {
  // Pan grows by one radian a frame, up to 9, which is past a full turn. A matrix cannot tell 4
  // from 4 - 2 pi, about -2.28, so the stored angle has to take the turn nearest its neighbour's.
  // Writing the frames in ascending order supplies that neighbour.
  for (int frame = 0; frame < 10; ++frame) {
    const Transform pose = HexToTransform({.x = 1, .tilt = 0.2, .pan = frame * 1.0, .status = KEY_KEYED}, true);
    scene.SetObjTransform(0, frame, {pose}, PATH_SOLVED);
    EXPECT_NEAR(scene.GetObjHex(0, frame).pan, frame, 1e-9);
    EXPECT_LT(Difference(scene.GetObjTransformValue(0, frame), pose), 1e-9);
  }
}

TEST_F(SceneTest, SeedFieldOfViewFollowsItsKeys) {
  // Frame 0 keeps its default key, so frame 4 is halfway to this one and gains half of 0.2.
  scene.SetObjSeedFOV(0, 8, kDefaultFOV + 0.2, KEY_KEYED);
  scene.InterpolateObjFOV(0, true);
  EXPECT_DOUBLE_EQ(scene.GetObjFOV(0, 4), kDefaultFOV + 0.1);
  // A variable rather than a literal, because the call writes the camera it answered for back into
  // its argument.
  int camera = 0;
  EXPECT_FALSE(scene.IsFOVConstant(camera));
  scene.ClearObjSeedFOVKeys(0);
  EXPECT_TRUE(scene.IsFOVConstant(camera));
  // A moving object answers for its camera, which its caller then holds.
  int moving = scene.NewObject();
  EXPECT_TRUE(scene.IsFOVConstant(moving));
  EXPECT_EQ(moving, 0);
  EXPECT_EQ(scene.GetObjSeedFOVStatus(0, 0), KEY_KEYED);
  EXPECT_DOUBLE_EQ(scene.FocalLengthToFOV(0, scene.FOVToFocalLength(0, 1)), 1);
}

// ~0u is what -1 becomes as an unsigned number, so the upper bound has to catch it. EXPECT_STREQ
// treats two null pointers as equal, which lets the nameless numbers share the table.
TEST(LensModelNames, CoverTheStoredNumbersAndNothingBeyond) {
  const std::pair<unsigned, const char*> cases[] = {{0, "Undefined"},
                                                    {1, "Classic"},
                                                    {5, "Anamorphic, Merged 6th-order"},
                                                    {8, "Std. Anamorphic, Merged 6th-order"},
                                                    {12, "Fisheye, Orthographic"},
                                                    {13, nullptr},
                                                    {~0u, nullptr}};
  for (const auto& [type, name] : cases) EXPECT_STREQ(LensModelName(type), name) << type;
}

TEST_F(SceneTest, LensParametersCarryOverWhereTheLayoutAllows) {
  scene.SetObjAdvLensType(0, kLensStdMergedAnamorphic6);
  scene.SetObjAnaDistKey(0, 0, 0.05);
  // Each of the 14 parameters gets its index plus one, so a value seen after the type changes
  // tells which parameter it came from.
  for (int i = 0; i < 14; ++i) scene.SetObjAdvParmKey(i, 0, 0, i + 1);
  scene.SetObjAdvParmMode(13, 0, LENSPARAM_AT_KEYS);
  scene.SetObjAdvLensType(0, kLensStdAnamorphic6);
  scene.SetObjAdvLensType(0, kLensAnamorphic6);
  const LensParams lens = scene.GetObjLensParams(0, 0);
  // After both changes, old parameter n is found at n + 9: parameter 13, holding 14, is now 22.
  // The first nine also hold 1 to 9.
  for (int i = 0; i < kMaxLensParams; ++i) EXPECT_EQ(lens.advParams[i], i < 9 ? i + 1 : i - 8);
  // The mode travels with its parameter from 13 to 22, and slot 13 is back to manual.
  EXPECT_EQ(scene.GetObjAdvParmMode(22, 0), LENSPARAM_AT_KEYS);
  EXPECT_EQ(scene.GetObjAdvParmMode(13, 0), LENSPARAM_MANUAL);
  EXPECT_EQ(scene.HasObjAnaDist(0), 1);
  EXPECT_EQ(scene.ResetObjAdvParms(0, kResetParmKeyValues), 1);
  EXPECT_EQ(scene.GetObjAdvParm(22, 0, 0), 0);

  // Going classic drops the stored parameters altogether. An eccentricity of 2 written afterwards
  // still counts as being at the defaults.
  scene.SetObjAdvLensType(0, kLensClassic);
  EXPECT_EQ(scene.HasObjAnaDist(0), 0);
  EXPECT_FALSE(scene.Has(OBJECT, 0, OBJ_LENSPARAM));
  scene.Put(2.0, OBJECT, 0, OBJ_ECCENTRICITY);
  EXPECT_TRUE(scene.ObjLensAtDefaults(0));
}

// A stored type that is no lens type (an old or damaged file) is replaced like one of another family.
TEST_F(SceneTest, ALensTypeChangeFromNoLensTypeStartsAfresh) {
  for (const int stored : {0, 13}) {
    scene.Put(stored, OBJECT, 0, OBJ_LENSTYPE);
    scene.SetObjAdvLensType(0, kLensStdRadial4);
    EXPECT_EQ(scene.GetObjAdvLensType(0), kLensStdRadial4);
    // A count of zero would let the loop below pass without checking anything.
    ASSERT_GT(scene.GetObjAdvParmCount(0), 0);
    for (int i = 0; i < scene.GetObjAdvParmCount(0); ++i) {
      EXPECT_EQ(scene.GetObjAdvParm(i, 0, 0), LensParamDefault(kLensStdRadial4, i)) << stored << " " << i;
      EXPECT_EQ(scene.GetObjAdvParmMode(i, 0), LENSPARAM_MANUAL) << stored << " " << i;
    }
  }
}

// A classic lens is animated by its own object's zoom: a moving object under a zooming camera is not.
TEST_F(SceneTest, OnlyAnObjectsOwnZoomAnimatesItsClassicLens) {
  SetShotLength(0, 10);
  const int moving = scene.NewObject();
  // Both objects get the same classic lens and squash slope, so the zoom keyed later is the sole
  // difference. The slope by itself does not count as animation.
  for (const int object : {0, moving}) {
    scene.SetObjAdvLensType(object, kLensClassic);
    scene.Put(1.0, OBJECT, object, OBJ_SQUASH_SLOPE);
  }
  EXPECT_FALSE(scene.ObjLensAnyAnimated(0));
  scene.SetObjSeedFOV(0, 8, kDefaultFOV + 0.2, KEY_KEYED);
  scene.InterpolateObjFOV(0, true);
  EXPECT_TRUE(scene.ObjLensAnyAnimated(0));
  EXPECT_FALSE(scene.ObjLensAnyAnimated(moving));
}

TEST_F(SceneTest, TheShotsDistortionReplacesTheObjectsKeysOnlyForTheSameLensType) {
  scene.SetObjAdvLensType(0, kLensAnamorphic6);
  // The shot's lens type has to match the object's before copying; the last step changes this one
  // field and expects the check on it to fail.
  scene.Put(kLensAnamorphic6, SHOT, 0, SHOT_PRELENSTYPE);
  scene.SetObjAdvParmKey(1, 0, 7, 0.5);
  scene.ShotAdvParmTrack(1, 0).SetKey(2, 0.25);
  scene.ShotAdvParmTrack(1, 0).SetKey(4, 0.75);
  scene.CopyShotDistortion(0, 0);
  EXPECT_EQ(scene.GetObjAdvParm(1, 0, 2), 0.25);
  EXPECT_EQ(scene.GetObjAdvParm(1, 0, 4), 0.75);
  // The copy replaces the track instead of merging into it, so frame 7 holds the shot's last value
  // from frame 4.
  EXPECT_EQ(scene.GetObjAdvParm(1, 0, 7), 0.75) << "the object's own key at 7 is gone";

  const damage::ChecksThrow checks;
  scene.Put(kLensClassic, SHOT, 0, SHOT_PRELENSTYPE);
  EXPECT_EQ(damage::FailedCheckText([&] { scene.CopyShotDistortion(0, 0); }), "GetObjAdvLensType(o) == lensty");
}

TEST_F(SceneTest, ImageRaysAndProjectionUndoEachOther) {
  const MvPoint uv{0.6, -0.4};
  // Taken before any distortion is keyed, as the undistorted ray to compare with.
  const Vector eye = scene.GetObjTransformValue(0, 0).t, pinhole = scene.ImageRayDirection(0, 0, uv);
  const auto expectRoundTrip = [&] {
    const Vector ray = scene.ImageRayDirection(0, 0, uv);
    // Without this the round trip could pass with the distortion having no effect. The factor of
    // 50 below moves the point along the ray, which must not change where it lands in the image.
    EXPECT_GT(Distance(ray, pinhole), 1e-3);
    EXPECT_LT(Distance(scene.ProjectToImage(0, 0, eye + ray * 50).value(), uv), 1e-6);
  };
  scene.SetObjAdvParmKey(0, 0, 0, 0.1);
  expectRoundTrip();
  // A point behind the eye has no place in the image, so the result is empty.
  EXPECT_FALSE(scene.ProjectToImage(0, 0, eye - pinhole));
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  expectRoundTrip();
}

TEST_F(SceneTest, SoftLocksFlowForwardAndGiveHolds) {
  SetShotLength(0, 100);
  scene.SetObjSoftLockKey(0, 20, SOFTLOCK_HOLD, SOFTLOCK_HOLD);
  // The last argument picks the flags to change and the one before it gives their values, so this
  // ends the hold begun at 20.
  scene.SetObjSoftLockKey(0, 50, 0, SOFTLOCK_HOLD);
  const HoldFrames holds = scene.GetObjHoldFrames(0, 0, 99);
  EXPECT_EQ(holds.regions, (std::vector<FrameSpan>{{20, 50}}));
  // The region spans 20 to 50, but the held frames are the inner ones, 23 to 46.
  for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(holds.held[frame] != 0, frame >= 23 && frame <= 46) << frame;

  // Keying another flag there drops the key that ended the hold.
  scene.SetObjSoftLockKey(0, 50, SOFTLOCK_X, SOFTLOCK_X);
  // With the end of the hold gone, it flows on from 20 to the last frame and joins the new X lock.
  EXPECT_EQ(scene.GetObjSoftLocked(0, 99), SOFTLOCK_HOLD | SOFTLOCK_X);
  EXPECT_TRUE(scene.ObjSoftKeyAt(0, 50));
  EXPECT_FALSE(scene.ObjSoftKeyAt(0, 20));
  // A key of a weight track is a key of the locks; one of the desired distance is not.
  scene.SetObjSoftWeightKey(0, 0, 30, 2);
  EXPECT_TRUE(scene.ObjSoftKeyAt(0, 30));
  EXPECT_FALSE(scene.ObjSoftKeyAt(0, 31));
  scene.SetObjDistCnsKey(0, 35, 4.5);
  EXPECT_FALSE(scene.ObjSoftKeyAt(0, 35));
  scene.TruncateObjSoftLock(0, 0, SOFTLOCK_HOLD);
  // The result combines lock flags with key flags, the latter moved up by SOFTLOCK_KEY_SHIFT.
  // Truncating the hold from frame 0 leaves X in both halves.
  EXPECT_EQ(scene.ObjAnySoftLock(0), SOFTLOCK_X | SOFTLOCK_X << SOFTLOCK_KEY_SHIFT);
}

TEST_F(SceneTest, HierarchyRefusesCyclesAndKeepsPivotsInPlace) {
  const int root = scene.NewGeoHObject(0, 0), child = scene.NewGeoHObject(0, 0, root),
            leaf = scene.NewGeoHObject(0, 0, child);
  // Refused parents are object 0, the object itself and its own grandchild; the last two would
  // close a loop.
  for (const int parent : {0, root, leaf}) EXPECT_FALSE(scene.SetGeoParent(root, parent));
  EXPECT_EQ(scene.GetGeoSubtree(root), (std::vector{root, child, leaf}));

  // The turned and shifted root, with the leaf's pivot offset by 4, makes a reparenting that kept
  // local instead of world placement show up.
  Transform pose = RotationZ(0.7);
  pose.t = {1, 2, 3};
  scene.SetObjTransform(root, 0, {pose}, PATH_SEED);
  scene.SetGeoPivot(leaf, Transform::Translation({4, 0, 0}));
  const Transform before = scene.GetGeoPivotW(leaf, 0);
  scene.ReparentGeoKeepPivot(leaf, 0, root);
  EXPECT_TRUE(scene.GetGeoChildren(child).empty());
  EXPECT_LT(Difference(scene.GetGeoPivotW(leaf, 0), before), 1e-9);

  // With its joints at zero the root sits at its pivot, and moving that must leave its children where they are.
  scene.SetGeoPivot(root, pose);
  scene.SetGeoPivotW(root, 0, RotationX(0.3), true);
  scene.SetObjTransform(root, 0, {RotationX(0.3)}, PATH_SEED);
  EXPECT_LT(Difference(scene.GetGeoPivotW(leaf, 0), before), 1e-9);

  // Marked done, the root keeps its flag unset, but the call still reaches the leaf below it.
  scene.Put(true, OBJECT, root, OBJ_GEO_DONE);
  scene.SetGeoIsFine(root, 1);
  EXPECT_FALSE(scene.Get<bool>(OBJECT, root, OBJ_GEO_IS_FINE));
  EXPECT_TRUE(scene.Get<bool>(OBJECT, leaf, OBJ_GEO_IS_FINE));
}

TEST_F(SceneTest, CloningCopiesChildrenMeshesAndThePartner) {
  const int left = scene.NewObject(), right = scene.NewObject(), child = scene.NewGeoHObject(0, 0, left);
  scene.Put(right, OBJECT, left, OBJ_OTHER);
  scene.Put(left, OBJECT, right, OBJ_OTHER);
  const int mesh = scene.AppendItem(MESH);
  scene.Put(-1, MESH, mesh, MESH_PARENT);
  scene.Put(false, MESH, mesh, MESH_LOCK);
  scene.SetParentTracker(mesh, -1);
  scene.SetMeshObject(mesh, left);
  // Locked once it is attached, so cloning has to hand a locked mesh to the copy and keep the lock
  // on it.
  scene.Put(true, MESH, mesh, MESH_LOCK);
  scene.SetGeoConfirmMesh(child, mesh);
  const int constraint = scene.NewConstraint(left);

  // The camera cannot be cloned, and 0 reports that.
  EXPECT_EQ(scene.CloneObject(0), 0);
  const int copy = scene.CloneObject(left), partner = scene.Get<int>(OBJECT, copy, OBJ_OTHER);
  // Object 0, left, right and child make four; the copies of left, its partner and its child bring
  // three more.
  EXPECT_EQ(scene.Count(OBJECT), 7);
  EXPECT_EQ(scene.GetObjName(partner), "Object02_1");
  // The two copies point at each other while the originals stay paired, so neither pair refers
  // into the other.
  EXPECT_EQ(scene.Get<int>(OBJECT, partner, OBJ_OTHER), copy);
  EXPECT_EQ(scene.Get<int>(OBJECT, right, OBJ_OTHER), left);
  EXPECT_EQ(scene.GetGeoChildren(left), std::vector{child});
  EXPECT_EQ(scene.GetObjectMeshes(left), std::vector{mesh});
  EXPECT_EQ(scene.GetObjectMeshes(copy), std::vector{mesh + 1});
  // The copied child's confirmed mesh must be the copied mesh, not the original one it was set to.
  EXPECT_TRUE(scene.IsGeoMeshValid(scene.GetGeoChild(copy, 0), mesh + 1));
  EXPECT_TRUE(scene.Get<bool>(MESH, mesh + 1, MESH_LOCK));
  // The constraint stays the source's alone.
  EXPECT_EQ(scene.ConstraintObject(constraint), left);
  EXPECT_EQ(scene.Count(OBJECT, left, OBJ_CONSTRAINTS), 1);
  EXPECT_EQ(scene.Count(OBJECT, copy, OBJ_CONSTRAINTS), 0);
}

}  // namespace
