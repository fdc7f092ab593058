/*
 * Each test ages a scene built in the present layout by cutting attributes, putting back older
 * value types or setting an older version. `Open` then saves it and loads it as a project into
 * `loaded`, the scene of a second scripted program, whose `ui` supplies answers and collects
 * messages. The upgrade thus shows in `loaded`, while `scene` stays old and can be altered and
 * opened again. The preset test differs: it calls the upgrade function directly on `scene`.
 */
#include "scene/project/upgrade.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/base/config.h"
#include "core/math/handed.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "scene/db/node.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_access.h"
#include "scene/project/project.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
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

  // The count is larger than any table, so everything from `attribute` to the end goes, as in a
  // record written before those attributes existed.
  void CutAt(const Address& item, int attribute) { scene.Delete(INT32_MAX, item, attribute); }
  template <class T>
  void Retype(const T& value, const Address& at) {
    // Emptying the slot first lets a plain value stand where the present layout holds a track, as
    // with the 1.5 put into SHOT_PREBLUR.
    scene.EmptySlot(at);
    scene.Put(value, at);
  }
  // A project from before edge coordinates whose shot, 100 by 50 pixels, scales by (0.99, 0.98).
  void MakeOlderOf100By50() {
    // The factors come from the saved size: (100 - 1) / 100 = 0.99 across and (50 - 1) / 50 = 0.98
    // down.
    scene.Put(2022.10, SCENE, SCENE_VERSION);
    scene.Put(100, SHOT, 0, SHOT_SAVED_WIDTH);
    scene.Put(50, SHOT, 0, SHOT_SAVED_HEIGHT);
  }
  // A failed ASSERT in here ends this function, not the test that called it, so the checks after
  // the call still run.
  void Open() {
    ASSERT_EQ(scene.Save(folder.File("old.mvi")), std::nullopt);
    ASSERT_TRUE(LoadProject(loaded, folder.File("old.mvi")));
    ASSERT_NE(loaded.ProjectPath(), nullptr);
  }

  Scene::Unrecorded unrecorded{scene};
  TempFolder folder;
  ScriptedScene other;
  // The reference is bound to a member of `other`, which must therefore be declared before it.
  MrvI& loaded = other.scene;
};

// The preference shows a percentage ("30") but holds the share of bad frames, which the scene and the clean-up use.
TEST_F(UpgradeTest, AProjectWithoutCleanUpSettingsTakesTheShareOfBadFramesAsAFraction) {
  scene.Put(0, SCENE, SCENE_CLEANUP_STORED);
  scene.Put(0.0, SCENE, SCENE_CLEANUP_HIGH_ERROR);
  Open();
  EXPECT_EQ(loaded.Get<int>(SCENE, SCENE_CLEANUP_STORED), 1);
  EXPECT_DOUBLE_EQ(loaded.Get<double>(SCENE, SCENE_CLEANUP_HIGH_ERROR), 0.3);
}

TEST_F(UpgradeTest, TheOldestLayoutGainsEveryAttributeOfANewScene) {
  const ScopedPref notify(Pref::notifyUpd, 1);
  // The copy must be taken before the cuts below, as it serves as the model of a complete scene at
  // the end.
  const auto present = scene.Root().Clone();
  // An empty address means the root, so this drops the preset table and every table after it.
  CutAt({}, PREPSET);
  CutAt({SCENE}, SCENE_MEDIT);
  CutAt({SHOT, 0}, SHOT_BIASTIME);
  CutAt({SHOT, 0, SHOT_BLIPAR}, SHOT_BLIPAR_BIGDENS);
  CutAt({OBJECT, 0}, OBJ_WEIGHT);
  CutAt({TRACKER, 0}, TRACKER_WEIGHT);
  CutAt({LITE, 0}, LITE_TIMODE);
  CutAt({EXTRA, 0}, EXTRA_RUID);
  // The byte E9 is é in Latin-1. Opening must turn it into the two UTF-8 bytes C3 A9.
  scene.PutS("caf\xE9", OBJECT, 0, OBJ_NAME);
  Open();
  EXPECT_EQ(loaded.GetObjName(0), "caf\xC3\xA9");
  EXPECT_TRUE(other.ui->messages.back().starts_with("File version updated from 400 to current (2612)"));

  // The model is cloned again because `present` is const and cannot be moved from. The released
  // pointer goes straight into a new owner of the type that the call takes.
  scene.ReplaceRoot(std::unique_ptr<NodeTab>(static_cast<NodeTab*>(present->Clone().release())));
  for (const Address& item :
       {Address(), {SCENE}, {SHOT, 0}, {SHOT, 0, SHOT_BLIPAR}, {OBJECT, 0}, {TRACKER, 0}, {LITE, 0}, {EXTRA, 0}}) {
    for (int attribute = 0; attribute < scene.Count(item); ++attribute) {
      EXPECT_EQ(loaded.ProbeType(item, attribute), scene.ProbeType(item, attribute)) << item[0] << ": " << attribute;
      // Only the presence of data is compared, not its length or value, since upgraded contents
      // may differ from those of the model.
      EXPECT_EQ(loaded.ElemLen(item, attribute) > 0, scene.ElemLen(item, attribute) > 0)
          << item[0] << ": " << attribute;
    }
  }
  // A second upgrade of the opened scene must report no changes, which shows that the first one
  // left nothing half done.
  const Scene::Unrecorded again(loaded);
  EXPECT_EQ(UpgradeScene(loaded, kSceneVersionNumber, ""), 0);
}

