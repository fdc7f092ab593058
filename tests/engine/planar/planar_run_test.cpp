// A planar tracker of a real shot: tracked through the planar step, recorded for the usage analytics, and kept from
// tracking where a roto spline of the shot hides its plane.
#include "engine/planar/planar_run.h"

#include <gtest/gtest.h>

#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_search.h"
#include "engine/roto/splines.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/plane_renderer.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

class PlanarRun : public testing::Test {
 protected:
  PlanarRun() {
    LoadShippedConfig();
    NewScene(scene);
    EXPECT_TRUE(
        OpenShot(scene, 0, synth::Shot({.width = 160, .height = 90, .frames = 3}).WriteSequence(folder.Path())));
    scene.Begin();
    tracker = scene.NewTracker(0);
    scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
    scene.Put(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);  // 2-D, translation only
    for (int frame = 0; frame < 3; ++frame) scene.SetTkEnabled(tracker, frame, true);
    SetPlanarRefFrame(scene, tracker, 0);
    for (int corner = 0; corner < 4; ++corner)
      SetCornerKey(scene, corner, tracker, 0, {corner % 2 ? 0.3 : -0.3, corner / 2 ? 0.3 : -0.3});
    scene.Accept("Planar");
    TakePlanarAnalytics();
  }

  TempFolder folder;
  MrvI scene;
  int tracker = -1;
  /// Corner keys of a rectangle seen in perspective, its right side nearer.
  static constexpr std::array<MvPoint, 4> kPerspectiveKeys = {MvPoint{-0.3, -0.22}, MvPoint{0.3, -0.3},
                                                              MvPoint{-0.3, 0.22}, MvPoint{0.3, 0.3}};
};

TEST_F(PlanarRun, IdenticalRunsAreRecordedOnceWithTheirCount) {
  std::vector<PlanarAnalyticsRecord> written;
  SetPlanarAnalyticsWriter([&](std::string_view, const PlanarAnalyticsRecord& record) { written.push_back(record); });
  WriteHeldBackPlanarAnalytics();
  written.clear();
  scene.Begin();
  for (int run = 0; run < 2; ++run) {
    RunPlanarAtFrame(scene, tracker, 0, nullptr);
    RunPlanarAtFrame(scene, tracker, 1, nullptr);
    FlushPlanarAnalytics();
  }
  scene.Accept("Track");
  EXPECT_TRUE(written.empty());  // held back until something else comes
  WriteHeldBackPlanarAnalytics();
  SetPlanarAnalyticsWriter({});
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].back(), (std::pair<std::string, std::string>{"Repeated", "2"}));
}

TEST_F(PlanarRun, TheSearchGridFollowsThePlanarPreferences) {
  const PlanarSearchOptions defaults = PlanarOptionsOf(scene, tracker, 1);
  EXPECT_DOUBLE_EQ(defaults.positionStep, 4);
  EXPECT_NEAR(defaults.rotationStep, 0.017453292519943295, 1e-12);  // 1 degree
  EXPECT_NEAR(defaults.scaleStep, 0.005, 1e-12);                    // 0.5 %
  EXPECT_DOUBLE_EQ(defaults.minPositionSteps, 1.5);
  const std::pair<PrefId, double> changed[] = {
      {Pref::plnposstep, 2}, {Pref::plnposallow, 3}, {Pref::plnrotallow, 4}, {Pref::plnsclallow, 5}};
  std::vector<double> old;
  for (const auto& [pref, value] : changed) old.push_back(PrefDouble(pref)), SetPref(pref, value);
  const PlanarSearchOptions set = PlanarOptionsOf(scene, tracker, 1);
  for (size_t i = 0; i < old.size(); ++i) SetPref(changed[i].first, old[i]);
  EXPECT_DOUBLE_EQ(set.positionStep, 2);
  EXPECT_DOUBLE_EQ(set.minPositionSteps, 3);
  EXPECT_DOUBLE_EQ(set.minRotationSteps, 4);
  EXPECT_DOUBLE_EQ(set.minScaleSteps, 5);
}

TEST_F(PlanarRun, AFrameTheKeyIntervalAwayBecomesAKey) {
  scene.Begin();
  scene.Put(2, TRACKER, tracker, TRACKER_AUTOKEY);
  int keys = 0;
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, &keys), 15);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, &keys), 7);
  EXPECT_FALSE(IsCornerKeyed(scene, 0, tracker, 1));
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 2, &keys), 15);
  scene.Accept("Track");
  EXPECT_EQ(keys, 1);
  EXPECT_TRUE(IsCornerKeyed(scene, 0, tracker, 2));
}

