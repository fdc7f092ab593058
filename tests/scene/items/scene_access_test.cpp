/*
 * Drives a scene through its accessors and compares what they return with values worked out by
 * hand. Most tests run on the SceneTest fixture, whose `scene` starts with an object 0 on a shot
 * 0; a test adds items or keys, then reads them back, often by another route than the one that
 * wrote them. LightTest builds on that fixture with a lamp at a known place, and the ray test
 * needs no scene. Expected frames, runs and positions rest on the exact order of the calls before
 * them.
 */
#include "core/math/ray.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_axes.h"
#include "support/scene/test_scene.h"

namespace {

using Ints = std::vector<int>;

// The internal frame has Z up. A Y-up point (x, y, z) becomes (x, -z, y), so (1, 2, 3) gives (1,
// -3, 2); the left-handed mode keeps the sign of z and gives (1, 3, 2).
TEST_F(SceneTest, AxisConversionsTakeTheScenesSettingUnlessGivenOne) {
  scene.Put(int(AxisMode::YUp), SCENE, SCENE_AXES);
  Transform toInternal;
  EXPECT_EQ(GetAxisModeConversion(scene, &toInternal, nullptr), AxisMode::YUp);
  EXPECT_EQ(TransformPoint({1, 2, 3}, toInternal), Vector(1, -3, 2));
  // A mode passed in wins over the scene's own for this call.
  EXPECT_EQ(GetAxisModeConversion(scene, &toInternal, nullptr, int(AxisMode::YUpLeft)), AxisMode::YUpLeft);
  EXPECT_EQ(TransformPoint({1, 2, 3}, toInternal), Vector(1, 3, 2));

  Transform xf = Transform::Translation({7, 8, 9});
  const Vector angles{0.2, -0.4, 0.6};
  // A null position leaves the translation alone, so just the rotation is replaced.
  HandedToTransform(scene, xf, true, nullptr, &angles);
  EXPECT_EQ(xf.t, Vector(7, 8, 9));
  Vector position, back;
  HandedFromTransform(scene, xf, true, &position, &back);
  // The inverse mapping takes internal (x, y, z) to (x, z, -y): 7, 9, -8.
  EXPECT_EQ(position, Vector(7, 9, -8));
  EXPECT_LT(Distance(back, angles), 1e-12);

  // A damaged file's unknown setting acts as Z up; the converter keeps what was asked for as well.
  scene.Put(7, SCENE, SCENE_AXES);
  const HandedConverter converter = SceneHandedConverter(scene, false);
  EXPECT_EQ(converter.Setting(), AxisMode::ZUp);
  // No mode was passed, so the request was for the scene's setting, and that is what is kept
  // beside the resolved Z up.
  EXPECT_EQ(converter.RequestedSetting(), kSceneAxes);
  EXPECT_EQ(converter.ToUser(), Transform{});
}

TEST_F(SceneTest, KeyTrackFollowsSplineRunsBetweenLinearKeys) {
  GenKeyTrack track = scene.Track(SCENE, SCENE_UATTR, 0);
  track.Create(7, KEY_SMOOTH);
  // A track without keys yields the value it was created with, at any frame.
  EXPECT_EQ(track.Get(3), 7);
  // The keys arrive out of order; lookups still depend on them being sorted by frame. Outside the
  // keyed range the nearest end key holds: 0 before frame 0, 4 after frame 30.
  for (const auto& [frame, value] : {std::pair{20, 0.0}, {0, 0.0}, {30, 4.0}, {10, 10.0}}) track.SetKey(frame, value);
  EXPECT_EQ(track.Get(-5), 0);
  EXPECT_EQ(track.Get(99), 4);
  // Halfway from 0 to 4 a straight line would give 2; the spline through the neighbouring keys
  // does not.
  EXPECT_NE(track.Get(25), 2);

  // A linear key ends the spline run on its left and starts a straight stretch on its right, so 25
  // now reads exactly 2 and the curve before 20 no longer depends on the key at 30.
  track.SetKeyType(track.FindKey(20), KEY_LINEAR);
  EXPECT_DOUBLE_EQ(track.Get(25), 2);
  EXPECT_DOUBLE_EQ(track.Get(5), 6.875);  // The natural spline through 0, 10, 0.
  // A new key takes the type of the key before it, here the linear one at 20. Ahead of the first
  // key the result is smooth.
  EXPECT_EQ(track.GetKeyType(track.SetKey(22, 1)), KEY_LINEAR);
  EXPECT_EQ(track.GetKeyType(track.SetKey(-1, 1)), KEY_SMOOTH);
}

// Each component has its own curve through the keys.
TEST_F(SceneTest, KeyTrackComponentsFollowTheirOwnCurves) {
  GenKeyTrack track = scene.Track(SCENE, SCENE_UATTR, 0);
  track.Create(Vector{0, 0, 0}, KEY_LINEAR);
  track.SetKey3(0, {0, 10, 4});
  track.SetKey3(10, {10, 0, 4});
  EXPECT_DOUBLE_EQ(track.Get(5), 5);
  EXPECT_EQ(track.Get2(5), (MvPoint{5, 5}));
  // At frame 5 x and y cross at the same value; frame 4 tells them apart, with x rising to 4 and y
  // fallen to 6.
  const Vector middle = track.Get3(4);
  EXPECT_DOUBLE_EQ(middle.x, 4);
  EXPECT_DOUBLE_EQ(middle.y, 6);
  EXPECT_DOUBLE_EQ(middle.z, 4);
  track.SetKey3(5, {0, 0, 0});
  // From 0 at frame 5 to 10 at frame 10, frame 8 lies three fifths along: 6. The curve from before
  // the new key would give 8.
  EXPECT_DOUBLE_EQ(track.Get3(8).x, 6) << "a set key makes the curves anew";
}

TEST_F(SceneTest, KeyTrackDeletesByFlags) {
  GenKeyTrack track = scene.Track(SCENE, SCENE_UATTR, 0);
  track.Create(7);
  for (const int frame : {5, 10, 15}) track.SetKey(frame, frame);
  // Without the onward flag the frame must match a key exactly, and with it there must be a key at
  // or after the frame; otherwise the result is false and the keys stay.
  EXPECT_FALSE(track.DeleteKeys(6, 0, true));
  EXPECT_FALSE(track.DeleteKeys(16, kDeleteKeysOnward, true));
  EXPECT_EQ(track.Count(), 3);
  track.DeleteKeys(6, kDeleteKeysOnward);
  // The keys at 10 and 15 are gone, so the one at 5 holds from there on.
  EXPECT_EQ(track.Get(12), 5);
  EXPECT_TRUE(track.DeleteKeys(5, 0, true));
  // With its last key deleted the track is back at its created value 7, and frame 0 counts as
  // keyed.
  EXPECT_TRUE(track.IsKeyed(0));
  EXPECT_EQ(track.Get(5), 7);
}

TEST_F(SceneTest, KeyTrackSurvivesTwoKeysOnOneFrame) {
  GenKeyTrack track = scene.Track(SCENE, SCENE_UATTR, 0);
  track.Create(0);
  // Each entry is a value, then a frame, written straight into the list instead of through SetKey.
  // Two keys share frame 10, a zero-length interval; frame 15 lies between the first of them and
  // the key at 20, so it reads 1.5 and the 9 has no part in it.
  scene.PutList(std::vector<GenKey>{{{0}, 0}, {{1}, 10}, {{9}, 10}, {{2}, 20}}, SCENE, SCENE_UATTR, 0);
  EXPECT_DOUBLE_EQ(track.Get(15), 1.5);
}

TEST_F(SceneTest, KeySelectionsAreSortedRuns) {
  // The names give the storage order, not the order of the calls: `late` is added first yet ends
  // up in slot 1.
  const KeyChannel late{{TRACKER, 4, TRACKER_KEY}, 1}, early{{SHOT, 0, -1, 9}, 0};
  const auto stored = [&](int slot) {
    // Skips the five words that precede the frames in a stored selection.
    const auto words = scene.Array<int>(DT_KEYSEL, SCENE, SCENE_KEYSEL, slot).subspan(5);
    return Ints(words.begin(), words.end());
  };
  scene.ChangeKeySel(late, Ints{3, 4, 5, 7}, true);
  scene.ChangeKeySel(early, Ints{0, 1}, true);
  // A run is its first frame followed by minus one past its last, so 3 to 5 is stored as 3, -6; a
  // lone frame stands by itself.
  EXPECT_EQ(stored(1), (Ints{3, -6, 7}));
  EXPECT_EQ(scene.FindKeySel({{SHOT, 0}, 0}), (Ints{0, 1}));
  // Frame 6 closes the gap and merges both runs into 3 to 7, stored as 3, -8.
  scene.ChangeKeySel(late, Ints{6}, true);
  EXPECT_EQ(stored(1), (Ints{3, -8}));
  // Taking out 4 splits the run, and 9, which was not selected, is ignored.
  scene.ChangeKeySel(late, Ints{4, 9}, false);
  EXPECT_EQ(scene.FindKeySel(late), (Ints{3, 5, 6, 7}));
  // An emptied selection loses its slot, and deselecting from a channel that has none does not
  // create one.
  scene.ChangeKeySel(early, Ints{0, 1}, false);
  scene.ChangeKeySel(early, Ints{2}, false);
  EXPECT_EQ(scene.Count(SCENE, SCENE_KEYSEL), 1);
  EXPECT_EQ(scene.GetKeySel(0).channel, late);
}

TEST_F(SceneTest, NamesFillGapsAndIdsFindItems) {
  for (int i = 0; i < 3; ++i) scene.AddExtraPoint();
  // Renaming the second point frees "Helper02", which the next added point takes.
  scene.PutS("Pt7", EXTRA, 1, EXTRA_NAME);
  EXPECT_EQ(scene.ItemName(EXTRA, scene.AddExtraPoint()), "Helper02");
  EXPECT_EQ(scene.ItemName(EXTRA, scene.DuplicateExtraPoint(1)), "Pt7_1");
  // Duplicating "Pt7_1" counts its suffix up instead of adding another.
  EXPECT_EQ(scene.ItemName(EXTRA, scene.DuplicateExtraPoint(4)), "Pt7_2");
  // NumberedName goes past the number in use, 7, although lower ones are free.
  EXPECT_EQ(scene.NumberedName(EXTRA, "Pt"), "Pt8");
  for (int extra = 0; extra < scene.Count(EXTRA); ++extra)
    EXPECT_EQ(scene.FindByUniqueId(EXTRA, scene.ItemUniqueId(EXTRA, extra)), extra);
  EXPECT_EQ(scene.FindByUniqueId(EXTRA, scene.GetSceneRuid()), -1);

  scene.AddNote();
  const int note = scene.AddNote();
  EXPECT_EQ(scene.Get<int>(NOTE, note, NOTE_NUMBER), 2);
  EXPECT_EQ(scene.FindShotOfNote(note), -1);
  // A note refers to its shot by unique id, not by index.
  scene.Put(scene.GetShotUniqueId(0), NOTE, note, NOTE_SHOT);
  EXPECT_EQ(scene.FindShotOfNote(note), 0);
}

TEST_F(SceneTest, ItemNamesReadTheirOwnClass) {
  using Accessor = std::string (SceneAccess::*)(int) const;
  const std::pair<int, Accessor> named[] = {{MESH, &SceneAccess::MeshNameStd},
                                            {OBJECT, &SceneAccess::ObjectNameStd},
                                            {LITE, &SceneAccess::LightNameStd},
                                            {EXTRA, &SceneAccess::ExtraNameStd},
                                            {FLEX, &SceneAccess::FlexNameStd}};
  // Every class gets an item with a name of its own at the same index, so a reader of the wrong class shows.
  for (const auto& [itemClass, accessor] : named) {
    while (scene.CountOrZero(itemClass) < 2) scene.AppendItem(itemClass);
    // Attribute 0 holds the name in each of these five classes.
    scene.PutS("item of " + std::to_string(itemClass), itemClass, 1, 0);
  }
  for (const auto& [itemClass, accessor] : named)
    EXPECT_EQ((scene.*accessor)(1), "item of " + std::to_string(itemClass));
}

TEST_F(SceneTest, SettingsReadBack) {
  EXPECT_EQ(scene.GetSceneInfo(), "");
  scene.SetSceneInfo("take 2");
  EXPECT_EQ(scene.GetSceneInfo(), "take 2");
  EXPECT_TRUE(scene.SetUnitsByName("METERS"));
  // An unknown name is refused and leaves the units as they were.
  EXPECT_FALSE(scene.SetUnitsByName("furlongs"));
  EXPECT_STREQ(scene.GetUnitsName(), "m");
  scene.ResetViewSettings();
  EXPECT_DOUBLE_EQ(scene.TrackerMarkSize(200), 200 * PrefDouble(Pref::relTrksiz));
  // A size set in the scene is used as it is, without scaling by the width of 200.
  scene.Put(0.5, SCENE, SCENE_PTRKSIZ);
  EXPECT_EQ(scene.TrackerMarkSize(200), 0.5);
}

TEST_F(SceneTest, ActiveObjectCarriesTheFrameRangeAndUndoes) {
  const int camera = scene.NewCamera();
  SetShotLength(1, 50);
  scene.Accept("Add camera");
  scene.SetActiveObject(camera);
  // Frame 99 is past the end of the 50-frame shot and is brought back to its last frame, 49.
  scene.SetFrame(99);
  EXPECT_EQ(scene.ActiveShot(), 1);
  EXPECT_EQ(scene.CurrentFrame(), 49);
  EXPECT_EQ(scene.playEnd, 49);

  // Activation is undoable: one Undo returns to object 0, one Redo to the camera.
  scene.Undo();
  EXPECT_EQ(scene.ActiveObject(), 0);
  scene.Redo();
  EXPECT_EQ(scene.ActiveObject(), camera);

  scene.playStart = 5;
  scene.playEnd = 20;
  // Object 0's shot ends at frame 9, so the current frame and playback end are pulled in to it,
  // while the start of 5 already fits.
  scene.SetActiveObject(0);
  EXPECT_EQ((Ints{scene.CurrentFrame(), scene.playStart, scene.playEnd}), (Ints{9, 5, 9}));
}

struct Counter : SceneAttachment {
  void OnSceneReplaced() override { ++replacements; }
  int replacements = 0;
};

TEST_F(SceneTest, AttachmentsBelongToOneScene) {
  MrvI other(true);
  // The first request makes the attachment and later ones return the same object, so the reference
  // stays good across the notification.
  const Counter& counter = scene.Attached<Counter>();
  scene.NotifySceneReplaced();
  EXPECT_EQ(&scene.Attached<Counter>(), &counter);
  EXPECT_EQ(counter.replacements, 1);
  EXPECT_EQ(other.Attached<Counter>().replacements, 0);
}

class LightTest : public SceneTest {
 protected:
  /// An object at `caster` and its shadow, as lit from kLamp.
  void AddRay(const Vector& caster, double distance = 0) {
    // Lerp with 2 runs past the caster by the lamp's own distance: for a caster at (0, 0, 10) the
    // shadow falls at (-3, 2, 0).
    for (const auto& [list, position] : {std::pair{LITE_RAYSRC, caster}, {LITE_RAYDST, Lerp(kLamp, caster, 2)}}) {
      const int tracker = scene.NewTracker(0);
      scene.SetTkSolved(tracker, position, TKSOLVE_STATIC);
      scene.Append(tracker, LITE, light, list);
    }
    // The distances run parallel to the source and shadow lists, so a ray appends one entry to
    // each of the three.
    scene.Append(distance, LITE, light, LITE_RAYDIST);
  }

