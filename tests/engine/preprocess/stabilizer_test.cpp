#include "engine/preprocess/stabilizer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/parallel.h"

#include "engine/preprocess/fetch_request.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 20;
constexpr double kAspect = 16.0 / 9;

/// A column-vector rotation Ry(pan) Rx(tilt) Rz(roll), written out here apart from the code under test.
Vector Turn(const Vector& angles, Vector d) {
  const auto about = [](int axis, double a, Vector v) {
    const double c = std::cos(a), s = std::sin(a);
    if (axis == 0) return Vector{v.x, c * v.y - s * v.z, s * v.y + c * v.z};
    if (axis == 1) return Vector{c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
    return Vector{c * v.x - s * v.y, s * v.x + c * v.y, v.z};
  };
  d = about(2, angles.z, d);
  d = about(0, angles.y, d);
  return about(1, angles.x, d);
}

class Stabilizer : public SceneTest {
 protected:
  void SetUp() override {
    SetShotLength(0, kFrames);
    scene.Put(kAspect, SHOT, 0, SHOT_SRCASP);
    scene.Put(kAspect, SHOT, 0, SHOT_ASPECT);
    scene.ResetShotStabilizer(0, true);
    tanHalf = std::tan(scene.Track(SHOT, 0, SHOT_GYRO_FIXFOV).Get(0) / 2);
  }

  /// Where a direction of the world falls in the image of a camera turned by `angles`.
  MvPoint Seen(const Vector& angles, const Vector& world) const {
    // The camera's view of a world direction is the inverse turn.
    const Vector d = Turn({0, 0, -angles.z}, Turn({0, -angles.y, 0}, Turn({-angles.x, 0, 0}, world)));
    return {-d.x / (d.z * tanHalf), kAspect * d.y / (d.z * tanHalf)};
  }

  static Vector Shake(int frame) { return {0.03 * std::sin(frame * 0.7), 0.02 * std::cos(frame * 1.3), 0.01 * frame}; }

  double tanHalf = 1;
};

TEST_F(Stabilizer, PeggedStabilisingHoldsTrackedPointsStill) {
  const Vector world[] = {Normalized(Vector{0.1, 0.05, -1}), Normalized(Vector{-0.2, 0.1, -1}),
                          Normalized(Vector{0.15, -0.12, -1}), Normalized(Vector{-0.05, -0.2, -1})};
  std::vector<int> trackers;
  for (const Vector& w : world) {
    const int tracker = AddTracker(0, {}, 0, kFrames - 1);
    for (int frame = 0; frame < kFrames; ++frame)
      scene.SetTkPos(tracker, frame, scene.GetTkStatus(tracker, frame), Seen(Shake(frame), w));
    trackers.push_back(tracker);
  }
  scene.Put(GYRO_TRANSLATE | GYRO_ROTATE | GYRO_PEG_TRANSLATION | GYRO_PEG_ROTATION, SHOT, 0, SHOT_GYRO_MODE);
  MakeStabilizeActual(scene, 0);
  ASSERT_EQ(scene.Count(SHOT, 0, SHOT_GYRO_ACT), kFrames);

  double worst = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    const PrepMapper mapper = PrepMapper::ForShot(scene, 0, frame);
    for (int tracker : trackers) {
      const MvPoint held = mapper.MapPoint(kMapCameraToCorrected, scene.GetTkUV(tracker, frame)).value();
      const MvPoint first = scene.GetTkUV(tracker, 0);
      worst = std::max({worst, std::abs(held.x - first.x) * 960, std::abs(held.y - first.y) * 540});
    }
  }
  EXPECT_LT(worst, 0.01);  // pixels of a 1920 by 1080 frame
  // Without stabilising, the points wander by pixels.
  EXPECT_GT(std::abs(scene.GetTkUV(trackers[0], 9).x - scene.GetTkUV(trackers[0], 0).x) * 960, 5);
}