TEST(PlanarCornerKeyPoint, A3DCornerIsDividedByItsWUnlessItLiesAtInfinity) {
  const struct {
    Vector corner;
    bool is3D;
    MvPoint key;
  } kCases[] = {
      {{0.4, -0.2, 2}, true, {0.2, -0.1}},
      {{-0.3, 0.6, -0.5}, true, {0.6, -1.2}},
      {{0.25, 0.75, 0}, true, {0.25, 0.75}},  // at infinity
      {{0.4, -0.2, 2}, false, {0.4, -0.2}},
  };
  for (const auto& c : kCases) {
    const MvPoint key = PlanarCornerKeyPoint(c.corner, c.is3D);
    EXPECT_DOUBLE_EQ(key.x, c.key.x);
    EXPECT_DOUBLE_EQ(key.y, c.key.y);
  }
}

// Every frame the step tries adds its record: one tracked by the engine, and one that could not be tracked at all.
TEST_F(PlanarRun, EngineStepsAndFailedStepsAreRecordedTooAndALightingBeyondUniformStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScopedPref processor(Pref::tevraGpu, 0);
  scene.Begin();
  scene.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  EXPECT_TRUE(TakePlanarAnalytics().empty());  // a key is not tracked
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 7);
  EXPECT_EQ(TakePlanarAnalytics().size(), 1u);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 2, nullptr) & TK_VALID, TK_VALID);
  scene.SetTkEnabled(tracker, 2, false);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 2, nullptr), 1);
  EXPECT_EQ(TakePlanarAnalytics().size(), 1u);  // the disabled frame adds none
  scene.SetTkEnabled(tracker, 2, true);
  scene.Put(2, TRACKER, tracker, TRACKER_PLANAR_LIGHTING);
  EXPECT_DEATH(RunPlanarAtFrame(scene, tracker, 2, nullptr), "lighting <= PLANAR_UNIFORM");
  scene.Accept("Track");
}

TEST_F(PlanarRun, AStepIsTrackedAndRecorded) {
  scene.Begin();
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 7);
  scene.Accept("Track");
  const std::vector<PlanarAnalyticsRecord> records = TakePlanarAnalytics();
  ASSERT_EQ(records.size(), 1u);
  const PlanarAnalyticsRecord expected = {{"TrackerNo", std::to_string(tracker)},
                                          {"MotionType", "2D T"},
                                          {"Is3D", "no"},
                                          {"Channel", "RGB"},
                                          {"Lighting", "none"},
                                          {"Detail", "Low"},
                                          {"HasAutoMask", "no"},
                                          {"NumSplines", "0"}};
  EXPECT_EQ(records[0], expected);
  EXPECT_TRUE(TakePlanarAnalytics().empty());
  // The static footage: the plane stays where it was keyed.
  const MvPoint corner = GetPlanarCorners(scene, tracker, 1).ImagePositions()[3];
  EXPECT_NEAR(corner.x, 0.3, 0.02);
  EXPECT_NEAR(corner.y, 0.3, 0.02);
}

// Past the stay-alive limit the tracker has no prediction, and without a search key the step has nowhere to look.
TEST_F(PlanarRun, AStepWithoutAPredictionIsNotTracked) {
  const ScopedPref stayAlive(Pref::stayalive, 1);
  scene.Begin();
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  TakePlanarAnalytics();
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 2, nullptr), 1);  // not tracked
  EXPECT_EQ(TakePlanarAnalytics().size(), 1u);                 // but tried
  EXPECT_FALSE(scene.GetTkStatus(tracker, 2) & TK_VALID);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 7);
  scene.Accept("Track");
}

