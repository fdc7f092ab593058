#include "script/objects/scene_objects_fixture.h"

#include "core/prefs/pref_id.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/mesh.h"
#include "scene/project/project.h"
#include "scene/project/scene_presets.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"
#include "script/objects/scene_thing.h"
#include "script/objects/tracker_thing.h"
#include "script/objects/xml_node_thing.h"

namespace {

TEST_F(SceneObjectsTest, ListsReachObjectsAndTrackers) {
  const int tracker = AddTracker(0, {0.25, -0.5}, 0, 9);
  scene.SetTkName(tracker, "Corner");
  scene.SetObjName(0, "Main");
  const Case cases[] = {
      {"#Obj; #Cam; #Trk; Obj[1].nm; Cam[\"Main\"].isCamera; Obj[1].cam == Obj[1]", "111Main11"},
      {"Trk[1].nm; Trk[\"Corner\"].obj.nm; #Obj[1].trk; Obj[1].trk[\"Corner\"].indexInCamTrk", "CornerMain11"},
      {"frame = 3 t = Trk[1] t.valid; t.u; t.v; frame = 12 t.valid", "10.25-0.50"},
      {"Obj[2]", "object index out of range"},
      {"Obj[1].nosuch", ""},
      {"typeof(Cam[\"nobody\"]); typeof(Trk[\"nobody\"])", "nullnull"},
      {"typeof(Obj); typeof(Obj[1]); typeof(Trk[1]); typeof(Obj[1].shot)", "MrvObjListMrvObjMrvTrkMrvShot"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
}

TEST_F(SceneObjectsTest, ScriptsChangeTheScene) {
  AddTracker(0, {0, 0}, 0, 9);
  Run("Obj[1].nm = \"Hero\" Trk[1].nm = \"T\" frame = 4 Trk[1].uv = Point(0.5, 0.25) Obj[1].fov = 60");
  EXPECT_EQ(scene.GetObjName(0), "Hero");
  EXPECT_EQ(scene.GetTkName(0), "T");
  EXPECT_NEAR(scene.GetTkUV(0, 4).x, 0.5, 1e-12);
  EXPECT_NEAR(scene.GetObjFOV(0, 4) * 180 / kPi, 60, 1e-9);

  EXPECT_EQ(Run("c = new Cam #Cam; Cam[2].isCamera; t = new Obj[1].trk #Trk"), "212");
  EXPECT_EQ(Run("c = Cam[1] c.mode = \"refine tripod\" c.mode"), "Refine Tripod");
}

TEST_F(SceneObjectsTest, ATrackersPanelSettingsAndLocksReadAndWrite) {
  AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("t = Trk[1] t.pixPercent \" \" t.autoPixPercent \" \" t.driftReductionFrms"), "90 1 5");
  EXPECT_EQ(Run("t = Trk[1] t.axisLock = 5 t.smoothingLevel = 0.5 t.nnModel = \"m1\" t.cliffhanger = 1 "
                "t.axisLock \" \" t.smoothingLevel \" \" t.nnModel \" \" t.cliffhanger"),
            "5 0.5 m1 1");
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_AXLOCK), 5);
  // Pegging keeps the locks, and new locks keep the peg.
  EXPECT_EQ(Run("t = Trk[1] t.pegged = 1 t.axisLock = 3 t.axisLock \" \" t.pegged"), "3 1");
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_AXLOCK), 0x13);
}

// Values worked by hand: with the scene Y up, a Y lock (2) shows as Z (4); a vector written in the script's Y-up axes
// (1, 3, -2) is the scene's (1, 2, 3).
TEST_F(SceneObjectsTest, ATrackersPerFrameStatesMovingPositionAndAdjustedLocks) {
  scene.Put(1, SCENE, SCENE_AXES);
  const Case cases[] = {
      {"t = Trk[1] t.axisLock = 2 t.axisAdjLock; \" \" t.axisAdjLock = 2 t.axisLock", "4 4"},
      {"axisMode = 1 frame = 3 t = Trk[1] t.mvec = Vector(1, 3, -2) m = t.mvec t.mvalid; m.y; m.z; axisMode = 0 m = "
       "t.mvec "
       "m.y; m.z",
       "23-223"},
      {"frame = 3 t = Trk[1] t.mvalid = 1 t.mvalid; t.mvec = Vector(1, 2, 3) t.mvalid = 1 t.mvalid; t.mvalid = 0 "
       "t.mvalid; frame = 4 t.mvalid = 1 t.mvalid",
       "0200"},
      {"t = Trk[1] t.offsetPresent; frame = 4 t.offsetActive = 1 t.offsetPresent; frame = 3 t.offsetActive; frame = 6 "
       "t.offsetActive; t.offsetActiveIsKeyed; frame = 4 t.offsetActiveIsKeyed",
       "010101"},
      // Keying the state in force at frame 6, then deleting keys from frame 5 on, leaves frame 4's.
      {"t = Trk[1] frame = 4 t.offsetActive = 1 frame = 6 t.offsetActiveIsKeyed = 1 t.offsetActiveIsKeyed; frame = 5 "
       "t.offsetActiveIsKeyed = -1 frame = 6 t.offsetActiveIsKeyed; t.offsetActive; frame = 4 t.offsetActiveIsKeyed = "
       "0 "
       "t.offsetPresent",
       "1010"},
      {"t = Trk[1] frame = 5 t.handAnimated = 1 t.handAnimated; frame = 2 t.handAnimated; frame = 8 t.handAnimated",
       "101"},
      {"t = Trk[1] t.isGolden; t.isGolden = 0 t.isGolden", "11"},
      // Locking a tracker made from a detected feature makes it a supervised, golden one.
      {"t = Trk[1] t.blipNumber = 3 t.isGolden; t.isDoneFancily = 1 t.isDoneFancily; t.isGolden; t.isDoneFancily = 0 "
       "t.isDone; t.isZWTrun = 1 t.isZWTrun",
       "01101"},
      // Unlit, the illumination is the tracker's colour: pure red (0x0000FF) is (1, 0, 0) and packs back to 255.
      {"t = Trk[1] t.color = 255 frame = 2 t.isIlluminated; i = t.illumination i.x; i.z; \" \" t.illumColor; "
       "\" \" t.netcolor",
       "010 255 255"},
      {"t = Trk[1] frame = 2 t.illumColor = 8405024 t.isIlluminated; \" \" t.illumColor; i = t.illumination \" \" "
       "i.z * 255",
       "1 8405024 128"},
      {"frame = 3 t = Trk[1] t.crossHair1; frame = 2 t.srchu = 0.5 t.srchu; t.srchv = 0.25 t.srchu; t.srchv",
       "0.250.50.50.25"},
  };
  // Each case has a tracker of its own; a crosshair key track's row reads its first component.
  for (const Case& c : cases) {
    const int own = AddTracker(0, {0, 0}, 0, 9);
    scene.SetTkCrosshairKey(1, own, 3, {0.25, -0.5});
    std::string script = c.script;
    const std::string own1 = "Trk[" + std::to_string(own + 1) + "]";
    for (size_t at = 0; (at = script.find("Trk[1]", at)) != std::string::npos; at += own1.size())
      script.replace(at, 6, own1);
    EXPECT_EQ(Run(script), c.output) << c.script;
  }
}

// Forward, the key at or before the frame governs it; before the first key, the first.
TEST_F(SceneObjectsTest, APlanarTrackersGoverningKeyFrame) {
  const int tracker = AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("frame = 5 Trk[1].plnRefFrame"), "-1");
  for (const int frame : {3, 7}) SetCornerKey(scene, 0, tracker, frame, {0.1, 0.2});
  EXPECT_EQ(Run("t = Trk[1] frame = 1 t.plnRefFrame; frame = 5 t.plnRefFrame; frame = 9 t.plnRefFrame"), "337");
}

