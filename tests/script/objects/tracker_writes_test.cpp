// What a script's writes to a tracker change, and the positions it reads back, worked by hand.
#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "engine/tracking/track_editing.h"
#include "scene/db/values.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/shot_images.h"
#include "scene_objects_fixture.h"
#include "script/objects/tracker_thing.h"
#include "support/scene/sized_images.h"

namespace {

// The written locks keep their higher bits: 17 is the X lock and the peg; under a Y-up scene the adjusted lock 18
// (peg and Y) is stored as the peg and Z (20).
TEST_F(SceneObjectsTest, AxisLockWritesKeepTheirHigherBits) {
  AddTracker(0, {0, 0}, 0, 9);
  EXPECT_EQ(Run("t = Trk[1] t.axisLock = 17 t.axisLock; t.pegged"), "11");
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_AXLOCK), 17);
  scene.Put(1, SCENE, SCENE_AXES);
  EXPECT_EQ(Run("t = Trk[1] t.axisAdjLock = 18 t.axisLock; t.pegged; t.axisAdjLock"), "412");
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_AXLOCK), 20);
}

// A new position keeps the frame's status: a frame without one stays without, and a disabled frame keeps the valid
// position it holds, which its readers show only as valid-but-disabled.
TEST_F(SceneObjectsTest, APositionWrittenKeepsTheFramesStatus) {
  const int tracker = AddTracker(0, {0, 0}, 0, 5);
  const Case cases[] = {
      {"frame = 8 t = Trk[1] t.uv = Point(0.5, 0.25) t.valid; \" \"; p = t.uv p.u; \" \"; p.v", "0 0.5 0.25"},
      {"frame = 3 t = Trk[1] t.u = 0.5 t.v = -0.25 t.valid; \" \"; t.u; \" \"; t.v", "1 0.5 -0.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.output) << c.script;

  scene.SetTkEnabled(tracker, 4, false);
  EXPECT_EQ(Run("frame = 4 t = Trk[1] t.outcome; t.uv = Point(0.25, 0.5) t.u"), "640.25");
  EXPECT_TRUE(scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, 4).IsValid());
}

// A new status word leaves the stored position and figure of merit as they are, also at a valid frame whose offset
// is active: the stored u stays 0.125 (it read 0.375 with the offset of 0.25 while valid, 0.125 once not). The
// readers add the enabled bit (2).
TEST_F(SceneObjectsTest, AnOutcomeWrittenKeepsTheStoredPositionUnderAnActiveOffset) {
  const int tracker = AddTracker(0, {0, 0}, 0, 9);
  const auto stored = [&] { return scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, 4); };
  scene.Put(TrackerHist{TK_VALID | TK_TRACKED, 0.125f, -0.5f, 0.75f}, TRACKER, tracker, TRACKER_HIST, 4);
  scene.SetTkOffsetActive(tracker, 0, true);
  scene.SetTkOffsetKey(tracker, 0, {0.25, 0});
  EXPECT_EQ(Run("frame = 4 t = Trk[1] t.u; \" \"; t.outcome = 0 t.outcome; \" \"; t.u"), "0.375 2 0.125");
  EXPECT_EQ(stored().status, 0);
  EXPECT_FLOAT_EQ(stored().u, 0.125);
  EXPECT_FLOAT_EQ(stored().v, -0.5);
  EXPECT_FLOAT_EQ(stored().fom, 0.75);
  Run("frame = 4 Trk[1].outcome = 3");
  EXPECT_EQ(stored().status, 3);
  EXPECT_FLOAT_EQ(stored().u, 0.125);
}

// The pixel writes divide by the image size: on the 1920 by 1080 stand-in an error of 3 pixels is stored as
// 2 * 3 / 1920 = 0.003125, and pixel (479.5, 809.5) as u = 2 * 480 / 1920 - 1 = -0.5, v = 2 * 810 / 1080 - 1 = 0.5.
// A shot without an image size refuses both, and what is stored stays.
TEST_F(SceneObjectsTest, PixelWritesDivideByTheImageSizeThatAShotWithoutOneLacks) {
  const int tracker = AddTracker(0, {0, 0}, 0, 9);
  const auto stored = [&] { return scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, 3); };
  const auto error = [&] { return scene.Get<double>(TRACKER, tracker, TRACKER_ERR); };
  EXPECT_EQ(Run("frame = 3 t = Trk[1] t.errorHpix = 3 t.coordinates = Point(479.5, 809.5)"), "");
  EXPECT_DOUBLE_EQ(error(), 0.003125);
  EXPECT_FLOAT_EQ(stored().u, -0.5);
  EXPECT_FLOAT_EQ(stored().v, 0.5);

  const struct {
    ShotImageSize size;
    const char* script;
  } refused[] = {
      {{0, 0}, "frame = 3 Trk[1].errorHpix = 5"},
      {{0, 1080}, "frame = 3 Trk[1].errorHpix = 5"},
      {{0, 0}, "frame = 3 Trk[1].coordinates = Point(959.5, 539.5)"},
      {{0, 1080}, "frame = 3 Trk[1].coordinates = Point(959.5, 539.5)"},
      {{1920, 0}, "frame = 3 Trk[1].coordinates = Point(959.5, 539.5)"},
  };
  for (const auto& c : refused) {
    scene.shotCaches = {std::make_shared<SizedImages>(c.size)};
    const std::string out = Run(c.script);
    EXPECT_NE(out.find("Can't assign to this object"), std::string::npos) << c.script << " gave " << out;
    EXPECT_DOUBLE_EQ(error(), 0.003125) << c.script;
    EXPECT_FLOAT_EQ(stored().u, -0.5) << c.script;
    EXPECT_FLOAT_EQ(stored().v, 0.5) << c.script;
  }
  scene.shotCaches.clear();
}