// A 3-D tracker's search holds the field of view: the reference pose's, a known one from the camera's seed keys, or
// the camera's solved one. Whatever the search finds, the tracked corners imply exactly that field of view.
TEST_F(PlanarRun, AThreeDStepKeepsTheFieldOfViewItIsGiven) {
  const std::array<MvPoint, 4>& keys = kPerspectiveKeys;
  const double aspect = scene.GetShotAspect(0);
  const auto keyPose = PlanarPoseFromCorners(keys, aspect);
  ASSERT_TRUE(keyPose);
  struct Case {
    const char* name;
    int motion;
    double seed, seedStatus, solved;  ///< radians; 0 for none
    double expected;                  ///< tan of half the field of view; 0 for the key's
  };
  const Case cases[] = {
      {"the key's", PLANAR_3D, 0, 0, 0, 0},
      {"a known one", PLANAR_3D | PLANAR_KNOWN_FOV, 0.8, 1, 0.9, std::tan(0.4)},
      {"the solved one", PLANAR_3D, 0.8, 1, 0.9, std::tan(0.45)},
      {"an unkeyed known one", PLANAR_3D | PLANAR_KNOWN_FOV, 0.8, 0, 0.9, std::tan(0.45)},
  };
  const int camera = scene.GetObjCamera(scene.GetTkObject(tracker));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.Begin();
    scene.Put(c.motion, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 0, keys[corner]);
    for (const int attribute : {OBJ_FOVSEED, OBJ_FOVHIST}) {
      const double fov = attribute == OBJ_FOVSEED ? c.seed : c.solved;
      scene.NewList(FOVKey{}, OBJECT, camera, attribute);
      if (fov > 0)
        for (int frame = 0; frame < 3; ++frame) {
          const int status = attribute == OBJ_FOVSEED ? int(c.seedStatus) : 1;
          scene.Put(FOVKey{fov, status, KEY_SMOOTH}, OBJECT, camera, attribute, frame);
        }
    }
    EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
    EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 7);
    const auto tracked = PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, 1).ImagePositions(), aspect);
    ASSERT_TRUE(tracked);
    EXPECT_NEAR(tracked->tanHalfFov, c.expected > 0 ? c.expected : keyPose->tanHalfFov, 1e-6);
    scene.Accept("Track");
  }
}

// Tracked under the solved camera's field of view, the plane has that one on its key frame too, with the aspect of
// its tracked frames, also where the key frame was made before the solve: the key's corners are refitted under it,
// as the frames tracked from them are.
TEST_F(PlanarRun, AThreeDKeyFrameHasTheFieldOfViewAndAspectItsTrackedFramesHold) {
  // Seen in perspective both ways, so that the corners imply a field of view of their own.
  const std::array<MvPoint, 4> keys = {MvPoint{-0.3, -0.22}, MvPoint{0.28, -0.3}, MvPoint{-0.32, 0.24},
                                       MvPoint{0.3, 0.3}};
  const double aspect = scene.GetShotAspect(0), solved = 0.9;
  const auto keyPose = PlanarPoseFromCorners(keys, aspect);
  ASSERT_TRUE(keyPose);
  ASSERT_GT(std::abs(std::atan(keyPose->tanHalfFov) * 2 - solved), 0.2);  // the key's own is far from the solve's
  const int camera = scene.GetObjCamera(scene.GetTkObject(tracker));
  scene.Begin();
  scene.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 0, keys[corner]);
  // The key frame is made before the solve, the frames after it are tracked after.
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  scene.NewList(FOVKey{}, OBJECT, camera, OBJ_FOVHIST);
  for (int frame = 0; frame < 3; ++frame) scene.Put(FOVKey{solved, 1, KEY_SMOOTH}, OBJECT, camera, OBJ_FOVHIST, frame);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 7);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 2, nullptr), 7);
  scene.Accept("Track");
  const auto poseAt = [&](int frame) {
    return PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, frame).ImagePositions(), aspect);
  };
  const auto key = poseAt(0), tracked = poseAt(2);
  ASSERT_TRUE(key && tracked);
  EXPECT_NEAR(key->tanHalfFov, std::tan(solved / 2), 1e-6);
  EXPECT_NEAR(tracked->tanHalfFov, std::tan(solved / 2), 1e-6);
  EXPECT_NEAR(key->aspect, tracked->aspect, 1e-6);
  // The key's corners stay where they were put, and the stored ones lie near them.
  for (int corner = 0; corner < 4; ++corner) {
    EXPECT_EQ(GetCornerKey(scene, corner, tracker, 0), keys[corner]);
    const MvPoint stored = GetPlanarCorners(scene, tracker, 0).ImagePositions()[corner];
    EXPECT_LT(std::hypot(stored.x - keys[corner].x, stored.y - keys[corner].y), 0.02) << corner;
  }
  // Opened again, and the key frame tracked again as a click on it does, each frame keeps its pose.
  scene.save_file = folder.Path() + "/planar.mvi";
  ASSERT_TRUE(SaveProject(scene));
  MrvI opened;
  NewScene(opened);
  ASSERT_TRUE(LoadProject(opened, scene.save_file));
  opened.Begin();
  EXPECT_EQ(RunPlanarAtFrame(opened, tracker, 0, nullptr), 15);
  opened.Accept("Track again");
  for (const int frame : {0, 2}) {
    const auto again = PlanarPoseFromCorners(GetPlanarCorners(opened, tracker, frame).ImagePositions(), aspect);
    ASSERT_TRUE(again);
    EXPECT_NEAR(again->tanHalfFov, std::tan(solved / 2), 1e-6) << frame;
    EXPECT_NEAR(again->aspect, tracked->aspect, 1e-6) << frame;
  }
}