TEST_F(Stabilizer, ASolvedCameraIsMeasuredWhereTheSolvePutsItsTrackers) {
  // The solve says the camera never moves; the tracked positions shake as if it did.
  for (int frame = 0; frame < kFrames; ++frame) scene.PutObjHex(0, frame, HomeHexKey(true), PATH_SOLVED);
  const Vector world[] = {{1, 0.5, -10}, {-2, 1, -10}, {1.5, -1.2, -10}};
  for (const Vector& w : world) {
    const int tracker = AddTracker(0, {}, 0, kFrames - 1);
    scene.SetTkSolved(tracker, w, TKSOLVE_STATIC);
    for (int frame = 0; frame < kFrames; ++frame)
      scene.SetTkPos(tracker, frame, scene.GetTkStatus(tracker, frame), Seen(Shake(frame), Normalized(w)));
  }
  scene.Put(GYRO_TRANSLATE | GYRO_ROTATE, SHOT, 0, SHOT_GYRO_MODE);
  MakeStabilizeActual(scene, 0);
  ASSERT_EQ(scene.Count(SHOT, 0, SHOT_GYRO_ACT), kFrames);
  for (int frame = 1; frame < kFrames; ++frame) {
    const Vector step = scene.Get<Vector>(SHOT, 0, SHOT_GYRO_ACT, frame) - scene.Get<Vector>(SHOT, 0, SHOT_GYRO_ACT, 0);
    EXPECT_LT(Length(step), 1e-9) << frame;
  }
}

TEST_F(Stabilizer, FilteredReferenceFollowsSlowMotionAndSmoothsShake) {
  const int tracker = AddTracker(0, {}, 0, kFrames - 1);
  const int other = AddTracker(0, {}, 0, kFrames - 1);
  for (int frame = 0; frame < kFrames; ++frame) {
    const Vector angles{0.005 * frame + (frame % 2 ? 0.01 : -0.01), 0, 0};
    scene.SetTkPos(tracker, frame, scene.GetTkStatus(tracker, frame), Seen(angles, Normalized(Vector{0, 0, -1})));
    scene.SetTkPos(other, frame, scene.GetTkStatus(other, frame), Seen(angles, Normalized(Vector{0.2, 0.1, -1})));
  }
  scene.Put(GYRO_TRANSLATE | GYRO_ROTATE, SHOT, 0, SHOT_GYRO_MODE);
  scene.Track(SHOT, 0, SHOT_GYRO_FREQ).SetKey(0, 2.0);
  MakeStabilizeActual(scene, 0);
  ASSERT_EQ(scene.Count(SHOT, 0, SHOT_GYRO_REF), kFrames);
  // The reference is the inverse of a smoothed actual track: its pan swings far less from frame to frame.
  double actualSwing = 0, referenceSwing = 0;
  for (int frame = 6; frame < 14; ++frame) {
    actualSwing += std::abs(scene.Get<Vector>(SHOT, 0, SHOT_GYRO_ACT, frame + 1).x -
                            scene.Get<Vector>(SHOT, 0, SHOT_GYRO_ACT, frame).x);
    referenceSwing += std::abs(scene.Get<Vector>(SHOT, 0, SHOT_GYRO_REF, frame + 1).x -
                               scene.Get<Vector>(SHOT, 0, SHOT_GYRO_REF, frame).x);
  }
  EXPECT_LT(referenceSwing, actualSwing / 4);
}

TEST_F(Stabilizer, AdjustingTrackersMovesThemThroughThePreprocessor) {
  const int tracker = AddTracker(0, {0.5, 0.25}, 0, kFrames - 1);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADL);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADR);
  scene.Put(kAspect, SHOT, 0, SHOT_REFASP);
  UpdatePrepAspect(scene, 0);
  AdjustTrackers(scene, 0, kMapCameraToCorrected);
  EXPECT_NEAR(scene.GetTkUV(tracker, 3).x, 0.5 / 1.2, 1e-6);  // positions are stored in single precision
  EXPECT_NEAR(scene.GetTkUV(tracker, 3).y, 0.25, 1e-6);
}