// A square seen face on, 0.4 half widths across at depth 1, in the middle of the image: no turn, a 90 degree field of
// view (a plane without perspective), a height of 0.4 / A in half widths and so an aspect of A, the shot's.
TEST_F(SceneObjectsTest, AThreeDPlanarTrackersRectangle) {
  const int tracker = AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("frame = 4 typeof(Trk[1].plnwidth)"), "null");
  scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene.Put(1, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const double a = scene.GetShotAspect(0);
  const Vector corners[] = {{-0.2, -0.2, 1}, {0.2, -0.2, 1}, {-0.2, 0.2, 1}, {0.2, 0.2, 1}};
  for (int corner = 0; corner < 4; ++corner)
    scene.Put(corners[corner], TRACKER, tracker, TRACKER_PLANAR_CORNERS + corner, 4);
  SceneInterp interp(&scene);
  const auto number = [&](const std::string& name) {
    const std::string text = RunTessel(interp, "frame = 4 Trk[1]." + name);
    EXPECT_EQ(text.find_first_not_of("0123456789.-e"), std::string::npos) << name << ": " << text;
    return std::atof(text.c_str());
  };
  EXPECT_EQ(number("pln3dvalid"), 1);
  EXPECT_NEAR(number("plnfov"), 90, 1e-9);
  EXPECT_NEAR(number("plnscale"), 1, 1e-9);
  for (const char* angle : {"plnpitch", "plnyaw", "plnroll"}) EXPECT_NEAR(number(angle), 0, 1e-9) << angle;
  EXPECT_NEAR(number("plnheight"), 0.4 / a, 1e-9);
  EXPECT_NEAR(number("plnaspect"), a, 1e-9);
  EXPECT_NEAR(number("plnwidth"), 0.4, 1e-9);
  EXPECT_EQ(RunTessel(interp, "frame = 4 c = Trk[1].plncenter c.u; \" \" c.v"), "0 0");
}

// Without distortion the tracked point (u, v) is seen along (u t, -v t / A, -1), t the tangent of half the field of
// view; on a 360 degree shot u spans the yaw's whole turn and v the pitch's half turn.
TEST_F(SceneObjectsTest, ATrackersPointingDirection) {
  AddTracker(0, {0.5, 0.5}, 0, 9);
  const double t = std::tan(scene.GetObjFOV(0, 4) / 2), a = scene.GetShotAspect(0);
  const Vector expected = Vector(0.5 * t, -0.5 * t / a, -1) / Length(Vector(0.5 * t, -0.5 * t / a, -1));
  SceneInterp interp(&scene);
  const auto component = [&](const char* axis) {
    return std::atof(RunTessel(interp, std::string("frame = 4 d = Trk[1].pointingDirection d.") + axis).c_str());
  };
  EXPECT_NEAR(component("x"), expected.x, 1e-8);
  EXPECT_NEAR(component("y"), expected.y, 1e-8);
  EXPECT_NEAR(component("z"), expected.z, 1e-8);
  EXPECT_EQ(RunTessel(interp, "frame = 12 typeof(Trk[1].pointingDirection)"), "null");

  // (0.5, 0.5) is a yaw of 90 degrees and a pitch of 45.
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  EXPECT_NEAR(component("x"), std::cos(kPi / 4), 1e-8);
  EXPECT_NEAR(component("y"), -std::sin(kPi / 4), 1e-8);
  EXPECT_NEAR(component("z"), 0, 1e-8);
}

// A size s and aspect a make the pattern w = s sqrt(a) by h = A s / sqrt(a), A the shot's aspect; each keeps the other.
TEST_F(SceneObjectsTest, ATrackersPatternSizeAndAspectKeepEachOther) {
  AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("frame = 2 t = Trk[1] t.size = 0.04 t.aspect = 4 t.size; \" \" t.asp; t.size = 0.02 \" \" t.asp"),
            "0.04 4 4");
  const double shotAspect = scene.GetShotAspect(0);
  const MvPoint pattern = scene.GetTkPatternSize(0, 2);
  EXPECT_NEAR(pattern.x, 0.02 * 2, 1e-12);
  EXPECT_NEAR(pattern.y, shotAspect * 0.02 / 2, 1e-12);
}

TEST_F(SceneObjectsTest, AShotsFieldParityFollowsItsInterlaceMode) {
  for (const auto& [mode, parity] : {std::pair{0, "0"}, {1, "0"}, {2, "1"}, {3, "0"}, {4, "1"}}) {
    scene.Put(mode, SHOT, 0, SHOT_INTLC);
    EXPECT_EQ(Run("Shot[1].parity"), parity) << mode;
  }
}