// A blip-parameter list of nine entries predates both densities: its entry 8 becomes the big-blip density too.
TEST_F(UpgradeTest, ABlipListOfNineEntriesGetsBothDensities) {
  const Address list(SHOT, 0, SHOT_BLIPAR);
  CutAt(list, SHOT_BLIPAR_SMLDENS);
  // The 0.5 stands for the old meaning of entry 8 and must not survive: both densities are
  // expected from the configuration.
  scene.Put(0.5, list, SHOT_BLIPAR_BIGDENS);
  ASSERT_EQ(scene.Count(list), 9);
  Open();
  const ConfigTable& config = GlobalConfig();
  // The global section names the profile, and that number is in turn the section in which the
  // densities are looked up, with 0.001 and 0.002 as fallbacks.
  const int profile = config.Integer(FourCC("glob"), FourCC("dcor"));
  EXPECT_EQ(loaded.Get<double>(list, SHOT_BLIPAR_BIGDENS), config.Number(profile, FourCC("bdns"), 0.001));
  EXPECT_EQ(loaded.Get<double>(list, SHOT_BLIPAR_SMLDENS), config.Number(profile, FourCC("sdns"), 0.002));
}

// A lens type that no model has (a damaged or foreign file) opens as the Classic lens instead of stopping the program.
TEST_F(UpgradeTest, AnUnknownLensTypeOpensAsTheClassicLens) {
  for (const int type : {13, 0, -4}) {
    // The value is written straight into the slot, so the numbers above and below the valid range
    // reach the file as they are.
    scene.Put(type, OBJECT, 0, OBJ_LENSTYPE);
    Open();
    EXPECT_EQ(loaded.GetObjAdvLensType(0), 1) << type;
  }
}

// A record from before the constraint results gets their tables; a planar tracker from before its reference frame
// takes its first corner key's frame, wherever its keys start.
TEST_F(UpgradeTest, OldPhasesGetResultTablesAndOldPlanarsAReferenceFrame) {
  const Address phase(PHASE, scene.AppendItem(PHASE));
  // Writing the slot just before A_PHASE_UATTR gives the new record its older length, ending
  // there.
  scene.Put(0, phase, A_PHASE_UATTR - 1);
  const Address tracker(TRACKER, 0);
  // The first key is at 12 rather than 0, so a reference frame that merely defaulted to 0 would be
  // noticed.
  for (const int frame : {12, 30}) scene.Append(GenKey{.frame = frame}, tracker, TRACKER_PLANAR_CORNER_KEYS);
  CutAt(tracker, TRACKER_PLANAR_REFFRAME);
  Open();
  for (int table = A_PHASE_CNS_RUID; table <= A_PHASE_CNS_TEXT; ++table) {
    // Tables are expected up to A_PHASE_CNS_OWN_TEXT and in the last four slots. The comparison
    // works both ways: a table made in the slots between them fails too.
    const bool made = table <= A_PHASE_CNS_OWN_TEXT || table >= A_PHASE_CNS_TEXT - 3;
    EXPECT_EQ(loaded.ProbeType(PHASE, 0, table) == DT_NOD, made) << table;
  }
  EXPECT_EQ(loaded.Get<int>(TRACKER, 0, TRACKER_PLANAR_REFFRAME), 12);
}