TEST_F(PlanarRun, AThreeDStepOfAKnownAspectTakesThePatternAspect) {
  const std::array<MvPoint, 4>& keys = kPerspectiveKeys;
  const double aspect = scene.GetShotAspect(0);
  scene.Begin();
  scene.Put(PLANAR_3D | PLANAR_KNOWN_ASPECT, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 0, keys[corner]);
  scene.SetTkAspectKey(tracker, 1, 1.3);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 7);
  scene.Accept("Track");
  const auto tracked = PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, 1).ImagePositions(), aspect);
  ASSERT_TRUE(tracked);
  EXPECT_NEAR(tracked->aspect, 1.3, 1e-6);
}

// Without a known aspect the plane keeps the reference pose's, also when the frame it starts from was left with
// corners of another one.
TEST_F(PlanarRun, AThreeDStepHoldsTheReferenceAspectOverTheStartCorners) {
  const std::array<MvPoint, 4>& keys = kPerspectiveKeys;
  const double aspect = scene.GetShotAspect(0);
  const auto keyPose = PlanarPoseFromCorners(keys, aspect);
  ASSERT_TRUE(keyPose);
  scene.Begin();
  scene.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 0, keys[corner]);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 7);
  PlanarPose wider = *keyPose;
  wider.aspect *= 1.2;
  const auto widerQuad = ProjectiveQuad(PlanarCornersFromPose(wider, aspect));
  ASSERT_TRUE(widerQuad);
  PutPlanarCorners(scene, tracker, 1, *widerQuad);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 2, nullptr), 7);
  scene.Accept("Track");
  const auto tracked = PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, 2).ImagePositions(), aspect);
  ASSERT_TRUE(tracked);
  EXPECT_NEAR(tracked->aspect, keyPose->aspect, 1e-6);
}

TEST_F(PlanarRun, ASplineOverThePlaneLeavesNothingToMatch) {
  scene.Begin();
  NewSpline(scene, 0, {.kind = SplineCreateRequest::FullFrame});
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  RunPlanarAtFrame(scene, tracker, 1, nullptr);
  scene.Accept("Track");
  // Every pixel is hidden: the search finds no candidate with weight, or one of the empty score.
  double fom = 0;
  MvPoint position;
  const int status = scene.GetTkPos(tracker, 1, position, &fom, true);
  EXPECT_TRUE(!(status & 4) || fom >= 1000) << status << " " << fom;
}

}  // namespace

namespace {

TEST(PlanarRegion, ACornerIsInsideByTheWindingRule) {
  const std::array<MvPoint, 4> square = {MvPoint{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct Case {
    MvPoint corner;
    bool inside;
  };
  const Case cases[] = {{{0.5, 0.5}, true},  {{0.5, 0.0}, true},   {{0.5, 1.0}, false},
                        {{1.5, 0.5}, false}, {{-0.1, 0.5}, false}, {{0.99, 0.99}, true}};
  for (const Case& c : cases) {
    const std::array<MvPoint, 4> corners = {c.corner, MvPoint{0.5, 0.5}, MvPoint{0.5, 0.5}, MvPoint{0.5, 0.5}};
    EXPECT_EQ(PlanarCornersInRegion(corners, square), c.inside) << c.corner.x << ", " << c.corner.y;
  }
}

}  // namespace

// A keyed search region at the frame is where the plane may be: one around it tracks it, one beside it leaves the
// frame untracked. A reference key whose frame holds no tracked position tracks nothing.
TEST_F(PlanarRun, TheSearchRegionBoundsTheCandidatesAndTheReferenceMustBeTracked) {
  scene.Begin();
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr) & TK_VALID, 0);  // frame 0 is keyed but never tracked
  ASSERT_NE(RunPlanarAtFrame(scene, tracker, 0, nullptr) & TK_VALID, 0);
  const auto region = [&](int frame, double x0, double x1) {
    for (int corner = 0; corner < 4; ++corner)
      SetSearchKey(scene, corner, tracker, frame, {corner % 2 ? x1 : x0, corner / 2 ? 0.5 : -0.5});
  };
  region(1, -0.5, 0.5);
  EXPECT_NE(RunPlanarAtFrame(scene, tracker, 1, nullptr) & TK_VALID, 0);
  region(2, 0.35, 0.95);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 2, nullptr) & TK_VALID, 0);
  scene.Accept("Track");
}