TEST_F(Stabilizer, AdjustingMovesKeysAndLockedTrackersAndDropsPositionsOfDisabledFrames) {
  const int tracker = AddTracker(0, {0.5, 0.25}, 0, kFrames - 1);
  scene.SetTkKey(tracker, 2, {0.5, 0.25});
  scene.SetTkEnabled(tracker, 10, false);
  scene.Put(1, TRACKER, tracker, TRACKER_DONE);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADL);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADR);
  scene.Put(kAspect, SHOT, 0, SHOT_REFASP);
  UpdatePrepAspect(scene, 0);
  AdjustTrackers(scene, 0, kMapCameraToCorrected);
  // The padding shrinks u by 1.2 about the centre.
  EXPECT_NEAR(scene.GetTkKey(tracker, scene.FindTkKey(tracker, 2)).x, 0.5 / 1.2, 1e-6);
  EXPECT_EQ(scene.GetTkKey(tracker, scene.FindTkKey(tracker, 2)), scene.GetTkUV(tracker, 2));
  EXPECT_NEAR(scene.GetTkUV(tracker, 9).x, 0.5 / 1.2, 1e-6);
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_DONE), 1);
  // Measured on the source images and not moved, the disabled frames' positions are no longer valid.
  EXPECT_EQ(scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, 12).status, 1);
  EXPECT_FALSE(scene.GetTkStatus(tracker, 12) & (TK_VALID | TK_VALID_DISABLED));
}

// In an ordinary transaction the adjustment leaves one record for each tracker, a copy of it, however many positions
// and keys it rewrites; undo brings back every position and key, and redo the moved ones.
TEST_F(Stabilizer, AnAdjustmentRecordsACopyOfEachTrackerAndUndoesWhole) {
  // Enough trackers for several chunks of the parallel server.
  const ParallelServer workers(4);
  const int first = AddTracker(0, {0.5, 0.25}, 0, kFrames - 1), second = AddTracker(0, {-0.3, 0.1}, 0, kFrames - 1);
  for (int i = 0; i < 38; ++i) AddTracker(0, {0.02 * i - 0.4, 0.01 * i}, 0, kFrames - 1);
  scene.SetTkKey(first, 2, {0.5, 0.25});
  scene.Put(0.1, SHOT, 0, SHOT_PREPADL);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADR);
  scene.Put(kAspect, SHOT, 0, SHOT_REFASP);
  UpdatePrepAspect(scene, 0);
  scene.Accept("Set up");
  scene.Begin();
  AdjustTrackers(scene, 0, kMapCameraToCorrected);
  EXPECT_EQ(scene.History().pending.size(), 40u);
  scene.Accept("Adjust");
  EXPECT_NEAR(scene.GetTkUV(first, 9).x, 0.5 / 1.2, 1e-6);
  const MvPoint movedKey = scene.GetTkKey(first, scene.FindTkKey(first, 2));
  scene.Undo();
  EXPECT_EQ(scene.GetTkUV(first, 9), (MvPoint{0.5, 0.25}));
  EXPECT_NEAR(scene.GetTkUV(second, 4).x, -0.3, 1e-6);
  EXPECT_EQ(scene.GetTkKey(first, scene.FindTkKey(first, 2)), (MvPoint{0.5, 0.25}));
  scene.Redo();
  EXPECT_EQ(scene.GetTkKey(first, scene.FindTkKey(first, 2)), movedKey);
  EXPECT_NEAR(scene.GetTkUV(second, 4).x, -0.3 / 1.2, 1e-6);
  scene.Begin();
}

}  // namespace