TEST_F(UpgradeTest, OldValuesAreConverted) {
  scene.Put(2019.03, SCENE, SCENE_VERSION);
  const Address shot(SHOT, 0), tracker(TRACKER, 0);
  Retype(25, {shot, SHOT_RATE});
  Retype(1.5, {shot, SHOT_PREBLUR});
  Retype(0.7, {shot, SHOT_PRECOLOR});
  scene.NewList(PreROIKey{}, shot, SHOT_PREROICTR);
  // One old key holds both centre and size, here for frame 4. Its last two numbers must arrive in
  // the separate size track at the same frame.
  scene.Append(PreROIKey{4, 0, 0.1, 0.2, 0.5, 0.6}, shot, SHOT_PREROICTR);
  // The upgrade takes the square root of the magnitude, so -9 becomes 3.
  scene.SetShotEccentricityKey(0, 0, -9);
  // Before this attribute existed, a negative weight marked a zero-weighted tracker. The -0.5
  // below must split into the flag and a weight of 0.5.
  CutAt(tracker, TRACKER_ISZWT);
  Retype(-0.5, {tracker, TRACKER_WEIGHT});
  // Size and aspect were single numbers. With 0.02 and 4 the height becomes 0.01 times 16/9, about
  // 0.0178.
  Retype(0.02, {tracker, TRACKER_SIZE});
  Retype(4.0, {tracker, TRACKER_ASPECT});
  scene.NewList(OldTransformKey{}, OBJECT, 0, OBJ_PATHSEED);
  // The pan crosses the half turn, and frame 1 has no key. The converted path must go on to 181
  // degrees, which is -179 + 360, instead of jumping back, and frame 1 must hold a position
  // without counting as keyed.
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
  MakeOlderOf100By50();
  scene.SetTkPos(0, 0, TK_VALID, {1, 1});
  scene.Put(0.1, OBJECT, 0, OBJ_DISTORT);
  scene.NewCamera();
  if (!scene.Has(PHASE)) scene.NewNodeTab(PHASE);
  scene.NewNodeTab(PHASE, 0);
  scene.NewNodeTab(PHASE, 0, A_PHASE_OBJ_CENTER);
  scene.Put(MvPoint{0.3, -0.7}, PHASE, 0, A_PHASE_OBJ_CENTER, 0);
  scene.Put(MvPoint{0.3, -0.7}, OBJECT, 0, OBJ_LENS_CENTER);
  // Each opening uses up one answer: the first refuses the rescaling, so the tracker stays at 1,
  // and the second accepts it.
  other.ui->answers = {app::kAnswerNo, app::kAnswerYes};
  Open();
  EXPECT_EQ(loaded.Get<TrackerHist>(TRACKER, 0, TRACKER_HIST, 0).u, 1);
  Open();
  EXPECT_FLOAT_EQ(loaded.Get<TrackerHist>(TRACKER, 0, TRACKER_HIST, 0).v, 0.98f);
  // Coordinates shrink by 0.99 and the distortion grows with their square, so the coefficient is
  // divided by 0.99 twice to bend the image as before.
  EXPECT_DOUBLE_EQ(loaded.GetLensQuadratic(0), 0.1 / (0.99 * 0.99));
  // The tangent of the half angle is divided by 0.99 for the same reason. The camera added above,
  // object 1, keeps its default angle.
  EXPECT_DOUBLE_EQ(std::tan(loaded.GetObjFOV(0, 5) / 2), std::tan(kDefaultFOV / 2) / 0.99);
  EXPECT_EQ(loaded.GetObjFOV(1, 5), kDefaultFOV);
  // A phase's lens centre is rounded to single precision; the object's keeps its double product.
  const auto centre = loaded.Get<MvPoint>(PHASE, 0, A_PHASE_OBJ_CENTER, 0);
  EXPECT_EQ(centre.x, static_cast<float>(0.3 * 0.99));
  EXPECT_EQ(centre.y, static_cast<float>(-0.7 * 0.98));
  EXPECT_EQ(loaded.Get<MvPoint>(OBJECT, 0, OBJ_LENS_CENTER).x, 0.3 * 0.99);
}

// A tracker of an older or damaged file may lack a track; the others are rescaled, keys and unkeyed values alike.
TEST_F(UpgradeTest, ATrackerWithoutASearchAreaIsRescaledInTheRest) {
  MakeOlderOf100By50();
  const Address tracker(TRACKER, 0);
  scene.SetTkPos(0, 0, TK_VALID, {1, 1});
  // The default is the value of a track without keys, so it needs the same scaling as the keys:
  // 0.02 * 0.99 and 0.04 * 0.98.
  scene.SetListDefault(GenKey{{0.02, 0.04}}, tracker, TRACKER_SIZE);
  scene.EmptySlot({tracker, TRACKER_XSRCH});
  Open();
  EXPECT_FALSE(loaded.Has(tracker, TRACKER_XSRCH));
  EXPECT_FLOAT_EQ(loaded.Get<TrackerHist>(tracker, TRACKER_HIST, 0).u, 0.99f);
  const GenKey size = loaded.GetListDefault<GenKey>(tracker, TRACKER_SIZE);
  EXPECT_DOUBLE_EQ(size.value[0], 0.02 * 0.99);
  EXPECT_DOUBLE_EQ(size.value[1], 0.04 * 0.98);
}

