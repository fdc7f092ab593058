#include "engine/solve/auto_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/image/cpu_features.h"
#include "core/language/language_table.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/project/project_hooks.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class AutoPlaceTest : public SceneTest {
 protected:
  AutoPlaceTest() {
    MakeSolvedScene(scene, {.frames = 10, .trackers = 0});
    // A tilted ground in rows, below the camera, and a few points above it.
    for (int i = 0; i < 40; ++i) {
      const double x = (i % 8) * 6 - 20, y = (i / 8) * 7 - 15;
      AddPoint({x, y, 0.3 * x - 0.2 * y - 30});
    }
    for (int i = 0; i < 6; ++i) AddPoint({std::sin(i) * 10, std::cos(i) * 10, 10.0 + 4 * i});
  }

  void AddPoint(const Vector& p) {
    const int t = scene.NewTracker(0);
    scene.SetTkSolved(t, p, TKSOLVE_STATIC);
    ground.push_back(p.z < 0);
  }

  /// Every ground point lies at z = 0, locked in all three axes.
  void ExpectGroundOnXYAndLocked() const {
    int locked = 0;
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      if (!ground[t]) continue;
      EXPECT_NEAR(scene.GetTkSolved(t).z, 0, 1e-6);
      locked += scene.GetTkLocks(t) == TKLOCK_XYZ;
    }
    EXPECT_EQ(locked, 40);
  }

  std::vector<bool> ground;
};

TEST_F(AutoPlaceTest, TheGroundBecomesTheXYPlaneUnderTheCamera) {
  std::vector<std::pair<std::string, ProjectHooks::Properties>> usage;
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties& properties) {
    usage.emplace_back(name, properties);
  };
  struct Unhook {
    ~Unhook() { GetProjectHooks().writeUsageRecord = nullptr; }
  } unhook;
  int camera = 0;
  AutoPlaceFailure failure;
  ASSERT_EQ(AutoPlace(scene, camera, {}, false, &failure), 1);
  EXPECT_EQ(failure, AutoPlaceFailure::None);
  ExpectGroundOnXYAndLocked();
  EXPECT_GT(scene.GetObjTransformValue(0, 0).t.z, 0);
  EXPECT_EQ(usage, (std::vector<std::pair<std::string, ProjectHooks::Properties>>{
                       {"AutoPlace", {{"NTracker", "46"}, {"NUsable", "46"}, {"NLocks", "40"}}}}));
  // Rows of points lie along an axis, to the search's step of 1/128 degree.
  const Vector row = scene.GetTkSolved(1) - scene.GetTkSolved(0);
  EXPECT_LT(std::min(std::abs(row.x), std::abs(row.y)), Length(row) * kPi / 180 / 128);
}

// The plane trials spread over workers, each with its own scratch system, find the same ground.
TEST_F(AutoPlaceTest, WorkersFindTheGroundToo) {
  const ParallelServer server(4);
  int camera = 0;
  ASSERT_EQ(AutoPlace(scene, camera, {}, false, nullptr), 1);
  ExpectGroundOnXYAndLocked();
}

// The plane trials measure their points' distances eight or four at a time where the processor can, and find the
// plane that the plain code finds to the bit: the same draws of three points, on rough ground with scattered points
// above it (a count that leaves three points over), give the same best plane in every form.
TEST_F(AutoPlaceTest, TheWideAndThePlainDistancesFindOnePlane) {
  for (int i = 0; i < 31; ++i)
    AddPoint({std::sin(3.1 * i) * 25, std::cos(1.7 * i) * 20, std::sin(i) * 0.4 - 30 + (i % 5 == 0 ? 9 * i : 0)});
  PassThruPhase phase(scene);
  const auto find = [&](int lanes, uint32_t hidden) {
    LimitPlaneLanes(lanes);
    HideCpuFeatures(hidden);
    SharedRandom().Seed(7);
    const std::optional<GroundPlane> plane = FindGroundPlane(phase, 0);
    HideCpuFeatures(0);
    LimitPlaneLanes(8);
    return plane;
  };
  const std::optional<GroundPlane> plain = find(8, CpuFeatures::AVX2);
  ASSERT_TRUE(plain);
  EXPECT_GT(plain->inliers, 40);
  for (const int lanes : {8, 4, 0}) {
    const std::optional<GroundPlane> wide = find(lanes, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::memcmp(&wide->normal, &plain->normal, sizeof(Vector)), 0) << lanes;
    EXPECT_EQ(std::memcmp(&wide->offset, &plain->offset, sizeof(double)), 0) << lanes;
    EXPECT_EQ(wide->inliers, plain->inliers) << lanes;
  }
}