namespace {

// A fresh shot, whose preprocessor has no distortion of its own, takes the camera's.
TEST_F(Stabilizer, TheSolversLensReachesThePreprocessor) {
  scene.Put(1, OBJECT, 0, OBJ_LENSTYPE);
  scene.Put(0.05, OBJECT, 0, OBJ_DISTORT);
  ASSERT_EQ(scene.GetShotDistort(0, 0), 0);
  ImportSolverDistortion(scene, 0);
  EXPECT_EQ(scene.GetShotLensType(0), 1);
  EXPECT_DOUBLE_EQ(scene.GetShotDistort(0, 0), 0.05);
  EXPECT_DOUBLE_EQ(scene.GetShotDistort(0, kFrames - 1), 0.05);
}

// A zooming camera whose distortion follows the zoom gives a key on every frame after the first, k2 / c(f)² with
// c(f) = 1 / tan(F(f) / 2).
TEST_F(Stabilizer, AZoomingCamerasDistortionIsKeyedOnEveryFrame) {
  scene.Put(1, OBJECT, 0, OBJ_LENSTYPE);
  scene.Put(0.05, OBJECT, 0, OBJ_DISTORT);
  scene.Put(LENSCALC_ZOOM_AFFECTS, OBJECT, 0, OBJ_CALCLD);
  for (int f = 0; f < kFrames; ++f) scene.SetObjFOV(0, f, 0.6 + 0.01 * f, 2);
  ImportSolverDistortion(scene, 0);
  for (const int f : {1, kFrames / 2, kFrames - 1}) {
    const double t = std::tan((0.6 + 0.01 * f) / 2);
    EXPECT_NEAR(scene.GetShotDistort(0, f), 0.05 * t * t, 1e-12) << f;
  }
}

TEST_F(Stabilizer, TheClassicLensScaleAloneDoesNotMakeTheFramesWarp) {
  SetShotLensType(scene, 0, kLensClassic);
  const auto warps = [&] { return FetchRequest(scene, 0, 3, FULL_STAGE).needsWarp; };
  EXPECT_FALSE(warps());
  scene.Track(SHOT, 0, SHOT_PREECCENTRICITY).SetKey(0, 1.2);  // the lens scale alone
  EXPECT_FALSE(warps());
  scene.Track(SHOT, 0, SHOT_PREDISTORT).SetKey(0, 0.05);
  EXPECT_TRUE(warps());
}

TEST_F(Stabilizer, AnAdvancedLensReplacesEveryParameterOfTheShotAlsoThoseTheCameraLeftUnkeyed) {
  constexpr int kRadial4 = 2;  // eight parameters
  scene.Put(kRadial4, OBJECT, 0, OBJ_LENSTYPE);
  SetShotLensType(scene, 0, kRadial4);  // already of the type: nothing resets its parameters
  scene.Track(OBJECT, 0, OBJ_LENSPARAM + 0).SetKey(0, 0.3);
  GenKeyTrack unkeyed = scene.Track(SHOT, 0, SHOT_PRELENSPARAM + 1);
  const double defaultValue = unkeyed.Get(0);
  unkeyed.SetKey(0, defaultValue + 0.7);
  ImportSolverDistortion(scene, 0);
  EXPECT_EQ(scene.GetShotLensType(0), kRadial4);
  EXPECT_DOUBLE_EQ(scene.Track(SHOT, 0, SHOT_PRELENSPARAM + 0).Get(5), 0.3);
  EXPECT_DOUBLE_EQ(scene.Track(SHOT, 0, SHOT_PRELENSPARAM + 1).Get(0), defaultValue);
}

}  // namespace