// Id 0 names no shot, even where a damaged file gave a shot that id.
TEST_F(UpgradeTest, OnlyAMeshPinnedToTheShotHasItsPinsRescaled) {
  MakeOlderOf100By50();
  const int mesh = SceneWide(scene).AppendItem(MESH);
  // With no parent object, the pin shot is the mesh's one link to a shot.
  scene.Put(-1, MESH, mesh, MESH_PARENT);
  scene.NewList(MvPoint{}, MESH, mesh, MESH_PIN_UVS);
  scene.Append(MvPoint{1, 1}, MESH, mesh, MESH_PIN_UVS);
  // In the first row the two ids are equal, so a plain comparison would scale the pins. The pins
  // in `scene` stay at (1, 1), so the rows do not build on each other.
  for (const auto& [shotId, pinShot, scaled] :
       {std::tuple(Ruid{0}, Ruid{0}, false), {Ruid{77}, Ruid{0}, false}, {Ruid{77}, Ruid{77}, true}}) {
    scene.Put(shotId, SHOT, 0, SHOT_RUID);
    scene.Put(pinShot, MESH, mesh, MESH_PIN_SHOT);
    Open();
    const MvPoint pin = loaded.Get<MvPoint>(MESH, mesh, MESH_PIN_UVS, 0);
    EXPECT_EQ(pin, scaled ? (MvPoint{0.99, 0.98}) : (MvPoint{1, 1})) << shotId << " " << pinShot;
  }
}

// Projects up to 2012.11 copied the left eye, id and all, into a right eye that the stabiliser's mode marks: that
// copy alone gets an id of its own.
TEST_F(UpgradeTest, TheCopiedRightEyeOfAnOldProjectGetsAnIdOfItsOwn) {
  ASSERT_EQ(scene.NewShot(), 1);
  // The first row is the one that qualifies: version 2012.11 with modes 1 and 2. The others change
  // one condition each: the stereo attribute set instead of the stabiliser's mode, the modes
  // swapped, or a version just past the limit.
  for (const auto& [version, gyroModes, stereoModes, fresh] :
       {std::tuple(2012.11, std::pair(1, 2), std::pair(0, 0), true),
        {2012.11, std::pair(0, 0), std::pair(STEREO_LEFT, STEREO_RIGHT), false},
        {2012.11, std::pair(2, 1), std::pair(0, 0), false},
        {2012.12, std::pair(1, 2), std::pair(0, 0), false}}) {
    scene.Put(version, SCENE, SCENE_VERSION);
    for (const int shot : {0, 1}) {
      scene.Put(Ruid{77}, SHOT, shot, SHOT_RUID);
      scene.Put(shot ? gyroModes.second : gyroModes.first, SHOT, shot, SHOT_GYRO_MODE);
      scene.Put(shot ? stereoModes.second : stereoModes.first, SHOT, shot, SHOT_STEREO);
    }
    Open();
    EXPECT_EQ(loaded.Get<Ruid>(SHOT, 0, SHOT_RUID), Ruid{77});
    EXPECT_EQ(loaded.Get<Ruid>(SHOT, 1, SHOT_RUID) != Ruid{77}, fresh)
        << version << " " << gyroModes.first << gyroModes.second << " " << stereoModes.first << stereoModes.second;
  }
}

// A damaged older file that the rescaling cannot read fails to open, and the program goes on.
TEST_F(UpgradeTest, AnOlderFileThatTheRescalingCannotReadFailsToOpen) {
  MakeOlderOf100By50();
  // A curve that names no camera.
  SceneWide(scene).AppendItem(CURVE);
  scene.NewNodeTab(CURVEKEY, 0);
  ASSERT_FALSE(scene.Has(CURVE, 0, CURVE_OBJ));
  ASSERT_EQ(scene.Save(folder.File("old.mvi")), std::nullopt);
  // `Open` cannot be used here, because it asserts success. The failure shows in the missing
  // project path and in the last message.
  LoadProject(loaded, folder.File("old.mvi"));
  EXPECT_EQ(loaded.ProjectPath(), nullptr);
  ASSERT_FALSE(other.ui->messages.empty());
  EXPECT_EQ(other.ui->messages.back(), "Failed to load project file.");
}