// A link reads back as its target whether or not the tracker has an axis lock.
TEST_F(SceneObjectsTest, ALinkedTrackerWithoutLocksGivesItsTarget) {
  AddTracker(0, {0, 0}, 0, 9);
  AddTracker(0, {0.5, 0}, 0, 9);
  scene.SetTkName(1, "Far");
  EXPECT_EQ(Run("t = Trk[1] typeof(t.target); \" \"; t.target = Trk[2] t.target.nm; \" \"; t.axisLock"), "null Far 0");
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_LINK), 1);
}

// At a frame where the tracker is disabled, writing the figure of merit, the pixel coordinates or the valid flag keeps
// the bits the frame has stored, and a position is stored less the active offset.
TEST_F(SceneObjectsTest, WritesAtADisabledFrameKeepItsStoredStatus) {
  const int tracker = AddTracker(0, {0, 0}, 0, 9);
  const auto stored = [&] { return scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, 4); };
  scene.Put(TrackerHist{TK_VALID | TK_TRACKED | TK_KEYED | TK_ON_EDGE, 0, 0, 0}, TRACKER, tracker, TRACKER_HIST, 4);
  const int status = stored().status;
  scene.SetTkOffsetActive(tracker, 0, true);
  scene.SetTkOffsetKey(tracker, 0, {0.25, 0});
  scene.SetTkEnabled(tracker, 4, false);

  Run("frame = 4 t = Trk[1] t.fom = 0.5");
  EXPECT_EQ(stored().status, status);
  EXPECT_FLOAT_EQ(stored().fom, 0.5);
  // The shot is 1920 by 1080 pixels: pixel 1439.5 across is u = 0.5.
  Run("frame = 4 t = Trk[1] t.coordinates = Point(1439.5, 539.5)");
  EXPECT_EQ(stored().status, status);
  EXPECT_FLOAT_EQ(stored().u, 0.25) << "the offset is taken off";
  EXPECT_FLOAT_EQ(stored().v, 0);
  Run("frame = 4 Trk[1].valid = 0");
  EXPECT_EQ(stored().status, status & ~TK_VALID);
  Run("frame = 4 Trk[1].valid = 1");
  EXPECT_EQ(stored().status, status);
  EXPECT_FLOAT_EQ(stored().u, 0.25) << "the stored position stays";

  scene.SetTkEnabled(tracker, 4, true);
  EXPECT_EQ(Run("frame = 4 t = Trk[1] t.valid; \" \"; t.fom; \" \"; t.u"), "1 0.5 0.5");
}

// An unsolved tracker's world position is the one it holds; a solved one's is placed through its camera.
TEST_F(SceneObjectsTest, AnUnsolvedTrackerShowsItsStoredPosition) {
  AddTracker(0, {0, 0}, 0, 9);
  scene.Put(Vector(1, 2, 3), TRACKER, 0, TRACKER_SOLVE);
  scene.Put(TKSOLVE_NONE, TRACKER, 0, TRACKER_ISSOLVED);
  EXPECT_EQ(Run("axisMode = 0 frame = 4 v = Trk[1].wvec v.x; v.y; v.z; \" \"; Trk[1].wz; \" \"; frame = -1 "
                "v = Trk[1].wvec v.x; v.y; v.z"),
            "123 3 000");
}