// A plane trial is given up once the points it has left cannot lift its inliers to the best score so far, and the
// best plane stays the one that measuring every trial whole finds, to the bit, on one worker and on four: on rough
// ground with a second, smaller plane of points and scattered points around them, and with the ground's points
// repeated, so that trials tie in score and error and the earliest of them must win.
TEST_F(AutoPlaceTest, TrialsGivenUpFindThePlaneThatEveryTrialFinds) {
  for (int i = 0; i < 120; ++i) {
    const double x = std::sin(2.3 * i) * 30, y = std::cos(1.3 * i) * 25;
    AddPoint({x, y, i % 3 == 0 ? 0.5 * y + std::sin(i) * 0.3 : -30 + std::cos(5.1 * i) * 0.4});
  }
  for (int i = 0; i < 30; ++i) AddPoint({std::sin(0.7 * i) * 40, std::cos(0.9 * i) * 40, std::sin(3.7 * i) * 20});
  for (int t = 0; t < 12; ++t) AddPoint(scene.GetTkSolved(t));
  PassThruPhase phase(scene);
  struct Result {
    Vector normal;
    double offset = 0;
    int inliers = 0;
  };
  const auto find = [&](bool every, int workers) {
    MeasureEveryPlaneTrial(every);
    std::optional<ParallelServer> server;
    if (workers > 1) server.emplace(workers);
    SharedRandom().Seed(11);
    const std::optional<GroundPlane> plane = FindGroundPlane(phase, 0);
    MeasureEveryPlaneTrial(false);
    return plane ? std::optional<Result>{{plane->normal, plane->offset, plane->inliers}} : std::nullopt;
  };
  const std::optional<Result> whole = find(true, 1);
  ASSERT_TRUE(whole);
  EXPECT_GT(whole->inliers, 80);
  for (const int workers : {1, 4}) {
    for (const uint32_t hidden : {0u, uint32_t(CpuFeatures::AVX2)}) {
      HideCpuFeatures(hidden);
      const std::optional<Result> pruned = find(false, workers);
      HideCpuFeatures(0);
      ASSERT_TRUE(pruned);
      EXPECT_EQ(std::memcmp(&whole->normal, &pruned->normal, sizeof(Vector)), 0) << workers << " " << hidden;
      EXPECT_EQ(std::memcmp(&whole->offset, &pruned->offset, sizeof(double)), 0) << workers << " " << hidden;
      EXPECT_EQ(whole->inliers, pruned->inliers);
    }
  }
}

// A camera that looks down at the ground sees it, before any placement, with a normal that leans toward the scene's
// -Y (the first camera looks along +Y) by the angle it looks down. However steep, the ground becomes the XY plane with
// the camera above it; a camera looking straight ahead at a plane makes that plane the ground too.
class SteepGroundTest : public SceneTest, public testing::WithParamInterface<double> {};