namespace {

TEST_F(Stabilizer, AutomaticZoomHidesTheSourcesEdges) {
  // A rolled frame shows the source's corners unless it is enlarged.
  scene.Track(SHOT, 0, SHOT_GYRO_FIXROT).SetKey(0, 0.05);
  scene.Put(2.0, SHOT, 0, SHOT_GYRO_MAXSCL);
  AutoScaleStabilizer(scene, 0);
  const double zoom = scene.Track(SHOT, 0, SHOT_GYRO_FIXSCL).Get(0);
  EXPECT_GT(zoom, 1.01);
  EXPECT_LE(zoom, 2.0);
  const PrepMapper mapper = PrepMapper::ForShot(scene, 0, 3);
  for (const MvPoint corner : {MvPoint{-1, -1}, MvPoint{1, -1}, MvPoint{1, 1}, MvPoint{-1, 1}}) {
    const MvPoint source = mapper.MapPoint(kMapToCamera | kMapStabilize, corner).value();
    EXPECT_LE(std::abs(source.x), 1.0 + 1e-3);
    EXPECT_LE(std::abs(source.y), 1.0 + 1e-3);
  }
}

// With a lens, the source's edges curve: the zoom hides them as the frame is drawn, through the lens too.
TEST_F(Stabilizer, AutomaticZoomHidesTheSourcesEdgesThroughTheLens) {
  SetShotLensType(scene, 0, kLensClassic);
  for (const double distortion : {0.1, -0.1}) {
    SCOPED_TRACE(distortion);
    scene.Track(SHOT, 0, SHOT_GYRO_FIXROT).SetKey(0, 0.05);
    scene.Track(SHOT, 0, SHOT_PREDISTORT).SetKey(0, distortion);
    scene.Put(2.0, SHOT, 0, SHOT_GYRO_MAXSCL);
    AutoScaleStabilizer(scene, 0);
    const PrepMapper mapper = PrepMapper::ForShot(scene, 0, 3);
    double reach = 0;
    for (int i = 0; i <= 40; ++i) {
      const double t = -1 + i / 20.0;
      for (const MvPoint edge : {MvPoint{t, -1}, MvPoint{t, 1}, MvPoint{-1, t}, MvPoint{1, t}}) {
        const MvPoint source = mapper.MapPoint(kMapCorrectedToCamera, edge).value();
        reach = std::max({reach, std::abs(source.x), std::abs(source.y)});
      }
    }
    EXPECT_LE(reach, 1.0 + 1e-3);
    // An enlarged frame is enlarged no more than that.
    if (scene.Track(SHOT, 0, SHOT_GYRO_FIXSCL).Get(3) > 1) {
      EXPECT_GT(reach, 0.98);
    }
  }
}

// Inside an adjustment already running, such as the one a script's tracker update holds, a further adjustment moves
// the trackers in place: it leaves the tracker nodes as they are instead of putting copies in their place.
TEST_F(Stabilizer, AnAdjustmentInsideANestedOneKeepsTheTrackerNodes) {
  const int tracker = AddTracker(0, {0.5, 0.25}, 0, kFrames - 1);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADL);
  scene.Put(0.1, SHOT, 0, SHOT_PREPADR);
  scene.Put(kAspect, SHOT, 0, SHOT_REFASP);
  UpdatePrepAspect(scene, 0);
  const NodeHdr* before = scene.Lookup(TRACKER, tracker);
  {
    const NestedTrackerAdjustment nested(scene);
    AdjustTrackers(scene, 0, kMapCameraToCorrected);
    EXPECT_EQ(scene.Lookup(TRACKER, tracker), before);
  }
  EXPECT_NEAR(scene.GetTkUV(tracker, 3).x, 0.5 / 1.2, 1e-6);
  // Once the guard is gone the next adjustment is the outermost again and copies the tracker.
  AdjustTrackers(scene, 0, kMapCameraToCorrected);
  EXPECT_NE(scene.Lookup(TRACKER, tracker), before);
}

}  // namespace

TEST(PrepMapperPanorama, AViewIntoAPanoramaMapsBackToItself) {
  FetchRequest request;
  request.vrmode = VR_PANORAMA | VR_RECTILINEAR;
  request.sourceAspect = 2;
  request.outputAspect = 16.0 / 9;
  request.outHRes = 640;
  request.outVRes = 360;
  request.fieldStab[0].motionU = 0.4;
  request.fieldStab[0].motionV = -0.1;
  const PrepMapper mapper(request, 0, 2048, 1024);
  for (const MvPoint p : {MvPoint{0, 0}, MvPoint{-0.8, 0.5}, MvPoint{0.9, -0.9}}) {
    const MvPoint source = mapper.MapPoint(kMapCorrectedToCamera, p).value();
    const MvPoint back = mapper.MapPoint(kMapCameraToCorrected, source).value();
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
  }
}