  static constexpr Vector kLamp{3, -2, 20};
  int light = scene.NewLight();
};

TEST_F(LightTest, OmniLightLiesWhereItsRaysMeet) {
  scene.Put(Vector(1, 2, 3), LITE, light, LITE_POS);
  AddRay({0, 0, 10});
  // One ray without a distance gives a direction but no point on it, so the stored position
  // stands.
  EXPECT_EQ(scene.GetLightTransform(light, 0).t, Vector(1, 2, 3));
  AddRay({5, 1, 10});
  EXPECT_LT(Distance(scene.GetLightTransform(light, 0).t, kLamp), 1e-9);
  scene.Put(LITE_TIMODE_ALL, LITE, light, LITE_TIMODE);
  EXPECT_LT(Distance(scene.GetLightTransform(light, 0).t, kLamp), 1e-9);

  scene.DeleteLightRay(light, 0);
  // One ray is left. The shadow is twice as far from the lamp as the caster is, and this length,
  // measured from the shadow, places the lamp by itself.
  scene.Put(2 * Distance(kLamp, {5, 1, 10}), LITE, light, LITE_RAYDIST, 0);
  EXPECT_LT(Distance(scene.GetLightTransform(light, 0).t, kLamp), 1e-9);
}

TEST_F(LightTest, DirectionalLightPointsFromShadowToCaster) {
  scene.Put(LITE_KIND_DIRECTIONAL, LITE, light, LITE_KIND);
  AddRay({0, 0, 10});
  const Transform placement = scene.GetLightTransform(light, 0);
  // Row 2 of the placement is the direction back towards the lamp, here (3, -2, 10) normalized;
  // the position lies one world size from the origin.
  EXPECT_LT(Distance(placement.row[2], Normalized(kLamp - Vector(0, 0, 10))), 1e-9);
  EXPECT_NEAR(Length(placement.t), scene.GetObjWorldSize(0), 1e-9);
  EXPECT_NEAR(placement.Determinant(), 1, 1e-9);

  scene.SetLightIllumKey(light, 0, {1.5, 0.5, -1});
  // Components are clamped to 0 to 1 and rounded: 1.5 gives 255, 0.5 gives 128, -1 gives 0. The
  // key at frame 0 still holds at frame 4.
  EXPECT_EQ(scene.GetLightIllumRGB(light, 4), PackColor(255, 128, 0));
}

TEST(RayTest, MeetsLinesAndPlanes) {
  const Ray ray{{0, 0, 0}, {1, 0, 0}};
  Vector onRay, onLine;
  // Five units along, the second line is at (4, 0, 2), straight above the ray's (4, 0, 0).
  ASSERT_TRUE(ray.ClosestPoints({{1, -4, 2}, {0.6, 0.8, 0}}, &onRay, &onLine));
  EXPECT_LT(Distance(onRay, {4, 0, 0}) + Distance(onLine, {4, 0, 2}), 1e-12);
  // Parallel lines have no single closest pair, so the call fails.
  EXPECT_FALSE(ray.ClosestPoints(ray, nullptr, nullptr));
  EXPECT_FALSE(ray.IntersectPlane({0, 0, 1}, {0, 0, 1}, onRay));
  // The plane x = -2 lies behind the ray's origin and still counts as met; its normal need not be
  // of unit length.
  ASSERT_TRUE(ray.IntersectPlane({-2, 5, 5}, {3, 0, 0}, onRay));
  EXPECT_EQ(onRay, Vector(-2, 0, 0));
}

}  // namespace