TEST_P(SteepGroundTest, TheGroundBecomesXYHoweverSteeplyTheCameraLooksDown) {
  {
    MakeSolvedScene(scene, {.frames = 10, .trackers = 0});
    const double a = GetParam() * kPi / 180;
    const Vector eye = scene.GetObjTransformValue(0, 0).t, normal{0, -std::sin(a), std::cos(a)};
    const Vector across{1, 0, 0}, along = Cross(normal, across);
    std::vector<int> ground;
    for (int i = 0; i < 48; ++i) {
      const Vector p = eye - normal * 50 + across * ((i % 8) * 6 - 21) + along * ((i / 8) * 7 - 17);
      ground.push_back(scene.NewTracker(0));
      scene.SetTkSolved(ground.back(), p, TKSOLVE_STATIC);
    }
    for (int i = 0; i < 6; ++i) {
      const int t = scene.NewTracker(0);
      scene.SetTkSolved(t, eye - normal * (20 + 3 * i) + across * std::sin(i) * 9, TKSOLVE_STATIC);
    }
    int camera = 0;
    ASSERT_EQ(AutoPlace(scene, camera, {}, false, nullptr), 1);
    for (const int t : ground) EXPECT_NEAR(scene.GetTkSolved(t).z, 0, 1e-6);
    EXPECT_GT(scene.GetObjTransformValue(0, 0).t.z, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(DegreesDown, SteepGroundTest, testing::Values(20.0, 44.0, 46.0, 60.0, 89.0, 90.0));

// The ground's trackers 0 to 39 lie in rows of eight; 40 and above lie off it.
TEST_F(AutoPlaceTest, PoorThreePointPicksAreNamed) {
  PassThruPhase phase(scene);
  struct Case {
    int origin, axis, plane;
    std::string starts;
  };
  for (const Case& c : {Case{0, 7, 33, ""}, Case{9, 14, 35, ""},
                        Case{0, 1, 2,
                             "The origin, axis and plane trackers are "
                             "nearly in a line (0 degrees apart)"},
                        Case{8, 15, 9, "The origin, axis and plane trackers are nearly in a line"},
                        Case{0, 7, 42, "The plane tracker lies off the plane that the other two share with 38 other"},
                        Case{41, 7, 33, "The origin tracker lies off the plane"},
                        // Two picks off the ground and the plane pick on it, such as a point of the floor under a
                        // board whose other two points were picked; all three off it are left alone.
                        Case{41, 43, 33, "The plane tracker lies on the plane of 39 other trackers, which the other"},
                        Case{40, 42, 44, ""}}) {
    SCOPED_TRACE(c.starts);
    const std::string warning = ThreePointWarning(phase, 0, c.origin, c.axis, c.plane);
    if (c.starts.empty())
      EXPECT_EQ(warning, "");
    else
      EXPECT_TRUE(warning.starts_with(c.starts)) << warning;
  }
  scene.Put(TKSOLVE_NONE, TRACKER, 2, TRACKER_ISSOLVED);
  EXPECT_EQ(ThreePointWarning(phase, 0, 0, 1, 2), "");
}

TEST_F(AutoPlaceTest, SetUpsThatCannotBePlacedAreRefused) {
  const auto refusal = [&](int object) {
    AutoPlaceFailure failure = AutoPlaceFailure::None;
    EXPECT_EQ(AutoPlace(scene, object, {}, false, &failure), 0);
    return failure;
  };
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  EXPECT_EQ(refusal(0), AutoPlaceFailure::Tripod);
  scene.Put(SOLVEMD_AUTOMATIC, OBJECT, 0, OBJ_SOLVEMD);
  EXPECT_EQ(refusal(scene.NewObject()), AutoPlaceFailure::NotCamera);
  for (int t = 5; t < scene.Count(TRACKER); ++t) scene.Put(TKSOLVE_NONE, TRACKER, t, TRACKER_ISSOLVED);
  EXPECT_EQ(refusal(0), AutoPlaceFailure::TooFewTrackers);
}

// A refusal reaches the user only when the caller asks for that; the owner is passed on as it is.
TEST_F(AutoPlaceTest, ARefusalIsShownOnlyWhenTheUserIsAsked) {
  const auto messages = RecordedMessages::InstallIn(scene);
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  int camera = 0;
  EXPECT_EQ(AutoPlace(scene, camera, {}, false), 0);
  EXPECT_TRUE(messages->messages.empty());
  EXPECT_EQ(AutoPlace(scene, camera, {.user = true, .owner = 7}, false), 0);
  EXPECT_EQ(messages->messages, std::vector<std::string>{"Does not make sense for tripod shots"});
}

// The refusal and its caption are shown in the interface's language.
TEST_F(AutoPlaceTest, ARefusalIsShownInTheInterfaceLanguage) {
  const TempFolder folder;
  LanguageTable& language = InterfaceLanguage();
  const struct English {
    ~English() { InterfaceLanguage().Clear(); }  // for the tests that follow in this process
  } english;
  language.Build();
  ASSERT_TRUE(language.WriteTemplate(folder.File("template.csv")));
  std::string texts = ReadWholeFile(folder.File("template.csv")).value_or("");
  ASSERT_TRUE(ReplaceAll(texts, "Does not make sense for tripod shots", "Inutile pour un trépied"));
  ASSERT_TRUE(ReplaceAll(texts, "Automatic coordinate-system assignment", "Repère automatique"));
  ASSERT_TRUE(WriteWholeFile(folder.File("fr.csv"), texts));
  ASSERT_TRUE(language.ReadCsv(folder.File("fr.csv"), true));
  const auto messages = RecordedMessages::InstallIn(scene);
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  int camera = 0;
  EXPECT_EQ(AutoPlace(scene, camera, {.user = true}, false), 0);
  EXPECT_EQ(messages->messages, std::vector<std::string>{"Inutile pour un trépied"});
  EXPECT_EQ(messages->captions, std::vector<std::string>{"Moravelle: Repère automatique"});
  EXPECT_EQ(AutoPlaceMessage(AutoPlaceFailure::Tripod), "Does not make sense for tripod shots");
}

// Taking a coordinate system away clears the axis locks and keeps a tracker's peg.
TEST_F(AutoPlaceTest, ClearingLocksKeepsThePeg) {
  scene.Put(TKLOCK_X | TKLOCK_PEGGED, TRACKER, 0, TRACKER_AXLOCK);
  PassThruPhase phase(scene);
  ASSERT_TRUE(HasCoordinateConstraints(phase, 0));
  ClearCoordinateConstraints(phase, 0);
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_AXLOCK), TKLOCK_PEGGED);
  EXPECT_FALSE(HasCoordinateConstraints(phase, 0));
}

// A tracker that keeps a distance to one that cannot scale the scene (unsolved) is a point like any other.
TEST_F(AutoPlaceTest, AKeptDistanceToAnUnsolvedTrackerLeavesAPoint) {
  for (int t = 6; t < scene.Count(TRACKER); ++t) scene.Put(TKSOLVE_NONE, TRACKER, t, TRACKER_ISSOLVED);
  scene.Put(10, TRACKER, 0, TRACKER_LINK);
  scene.Put(5.0, TRACKER, 0, TRACKER_DIST);
  int camera = 0;
  AutoPlaceFailure failure = AutoPlaceFailure::None;
  AutoPlace(scene, camera, {}, false, &failure);
  EXPECT_NE(failure, AutoPlaceFailure::TooFewTrackers);
}

}  // namespace