TEST_F(SceneObjectsTest, FieldOfViewKeysAndScreenDistance) {
  const Case cases[] = {
      {"frame = 4 c = Obj[1] c.fov = 60 c.fovIsKeyed; c.fovIsKeyed = 0 c.fovIsKeyed; c.fovIsKeyed = 1 c.fovIsKeyed; "
       "frame = 5 c.fovIsKeyed",
       "1010"},
      {"frame = 3 c = Obj[1] c.seedFOV = 50 k = c.seedFOVKeyType c.seedFOVKeyType = 5 c.seedFOVKeyType; c.seedFOV; "
       "c.seedFOVIsKeyed",
       "5501"},
      {"c = Obj[1] c.pscnSDist = 7 c.pscnDistance; c.worldSize = 3 c.pscnSDist = -2 c.pscnDistance", "76"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;
}

TEST_F(SceneObjectsTest, BatchMessagesGoToTheBatchLogOrToTheUser) {
  const auto shown = RecordedMessages::InstallIn(scene);
  Run("Scene.BatcherMessage(\"alone\")");
  std::vector<std::string> logged;
  SetBatchMessageSink([&](const std::string& text) { logged.push_back(text); });
  Run("Scene.BatcherMessage(\"queued\")");
  SetBatchMessageSink({});
  EXPECT_EQ(shown->messages, std::vector<std::string>{"Batcher Message: alone"});
  EXPECT_EQ(logged, std::vector<std::string>{"queued"});
}

TEST_F(SceneObjectsTest, ToolsOfTrackersShotsAndTheScene) {
  AddTracker(0, {0.25, -0.5}, 0, 9);
  const Case cases[] = {
      {"t = Trk[1] typeof(t.MCalc()); typeof(t.BakeOutOffset()); frame = 4 t.u", "nullnull0.25"},
      {"Trk[1].MCalc(1)", "Call, but not a function, or no member functions"},
      {"r = Scene.BunSim(2, 3, 4, 0) r != \"\"; Scene.BunSim(0, 3, 4, 0) == \"\"", "11"},
      {"r = Shot[1].Rectify(\"a\", \"b\", \"z\", null) r[\"message\"];", "Bad character in argument string"},
      {"r = Shot[1].Rectify(\"a\", \"b\", \"\", null) r[\"message\"]; #r", "Too few trackers to calibrate.1"},
      {"Shot[1].Rectify(\"a\", \"b\", \"c\", 1)", "Call, but not a function, or no member functions"},
      {"Shot[1].Rectify(1, \"b\", \"c\", null)", "Call, but not a function, or no member functions"},
      {"Shot[1].Rectify(\"a\", \"b\", 3, null)", "Call, but not a function, or no member functions"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
}

TEST_F(SceneObjectsTest, ObjectsUnsolvePlaceAndCleanUpThroughTheEngines) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 20});
  // The last five frames, by the first two arguments.
  const std::string unsolved = Run("Cam[1].Unsolve(5, 0, 0, 0, 0)");
  EXPECT_TRUE(unsolved.starts_with("UNSOLVE: frame range 15 to 19")) << unsolved;
  EXPECT_EQ(Run("typeof(Cam[1].TrackerCleanup())"), "String");
  EXPECT_EQ(Run("typeof(Cam[1].AutoPlace(0))"), "null");
  const std::string moved =
      Run("axisMode = -1 frame = 3 x = Cam[1].pos.x Cam[1].ApplyTransform(1, Offset(Vector(5, 0, 0)), 0, 0)"
          " printf(\"%.3f\", Cam[1].pos.x - x)");
  EXPECT_EQ(moved, "5.000");
  EXPECT_NE(Run("Cam[1].Unsolve(5)").find("no member functions"), std::string::npos);
}

TEST(ObjectScripts, AutoPlaceTakesAnyModeButZeroAsSelectedOnly) {
  const auto lockedAfter = [](const std::string& script) {
    MrvI scene;
    NewScene(scene);
    scene.Begin();
    MakeSolvedScene(scene, {.frames = 20, .trackers = 20});
    SceneInterp interp(&scene);
    RunTessel(interp, script);
    int locked = 0;
    for (int t = 0; t < scene.Count(TRACKER); ++t) locked += scene.GetTkLocks(t) != 0;
    return locked;
  };
  // No tracker is selected: a selected-only placement has nothing to place on.
  EXPECT_GT(lockedAfter("Cam[1].AutoPlace(0)"), 0);
  EXPECT_EQ(lockedAfter("Cam[1].AutoPlace(1)"), 0);
  EXPECT_EQ(lockedAfter("Cam[1].AutoPlace(2)"), 0);
}

TEST_F(SceneObjectsTest, GeoHRelationsAndSettings) {
  scene.NewObject();
  scene.NewObject();
  const Case cases[] = {
      {"g = Shot[1].NewGeoH() typeof(g); g.shot == Shot[1]; g.isCamera; #Obj", "MrvObj104"},
      {"a = Obj[2] b = Obj[3] b.geoParent = a b.geoParent == a; l = a.geoChildren typeof(l); #l; l[1] == b; "
       "b.geoParent = null typeof(b.geoParent); #l",
       "1MrvGeoHChildrenList11null0"},
      {"a = Obj[2] typeof(a.geoMesh); typeof(a.geoConfirmMesh); m = new Mesh a.geoConfirmMesh = m "
       "a.geoConfirmMesh == m; a.geoConfirmMesh = 0 typeof(a.geoConfirmMesh)",
       "nullnull1null"},
      // The hierarchy's mesh is its own, else the nearest ancestor's.
      {"a = Obj[2] b = Obj[3] typeof(a.geoBaseMesh); m = new Mesh m.obj = a b.geoParent = a a.geoBaseMesh == m; "
       "b.geoBaseMesh == m; b.geoParent = null typeof(b.geoBaseMesh)",
       "null11null"},
      {"a = Obj[2] a.geoIsFine = 1 a.geoIsFine; frame = 3 a.geoFrameError = 2.5 a.geoFrameError; frame = 4 "
       "a.geoFrameError",
       "12.5-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;
  // A child whose unique id no object has any more is an object of index -1 that says so when used.
  EXPECT_EQ(Run("a = Obj[2] b = Obj[3] b.geoParent = a \"ok\""), "ok");
  scene.Put(Ruid(987654), OBJECT, 1, OBJ_GEO_CHILDREN, 0);
  const std::string gone = Run("c = Obj[2].geoChildren[1] typeof(c); c.nm");
  EXPECT_TRUE(gone.starts_with("MrvObj")) << gone;
  EXPECT_NE(gone.find("MrvObj refers to an item that no longer exists"), std::string::npos) << gone;
}

TEST_F(SceneObjectsTest, AnObjectsSelectionSolverTuningAndZoomSquash) {
  // A squash angle of 60 degrees, a field of view of 40 and a slope of 0.5:
  // ((1/tan 30 - 1/tan 20) * 0.5 + 1/tan 20) / (1/tan 30) = 1.2931284 by hand.
  const Case cases[] = {
      {"c = Cam[1] c.isSelected; c.isSelected = 1 c.isSelected; c.isSelected = 0 c.isSelected", "010"},
      {"c = Cam[1] c.refineJiggle = 0.5 c.tripodJiggle = 2 c.anamorphicDistanceMode = 1 c.refineJiggle; "
       "c.tripodJiggle; c.anamorphicDistanceMode",
       "0.521"},
      {"frame = 2 c = Cam[1] c.fov = 40 c.zoomSquashFOV = 60 c.zoomSquashSlope = 0.5 printf(\"%.7f\", c.vertScale) "
       "c.zoomSquashSlope = 1 c.vertScale",
       "1.29312841"},
      {"frame = 3 c = Cam[1] c.focus = 2.5 c.focus; c.focusIsKeyed; frame = 4 c.focusIsKeyed", "2.510"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;
  EXPECT_DOUBLE_EQ(scene.Get<double>(OBJECT, 0, OBJ_REFINE_JIGGLE), 0.5);
}

TEST_F(SceneObjectsTest, NumberRowsTakeStringsThroughTheirNumericPrefix) {
  const Case cases[] = {
      {"c = Cam[1] c.isSelected = \"1\" c.isSelected", "1"},
      {"frame = 2 c = Cam[1] c.fov = \"40\" c.fov; c.fovIsKeyed = \"0\" c.fovIsKeyed", "400"},
      {"frame = 2 c = Obj[1] c.seedFOV = \"50deg\" c.seedFOV; c.seedFOVKeyType = \"5\" c.seedFOVKeyType", "505"},
      {"c = Cam[1] c.lensType = \"11\" c.LensNParam(); frame = 3 c.lensparam5 = \"2.5\" c.lensparam5", "82.5"},
      {"frame = 3 g = Shot[1].NewGeoH() g.geoKeyFrame = \"1\" g.geoKeyFrame; g.geoAffectsParent = \"0\" "
       "g.geoAffectsParent; g.geoAffectParent = \"1\" g.geoAffectParent",
       "101"},
      {"frame = 3 g = Shot[1].NewGeoH() g.geoLock3 = \"1.5m\" g.geoLock3; g.geoLocked4 = \"0\" g.geoLocked4; "
       "g.geoLock = \"2\" g.geoLock1",
       "1.502"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;
}

// A soft-lock key holds from its frame until the next; before the shot there is no frame to key, and a script that
// asks for one there leaves the locks as they were.
TEST_F(SceneObjectsTest, SoftLocksAreKeyedAtTheScriptsFrame) {
  const Case cases[] = {
      {"c = Cam[1] frame = 2 c.SoftSetWithKey(1, 1) c.softLocked; c.softKeyed; frame = 5 c.softLocked; c.softKeyed; "
       "frame = 1 c.softLocked",
       "11100"},
      {"c = Cam[1] frame = -1 typeof(c.SoftSetWithKey(3, 3)); c.softAnyLock; frame = 0 c.softLocked; c.softKeyed",
       "null000"},
      {"c = Cam[1] frame = 2 c.SoftSetWithKey(1, 1) frame = -1 c.SoftSetWithKey(0, 1) frame = 4 c.softLocked; "
       "frame = -1 c.SoftTruncate(1) frame = 4 c.softLocked",
       "10"},
  };
  for (const Case& c : cases) {
    scene.TruncateObjSoftLock(0, 0, SOFTLOCK_ALL);
    EXPECT_EQ(Run(c.script), c.output) << c.script;
  }
}

TEST_F(SceneObjectsTest, LensParametersAreKeyedAndModedByNumber) {
  // An equisolid fisheye has eight parameters; the fifth is its scale.
  const std::string lens = "c = Cam[1] c.lensType = 11 ";
  const Case cases[] = {
      {"frame = 3 c.lensparam5 = 2 c.lensparam5; c.lensparam5IsKeyed; frame = 4 c.lensparam5IsKeyed; "
       "c.lensparam5Animated; frame = 6 c.lensparam5 = 3 c.lensparam5Animated",
       "21001"},
      {"frame = 5 v = c.lensparam5 c.lensparam5IsKeyed = 1 c.lensparam5IsKeyed; c.lensparam5 == v; frame = 4 "
       "c.lensparam5IsKeyed = -1 c.lensparam5IsKeyed; frame = 6 c.lensparam5IsKeyed; frame = 3 c.lensparam5IsKeyed",
       "11001"},
      {"c.lensmode2 = 3 c.lensmode2; c.lensparam100; typeof(c.lensparam200); c.lensparam200 = 5 c.lensMode = 1 "
       "c.lensMode",
       "30null1"},
      // A parameter the type lacks is refused ("Bad parameter number", then the assignment's own error).
      {"c.lensparam9IsKeyed = 1", "Can't assign to this object"},
      {"c.lensmode9 = 1", "Can't assign to this object"},
  };
  for (const Case& c : cases) {
    const std::string output = Run(lens + c.script);
    EXPECT_NE(output.find(c.output), std::string::npos) << c.script << " gave " << output;
  }
  EXPECT_EQ(scene.GetObjAdvParmMode(1, 0), 3);
}

// Every one of the 128 parameter slots is served, also past the parameters of any lens type: a value stored in
// slot 100 reads back with its key and mode, an empty slot reads 0, and a write to empty slot 30 keys a new track.
TEST_F(SceneObjectsTest, LensParametersPastTheTypesOnesReadAndKeyTheirSlots) {
  scene.ObjAdvParmTrack(99, 0).Create(0);
  scene.SetObjAdvParmKey(99, 0, 3, 4.5);
  scene.SetObjAdvParmKey(99, 0, 7, 6.5);
  scene.SetObjAdvParmMode(99, 0, 2);
  EXPECT_EQ(Run("c = Cam[1] frame = 3 c.lensparam100; c.lensparam100IsKeyed; c.lensparam100Animated; "
                "c.lensmode100; frame = 4 c.lensparam100IsKeyed"),
            "4.51120");
  EXPECT_EQ(Run("c = Cam[1] frame = 5 c.lensparam30 = 7 c.lensparam30; c.lensparam30IsKeyed; c.lensparam128"), "710");
  EXPECT_EQ(scene.FindObjAdvParmKey(29, 0, 5), 0);
  EXPECT_DOUBLE_EQ(scene.GetObjAdvParm(29, 0, 5), 7);
}

TEST_F(SceneObjectsTest, TheFocalLengthOfAFisheyeIsItsScale) {
  // A plate w wide: a 60 degree lens is w/2 / tan 30 long; an equisolid fisheye of scale 2 is w * 0.25 / 2, and one
  // of 9 mm has scale w * 0.25 / 9; an equidistant one uses w * 0.5.
  const double width = scene.GetShotBackPlateWidth(0);
  ASSERT_GT(width, 0);
  const auto number = [&](const std::string& script) {
    const std::string output = Run(script);
    char* end = nullptr;
    const double value = std::strtod(output.c_str(), &end);
    EXPECT_TRUE(end && *end == 0 && end != output.c_str()) << script << " gave " << output;
    return value;
  };
  EXPECT_NEAR(number(("frame = 1 c = Cam[1] c.fov = 60 c.fl")), width / 2 / std::tan(kPi / 6), 1e-6);
  EXPECT_NEAR(number(("frame = 1 c = Cam[1] c.lensType = 11 c.lensparam5 = 2 c.fl")), width * 0.25 / 2, 1e-9);
  EXPECT_NEAR(number(("frame = 1 c = Cam[1] c.fl = 9 c.lensparam5")), width * 0.25 / 9, 1e-9);
  EXPECT_NEAR(number(("frame = 1 c = Cam[1] c.lensType = 10 c.fl")), width * 0.5 / (width * 0.25 / 9), 1e-9);
}

TEST_F(SceneObjectsTest, AnamorphicDistanceCompensatesPoints) {
  scene.SetObjAnaDistKey(0, 2, 0.5);
  const std::string make = "axisMode = 0 frame = 2 c = Cam[1] p = Vector(1, 1, -10) q = c.ADCompensate(p) ";
  const Case cases[] = {
      // Scaled along the camera's vertical, the scene's up axis, by depth / (depth - distance), and only along it.
      {"r = c.ADDecompensate(q) q.z > -9.999; q.x == p.x; r.z - p.z < 1e-9; p.z - r.z < 1e-9", "1111"},
      {"k = c.ADFrameCompensator() typeof(k); s = k.Compensate(p) s.z - q.z < 1e-9; q.z - s.z < 1e-9; "
       "t = k.Decompensate(s) t.z - p.z < 1e-9; p.z - t.z < 1e-9",
       "MrvADCompensator1111"},
      {"c.ADFrameCompensator(3)", "optional arg must be a mesh or moving object"},
      {"k = c.ADFrameCompensator() k.Compensate(1)", "Call, but not a function, or no member functions"},
  };
  for (const Case& c : cases) {
    const std::string output = Run(make + c.script);
    EXPECT_NE(output.find(c.output), std::string::npos) << c.script << " gave " << output;
  }
  SceneInterp interp(&scene);
  const TslPtr compensator = NewADCompensator(interp, 0, -1, false, Transform(), 17, 1);
  EXPECT_EQ(compensator->Description(), "MrvADCompensator 0 f17");
}

TEST_F(SceneObjectsTest, LensBoxesOfTheImage) {
  const Case cases[] = {
      {"b = Cam[1].LensImageDomain() p = b[1] q = b[2] p.u; p.v; q.u; q.v", "-1-111"},
      {"b = Cam[1].LensImageRange(null, [Point(-0.5, -0.25), Point(0.5, 0.25)]) p = b[1] q = b[2] p.u; p.v; q.u; q.v",
       "-0.5-0.250.50.25"},
      {"b = Cam[1].LensImageDomain([1, null, 0]) q = b[2] q.u", "1"},
      {"Cam[1].LensImageDomain(null, [Point(0, 0)])", "bboxIn must be a list of two points"},
      {"Cam[1].LensImageDomain(3)", "Call, but not a function, or no member functions"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
}

// A member is taken only with its own arguments; points are mapped one by one or in a script's own list.
TEST_F(SceneObjectsTest, LensMembersTakeOnlyTheirOwnArguments) {
  const Case cases[] = {
      {"p = Cam[1].LensApply([Point(0.25, -0.5)]) q = p[1] q.u; q.v", "0.25-0.5"},
      {"p = Cam[1].LensRemove(Point(0.25, -0.5)) p.u", "0.25"},
      {"c = Cam[1] c.lensType = 11 c.LensNParam()", "8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;
  for (const char* call : {"Cam[1].LensNParam(1)", "Cam[1].LensResetPreservingKeys(5)", "Cam[1].LensApply(Obj)",
                           "Cam[1].LensRemove(Trk)"}) {
    EXPECT_NE(Run(call).find("Call, but not a function, or no member functions"), std::string::npos) << call;
  }
}

TEST_F(SceneObjectsTest, ThePlaybackRangeKeepsToTheActiveShot) {
  // The shot runs from frame 0 to 9; a saved range is not kept to it.
  EXPECT_EQ(Run("Scene.playStart = -3 Scene.playEnd = 12.6 Scene.playStart; Scene.playEnd; Scene.playStart2 = -3.4 "
                "Scene.playStart2"),
            "09-3");
  // A scene without that shot has no range to keep to.
  scene.Delete(scene.Count(SHOT), SHOT, 0);
  EXPECT_EQ(Run("Scene.playStart = -3 Scene.playEnd = 12.6 Scene.playStart; Scene.playEnd"), "-313");
}

TEST_F(SceneObjectsTest, AxisModesConvertPositions) {
  scene.SetObjTransform(0, 0, XfKey{Transform::Translation({1, 2, 3}), KEY_KEYED}, PATH_SEED);
  const Case cases[] = {
      {"axisMode = 0 p = Obj[1].pos p.x p.y p.z", "123"},
      {"axisMode = 1 p = Obj[1].trans.vec p.x p.y p.z", "13-2"},
      {"axisMode = 2 p = Obj[1].trans.vec p.x p.y p.z", "132"},
      {"axisMode = 7 x = Obj[1].trans", "axisMode must be -1, 0, 1 or 2"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
}

TEST_F(SceneObjectsTest, StaleAndDeletedItemsAreErrors) {
  AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("delete Trk[1] Trk[1].willDelete; #Trk"), "11");
  SceneInterp interp(&scene);
  RunTessel(interp, "t = Trk[1] delete t");
  ApplyDeferredDeletes(interp);
  EXPECT_EQ(scene.CountOrZero(TRACKER), 0);
  EXPECT_NE(Run("Trk[1].nm").find("object index out of range"), std::string::npos);
}

TEST_F(SceneObjectsTest, UserAttributesHaveClassDefaults) {
  AddTracker(0, {0, 0}, 0, 9);
  AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("Trk.AddAttr(\"score\", 5); Trk[1].score = 7 Trk[1].score; Trk[2].score; Trk.DefAttr(\"score\")"),
            "755");
  EXPECT_EQ(Run("Trk.RemAttr(\"score\") typeof(Trk[1].score)"), "null");
  // Every list of items that carry user attributes takes the same calls.
  for (const char* list : {"Obj", "Mesh", "Lite", "Shot", "Extra", "Note"}) {
    const std::string l(list);
    EXPECT_EQ(
        Run("m = new Mesh m = new Lite m = new Extra m = new Note " + l + ".AddAttr(\"rank\", 4); " + l + "[1].rank"),
        "4")
        << list;
  }
  // A default that is neither a number nor a text leaves the definition without one, and the later pairs in step.
  EXPECT_EQ(Run("Trk.AddAttr(\"tag\", 3) Trk.AddAttr(\"tag\", Vector(1, 2, 3)) typeof(Trk.DefAttr(\"tag\")); "
                "Trk.AddAttr(\"mark\", [1]) typeof(Trk.DefAttr(\"mark\")); Trk.AddAttr(\"next\", 7) "
                "Trk.DefAttr(\"NEXT\"); Trk[1].mark = 2 Trk[1].mark; Trk.AddAttr(\"mark\", 4) Trk[2].mark"),
            "nullnull724");
}

TEST_F(SceneObjectsTest, ANewObjectOfAShotHangsFromItsCameraWithASeedAtFrameZero) {
  const int bare = scene.NewShot();
  EXPECT_EQ(Run("a = new Shot[1].obj b = new Shot[2].obj #Shot[1].obj; #Shot[2].obj"), "21");
  const int count = scene.CountOrZero(OBJECT);
  const struct { int object, shot, parent; } made[] = {{count - 2, 0, 0}, {count - 1, bare, -1}};
  for (const auto& m : made) {
    EXPECT_EQ(scene.Get<int>(OBJECT, m.object, OBJ_SHOT), m.shot);
    EXPECT_EQ(scene.Get<int>(OBJECT, m.object, OBJ_PARENT), m.parent);
    EXPECT_EQ(scene.GetObjHex(m.object, 0, PATH_SEED).status, KEY_KEYED) << m.object;
  }
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, ExtraPointsAndLightsAndMeshes) {
  const Case cases[] = {
      {"p = new Extra p.vec = Vector(1, 2, 3) axisMode = 1 q = Extra[1].vec q.x q.y q.z; Extra[1].nm", "13-2Helper01"},
      {"l = new Lite l.nm = \"Key\" l.kind = \"directional\" Lite[\"Key\"].kind; #Lite", "directional1"},
      {"m = new Mesh m.SetVtx(1, Vector(1, 0, 0)) m.SetVtx(2, Vector(0, 1, 0)) m.SetVtx(3, Vector(0, 0, 1))"
       " m.SetFace(1, Vector(1, 2, 3)) m.nVertex; m.nFace; f = m.face[1] f.vC; m.SetFace(2, Vector(1, 2, 9))",
       "313Run-time error, test.tsl::1, vertex index out of range"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.script).substr(0, std::string(c.output).size()), c.output) << Run(c.script);
}

// The store is the program's: each test starts it empty.
constexpr const char* kEmptyGlobal = "while (#Global > 0) Global.Delete(0) end ";

TEST_F(SceneObjectsTest, GlobalValuesOutliveTheirRun) {
  Run(std::string(kEmptyGlobal) + "Global.later = \"kept\" Global[\"n\"] = 5 Global.v = Vector(1, 2, 3)");
  EXPECT_EQ(Run("Global.later; Global[\"n\"]; v = Global.v v.z; #Global; Global.Key(0)"), "kept533later");
  EXPECT_EQ(Run("Global.Delete(\"later\") Global.Delete(0) #Global"), "1");
}

// A scene item is kept as the item it names: a later run reads an object of its own for the same item, on its own
// scene, alone or inside a list. What only lives within its run, such as a list of the scene, is still refused.
TEST_F(SceneObjectsTest, GlobalKeepsSceneItemsForLaterRuns) {
  AddTracker(0, {0.25, -0.5}, 0, 9);
  Run(std::string(kEmptyGlobal) +
      "Trk[1].nm = \"Corner\" Global.cam = Cam[1] Global.both = [Trk[1], 2] Global.scene = Scene");
  EXPECT_EQ(Run("c = Global.cam typeof(c); \" \"; c == Cam[1]; \" \"; l = Global.both t = l[1] typeof(t); \" \"; "
                "t.nm; \" \"; t == Trk[1]; l[2]; \" \"; typeof(Global.scene)"),
            "MrvObj 1 MrvTrk Corner 12 MrvScene");
  EXPECT_NE(Run("Global.trackers = Trk").find("scene items and lists of them can be kept in Global"),
            std::string::npos);
  EXPECT_EQ(Run("typeof(Global.trackers)"), "null");
}

// Lists are kept as copies of their values, keys and kinds; a later run reads lists of its own, which don't reach
// back into the store. A list that holds a list of the scene, or a mutable list that holds itself, is refused.
TEST_F(SceneObjectsTest, GlobalKeepsListsOfValuesAsCopies) {
  Run(std::string(kEmptyGlobal) +
      "l = [1, \"a\", [2, 3]] l[\"name\"] = 4 Global.keep = l d = MutableDictionary() d[\"k\"] = 6 Global.dict = d "
      "m = MutableList() m[1] = 7 Global.mut = m m[1] = 9");
  EXPECT_EQ(Run("k = Global.keep typeof(k); i = k[3] i[2]; k[\"name\"]; #k; \" \"; d = Global.dict typeof(d); "
                "d.isDictionary; d[\"k\"]; \" \"; m = Global.mut typeof(m); m[1]; m[1] = 8 n = Global.mut n[1]"),
            "List344 MutableList16 MutableList77");
  for (const char* refused : {"Global.x = [1, Trk]", "m = MutableList() m[1] = m Global.self = m"})
    EXPECT_NE(Run(refused).find("lists of them can be kept in Global"), std::string::npos) << refused;
  EXPECT_EQ(Run("typeof(Global.x); typeof(Global.self)"), "nullnull");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, APreferenceWithoutAValueRefusesOne) {
  const std::span<const PrefTableRow> rows = PrefTable();
  const auto banner = std::ranges::find(rows, Pref::none, &PrefTableRow::number);
  ASSERT_NE(banner, rows.end());
  const std::string entry = "Pref[" + std::to_string(banner - rows.begin() + 1) + "]";
  EXPECT_EQ(Run(entry + ".value"), "");
  // The entry's own report, then the assignment's refusal.
  SceneInterp interp(&scene);
  EXPECT_NE(RunTessel(interp, entry + ".value = 1").find("Can't assign to this object"), std::string::npos);
  EXPECT_EQ(interp.errorCount, 2);
}

// The scene's lists look their members up by number or name; the subscript refuses any other key.
TEST_F(SceneObjectsTest, SceneListsAreSubscriptedOnlyByNumberOrName) {
  for (const char* script : {"typeof(Pref[Pref])", "typeof(Note[Point(1, 2)])", "typeof(Obj[Obj])"})
    EXPECT_NE(Run(script).find("improper index type"), std::string::npos) << script;
}

TEST_F(SceneObjectsTest, FolderPreferencesByName) {
  const std::string before = Run("FolderPref[\"Exports\"].value");
  EXPECT_EQ(Run("FolderPref[\"Exports\"].value = \"/tmp/exports\" f = FolderPref[\"Exports\"] f.value; f.name"),
            "/tmp/exportsExports");
  EXPECT_EQ(Run("typeof(FolderPref[\"No such folder\"])"), "null");
  Run("FolderPref[\"Exports\"].value = \"" + before + "\"");

  // An object made for a folder that is then removed reads nothing, its name included, and says nothing.
  SceneInterp interp(&scene);
  EXPECT_EQ(RunTessel(interp, "FolderPref[\"Scratch\"] = \"/tmp/scratch\" f = FolderPref[\"Scratch\"] f.name"),
            "Scratch");
  WFPresetStore& store = PresetStore();
  WFPreset* current = store.FindChild(store.Source(WFSRC_USER), "Current", "CompletePreset", true);
  WFPreset* folders = store.FindChild(store.FindChild(current, "Preferences", "Preferences", true),
                                      "Folder Preferences", "Folder Preferences", true);
  ASSERT_TRUE(folders);
  const WFPrefs prefs;
  prefs.Begin();
  folders->DeleteValue(folders->FindValue("Scratch"));
  prefs.Accept("Remove a folder");
  EXPECT_EQ(RunTessel(interp, "typeof(f.name) \" \" typeof(f.value) \" \" typeof(f.whatever)"), "null null null");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, NotesHaveTextColourAndShot) {
  EXPECT_EQ(Run("n = new Note n.text = \"Check the plate\" n.red = 1 n.green = 0.5 n.blue = 0 n.shot = Shot[1]"
                " m = Note[n.nm] m.text; m.color; m.shot.indexInShot; #Note"),
            "Check the plate3302311");
}

}  // namespace

namespace {

// A colour channel's level is clamped before it is rounded: levels far outside the range of an int, and infinite ones,
// still give 0 or 255, and a level that is no number gives 0.
TEST_F(SceneObjectsTest, ColourChannelsClampLevelsFarOutOfRange) {
  const std::string inf = "(1e300 * 1e300)", nan = "(" + inf + " - " + inf + ")";
  for (const char* item : {"new Lite", "new Note", "new Mesh", "new Obj[1].constraints"}) {
    SCOPED_TRACE(item);
    const std::string x = std::string("x = ") + item;
    EXPECT_EQ(Run(x + " x.red = 1e7 x.green = 1e10 x.blue = -1e10 x.color"), std::to_string(0x00FFFF));
    EXPECT_EQ(Run(x + " x.red = " + nan + " x.green = " + inf + " x.blue = -" + inf + " x.color"),
              std::to_string(0x00FF00));
  }
}

TEST_F(SceneObjectsTest, XmlNodesAreSharedAndCantHoldThemselves) {
  EXPECT_EQ(
      Run("x = Scene.EmptyXMLNode() x.tag = \"scene\" c = x.AddChild(\"camera\", \"\") c.AddAttrib(\"name\", \"A\")"
          " y = x.Clone() c.name = \"B\" x.camera.name; y.camera.name; x.NChild(); x.FindChild(\"camera\")"),
      "BA11");
  EXPECT_NE(Run("x = Scene.EmptyXMLNode() c = x.AddChild(\"a\", \"\") c.AddChild(x)").find("inside itself"),
            std::string::npos);
  // Assigning a node to its own child's name is refused (the refusal is logged), and the assignment fails.
  EXPECT_NE(Run("x = Scene.EmptyXMLNode() c = x.AddChild(\"a\", \"\") x.a = x").find("Can't assign"),
            std::string::npos);
  SceneInterp interp(&scene);
  const auto camera = std::make_shared<XmlNode>();
  camera->name = "camera";
  EXPECT_EQ(TslPtr(new MrvXMLNodeThing(interp, camera))->Description(), "MrvXMLNode camera");
}

TEST_F(SceneObjectsTest, XmlFilesWithoutElementsRead) {
  // A file that holds no element, or only a declaration, reads; only a file that does not open or a syntax
  // error answers 0.
  TempFolder folder;
  const struct {
    const char* contents;
    const char* answer;
  } cases[] = {
      {"", "1 0 []"},
      {"<?xml version=\"1.0\"?>\n", "1 0 [xml]"},
      {"<!DOCTYPE r>", "1 0 []"},
      {"<a x=\"1\">hi<b/></a>", "1 1 [a]"},
      {"<a x='1'/>", "0 0 [a]"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write("f.xml", c.contents);
    EXPECT_EQ(Run("x = Scene.EmptyXMLNode() x.ReadFile(\"" + path + "\"); \" \"; x.NChild(); \" [\"; x.tag; \"]\""),
              c.answer)
        << c.contents;
  }
  EXPECT_EQ(Run("x = Scene.EmptyXMLNode() x.ReadFile(\"" + folder.File("missing.xml") + "\")"), "0");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, AFrameWithoutMetadataGivesEmptyValues) {
  EXPECT_EQ(Run("m = Shot[1].metastr n = Shot[1].metanum frame = 2 \"[\" m.Exposure; \"]\" n.Exposure; typeof(m)"),
            "[]0MrvShotMeta");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, SplineInterpolatorsReadForwardsAndBack) {
  EXPECT_EQ(Run("s = SplineInterpolator() s.Add(0, 0) s.Add(1, 1) s.Add(2, 4) s.Interpolate(1); s.Interpolate(-5); "
                "s.Interpolate(7); s.Invert(4); s.Invert(1); x = s.Invert(2.5) printf(\" %.6f\", s.Interpolate(x)) #s"),
            "10421 2.5000003");
  EXPECT_NE(Run("s = SplineInterpolator() s.Add(1, 0) s.Add(1, 2)").find("increasing x"), std::string::npos);
  // The maker is known by its own type name, the object it makes by another.
  EXPECT_EQ(Run("typeof(SplineInterpolator); typeof(SplineInterpolator())"), "NewSplineInterpolatorSplineInterpolator");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, StereoPairsShowTheirRelation) {
  AddRightEye();
  scene.ResetShotStereo(0, true);
  EXPECT_EQ(Run("s = Shot[1].stereo s.right.indexInShot; s.left.indexInShot; Shot[2].left.indexInShot; frame = 3"
                " s.distance = 6.5 s.distance; s.direction = 90 \" \" s.direction; \" \" s.distanceIsKeyed"),
            "2116.5 90 1");
  EXPECT_EQ(Run("typeof(Shot[1].stereo)"), "MrvStereoShot");
  // Once the shot leaves its pair, neither eye is there any more.
  EXPECT_EQ(Run("s = Shot[1].stereo Shot[1].stereoType = 0 typeof(s.left); \" \" typeof(s.right)"), "null null");
}

TEST_F(SceneObjectsTest, StereoShotsDeriveOneEyeFromTheOtherOnTheCurrentFrame) {
  const int right = AddRightEye();
  for (int channel = 0; channel < STEREO_CHANNELS; ++channel) {
    scene.Put(STEREO_KNOWN, SHOT, 0, SHOT_STIOD_MD + channel);
    scene.SetStereoValueKey(channel, 0, 0, channel == 0 ? 0.5 : 0);
  }
  const Transform left = Transform::Translation({1, 2, 3}) * RotationZ(0.3);
  scene.SetObjTransform(0, 3, {left, KEY_KEYED}, PATH_SOLVED);
  const Transform rightBefore = scene.GetObjTransformValue(right, 3);
  // A direction of 0 derives neither eye; the targets choose the seed path, the solved path or both.
  Run("frame = 3 Shot[1].stereo.SetViaStereo(0, 3)");
  EXPECT_EQ(scene.GetObjTransformValue(right, 3), rightBefore);
  Run("frame = 3 Shot[1].stereo.SetViaStereo(1, 1)");
  EXPECT_EQ(scene.GetObjHex(right, 3, PATH_SOLVED).status, KEY_NONE);
  Transform seed;
  ASSERT_TRUE(scene.GetObjSeedTransform(right, 3, seed));
  EXPECT_NEAR(Length(seed.t - (left.t + left.row[0] * 0.5)), 0, 1e-9);
  Run("frame = 3 Shot[1].stereo.SetViaStereo(1, 2)");
  const Transform derived = scene.GetObjTransformValue(right, 3);
  EXPECT_NEAR(Length(derived.t - (left.t + left.row[0] * 0.5)), 0, 1e-9);
  EXPECT_NEAR(Length(derived.row[2] - left.row[2]), 0, 1e-9);
  EXPECT_NE(Run("Shot[1].stereo.SetViaStereo(1)").find("Call, but not a function"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, MeshesReadAndWriteTheirFiles) {
  const std::string folder = testing::TempDir();
  const std::string obj = folder + "/triangle.obj", mbm = folder + "/triangle_" + std::to_string(getpid()) + ".mbm";
  FILE* file = std::fopen(obj.c_str(), "w");
  std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", file);
  std::fclose(file);
  EXPECT_EQ(Run("m = new Mesh m.ReadOBJ(\"" + obj + "\"); m.nVertex; m.nFace; m.WriteMBM(\"" + mbm +
                "\"); m.VerifyMBM(\"" + mbm + "\"); m.ReadOBJ(\"/nowhere.obj\")"),
            "131110");
  std::remove(obj.c_str());
  std::remove(mbm.c_str());
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, RaysMeetMeshesAndMeshesGiveTheirEvaluatedVertices) {
  const std::string make =
      "axisMode = 0 m = new Mesh m.SetVtx(1, Vector(-1, -1, 0)) m.SetVtx(2, Vector(1, -1, 0)) m.SetVtx(3, Vector(0, 1, "
      "0))"
      " m.SetFace(1, Vector(1, 2, 3)) ";
  EXPECT_EQ(Run(make + "m.IntersectDistance(Vector(0, 0, 5), Vector(0, 0, -1)); m.IntersectFacet(Vector(0, 0, 5), "
                       "Vector(0, 0, 1)); h = m.IntersectDetails(Vector(0, 0, 5), Vector(0, 0, -1)) h[\"facetNumber\"];"
                       " p = h[\"position\"] p.z; d = m.Deformed() #d; v = d[3] v.y"),
            "501031");
}

// Writing a vertex or a face in place keeps the lists' lengths, yet a ray later in the same script meets the mesh as
// it now is.
TEST_F(SceneObjectsTest, RaysMeetAMeshAsItsVerticesAndFacesAreWrittenInPlace) {
  const std::string make =
      "axisMode = 0 m = new Mesh m.SetVtx(1, Vector(-1, -1, 0)) m.SetVtx(2, Vector(1, -1, 0)) m.SetVtx(3, Vector(0, 1, "
      "0)) m.SetVtx(4, Vector(10, 10, 0)) m.SetVtx(5, Vector(11, 10, 0)) m.SetVtx(6, Vector(10, 11, 0))"
      " m.SetFace(1, Vector(1, 2, 3)) m.IntersectDistance(Vector(0, 0, 5), Vector(0, 0, -1)); \" \"; ";
  const Case cases[] = {
      {"m.SetVtx(1, Vector(-1, -1, 2)) m.SetVtx(2, Vector(1, -1, 2)) m.SetVtx(3, Vector(0, 1, 2))", "5 3"},
      {"v = m.vtx v[1] = Vector(-1, -1, 2) v[2] = Vector(1, -1, 2) v[3] = Vector(0, 1, 2)", "5 3"},
      {"m.SetFace(1, Vector(4, 5, 6))", "5 -1"},
      {"f = m.face[1] f.vA = 4 f.vB = 5 f.vC = 6", "5 -1"},
  };
  for (const Case& c : cases) {
    const std::string script = make + c.script + " m.IntersectDistance(Vector(0, 0, 5), Vector(0, 0, -1))";
    EXPECT_EQ(Run(script), c.output) << c.script;
  }
}

}  // namespace

namespace {

// A mesh that stores no normals gives (0, 0, 1) for every vertex, though its faces face elsewhere: this triangle lies
// in the XZ plane (its face normal is along Y). Under the scale (2, 3, 4) the unscaled normal is
// (0 / (3 * 4), 0 / (2 * 4), 1 / (2 * 3)) = (0, 0, 1/6), which normalises to (0, 0, 1) again.
TEST_F(SceneObjectsTest, AMeshWithoutNormalsGivesUpNormals) {
  Run("m = new Mesh m.SetVtx(1, Vector(0, 0, 0)) m.SetVtx(2, Vector(1, 0, 0)) m.SetVtx(3, Vector(0, 0, 1))"
      " m.SetFace(1, Vector(1, 2, 3))");
  const int mesh = scene.Count(MESH) - 1;
  scene.Put(Vector(2, 3, 4), MESH, mesh, MESH_SCALE);
  const std::string m = "axisMode = 0 m = Mesh[" + std::to_string(mesh + 1) + "] m.hasNormals; ";
  for (const char* verb : {"DeformedNormals", "DeformedUSNormals"}) {
    EXPECT_EQ(Run(m + "d = m." + verb +
                  "() #d; v = d[1] w = d[3] printf(\" %g %g %g %g %g %g\", v.x, v.y, v.z, w.x, w.y, w.z)"),
              "03 0 0 1 0 0 1")
        << verb;
  }
  // Its views still shade it by its faces.
  GMCacheMesh evaluated(scene, mesh, 0);
  EXPECT_NEAR(std::abs(evaluated.Normals()[0].y), 1, 1e-6);
}

// The point where a tracker's sight line meets a mesh is a new vector, not one from the calling line.
TEST_F(SceneObjectsTest, ASightLineHitIsAVectorOfLineZero) {
  AddTracker(0, {0, 0}, 0, 9);
  Run("axisMode = 0 frame = 0 Cam[1].seedtrans = Transform(1) m = new Mesh m.SetVtx(1, Vector(-10, -10, -5))"
      " m.SetVtx(2, Vector(10, -10, -5)) m.SetVtx(3, Vector(0, 10, -5)) m.SetFace(1, Vector(1, 2, 3))");
  SceneInterp interp(&scene);
  const TslPtr mesh = new MrvMeshThing(interp, scene.Count(MESH) - 1, 3);
  const TslPtr tracker = new MrvTrkThing(interp, 0, 3);
  const TslPtr args[] = {tracker};
  const TslPtr hit = mesh->FunEval("IntersectTracker", TslCall{interp, args, 7});
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit.Is(KIND_VECTOR));
  EXPECT_EQ(hit->line, 0);
}

TEST_F(SceneObjectsTest, ATrackersSightLineMeetsAMesh) {
  AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("axisMode = 0 frame = 0 Cam[1].seedtrans = Transform(1) m = new Mesh m.SetVtx(1, Vector(-10, -10, -5))"
                " m.SetVtx(2, Vector(10, -10, -5)) m.SetVtx(3, Vector(0, 10, -5)) m.SetFace(1, Vector(1, 2, 3))"
                " frame = 4 p = m.IntersectTracker(Trk[1]) printf(\"%.6f %.6f %.6f\", p.x, p.y, p.z)"),
            "0.000000 0.000000 -5.000000");
  // Before the first frame the tracker has no position, so its sight line meets nothing.
  EXPECT_EQ(Run("m = Mesh[1] frame = -1 p = m.IntersectTracker(Trk[1]) p; \"|\"; frame = 0 p = "
                "m.IntersectTracker(Trk[1]) p.z"),
            "|-5");
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, SceneSettingsReadAndWrite) {
  SetShotLength(0, 10);
  const Case cases[] = {
      {"Scene.OSbits; \" \"; Scene.build; \" \"; Scene.release; \" \"; Scene.marketing", "64 6805 2612 2027"},
      {"Scene.exportUnits = \"CM\" Scene.exportUnits; Scene.exportUnits = \"Kilometers\" Scene.exportUnits", "cmkm"},
      {"Scene.playStart = -5 Scene.playEnd = 99 Scene.playStart; \" \"; Scene.playEnd", "0 9"},
      {"Scene.useAltColor = 1 Scene.useAltColor; Scene.appearFlags & 256; Scene.useAltColor = 0 Scene.useAltColor",
       "12560"},
      {"Scene.burnInWhen = 2.6 Scene.burnInWhen; Scene.viewFlags = 5 Scene.viewFlags", "35"},
      {"Scene.playRate = -0.5 Scene.playRate", "-0.5"},
      {"typeof(Scene.editMesh); Scene.editMesh = 3 Scene.editMeshIndex", "null-1"},
      {"Scene.elapsed = 0.5", "Can only set the timer to zero"},
      {"Scene.elapsed = 0 Scene.elapsed < 60", "1"},
      {"Scene.exportMultiple", "exportMultiple has been withdrawn; this functionality is now controlled by presets."},
      {"Scene.matchFrameNumbers", "Obsolete Scene.matchFrameNumbers being used"},
      {"Scene.holdFraction = 0.25 Scene.holdFraction; \" \"; Scene.perspBigVertexSize = 7 Scene.perspMeshVertexSize",
       "0.25 7"},
      {"Scene.threadsMax >= 1; Scene.codePage", "10"},
      {"Scene.geoDirection = 1 Scene.geoDirection; Scene.geoDirection = 0 Scene.geoDirection", "10"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);

  const std::string before = Run("Scene.uniqueID");
  Run("Scene.uniqueID = 12");
  EXPECT_EQ(Run("Scene.uniqueID"), before);
  Run("Scene.exportUnits = \"Feet\"");
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_UNITS), 1);
}

// The information text is stored behind its 26-character prefix, and a read gives whatever the store holds from the
// 27th character on, prefixed or not. The axis setting is a row of the table, checked before it is stored.
TEST_F(SceneObjectsTest, SceneInfoTextAndAxisSetting) {
  Run("Scene.info = \"Shot on the roof\"");
  EXPECT_EQ(scene.GetS(SCENE, SCENE_FINFO), "[[MORAVELLE_SCENE_INFO]]: Shot on the roof");
  EXPECT_EQ(Run("Scene.info"), "Shot on the roof");
  scene.PutS("Older file's info, no prefix; the rest", SCENE, SCENE_FINFO);
  EXPECT_EQ(Run("Scene.info"), "ix; the rest");
  scene.PutS("Short text", SCENE, SCENE_FINFO);
  EXPECT_EQ(Run("Scene.info"), "");

  EXPECT_EQ(Run("Scene.axisMode = 2 Scene.axisMode"), "2");
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_AXES), 2);
  EXPECT_NE(Run("Scene.axisMode = 3").find("axisMode must be 0, 1 or 2"), std::string::npos);
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_AXES), 2);
  // A plain stored value has no key state: its suffixed names answer as those of every other plain row.
  EXPECT_EQ(Run("Scene.axisModeIsKeyed"), Run("Scene.onlySelectedIsKeyed"));
  EXPECT_EQ(Run("Scene.axisModeAnimated"), Run("Scene.onlySelectedAnimated"));
}

// A write that reports why it can't be made is still refused; the play bar hears of a new rate; the solver's output
// is read as the solve thread keeps it.
TEST_F(SceneObjectsTest, SceneWritesThatAreRefusedAndTheirNeighbours) {
  EXPECT_EQ(Run("Scene.platform"), "MACTEL");
  // The write's own report, then the assignment's refusal.
  for (const char* write : {"Scene.exportUnits = \"m\" Scene.exportUnits = \"inch\"", "Scene.clipboard = null"}) {
    SceneInterp interp(&scene);
    EXPECT_NE(RunTessel(interp, write).find("Can't assign to this object"), std::string::npos) << write;
    EXPECT_EQ(interp.errorCount, 2) << write;
  }
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_UNITS), 6);

  EXPECT_EQ(Run("p = Scene.NewPhase(1) Scene.rootPhase = p typeof(Scene.rootPhase)"), "MrvPhase");
  EXPECT_NE(Run("Scene.rootPhase = 3").find("Can't assign to this object"), std::string::npos);
  EXPECT_EQ(Run("typeof(Scene.rootPhase); Scene.rootPhase = null typeof(Scene.rootPhase)"), "MrvPhasenull");

  int updates = 0;
  SceneAppCalls().updatePlayButtons = [&](MrvI&) { ++updates; };
  Run("Scene.playRate = -2");
  SceneAppCalls().updatePlayButtons = nullptr;
  EXPECT_EQ(updates, 1);

  scene.PutS(std::string("Iteration 1\n"), SCENE, SCENE_SOLVER_OUTPUT);
  EXPECT_EQ(Run("Scene.solverOutput"), "Iteration 1\n");
  EXPECT_EQ(Run("Scene.solverOutput = \"cleared\" Scene.solverOutput"), "cleared");
}

// Each member takes just the arguments of its row; anything else is no call of it.
TEST_F(SceneObjectsTest, SceneMembersTakeOnlyTheirOwnArguments) {
  for (const char* call : {"Redraw(1)",
                           "ClearSelection(0)",
                           "SubStart(1)",
                           "SubCancel(1, 2)",
                           "DeletePendingNow(1)",
                           "NAdvCnsKind(1)",
                           "NPhaseKind(1)",
                           "Shutdown()",
                           "Shutdown(\"now\")",
                           "ReportInfo(5)",
                           "ReportLogged()",
                           "ReportUnforwarded(1)",
                           "ReportError(1, 2)",
                           "Beep()",
                           "Beep(null)",
                           "RunTrackersFwd()",
                           "RunTrackersBwd(1, 2)",
                           "FindNewScripts(1)",
                           "ZuveDariz(1, \"out.png\", \"\")",
                           "OpenFile(\"Mesh\", 1, \"obj\")",
                           "BatcherMessage(3)",
                           "AnalyticsEvent(\"a\", 1, 2)",
                           "FolderPref(\"1\")",
                           "FolderPref()",
                           "ResolveFilenameTags(5)",
                           "ResolveFilenameTags(\"a\", 1, 2)"}) {
    EXPECT_NE(Run(std::string("Scene.") + call).find("Call, but not a function, or no member functions"),
              std::string::npos)
        << call;
  }
  EXPECT_EQ(Run("Scene.Redraw() Scene.NPhaseKind(); Scene.NAdvCnsKind()"), "5216");
  // A template's second value names a shot only when it is one.
  EXPECT_EQ(Run("Scene.ResolveFilenameTags(\"plain\", 3)"), "plain");
  // Folder preferences count from 1.
  EXPECT_EQ(Run("Scene.FolderPref(3)"), PrefFolder(PrefFolderIndex(2)));
  for (const char* call : {"Scene.FolderPref(0)", "Scene.FolderPref(99)"})
    EXPECT_NE(Run(call).find("object index out of range"), std::string::npos) << call;
}

// Marks are made and rolled back to only inside the run's open change; without one both do nothing.
TEST_F(SceneObjectsTest, SubStartAndSubCancelWorkInsideTheOpenChange) {
  EXPECT_EQ(Run("Scene.SubCancel() Scene.holdFraction = 0.5 m = Scene.SubStart() Scene.holdFraction = 0.75"
                " Scene.SubCancel(m) Scene.holdFraction; \" \"; Scene.holdFraction = 0.25 Scene.SubCancel(99)"
                " Scene.holdFraction"),
            "0.5 0.5");
  scene.Accept("Set up");
  EXPECT_EQ(Run("typeof(Scene.SubStart()) Scene.SubCancel() Scene.SubCancel(0)"), "null");
  scene.Begin();
}

}  // namespace

namespace {

TEST_F(SceneObjectsTest, RecentListsEnvironmentAndMissingFeatures) {
  TempFolder folder;
  setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1);
  setenv("MORAVELLE_USER_PRESETS", folder.File("user.json").c_str(), 1);
  DestroyPresetStore();
  CreatePresetStore();
  setenv("MORAVELLE_SCRIPT_PROBE", "on", 1);
  const Case cases[] = {
      {"Scene.Env(\"MORAVELLE_SCRIPT_PROBE\"); \"|\"; Scene.Env(\"MORAVELLE_NO_SUCH_VARIABLE\"); \"|\"", "on||"},
      {"Scene.MRUexport = \"a.tsl\" Scene.MRUexport = \"\" Scene.MRUexport = \"b.tsl\" Scene.MRUexport; \" \";"
       " Scene.GetMRUexport(2); \"|\"; Scene.GetMRUexport(0); \"|\"; Scene.GetMRUexport(3); \"|\"",
       "b.tsl a.tsl|||"},
      {"Scene.ClearMRUexport() \"[\"; Scene.MRUexport; \"]\"", "[]"},
      {"Scene.MRUexport = \"x.tsl\" Pref.GetStringFromArray(33, 1); Pref.GetCountFromArray(33);"
       " Pref.GetCountFromArray(85); \"|\"; Pref.GetStringFromArray(7, 1); Pref.GetStringFromArray(33, 9); \"|\"",
       "x.tsl10||"},
      {"Pref.SetStringFromArray(33, 5, \"y.tsl\") Scene.MRUexport", "y.tsl"},
      {"c = ColorPref[\"UI Background\"] c.description; \" \"; c.default; \" \"; c.color = 255 c.color;"
       " \" \"; k = ColorPref.ByKind(c.kind) k.index == c.index; typeof(ColorPref.ByKind(-5))",
       "UI Background 3158064 255 1null"},
      {"ColorPref[1].nosuch", "No such attribute"},
      // A refused write answers 0, so the assignment itself is refused too.
      {"ColorPref[1].kind = 3", "Can't assign to this object"},
      // The rows keep their listed order; of the two rows of one name, lookup finds the first.
      {"b = ColorPref[\"CamVu Negative Blip\"] k = ColorPref.ByKind(239) #ColorPref; \" \"; ColorPref[1].description;"
       " \" \"; b.index; \" \"; b.kind; \" \"; k.index",
       "396 UI Background 150 47 151"},
      {"Pref.SetStringFromArray(15, 6, \"/x/exports\") Pref.GetStringFromArray(15, 6); \" \";"
       " Pref.ClearArray(15) Pref.GetCountFromArray(15)",
       "/x/exports 0"},
      {"ColorPref[0]", "object index out of range"},
      {"v = Scene.mapColor(Vector(0.25, 0.5, 1), \"no such map\") v.x; \" \"; v.z", "0.25 1"},
      {"typeof(Scene.NewPhase(1)); Scene.NPhaseKind(); typeof(Scene.NewPhase(53))", "MrvPhase52null"},
      {"typeof(Scene.MLOpticalFlow(Obj[1]))", "MrvOpticalFlow"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
  EXPECT_EQ(Run("Pref.SetStringFromArray(33, 1, \"saved.tsl\") Pref.Save() Pref.Reload()"), "");
  EXPECT_NE(folder.Read("user.json").find("saved.tsl"), std::string::npos);
  // The translator's template: a UTF-8 file with its byte-order mark; 0 where it can't be written.
  EXPECT_EQ(Run("Scene.WriteTranslationTemplate(\"" + folder.File("template.csv") + "\")"), "1");
  EXPECT_TRUE(folder.Read("template.csv").starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(Run("Scene.WriteTranslationTemplate(\"" + folder.File("no/such/folder/t.csv") + "\")"), "0");
  DestroyPresetStore();
  unsetenv("MORAVELLE_SCRIPT_PROBE");
}

}  // namespace

namespace {

// Saving from a script writes every unlocked source: the user's to its file, the scene's into the script's scene.
TEST_F(SceneObjectsTest, PrefSaveWritesTheScenePresetsIntoTheSceneAndSkipsLockedSources) {
  TempFolder folder;
  setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1);
  setenv("MORAVELLE_USER_PRESETS", folder.File("user.json").c_str(), 1);
  DestroyPresetStore();
  WFPresetStore& store = CreatePresetStore();
  ResetScenePresets(scene);
  std::string error;
  int library = 0;
  {
    PresetTransaction transaction;
    library = store.AddSource("Library", folder.File("library.json"), error);
    store.Source(library)->SetLocked(true);
    store.Current(WFSRC_SCENE)->SetStringValue("Project Name", "Harbour Bridge");
    transaction.Accept("Name the project");
  }
  ASSERT_EQ(Db(scene).GetS(SCENE, SCENE_PRESETS).find("Harbour Bridge"), std::string::npos);

  EXPECT_EQ(Run("Pref.SetStringFromArray(33, 1, \"kept.tsl\") Pref.Save()"), "");
  EXPECT_NE(Db(scene).GetS(SCENE, SCENE_PRESETS).find("Harbour Bridge"), std::string::npos);
  EXPECT_NE(folder.Read("user.json").find("kept.tsl"), std::string::npos);
  EXPECT_FALSE(std::ifstream(folder.File("library.json")).good());
  // The document read back gives the scene source the new name.
  {
    const ScenePresetBinding binding(scene);
    PresetTransaction transaction;
    store.Source(WFSRC_SCENE)->RemoveAllChildren();
    EXPECT_TRUE(store.LoadSource(WFSRC_SCENE, error));
    transaction.Accept("Read the scene's presets");
  }
  EXPECT_EQ(ProjectValue("Project Name"), "Harbour Bridge");
  DestroyPresetStore();
}

}  // namespace