// The square of half-side 0.3 about its reference point in the region x -0.4 .. 0.6, y -0.5 .. 0.5: laid on the low
// and the high sides it may centre at x -0.1 .. 0.3. A scale range of 0.5 that the motion searches adds the square
// at 2/3 (x -0.2 .. 0.4) and 1.5 (0.05 .. 0.15), so the centres span 0.6 about 0.1; without the scale bit 0.4.
TEST_F(PlanarRun, AKeyedRegionCentresTheSearchAmongThePlanesItAllows) {
  PlanarQuad start;
  for (int k = 0; k < 4; ++k) start.corner[k] = {k % 2 ? 0.3 : -0.3, k / 2 ? 0.3 : -0.3, 1};
  const struct {
    int motion;
    double size;
  } cases[] = {{PLANAR_SCALE, 0.6}, {0, 0.4}, {PLANAR_SCALE | PLANAR_ROTATE, 0.6}};
  for (const auto& c : cases) {
    scene.Begin();
    scene.Put(c.motion, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    scene.Put(0.5, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
    scene.Put(0.5235987755982988, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
    scene.Accept("Planar");
    const auto [centre, size] = PlanarKeyedCentres(scene, tracker, start, {-0.4, -0.5}, {0.6, 0.5});
    EXPECT_NEAR(centre.x, 0.1, 1e-12) << c.motion;
    EXPECT_NEAR(centre.y, 0, 1e-12) << c.motion;
    EXPECT_NEAR(size.x, c.size, 1e-12) << c.motion;
    EXPECT_NEAR(size.y, c.size, 1e-12) << c.motion;
  }
}

// A 3-D plane turns and sizes about its own position (here the middle of the square), for every 3-D motion, while
// the search moves its reference point (here corner 3, at 0.3, 0.3): the centres of the case above, moved by 0.3.
TEST_F(PlanarRun, AKeyedRegionCentresAThreeDSearchAboutThePlanesPosition) {
  PlanarQuad start;
  for (int k = 0; k < 4; ++k) start.corner[k] = {k % 2 ? 0.3 : -0.3, k / 2 ? 0.3 : -0.3, 1};
  const struct { double scaleRange, size; } cases[] = {{0.5, 0.6}, {0, 0.4}};
  for (const auto& c : cases) {
    scene.Begin();
    scene.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    scene.SetPlanarRefPoint(tracker, {1, 1});
    scene.Put(c.scaleRange, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
    scene.Put(c.scaleRange ? 0.5235987755982988 : 0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
    scene.Accept("Planar");
    const auto [centre, size] = PlanarKeyedCentres3D(scene, tracker, start, {-0.4, -0.5}, {0.6, 0.5});
    EXPECT_NEAR(centre.x, 0.4, 1e-12) << c.scaleRange;
    EXPECT_NEAR(centre.y, 0.3, 1e-12) << c.scaleRange;
    EXPECT_NEAR(size.x, c.size, 1e-12) << c.scaleRange;
    EXPECT_NEAR(size.y, c.size, 1e-12) << c.scaleRange;
  }
}

// The run context reads the tracker's settings once; its reference is the key the frame takes, or a frame given in its
// place even where a key lies nearer, and it must hold a tracked position.
TEST_F(PlanarRun, TheRunContextTakesTheReferenceItIsGivenWhenItHasAPosition) {
  scene.Begin();
  scene.Put(2, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
  scene.Put(1, TRACKER, tracker, TRACKER_PLANAR_LIGHTING);
  ASSERT_NE(RunPlanarAtFrame(scene, tracker, 0, nullptr) & TK_VALID, 0);
  ASSERT_NE(RunPlanarAtFrame(scene, tracker, 1, nullptr) & TK_VALID, 0);
  PlanarRunContext context;
  context.Init(scene, tracker);
  EXPECT_EQ(context.detail, 2);
  EXPECT_EQ(context.lighting, 1);
  EXPECT_EQ(context.imwid, 160);
  EXPECT_EQ(context.imhei, 90);
  EXPECT_NEAR(context.pixasp, context.aspect * 90 / 160, 1e-12);
  EXPECT_EQ(context.reffrm, -1);
  ASSERT_TRUE(context.LoadReference(2));
  EXPECT_EQ(context.reffrm, 0);
  ASSERT_TRUE(context.zref);
  EXPECT_EQ(context.zref->nchan, 3);

  context.fixref = 1, context.usefixref = true;
  ASSERT_TRUE(context.LoadReference(2));
  EXPECT_EQ(context.reffrm, 1);
  const PlanarQuad stored = StoredPlanarQuad(scene, tracker, 1);
  EXPECT_EQ(context.refcorners.corner[3].x, stored.corner[3].x);
  EXPECT_EQ(context.refpos.x, scene.GetTkUV(tracker, 1).x);

  scene.SetTkPos(tracker, 1, 1, {0, 0});
  EXPECT_FALSE(context.LoadReference(2));
  context.Release();
  EXPECT_FALSE(context.zref);
  scene.Accept("Track");
}

TEST_F(PlanarRun, InPlaneShapesThatReachNothingOfThePlaneLeaveTheFrameUntracked) {
  scene.Begin();
  ASSERT_NE(RunPlanarAtFrame(scene, tracker, 0, nullptr) & TK_VALID, 0);
  const auto square = [&](double low, double high) {
    scene.Clear(TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS);
    scene.Clear(TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS);
    const MvPoint corners[4] = {{low, low}, {high, low}, {high, high}, {low, high}};
    for (int i = 0; i < 4; ++i) {
      SetMaskPoint(scene, tracker, i, corners[i]);
      SetMaskPointFlags(scene, tracker, i, PLANAR_MASK_CORNER | (i == 0 ? PLANAR_MASK_START : 0));
    }
  };
  square(2, 3);  // beside the plane: before, the frame was tracked on no pixels at all
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr) & TK_VALID, 0);
  square(0.1, 0.9);
  EXPECT_NE(RunPlanarAtFrame(scene, tracker, 1, nullptr) & TK_VALID, 0);
  scene.Accept("Track");
}

TEST_F(PlanarRun, AThreeDReferenceThatNoRectangleInPerspectiveFitsIsNotTrackedFrom) {
  // Kites about the frame's centre: pulled out at corner 3 no field of view makes them a rectangle, pulled in one does.
  // The key's position at the plane's middle: where no rectangle fits, the mean of the four keys; where one does,
  // where its diagonals (y = x and y = -x) cross.
  struct Case {
    double last;
    bool tracked;
    MvPoint keyed;
  } cases[] = {{0.4, false, {0.025, 0.025}}, {0.25, true, {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    scene.Begin();
    scene.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    scene.SetPlanarRefPoint(tracker, {0.5, 0.5});
    for (int corner = 0; corner < 4; ++corner)
      SetCornerKey(scene, corner, tracker, 0,
                   corner == 3 ? MvPoint{c.last, c.last} : MvPoint{corner % 2 ? 0.3 : -0.3, corner / 2 ? 0.3 : -0.3});
    EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
    const MvPoint keyed = scene.GetTkUV(tracker, 0);
    EXPECT_NEAR(keyed.x, c.keyed.x, 1e-9);
    EXPECT_NEAR(keyed.y, c.keyed.y, 1e-9);
    if (!c.tracked) {
      for (int corner = 0; corner < 4; ++corner)
        EXPECT_EQ(StoredPlanarQuad(scene, tracker, 0).corner[corner].z, 1) << corner;
    }
    EXPECT_EQ((RunPlanarAtFrame(scene, tracker, 1, nullptr) & TK_VALID) != 0, c.tracked);
    scene.Accept("Track");
  }
}

namespace {

constexpr int kPlaneWidth = 480, kPlaneHeight = 300;

/// A rendered plane's pixel in the normalised coordinates of a frame of `width` x `height`.
MvPoint Normalised(const synth::Pixel& p, int width, int height) { return {2 * p.x / width - 1, 2 * p.y / height - 1}; }

/// Every tracked corner at the frame lies within `pixels` of the rendered one, across and down.
void ExpectCornersOn(const MrvI& scene, int tracker, int frame, const synth::PlaneFrame& truth, int width, int height,
                     double pixels) {
  const std::array<MvPoint, 4> corners = GetPlanarCorners(scene, tracker, frame).ImagePositions();
  for (int k = 0; k < 4; ++k) {
    const MvPoint at = Normalised(truth.corners[k], width, height);
    EXPECT_NEAR((corners[k].x - at.x) * width / 2, 0, pixels) << frame << " " << k;
    EXPECT_NEAR((corners[k].y - at.y) * height / 2, 0, pixels) << frame << " " << k;
  }
}

/// A 300 x 220 pixel rectangle drifting by (1.3, -0.7) pixels a frame; a dark disc over its left part moves with it
/// and (6, 8) pixels a frame further.
synth::PlaneFrame DriftingPlane(int frame) {
  const double x0 = 90 + 1.3 * frame, y0 = 40 - 0.7 * frame;
  synth::PlaneFrame shot{{synth::Pixel{x0, y0}, {x0 + 300, y0}, {x0, y0 + 220}, {x0 + 300, y0 + 220}}, 0};
  shot.occluder = true, shot.occluderCentre = {x0 + 70 + 6.0 * frame, y0 + 60 + 8.0 * frame}, shot.occluderRadius = 45;
  return shot;
}

}  // namespace

TEST(PlanarRunMasks, ALargePlaneWithAHoleOverAnOccludersPathTracksOnTheTruthFromAHalfSizeStage) {
  LoadShippedConfig();
  MrvI scene;
  NewScene(scene);
  TempFolder folder;
  std::vector<synth::PlaneFrame> frames;
  for (int f = 0; f < 4; ++f) frames.push_back(DriftingPlane(f));
  ASSERT_TRUE(OpenShot(scene, 0, synth::WritePlaneSequence(frames, kPlaneWidth, kPlaneHeight, folder.Path())));
  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene.Put(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);  // 2-D, translation only
  for (int f = 0; f < 4; ++f) scene.SetTkEnabled(tracker, f, true);
  SetPlanarRefFrame(scene, tracker, 0);
  for (int corner = 0; corner < 4; ++corner)
    SetCornerKey(scene, corner, tracker, 0, Normalised(frames[0].corners[corner], kPlaneWidth, kPlaneHeight));
  // The plane is larger than 200 square pixels each way, so its search starts on a half-size stage whose mask is the
  // hole rendered at that size. The hole is the strip the disc crosses: u 0 .. 0.5 of the plane's width.
  const MvPoint hole[4] = {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    SetMaskPoint(scene, tracker, i, hole[i]);
    SetMaskPointFlags(scene, tracker, i, PLANAR_MASK_CORNER | (i == 0 ? PLANAR_MASK_START | PLANAR_MASK_HOLE : 0));
  }
  ASSERT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  for (int f = 1; f < 4; ++f) {
    ASSERT_NE(RunPlanarAtFrame(scene, tracker, f, nullptr) & TK_VALID, 0) << f;
    ExpectCornersOn(scene, tracker, f, frames[f], kPlaneWidth, kPlaneHeight, 0.25);
  }
  scene.Accept("Track");
}

namespace {

constexpr int kWalkWidth = 480, kWalkHeight = 270, kWalkFrames = 6;

/// An 80 x 40 pixel sign carried as a hand-held walk carries it: about 30 pixels a frame across, with the camera's
/// bob up and down, and the pace changing from step to step.
synth::PlaneFrame WalkedSign(int frame) {
  static constexpr double kAcross[kWalkFrames] = {0, 30, 52, 86, 113, 148}, kDown[kWalkFrames] = {0, 7, -2, 6, -5, 3};
  const double x0 = 90 + kAcross[frame], y0 = 110 + kDown[frame];
  return {{synth::Pixel{x0, y0}, {x0 + 80, y0}, {x0, y0 + 40}, {x0 + 80, y0 + 40}}};
}

}  // namespace

// A new planar tracker's own search reaches a few pixels about its prediction; filmed footage carries a small plane
// much further between frames, and the step must find it there.
TEST(PlanarRunMotion, ASmallPlaneMovingThirtyPixelsAFrameIsFollowed) {
  LoadShippedConfig();
  MrvI scene;
  NewScene(scene);
  TempFolder folder;
  std::vector<synth::PlaneFrame> frames;
  for (int f = 0; f < kWalkFrames; ++f) frames.push_back(WalkedSign(f));
  ASSERT_TRUE(OpenShot(scene, 0, synth::WritePlaneSequence(frames, kWalkWidth, kWalkHeight, folder.Path())));
  // "3D Perspective", the first choice for a new planar, and a 2-D one, with the settings a new planar gets; and the
  // planar engine's kind on the processor.
  const std::pair<int, int> kinds[] = {
      {TKTYPE_PLANAR, PLANAR_3D}, {TKTYPE_PLANAR, PLANAR_ROTATE | PLANAR_SCALE}, {TKTYPE_TEVRA, PLANAR_3D}};
  const ScopedPref processor(Pref::tevraGpu, 0);
  for (const auto& [kind, motion] : kinds) {
    SCOPED_TRACE(testing::Message() << "kind " << kind << " motion " << motion);
    scene.Begin();
    const int tracker = scene.NewTracker(0);
    scene.Put(kind, TRACKER, tracker, TRACKER_TYPE);
    scene.Put(motion, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    const double position = PrefDouble(Pref::plnposmaxsm), aspect = scene.GetShotAspect(0);
    scene.SetTkSearchSizeKey(tracker, 0, {position, position * aspect});
    scene.Put(PrefDouble(Pref::plnrotmaxsm), TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
    scene.Put(PrefDouble(Pref::plnsclmaxfx), TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
    for (int f = 0; f < kWalkFrames; ++f) scene.SetTkEnabled(tracker, f, true);
    SetPlanarRefFrame(scene, tracker, 0);
    for (int corner = 0; corner < 4; ++corner)
      SetCornerKey(scene, corner, tracker, 0, Normalised(frames[0].corners[corner], kWalkWidth, kWalkHeight));
    ASSERT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
    for (int f = 1; f < kWalkFrames; ++f) {
      ASSERT_NE(RunPlanarAtFrame(scene, tracker, f, nullptr) & TK_VALID, 0) << f;
      ExpectCornersOn(scene, tracker, f, frames[f], kWalkWidth, kWalkHeight, 0.5);
    }
    scene.Accept("Track");
  }
}

TEST(PlanarRunMasks, ThePatternsAutomaticMaskComparesTheReferenceWithTheFrameTrackedBefore) {
  // A still plane; a dark disc covers its middle at frame 1 only.
  constexpr int kWidth = 160, kHeight = 120;
  LoadShippedConfig();
  MrvI scene;
  NewScene(scene);
  TempFolder folder;
  std::vector<synth::PlaneFrame> frames(3);
  for (synth::PlaneFrame& f : frames) f.corners = {synth::Pixel{40, 30}, {120, 30}, {40, 90}, {120, 90}};
  frames[1].occluder = true, frames[1].occluderCentre = {80, 60}, frames[1].occluderRadius = 18;
  ASSERT_TRUE(OpenShot(scene, 0, synth::WritePlaneSequence(frames, kWidth, kHeight, folder.Path())));
  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene.Put(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  for (int f = 0; f < 3; ++f) scene.SetTkEnabled(tracker, f, true);
  SetPlanarRefFrame(scene, tracker, 0);
  for (int corner = 0; corner < 4; ++corner)
    SetCornerKey(scene, corner, tracker, 0, Normalised(frames[0].corners[corner], kWidth, kHeight));
  for (int f = 0; f < 3; ++f) ASSERT_NE(RunPlanarAtFrame(scene, tracker, f, nullptr) & TK_VALID, 0) << f;
  scene.Put(1, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK);
  scene.Accept("Track");

  // Frame 2 looks like the reference, but frame 1 before it had the disc: the middle is masked out, the edge kept.
  const auto pattern = BuildPlanarPattern(scene, tracker, 2, 64, 48, false);
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->At(0, 32, 24), 0.f);
  EXPECT_GT(pattern->At(0, 2, 2), 0.5f);
  // At frame 1 the frame before is the reference itself: nothing to compare, nothing masked.
  const auto atDisc = BuildPlanarPattern(scene, tracker, 1, 64, 48, false);
  ASSERT_TRUE(atDisc);
  EXPECT_GT(atDisc->At(0, 32, 24), 0.5f);
}

// Worked by hand: a plane twice as wide in the frame as in the mask gets the kernel of width 1.3 (n = 4, exp(-9.47) / S
// dropped, so 4 taps); 1 down gets width 0.65 (n = 2, the second tap dropped, 2 taps). A ratio of 0.2 down gives
// width 0.13, n = round(0.403) = 0: then neither direction is filtered. Ratios below 1.2 both ways give no kernels.
// A ratio of exactly 1.2 down blurs both ways: width 0.78 keeps its tap exp(-6.57) / 1.389 = 0.001 (3 taps).
TEST(PlanarAutoMaskPrefilter, KernelsFollowTheShrinkAndAHalfWidthOfZeroMeansNone) {
  struct Case {
    int naturalW, naturalH;
    size_t across, down;
  } cases[] = {{100, 50, 4, 2}, {100, 10, 0, 0}, {10, 100, 0, 0}, {55, 59, 0, 0}, {50, 60, 2, 3}};
  for (const Case& c : cases) {
    const auto [kh, kv] = AutoMaskPrefilter(c.naturalW, c.naturalH, 50, 50);
    EXPECT_EQ(kh.size(), c.across) << c.naturalW << "x" << c.naturalH;
    EXPECT_EQ(kv.size(), c.down) << c.naturalW << "x" << c.naturalH;
  }
  EXPECT_EQ(AutoMaskPrefilter(100, 50, 50, 50).first, MakeGaussianKernel(1.3));
}