// frameError measures v in pixels of the width through the shot's aspect, not through the plate's height: with the
// aspect A set to 1.5 W / H, a tracked point 0.1 right of and 0.2 below its projection is off by
// hypot(0.1 W / 2, 0.2 / A * W / 2) pixels.
TEST_F(SceneObjectsTest, TheFrameErrorIsInPixelsOfTheWidth) {
  AddTracker(0, {0, 0}, 0, 9);
  scene.Put(Vector(0, 0, -10), TRACKER, 0, TRACKER_SOLVE);
  scene.Put(TKSOLVE_STATIC, TRACKER, 0, TRACKER_ISSOLVED);
  const ShotImageSize size = scene.GetShotImageSize(0);
  ASSERT_GT(size.height, 0);
  const double aspect = 1.5 * size.width / size.height;
  scene.Put(aspect, SHOT, 0, SHOT_ASPECT);
  const std::string projected = Run("frame = 4 p = Trk[1].puv p.u; \" \"; p.v");
  double pu = 0, pv = 0;
  ASSERT_EQ(std::sscanf(projected.c_str(), "%lf %lf", &pu, &pv), 2) << projected;
  scene.SetTkPos(0, 4, TK_VALID | TK_ENABLED, {pu + 0.1, pv + 0.2});
  EXPECT_NEAR(std::atof(Run("frame = 4 Trk[1].frameError").c_str()),
              std::hypot(0.1 * size.width / 2, 0.2 / aspect * size.width / 2), 1e-4);
}

// Writing the direction converts the on/off keys for it as the tracker command does; a locked tracker keeps its
// direction.
TEST_F(SceneObjectsTest, WritingTheDirectionTurnsTheTrackerRound) {
  const int tracker = AddTracker(0, {0, 0}, 2, 6), twin = AddTracker(0, {0, 0}, 2, 6);
  const auto keys = [&](int which) {
    std::vector<std::pair<int, bool>> frames;
    for (const EnableKey& key : scene.List<EnableKey>(TRACKER, which, TRACKER_ENA))
      frames.emplace_back(key.Frame(), key.IsOn());
    return frames;
  };
  const auto forward = keys(tracker);
  EXPECT_EQ(Run("t = Trk[1] t.direction = 1 t.isBackward; t.direction"), "11");
  SetTkBackward(scene, twin, true);
  EXPECT_NE(keys(tracker), forward);
  EXPECT_EQ(keys(tracker), keys(twin));
  EXPECT_EQ(Run("t = Trk[1] t.direction = 0.4 t.direction"), "0");
  SetTkBackward(scene, twin, false);
  EXPECT_EQ(keys(tracker), keys(twin));
  scene.Put(1, TRACKER, tracker, TRACKER_DONE);
  EXPECT_EQ(Run("t = Trk[1] t.direction = 1 t.direction"), "0");
  EXPECT_NE(Run("Trk[1].direction = \"back\"").find("Can't assign to this object"), std::string::npos);
}

// A value that a name's own setter can't take passes on: to a user attribute of that name when the trackers have one,
// else to the attribute table, which holds no such name and refuses it. "color" is not a table name ("primColor" is).
TEST_F(SceneObjectsTest, AWriteOfAKindTheNameCanNotTakePassesOnToTheUserAttributes) {
  AddTracker(0, {0, 0}, 0, 9);
  const int object = scene.Get<int>(TRACKER, 0, TRACKER_OBJ);
  EXPECT_NE(Run("Trk[1].obj = 3").find("Can't assign to this object"), std::string::npos);
  EXPECT_EQ(Run("Trk.AddAttr(\"obj\", 0) Trk[1].obj = 3 \"done\""), "done");
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_OBJ), object) << "the tracker stays with its object";
  ASSERT_EQ(scene.CountOrZero(TRACKER, 0, TRACKER_UATTR), 2);
  EXPECT_EQ(scene.GetS(TRACKER, 0, TRACKER_UATTR, 0), "obj");
  EXPECT_NE(Run("Trk[1].color = \"red\"").find("Can't assign to this object"), std::string::npos);
  EXPECT_EQ(Run("Trk[1].primColor = 255 Trk[1].color"), "255");
}

// A clone is the new tracker as of the call that made it, whatever line made the object it was called on.
TEST_F(SceneObjectsTest, ACloneCarriesTheLineOfItsCall) {
  AddTracker(0, {0, 0}, 0, 9);
  SceneInterp interp(&scene);
  const TslPtr original = new MrvTrkThing(interp, 0, 1);
  const TslPtr clone = original->FunEval("Clone", TslCall{interp, {}, 7});
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->line, 7);
  EXPECT_EQ(scene.CountOrZero(TRACKER), 2);
}

// A mesh's pivot offset is the vector as stored, whatever the script's axes.
TEST_F(SceneObjectsTest, AMeshPivotIsReadAndWrittenAsStored) {
  const int mesh = NewMesh(scene);
  scene.Put(Vector(1, 2, 3), MESH, mesh, MESH_PIVOT_OFFSET);
  EXPECT_EQ(Run("axisMode = 1 p = Mesh[1].pivot p.x; p.y; p.z"), "123");
  EXPECT_EQ(Run("axisMode = 2 Mesh[1].pivot = Vector(4, 5, 6) \"\""), "");
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_PIVOT_OFFSET), Vector(4, 5, 6));
}

}  // namespace