// A preset is a copy of a shot's preprocessor settings, taken back to an older layout.
TEST_F(UpgradeTest, OldPresetsGetTheirLaterForms) {
  const Address preset(PREPSET, 0);
  const auto makeOldPreset = [&] {
    // The whole shot record is copied into the preset. The slots that belong to presets are then
    // emptied, as are missing ones in an old file.
    scene.CopyNodes(1, scene, preset, {SHOT, 0});
    for (const int attribute : {PREPSET_RUID, PREPSET_AFFECTS, PREPSET_KIND, PREPSET_DESCRIPTION, PREPSET_SELECTED})
      scene.EmptySlot({preset, attribute});
    scene.NewList(GenKey{{1}, -1, KEY_LINEAR}, preset, SHOT_PREECCENTRICITY);
    scene.PutList(std::vector<GenKey>{{{4}, 0}, {{1}, 5}, {{-9}, 9}}, preset, SHOT_PREECCENTRICITY);
    scene.NewList(PreLevelKey{}, preset, SHOT_PRELEVTRK);
    scene.Append(PreLevelKey{.frame = 3, .low = 0.1, .mid = 0.4, .high = 0.9}, preset, SHOT_PRELEVTRK);
    // The colour map's name is what makes the level key above obsolete when the preset comes from
    // an old version.
    scene.PutS("Warm", preset, SHOT_PRECOLORNAME);
    Retype(1.5, {preset, SHOT_PREBLUR});
    scene.EmptySlot({preset, SHOT_PREHIPASS});
  };
  const auto values = [&](int attribute) {
    std::vector<double> firstValues;
    for (const GenKey& key : scene.List<GenKey>(preset, attribute)) firstValues.push_back(key.value[0]);
    return firstValues;
  };

  makeOldPreset();
  // At version 1800 the values change along with their form: the eccentricities 4, 1 and -9 become
  // their roots 2, 1 and 3, and the levels are dropped for a default with its middle at 0.5.
  EXPECT_GT(UpgradePrepPreset(scene, 0, 1800), 0);
  EXPECT_EQ(values(SHOT_PREECCENTRICITY), (std::vector{2.0, 1.0, 3.0}));
  EXPECT_EQ(scene.CountOrZero(preset, SHOT_PRELEVTRK), 0) << "levels under a colour map were never used";
  EXPECT_EQ(scene.GetListDefault<GenKey>(preset, SHOT_PRELEVTRK).value[1], 0.5);
  EXPECT_EQ(values(SHOT_PREBLUR), std::vector{1.5});
  EXPECT_EQ(values(SHOT_PREHIPASS), std::vector{0.0});
  for (const int attribute : {SHOT_PREBLUR, SHOT_PREHIPASS}) {
    EXPECT_EQ(scene.Get<GenKey>(preset, attribute, 0).keyType, KEY_LINEAR);
    EXPECT_EQ(scene.Get<GenKey>(preset, attribute, 0).frame, 0);
  }
  // The copy brought the shot's id along before it was emptied, so the preset must end up with a
  // different one.
  EXPECT_NE(scene.Get<Ruid>(preset, PREPSET_RUID), scene.Get<Ruid>(SHOT, 0, SHOT_RUID));
  EXPECT_EQ(scene.Get<int>(preset, PREPSET_AFFECTS), -1);
  // A table shorter than a present preset's is extended, its last slot empty, and that counts as a change.
  EXPECT_EQ(UpgradePrepPreset(scene, 0, kSceneVersionNumber), 0);
  // Removing all but 280 entries from index 280 on leaves a table eight short of the expected 288.
  scene.Delete(scene.Count(preset) - 280, preset, 280);
  EXPECT_EQ(UpgradePrepPreset(scene, 0, kSceneVersionNumber), 1);
  EXPECT_EQ(scene.Count(preset), 288);
  EXPECT_FALSE(scene.Has(preset, 287));

  // The upgraded preset is discarded, so the second round starts from a fresh old one.
  scene.EmptySlot(preset);
  makeOldPreset();
  // Given the present version, missing or old forms are still converted, but the values are left
  // alone: the eccentricities stay 4, 1 and -9, and the level key survives at frame 3.
  UpgradePrepPreset(scene, 0, kSceneVersionNumber);
  EXPECT_EQ(values(SHOT_PREECCENTRICITY), (std::vector{4.0, 1.0, -9.0}));
  EXPECT_EQ(values(SHOT_PRELEVTRK), std::vector{0.1});
  EXPECT_EQ(scene.Get<GenKey>(preset, SHOT_PRELEVTRK, 0).frame, 3);
}

}  // namespace
