// Each solver mode recovers a known scene from its tracks alone.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/base/files.h"
#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/language/language_table.h"
#include "engine/estimate/estimate_support.h"
#include "engine/lens/solver_lens.h"
#include "engine/solve/auto_place.h"
#include "engine/solve/solve_scene.h"
#include "engine/solve/solve_session.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/shipped_config.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class SolveModesTest : public SceneTest {
 protected:
  // The estimation and the placement draw from process-wide generators: each test starts them afresh, so that what it
  // solves doesn't depend on the tests that ran before it.
  SolveModesTest() {
    SharedRandom().Seed(0);
    EstimateRandom().Seed(kEstimateRandomSeed);
  }

  void MakeScene(const SolvedSceneOptions& options) {
    MakeSolvedScene(scene, options);
    // Placement would move the solution away from the truth it is compared with.
    scene.Put(0, SCENE, SCENE_AUTO_PLACE);
    scene.CopySolvedFOVToSeed(0);
    for (int t = 0; t < scene.Count(TRACKER); ++t) truth.push_back(scene.GetTkSolved(t));
  }

  /// Moves every observation by Gaussian noise of `pixels`.
  void AddNoise(double pixels) {
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0, pixels * 2 / scene.GetShotRawWidth(0));
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame) {
        MvPoint uv;
        const int status = scene.GetTkPos(t, frame, uv);
        if (!(status & TK_VALID)) continue;
        uv.x += normal(random);
        uv.y += normal(random) * scene.GetShotAspect(0);
        scene.SetTkPos(t, frame, status, uv);
      }
    }
  }

  bool Solve() {
    ResetSolve(scene, SolveReset::All);
    return SolveAgain();
  }

  /// Solves from the scene as it stands, with a fresh log; `fullAuto` as AUTO solves.
  bool SolveAgain(bool fullAuto = false) {
    log.clear();
    SolverOutput& output = SolveState(scene);
    output.SetListener([&](std::string_view line) { log.append(line).append("\n"); });
    const bool solved = SolveScene(scene, SolveOptions{.fullAuto = fullAuto});
    output.SetListener({});
    return solved;
  }

  /// A full-auto solve, as AUTO runs it, from a reset scene with a fresh log.
  bool SolveFullAuto() {
    ResetSolve(scene, SolveReset::All);
    return SolveAgain(true);
  }

  /// The RMS distance in pixels between where the solved trackers project and where they were tracked.
  double ImageError() {
    double sum = 0;
    int count = 0;
    const double width = scene.GetShotRawWidth(0);
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      if (scene.GetTkSolveStatus(t) != TKSOLVE_STATIC) continue;
      const int object = scene.GetTkObject(t);
      for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame) {
        const auto seen = scene.GetTkValidUV(t, frame);
        const Transform carrier = scene.IsCamera(object) ? Transform{} : scene.GetObjTransformValue(object, frame);
        const int camera = scene.GetObjCamera(object);
        // A far tracker is a direction, seen from wherever the camera is.
        const Vector point = scene.Get<int>(TRACKER, t, TRACKER_GOTFAR)
                                 ? scene.GetObjTransformValue(camera, frame).t + scene.GetTkSolved(t) * 1e6
                                 : TransformPoint(scene.GetTkSolved(t), carrier);
        const auto projected = scene.ProjectToImage(camera, frame, point);
        if (!seen || !projected || !std::isfinite(seen->x) || !std::isfinite(seen->y)) continue;
        const double dx = (projected->x - seen->x) * width / 2,
                     dy = (projected->y - seen->y) / scene.GetShotAspect(0) * width / 2;
        sum += dx * dx + dy * dy;
        ++count;
      }
    }
    return count ? std::sqrt(sum / count) : 1e9;
  }

  /// Bends the tracks of a 30-frame scene by a classic lens with this quadratic term, adds noise and readies the scene
  /// for AUTO, as a new camera of the shipped profile that keeps the lens a new one has; returns that lens's type.
  int BendTracks(double quadratic) {
    const int newLens = scene.GetObjAdvLensType(0);
    scene.SetObjAdvLensType(0, kLensClassic);
    LensParams lens = scene.GetObjLensParams(0, 0);
    scene.SetObjAdvLensType(0, newLens);
    lens.quadratic = quadratic;
    const SolverLens distortion(lens, scene.GetShotAspect(0));
    const double focal = 1 / std::tan(0.9 / 2);
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      for (int f = 0; f < 30; ++f)
        scene.SetTkPos(t, f, TK_TRACKED | TK_ENABLED | TK_VALID, distortion.Distort(*scene.GetTkValidUV(t, f), focal));
    }
    AddNoise(0.3);
    scene.Put(GlobalConfig().Integer(FourCC("glob"), FourCC("dcor")), OBJECT, 0, OBJ_COCO);
    scene.Put(1, SCENE, SCENE_AUTO_CLEAN);
    return newLens;
  }

  /// Tracks every tracker afresh where the present path and lens show it.
  void Retrack() {
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame) {
        if (const auto uv = scene.ProjectToImage(0, frame, scene.GetTkSolved(t)))
          scene.SetTkPos(t, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *uv);
      }
    }
  }

  /// The camera stays at one place and pans.
  void PanInPlace(double pan) {
    for (int f = 0; f < scene.GetShotLength(0); ++f) {
      const Transform pose = Transform::Translation({0, -60, 10}) * (RotationZ(pan * f / 30) * RotationX(1.3));
      scene.SetObjTransform(0, f, {pose, KEY_KEYED}, PATH_SOLVED);
    }
    Retrack();
  }

  /// A right eye for camera 0, `iod` to its right, with a partner for each of its trackers. The dominant eye leads:
  /// the other eye's trackers link to its.
  int AddStereoPair(double iod, bool rightLeads = false) {
    const int right = AddRightEye(), shot = scene.GetObjShot(right);
    scene.Put(24.0, SHOT, shot, SHOT_RATE);
    for (int f = 0; f < scene.GetShotLength(0); ++f) {
      scene.SetObjTransform(
          right, f, {scene.GetObjTransformValue(0, f) * Transform::Translation({iod, 0, 0}), KEY_KEYED}, PATH_SOLVED);
      scene.SetObjSolvedFOV(right, f, 0.9, KEY_KEYED);
    }
    scene.CopySolvedFOVToSeed(right);
    for (int t = 0; t < static_cast<int>(truth.size()); ++t) {
      const int partner = scene.NewTracker(right);
      scene.SetTkSolved(partner, truth[t], TKSOLVE_STATIC);
      scene.SetTkEnabled(partner, 0, true);
      for (int f = 0; f < scene.GetShotLength(0); ++f) {
        if (const auto uv = scene.ProjectToImage(right, f, truth[t]))
          scene.SetTkPos(partner, f, TK_TRACKED | TK_ENABLED | TK_VALID, *uv);
      }
      if (rightLeads) {
        scene.Put(partner, TRACKER, t, TRACKER_LINK);
      } else {
        scene.Put(t, TRACKER, partner, TRACKER_LINK);
      }
    }
    scene.Put(rightLeads ? 1 : 0, SHOT, 0, SHOT_STDOMIN);
    return right;
  }

  std::vector<Vector> truth;
  std::string log;
};

TEST_F(SolveModesTest, AutomaticWithAKnownLens) {
  MakeScene({.frames = 30, .trackers = 30});
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-3) << log;
  EXPECT_NE(log.find("Solved the scene."), std::string::npos) << log;
}

TEST_F(SolveModesTest, AutomaticFindsAnUnknownFixedLens) {
  MakeScene({.frames = 30, .trackers = 30});
  scene.Put(LENSMODE_FIXED, OBJECT, 0, OBJ_LENSMODE);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-3) << log;
  EXPECT_NEAR(scene.GetObjFOV(0, 10), 0.9, 1e-5);
}

TEST_F(SolveModesTest, NoisyTracksSolveToTheNoiseFloor) {
  MakeScene({.frames = 30, .trackers = 30});
  AddNoise(0.3);
  ASSERT_TRUE(Solve()) << log;
  // Two coordinates of 0.3 px each, less what the solve absorbs.
  EXPECT_LT(ImageError(), 0.3 * std::sqrt(2.0)) << log;
  EXPECT_GT(ImageError(), 0.2) << log;
}

// A full-auto solve places the scene automatically only where the user has set up no coordinate system: three
// trackers that the user made the origin, a point on the X axis and a point on the ground keep their places through
// the next one.
TEST_F(SolveModesTest, AutoPlaceKeepsTheUsersCoordinateSystem) {
  MakeScene({.frames = 30, .trackers = 30});
  scene.Put(1, SCENE, SCENE_AUTO_PLACE);
  ASSERT_TRUE(SolveFullAuto()) << log;
  EXPECT_NE(log.find("auto-assigning a coordinate system"), std::string::npos) << log;

  // The Coordinates set-up, which then solves in Refine mode.
  for (int t = 0; t < scene.Count(TRACKER); ++t) scene.Put(0, TRACKER, t, TRACKER_AXLOCK);
  const double axis = 0.2 * scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  scene.Put(Vector(), TRACKER, 3, TRACKER_SEED);
  scene.Put(TKLOCK_ANY, TRACKER, 3, TRACKER_AXLOCK);
  scene.Put(Vector(axis, 0, 0), TRACKER, 7, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, 7, TRACKER_AXLOCK);
  scene.Put(Vector(), TRACKER, 11, TRACKER_SEED);
  scene.Put(TKLOCK_Z | TKLOCK_ZERO, TRACKER, 11, TRACKER_AXLOCK);
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(SolveAgain(true)) << log;
    EXPECT_EQ(log.find("auto-assigning a coordinate system"), std::string::npos) << log;
    EXPECT_NE(log.find("keeping its coordinate system"), std::string::npos) << log;
    EXPECT_EQ(scene.Get<int>(TRACKER, 3, TRACKER_AXLOCK) & TKLOCK_ANY, TKLOCK_ANY);
    EXPECT_EQ(scene.Get<int>(TRACKER, 7, TRACKER_AXLOCK) & TKLOCK_ANY, TKLOCK_XYZ);
    const double tolerance = 0.01 * axis;
    EXPECT_LT(Length(scene.GetTkSolved(3)), tolerance) << log;
    EXPECT_LT(Length(scene.GetTkSolved(7) - Vector(axis, 0, 0)), tolerance);
    EXPECT_NEAR(scene.GetTkSolved(11).z, 0, tolerance);
    EXPECT_LT(ImageError(), 1e-2) << log;
  }
}

// The workers share out the search for a seed, the triangulation of joining trackers and the bundle's kernels; how
// many there are changes nothing that the solve writes.
TEST_F(SolveModesTest, AnyNumberOfWorkersGivesTheSameSolve) {
  MakeScene({.frames = 30, .trackers = 30});
  scene.Put(LENSMODE_FIXED, OBJECT, 0, OBJ_LENSMODE);
  AddNoise(0.3);
  const auto solveOn = [&](int workers) {
    const ParallelServer server(workers);
    EXPECT_TRUE(Solve()) << log;
    std::vector<Vector> solved;
    for (int t = 0; t < scene.Count(TRACKER); ++t) solved.push_back(scene.GetTkSolved(t));
    for (int f = 0; f < 30; ++f) solved.push_back(scene.GetObjTransformValue(0, f).t);
    solved.push_back({scene.GetObjFOV(0, 10), 0, 0});
    return solved;
  };
  // Each solve of a run draws other fuzz from the one generator, so there is none here.
  for (const int fuzz : {OBJ_FPATH_JIGGLE, OBJ_RPATH_JIGGLE, OBJ_PNTPATH_JIGGLE, OBJ_PNT_JIGGLE, OBJ_REFINE_JIGGLE})
    scene.Put(0.0, OBJECT, 0, fuzz);
  const std::vector<Vector> one = solveOn(1);
  EXPECT_EQ(solveOn(8), one);
  EXPECT_EQ(solveOn(3), one);
}

TEST_F(SolveModesTest, AZoomIsFollowedFrameByFrame) {
  MakeScene({.frames = 30, .trackers = 30, .zoom = true});
  scene.Put(LENSMODE_ZOOMING, OBJECT, 0, OBJ_LENSMODE);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  EXPECT_NEAR(scene.GetObjFOV(0, 0), 1.1, 1e-3);
  EXPECT_NEAR(scene.GetObjFOV(0, 29), 1.1 - 0.3 * 29 / 30.0, 1e-3);
}

TEST_F(SolveModesTest, ANoisyZoomSolvesToTheNoiseFloor) {
  MakeScene({.frames = 30, .trackers = 30, .zoom = true});
  scene.Put(LENSMODE_ZOOMING, OBJECT, 0, OBJ_LENSMODE);
  AddNoise(0.3);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 0.385) << log;  // refined from the truth, these tracks leave 0.379 px
  EXPECT_NEAR(scene.GetObjFOV(0, 29), 1.1 - 0.3 * 29 / 30.0, 0.005);
}

// The camera closes in while the lens widens, so that the subject keeps its size: only the parallax of the rest of
// the scene tells the focal length from the distance.
TEST_F(SolveModesTest, ADollyZoomFindsItsFocalLengths) {
  constexpr int kFrames = 60;
  MakeScene({.frames = kFrames, .trackers = 60, .zoom = true});
  const auto fovAt = [](int f) { return 2 * std::atan(std::tan(0.45) * 0.8 * 120 / (120 - 70.0 * f / kFrames)); };
  for (int f = 0; f < kFrames; ++f) {
    const double p = double(f) / kFrames;
    const Transform pose =
        Transform::Translation({10 * p, -(120 - 70 * p), 10}) * (RotationZ(0.3 * p) * RotationX(1.3));
    scene.SetObjTransform(0, f, {pose, KEY_KEYED}, PATH_SOLVED);
    scene.SetObjSolvedFOV(0, f, fovAt(f), KEY_KEYED);
  }
  scene.CopySolvedFOVToSeed(0);
  Retrack();
  scene.Put(LENSMODE_ZOOMING, OBJECT, 0, OBJ_LENSMODE);
  AddNoise(0.3);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 0.41) << log;  // the truth's own least error is 0.403 px
  for (const int f : {0, kFrames / 2, kFrames - 1}) EXPECT_NEAR(scene.GetObjFOV(0, f) / fovAt(f), 1, 0.005) << f;
}

TEST_F(SolveModesTest, RefineKeepsASolution) {
  MakeScene({.frames = 30, .trackers = 30});
  ASSERT_TRUE(Solve()) << log;
  const Transform solved = scene.GetObjTransformValue(0, 12);
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  ASSERT_TRUE(SolveAgain()) << log;
  EXPECT_LT(ImageError(), 1e-3) << log;
  EXPECT_LT(Distance(scene.GetObjTransformValue(0, 12).t, solved.t), 1e-6);
}

TEST_F(SolveModesTest, AMovingObjectFromItsPathIsSolvedAfterItsCamera) {
  MakeScene({.frames = 30, .trackers = 30, .movingObject = true});
  for (int f = 0; f < 30; ++f) scene.SetObjTransform(1, f, {scene.GetObjTransformValue(1, f), KEY_KEYED}, PATH_SEED);
  scene.Put(SOLVEMD_FROM_PATH, OBJECT, 1, OBJ_SOLVEMD);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  EXPECT_NE(log.find("Performing stage 2"), std::string::npos) << log;
}

TEST_F(SolveModesTest, ACameraFromItsPathGrowsItsTrackersFromThePath) {
  MakeScene({.frames = 30, .trackers = 30});
  for (int f = 0; f < 30; ++f) scene.SetObjTransform(0, f, {scene.GetObjTransformValue(0, f), KEY_KEYED}, PATH_SEED);
  scene.Put(SOLVEMD_FROM_PATH, OBJECT, 0, OBJ_SOLVEMD);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
}

// A tripod mode on a moving object stops the solve with a message box in the interface's language, captioned with
// the object's name.
TEST_F(SolveModesTest, ATripodObjectIsRefusedInTheInterfaceLanguage) {
  MakeScene({.frames = 30, .trackers = 30, .movingObject = true});
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 1, OBJ_SOLVEMD);
  const TempFolder folder;
  LanguageTable& language = InterfaceLanguage();
  const struct English {
    ~English() { InterfaceLanguage().Clear(); }  // for the tests that follow in this process
  } english;
  language.Build();
  ASSERT_TRUE(language.WriteTemplate(folder.File("template.csv")));
  std::string texts = ReadWholeFile(folder.File("template.csv")).value_or("");
  ASSERT_TRUE(ReplaceAll(texts, "There's no tripod mode for objects", "Pas de mode trépied pour les objets"));
  ASSERT_TRUE(WriteWholeFile(folder.File("fr.csv"), texts));
  ASSERT_TRUE(language.ReadCsv(folder.File("fr.csv"), true));
  const auto messages = RecordedMessages::InstallIn(scene);
  EXPECT_FALSE(Solve()) << log;
  ASSERT_EQ(messages->messages.size(), 1u) << log;
  EXPECT_EQ(messages->messages[0], "Pas de mode trépied pour les objets, please change the solver mode.");
  EXPECT_EQ(messages->captions[0], scene.GetObjName(1));
}

// The object is small and far off, so that two nearby frames see it nearly without perspective; it grows ten frames
// a pass from its seed, which a whole shot's worth of frames at once would overshoot. Its seed has a pose on one frame,
// and adjusting it before its frames are added would have no single answer.
TEST_F(SolveModesTest, AMovingObjectSolvesAutomaticallyAfterItsCamera) {
  for (const double noise : {0.0, 0.3}) {
    if (scene.IsHolding()) scene.Accept("solve");
    NewScene(scene);
    scene.Begin();
    truth.clear();
    log.clear();
    MakeScene({.frames = 30, .trackers = 30, .movingObject = true});
    scene.Put(10, OBJECT, 1, OBJ_MAXIFRM);
    if (noise > 0) AddNoise(noise);
    ASSERT_TRUE(Solve()) << log;
    const double error = scene.Get<double>(OBJECT, 1, OBJ_SCNERR);
    EXPECT_EQ(log.find("not a crisp solution"), std::string::npos) << log;
    if (noise == 0) {
      EXPECT_LT(error, 1e-2) << log;
    } else {
      EXPECT_LT(error, 0.39) << log;  // the least error that the noisy tracks allow is 0.384 px
    }
  }
}

// Placement after a full-auto solve gives the camera a coordinate system, to which the next solve aligns the camera's
// own stage; the moving object's stage then starts from the aligned camera and solves as well as the first time did.
TEST_F(SolveModesTest, AMovingObjectSolvesAgainAfterPlacement) {
  MakeScene({.frames = 30, .trackers = 30, .movingObject = true});
  scene.Put(10, OBJECT, 1, OBJ_MAXIFRM);
  AddNoise(0.3);
  scene.Put(1, SCENE, SCENE_AUTO_PLACE);
  ASSERT_TRUE(SolveFullAuto()) << log;
  ASSERT_NE(log.find("auto-assigning a coordinate system"), std::string::npos) << log;
  const double object = scene.Get<double>(OBJECT, 1, OBJ_SCNERR), camera = scene.Get<double>(OBJECT, 0, OBJ_SCNERR);
  ASSERT_TRUE(SolveAgain()) << log;
  EXPECT_NE(log.find("Pre-alignment error"), std::string::npos) << log;
  EXPECT_NEAR(scene.Get<double>(OBJECT, 1, OBJ_SCNERR), object, 0.01) << log;
  EXPECT_NEAR(scene.Get<double>(OBJECT, 0, OBJ_SCNERR), camera, 0.01) << log;
}

// A full-auto solve cleans up every object's trackers, not only a lone camera's, and leaves each object in a refine
// mode: a camera tracker that strays where a moving object passes over the background is judged like any other.
TEST_F(SolveModesTest, AFullAutoSolveCleansUpEveryObject) {
  MakeScene({.frames = 30, .trackers = 30, .movingObject = true});
  scene.Put(10, OBJECT, 1, OBJ_MAXIFRM);
  AddNoise(0.3);
  scene.Put(1, SCENE, SCENE_AUTO_CLEAN);
  ASSERT_TRUE(SolveFullAuto()) << log;
  const size_t cleanup = log.find("Tracker cleanup:\n");
  ASSERT_NE(cleanup, std::string::npos) << log;
  const size_t camera = log.find("    Camera01:\n", cleanup), object = log.find("    Object01:\n", cleanup);
  EXPECT_NE(camera, std::string::npos) << log;
  EXPECT_NE(object, std::string::npos) << log;
  EXPECT_NE(log.find("high-error trackers", object), std::string::npos) << log;
  EXPECT_EQ(scene.Get<int>(OBJECT, 0, OBJ_SOLVEMD), SOLVEMD_REFINE);
  EXPECT_EQ(scene.Get<int>(OBJECT, 1, OBJ_SOLVEMD), SOLVEMD_REFINE);
  EXPECT_LT(scene.Get<double>(OBJECT, 0, OBJ_SCNERR), 0.4) << log;
  EXPECT_LT(scene.Get<double>(OBJECT, 1, OBJ_SCNERR), 0.4) << log;
}

// A placement scales the scene it leaves, and the world sizes with it: a Refine right after it, with nothing changed,
// keeps every tracker near and the error where the placement left it, rather than taking trackers beyond ten of the
// unscaled world sizes for runaways. So for AUTO's own placement, and for the user's Place of a solve left unplaced.
class PlacedSolveTest : public SolveModesTest {
 protected:
  void ExpectARefineKeepsThePlacedSolve(bool byAuto);
};

void PlacedSolveTest::ExpectARefineKeepsThePlacedSolve(bool byAuto) {
  MakeScene({.frames = 30, .trackers = 30});
  // Points far beyond the ground, as a background is, each seen while the camera looks its way: more than ten of the
  // world sizes that the solve chose away, though well within ten of the placed scene's.
  for (int k = 0; k < 10; ++k) {
    const int tracker = scene.NewTracker(0);
    const Vector eye = scene.GetObjTransformValue(0, 3 * k).t;
    scene.SetTkSolved(tracker, Vector(-12 * eye.x, -12 * eye.y, -12 * eye.z + 40 * std::sin(k)), TKSOLVE_STATIC);
    for (int frame = 0; frame < 30; ++frame) {
      const auto uv = scene.GetTkPredictedUV(tracker, frame);
      if (uv && std::abs(uv->x) < 0.9 && std::abs(uv->y) < 0.9) {
        scene.SetTkEnabled(tracker, frame, true);
        scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *uv);
      }
    }
  }
  AddNoise(0.3);
  scene.Put(byAuto ? 1 : 0, SCENE, SCENE_AUTO_PLACE);
  scene.Put(1, SCENE, SCENE_AUTO_CLEAN);
  ASSERT_TRUE(SolveFullAuto()) << log;
  const double solvedSize = scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  const auto pathLength = [&] {
    return Length(scene.GetObjTransformValue(0, 29).t - scene.GetObjTransformValue(0, 0).t);
  };
  const double pathBefore = pathLength();
  if (byAuto) {
    ASSERT_NE(log.find("auto-assigning a coordinate system"), std::string::npos) << log;
  } else {
    int camera = 0;
    ASSERT_EQ(AutoPlace(scene, camera, {}, false), 1);
    // The world size is scaled as the camera's path is.
    const double scale = pathLength() / pathBefore;
    ASSERT_NE(scale, 1);
    EXPECT_NEAR(scene.Get<double>(OBJECT, 0, OBJ_WLDSZ), solvedSize * scale, 1e-6 * solvedSize * scale);
  }
  const double error = scene.Get<double>(OBJECT, 0, OBJ_SCNERR);
  std::vector<int> solved;
  for (int t = 0; t < scene.Count(TRACKER); ++t) {
    if (scene.GetTkSolveStatus(t) == TKSOLVE_STATIC && !scene.Get<int>(TRACKER, t, TRACKER_GOTFAR)) solved.push_back(t);
  }
  ASSERT_GT(solved.size(), 20u) << log;
  ASSERT_EQ(scene.Get<int>(OBJECT, 0, OBJ_SOLVEMD), SOLVEMD_REFINE);
  ASSERT_TRUE(SolveAgain()) << log;
  for (const int t : solved) {
    EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_STATIC) << t;
    EXPECT_EQ(scene.Get<int>(TRACKER, t, TRACKER_GOTFAR), 0) << t;
  }
  EXPECT_NEAR(scene.Get<double>(OBJECT, 0, OBJ_SCNERR), error, 0.02 * error) << log;
}

TEST_F(PlacedSolveTest, ARefineOfAFullAutoSolveKeepsItsTrackersAndItsError) { ExpectARefineKeepsThePlacedSolve(true); }

TEST_F(PlacedSolveTest, ARefineAfterThePlaceOfASolveKeepsItsTrackersAndItsError) {
  ExpectARefineKeepsThePlacedSolve(false);
}

// Once AUTO's solve stands, the frames on which an automatic tracker slipped onto a neighbouring feature are taken out
// of its track; a supervised tracker keeps its frames, and a shot without strays loses none, even where its tracks are
// rough enough that 3 hpix lies in their noise.
TEST_F(SolveModesTest, AFullAutoSolveTakesOutTheStrayFramesOfItsAutomaticTrackers) {
  for (const auto& [strays, noise] : {std::pair{true, 0.3}, std::pair{false, 0.3}, std::pair{false, 1.2}}) {
    SCOPED_TRACE(testing::Message() << strays << " " << noise);
    if (scene.IsHolding()) scene.Accept("solve");
    NewScene(scene);
    scene.Begin();
    truth.clear();
    MakeScene({.frames = 30, .trackers = 30});
    AddNoise(noise);
    scene.Put(1, SCENE, SCENE_AUTO_CLEAN);
    // Trackers 0 to 28 come from blips; tracker 29 is the user's.
    for (int t = 0; t < 29; ++t) scene.Put(t, TRACKER, t, TRACKER_BLIP);
    const double pixel = 2.0 / scene.GetShotRawWidth(0);
    const std::vector<std::pair<int, int>> slips = {{3, 7}, {11, 20}, {17, 0}, {29, 15}};
    for (const auto& [tracker, frame] : strays ? slips : std::vector<std::pair<int, int>>{}) {
      MvPoint uv = *scene.GetTkValidUV(tracker, frame);
      uv.x += 8 * pixel;
      scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, uv);
    }
    ASSERT_TRUE(SolveFullAuto()) << log;
    int taken = 0;
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      for (int frame = 0; frame < 30; ++frame) taken += !scene.GetTkValidUV(t, frame).has_value();
    }
    if (strays) {
      EXPECT_EQ(taken, 3) << log;
      for (const auto& [tracker, frame] : slips)
        EXPECT_EQ(scene.GetTkValidUV(tracker, frame).has_value(), tracker == 29) << tracker << " " << frame;
      const size_t took =
          log.find("Took out 3 stray frames of 3 trackers, more than 3.0 hpix off their solved points.");
      ASSERT_NE(took, std::string::npos) << log;
      // The solve stands: taken out after AUTO's last solve, they change no choice of it.
      EXPECT_LT(log.rfind(" hpix; "), took) << log;
      // What is left fits the solve to the noise and the user's stray (0.50 px), as every export carries it; with the
      // automatic trackers' strays it would be 0.68 px.
      EXPECT_LT(ImageError(), 0.55) << log;
    } else {
      EXPECT_EQ(taken, 0) << log;
      EXPECT_EQ(log.find("stray frame"), std::string::npos) << log;
    }
  }
}

// A frame that keeps enough trackers to be solved, but far fewer than the shot's other frames (its features lost to a
// blur or a jump of the picture), is tracked again with the wider search too; one that keeps a fair share is not.
class ThinFrameTest : public SolveModesTest {
 protected:
  /// Solves full-auto a shot of 30 trackers whose first frame holds `kept` of them; true when it tracked again.
  bool TrackedAgain(int kept) {
    const ScopedConfig config;
    LoadShippedConfig();
    MakeScene({.frames = 30, .trackers = 30});
    for (int t = kept; t < 30; ++t) scene.SetTkPos(t, 0, 0, MvPoint{});
    scene.Put(GlobalConfig().Integer(FourCC("glob"), FourCC("dcor")), OBJECT, 0, OBJ_COCO);
    ResetSolve(scene, SolveReset::All);
    log.clear();
    SolverOutput& output = SolveState(scene);
    output.SetListener([&](std::string_view line) { log.append(line).append("\n"); });
    const bool solved = SolveScene(scene, SolveOptions{.fullAuto = true});
    output.SetListener({});
    EXPECT_TRUE(solved) << log;
    EXPECT_LT(ImageError(), 0.05) << log;
    return log.find(StringPrintf("A frame is held by %d trackers with Normal motion: tracking again with Fast motion, "
                                 "whose search is wider.",
                                 kept)) != std::string::npos;
  }
};

TEST_F(ThinFrameTest, AFrameHeldByUnderAThirdOfTheMedianFramesTrackersIsTrackedAgain) {
  EXPECT_TRUE(TrackedAgain(8)) << log;
  // The wider search finds nothing more on a shot without images, so the default profile's tracks stay.
  EXPECT_NE(log.find("Fast motion holds no more (8): tracking with Normal motion again."), std::string::npos) << log;
}

TEST_F(ThinFrameTest, AFrameHeldByAFairShareIsNot) { EXPECT_FALSE(TrackedAgain(12)) << log; }

// A stop asked for as the shot is tracked again with the wider search ends the solve there: neither that tracking's
// solve nor a third tracking with the default profile follows.
TEST_F(ThinFrameTest, AStopDuringTheWiderSearchEndsTheSolve) {
  const ScopedConfig config;
  LoadShippedConfig();
  MakeScene({.frames = 30, .trackers = 30});
  for (int t = 8; t < 30; ++t) scene.SetTkPos(t, 0, 0, MvPoint{});
  scene.Put(GlobalConfig().Integer(FourCC("glob"), FourCC("dcor")), OBJECT, 0, OBJ_COCO);
  ResetSolve(scene, SolveReset::All);
  log.clear();
  SolverOutput& output = SolveState(scene);
  output.SetListener([&](std::string_view line) {
    log.append(line).append("\n");
    if (line.find("tracking again with Fast motion") != std::string_view::npos)
      output.stop = SolverOutput::kStopRequested;
  });
  EXPECT_FALSE(SolveScene(scene, SolveOptions{.fullAuto = true}));
  output.SetListener({});
  const size_t retried = log.find("tracking again with Fast motion");
  ASSERT_NE(retried, std::string::npos) << log;
  EXPECT_EQ(log.find("Tracker cleanup:", retried), std::string::npos) << log;
  EXPECT_EQ(log.find("tracking with Normal motion again", retried), std::string::npos) << log;
  EXPECT_NE(log.find("Scene not solved.", retried), std::string::npos) << log;
  EXPECT_EQ(output.stop.load(), SolverOutput::kRun);
}

// Where neither the default motion profile nor the wider one leaves enough trackers, the failure says what the user
// can still do, rather than the warning's advice to choose the wider profile that was already tried.
TEST_F(SolveModesTest, AFullAutoSolveThatNoProfileHoldsSaysWhatToDo) {
  const ScopedConfig config;
  LoadShippedConfig();
  MakeScene({.frames = 30, .trackers = 4});
  scene.Put(GlobalConfig().Integer(FourCC("glob"), FourCC("dcor")), OBJECT, 0, OBJ_COCO);
  scene.Put(1, SCENE, SCENE_AUTO_CLEAN);
  ResetSolve(scene, SolveReset::All);
  log.clear();
  SolverOutput& output = SolveState(scene);
  output.SetListener([&](std::string_view line) { log.append(line).append("\n"); });
  SolveScene(scene, SolveOptions{.fullAuto = true});
  output.SetListener({});
  const size_t retried = log.find("tracking again with Fast motion");
  ASSERT_NE(retried, std::string::npos) << log;
  EXPECT_NE(log.find("Neither Normal motion nor Fast motion keeps 6 trackers on every frame", retried),
            std::string::npos)
      << log;
  // It names the frames and what the wider search found on them.
  EXPECT_NE(log.find("Frames 0-29 are held by fewer than 6 solved trackers (frame 0 by 4). Fast motion tracked there "
                     "a median of 4 trackers a frame, each followed for a median of 30 frames: too few features are "
                     "found there",
                     retried),
            std::string::npos)
      << log;
}

// Of the default motion profile's tracks and the wider one's, the full-auto solve keeps those whose worst frame holds
// more trackers; where neither keeps enough on every frame (a stretch that no tracks reach leaves both at none), those
// that hold more frames, so that a clip the wider search follows further is not thrown back to the shorter tracks.
TEST(FullAutoProfileChoice, KeepsTheTracksThatHoldTheShotBetter) {
  constexpr int kLeast = 6;
  struct Case {
    ProfileHold normal, wide;
    bool keepsWide;
  };
  const Case cases[] = {
      {{.fewest = 3, .held = 90}, {.fewest = 8, .held = 100}, true},    // the wider one holds every frame
      {{.fewest = 3, .held = 90}, {.fewest = 4, .held = 80}, true},     // its worst frame is held better
      {{.fewest = 7, .held = 100}, {.fewest = 7, .held = 100}, false},  // no better: the default stays
      {{.fewest = 0, .held = 17}, {.fewest = 0, .held = 21}, true},     // neither everywhere: more frames held
      {{.fewest = 0, .held = 21}, {.fewest = 0, .held = 17}, false},
      {{.fewest = 0, .held = 17}, {.fewest = 0, .held = 17}, false},
      {{.fewest = 2, .held = 17}, {.fewest = 0, .held = 21}, true},
      // The default holds every frame: more frames elsewhere don't trade a thin frame for it.
      {{.fewest = 6, .held = 30}, {.fewest = 5, .held = 40}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeepsWiderProfile(c.normal, c.wide, kLeast), c.keepsWide)
        << c.normal.fewest << "/" << c.normal.held << " against " << c.wide.fewest << "/" << c.wide.held;
}

// A full-auto solve of a lens left as a new camera has it tries the lens's distortion once solved, and keeps it only
// where it lowers the error markedly: a barrel lens is found, a straight one is left exactly as solved without it.
TEST_F(SolveModesTest, AFullAutoSolveSolvesTheDistortionOfALensThatBendsLinesOnly) {
  const ScopedConfig config;
  LoadShippedConfig();
  for (const double bend : {0.0, 0.08}) {
    SCOPED_TRACE(bend);
    if (scene.IsHolding()) scene.Accept("solve");
    NewScene(scene);
    scene.Begin();
    truth.clear();
    MakeScene({.frames = 30, .trackers = 40});
    const int newLens = BendTracks(bend);
    ASSERT_TRUE(SolveFullAuto()) << log;
    ASSERT_NE(log.find("Solving again with the lens's distortion solved"), std::string::npos) << log;
    const double error = scene.Get<double>(OBJECT, 0, OBJ_SCNERR);
    if (bend > 0) {
      EXPECT_NE(log.find("The lens bends lines: its distortion was solved"), std::string::npos) << log;
      EXPECT_EQ(scene.GetObjAdvLensType(0), kLensClassic);
      EXPECT_NEAR(scene.Get<double>(OBJECT, 0, OBJ_DISTORT), bend, 0.01) << log;
      EXPECT_LT(error, 0.5) << log;
    } else {
      // The trial is rolled back: the lens and the error are those of the solve before it.
      const size_t left = log.find("The lens's distortion is left unsolved: solving it lowers the error only from ");
      ASSERT_NE(left, std::string::npos) << log;
      const double before = std::stod(log.substr(left + std::strlen("The lens's distortion is left unsolved: solving "
                                                                    "it lowers the error only from ")));
      EXPECT_NEAR(error, before, 5e-4) << log;
      EXPECT_EQ(scene.GetObjAdvLensType(0), newLens);
      EXPECT_FALSE(scene.ObjLensHasDistortion(0));
      // The output ends with the figures of the solve that stands, not with the trial's.
      const std::string kept = StringPrintf("Camera01: %.4lf hpix; \n", error);
      const size_t keptAt = log.rfind(kept);
      ASSERT_NE(keptAt, std::string::npos) << log;
      EXPECT_GT(keptAt, left) << log;
      EXPECT_EQ(log.find(" hpix; ", keptAt + kept.size()), std::string::npos) << log;
    }
  }
}

// AUTO solves several times (before and after the clean-up, and its trial of the lens's distortion, which is rolled
// back here): the warnings said are those of the solve that stands, once, at the end.
TEST_F(SolveModesTest, AFullAutoSolveWarnsOnlyOfTheSolveItKeeps) {
  const ScopedConfig config;
  LoadShippedConfig();
  MakeScene({.frames = 30, .trackers = 40});
  BendTracks(0);
  // Every solve of a frame held by 5 trackers warns of it.
  for (int t = 5; t < 40; ++t) scene.SetTkPos(t, 12, 0, MvPoint{});
  ASSERT_TRUE(SolveFullAuto()) << log;
  ASSERT_NE(log.find("The lens's distortion is left unsolved"), std::string::npos) << log;
  size_t warnings = 0;
  for (size_t at = log.find("*** Warning"); at != std::string::npos; at = log.find("*** Warning", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u) << log;
  EXPECT_GT(log.rfind("*** Warning"), log.rfind(" hpix; ")) << log;
}

// The placement of the solve without distortion locks the trackers of the ground where that solve put them; the trial
// places the scene afresh rather than being held to them, so a flat target seen through a barrel lens is still found.
TEST_F(SolveModesTest, AFullAutoSolveFindsTheBendOfALensOverAPlacedGround) {
  const ScopedConfig config;
  LoadShippedConfig();
  MakeScene({.frames = 30, .trackers = 40});
  for (int t = 0; t < 30; ++t) {
    const Vector p = scene.GetTkSolved(t);
    scene.SetTkSolved(t, {p.x, p.y, 0}, TKSOLVE_STATIC);
  }
  Retrack();
  BendTracks(0.08);
  scene.Put(1, SCENE, SCENE_AUTO_PLACE);
  ASSERT_TRUE(SolveFullAuto()) << log;
  EXPECT_NE(log.find("The lens bends lines: its distortion was solved"), std::string::npos) << log;
  EXPECT_NEAR(scene.Get<double>(OBJECT, 0, OBJ_DISTORT), 0.08, 0.01) << log;
  // AUTO places the scene itself: none of its solves asks the user for a coordinate system.
  EXPECT_EQ(log.find("Please set up"), std::string::npos) << log;
  // Every tracked point fits the solve that was kept, the ground's as well as the rest.
  EXPECT_LT(ImageError(), 0.5) << log;
}

TEST_F(SolveModesTest, SeedPointsPlaceTheSolve) {
  MakeScene({.frames = 30, .trackers = 30});
  scene.Put(SOLVEMD_SEED_POINTS, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(1, SCENE, SCENE_CONSTRAIN);
  for (int t = 0; t < 8; ++t) {
    scene.Put(truth[t], TRACKER, t, TRACKER_SEED);
    scene.Put(1, TRACKER, t, TRACKER_ISSEED);
    scene.Put(TKLOCK_XYZ, TRACKER, t, TRACKER_AXLOCK);
  }
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  for (int t = 8; t < 30; ++t) EXPECT_LT(Distance(scene.GetTkSolved(t), truth[t]), 1e-3) << t;
}

TEST_F(SolveModesTest, TooFewTrackersEndUnsolved) {
  MakeScene({.frames = 30, .trackers = 4});
  EXPECT_FALSE(Solve());
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
  for (int t = 0; t < scene.Count(TRACKER); ++t) {
    const Vector p = scene.GetTkSolved(t);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
}

TEST_F(SolveModesTest, NaNTracksAreLeftOut) {
  MakeScene({.frames = 30, .trackers = 30});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int frame = 0; frame < 30; frame += 3) scene.SetTkPos(5, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {nan, nan});
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-3) << log;
}

TEST_F(SolveModesTest, AStopRequestEndsTheSolveAsFailed) {
  MakeScene({.frames = 30, .trackers = 30});
  ResetSolve(scene, SolveReset::All);
  SolverOutput& output = SolveState(scene);
  output.SetListener([&](std::string_view line) {
    log.append(line).append("\n");
    if (line.find("Iterations") != std::string_view::npos) output.stop = SolverOutput::kStopRequested;
  });
  EXPECT_FALSE(SolveScene(scene, {}));
  output.SetListener({});
  EXPECT_NE(log.find("*** Solving has been stopped early per your request."), std::string::npos) << log;
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
  EXPECT_EQ(output.stop.load(), SolverOutput::kRun);
}

TEST_F(SolveModesTest, ATripodFindsItsPan) {
  MakeScene({.frames = 30, .trackers = 30});
  PanInPlace(0.6);
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  for (int f = 1; f < 30; ++f)
    EXPECT_LT(Distance(scene.GetObjTransformValue(0, f).t, scene.GetObjTransformValue(0, 0).t), 1e-9);
}

// AUTO run again tracks the shot afresh: its new trackers are unsolved, while the camera keeps the tripod solve that
// the refine starts from, and that refine asks nothing.
TEST_F(SolveModesTest, ARefineTripodStartsFromTheCamerasSolveWhenItsTrackersAreNew) {
  MakeScene({.frames = 30, .trackers = 30});
  PanInPlace(0.6);
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  ASSERT_TRUE(Solve()) << log;
  scene.Put(SOLVEMD_REFINE_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  for (int t = 0; t < scene.Count(TRACKER); ++t) scene.SetTkSolved(t, {}, TKSOLVE_NONE);
  const auto messages = RecordedMessages::InstallIn(scene);
  ASSERT_TRUE(SolveAgain()) << log;
  EXPECT_TRUE(messages->messages.empty()) << messages->messages.front();
  EXPECT_LT(ImageError(), 1e-2) << log;
  // Nothing solved at all is still refused.
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  ResetSolve(scene, SolveReset::All);
  messages->messages.clear();
  scene.Put(SOLVEMD_REFINE_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  messages->answers = {app::kAnswerCancel};
  EXPECT_FALSE(SolveAgain()) << log;
  ASSERT_FALSE(messages->messages.empty());
  EXPECT_EQ(messages->messages[0], "Refine Tripod, but scene has not been solved in tripod yet.");
}

// A tripod's trackers are directions from the camera: a tracker locked to the origin has none, and the three-point
// set-up's origin lock would bring the solve to NaN. The solve stops first, naming the tracker.
TEST_F(SolveModesTest, AnOriginLockOnATripodStopsTheSolveNamingItsTracker) {
  MakeScene({.frames = 30, .trackers = 30});
  PanInPlace(0.6);
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  ASSERT_TRUE(Solve()) << log;
  scene.Put(SOLVEMD_REFINE_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(Vector{}, TRACKER, 3, TRACKER_SEED);
  scene.Put(TKLOCK_ANY, TRACKER, 3, TRACKER_AXLOCK);
  scene.Put(Vector{2, 0, 0}, TRACKER, 7, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, 7, TRACKER_AXLOCK);
  scene.Put(TKLOCK_Z | TKLOCK_ZERO, TRACKER, 11, TRACKER_AXLOCK);
  EXPECT_FALSE(SolveAgain(true)) << log;
  EXPECT_EQ(log.find("nan"), std::string::npos) << log;
  EXPECT_NE(log.find(scene.GetTkName(3) + " is locked to the origin"), std::string::npos) << log;
  EXPECT_NE(log.find("To level a tripod solve"), std::string::npos) << log;
  // The stop leaves the first solve as it was.
  EXPECT_TRUE(std::isfinite(scene.Get<double>(OBJECT, 0, OBJ_SCNERR)));
  EXPECT_LT(ImageError(), 1e-2);
}

// A tripod is levelled by the directions of two of its trackers: one held straight along +X, one on the horizon, the
// XY plane through the camera.
TEST_F(SolveModesTest, TwoDirectionLocksLevelATripod) {
  MakeScene({.frames = 30, .trackers = 30});
  PanInPlace(0.6);
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(Vector{2, 0, 0}, TRACKER, 7, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, 7, TRACKER_AXLOCK);
  scene.Put(Vector{}, TRACKER, 11, TRACKER_SEED);
  scene.Put(TKLOCK_Z | TKLOCK_ZERO, TRACKER, 11, TRACKER_AXLOCK);
  ASSERT_TRUE(Solve()) << log;
  const Vector ahead = Normalized(scene.GetTkSolved(7)), horizon = Normalized(scene.GetTkSolved(11));
  EXPECT_NEAR(ahead.x, 1, 1e-3) << log;
  EXPECT_NEAR(horizon.z, 0, 1e-3) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  EXPECT_EQ(log.find("Please set up an orientation constraint"), std::string::npos) << log;
}

// Where a single tracker carries the pan from one half of the shot to the other, a temporary copy of it bridges the
// gap, and the object's tripod fuzz draws advice. The seed's own starting frames are stored with the object.
TEST_F(SolveModesTest, ATripodBridgesAWeakJoinAndKeepsItsSeedFrames) {
  MakeScene({.frames = 30, .trackers = 30});
  PanInPlace(0.6);
  for (int t = 0; t < 30; ++t) {
    for (int f = 0; f < 30; ++f) {
      if (t != 15 && (t < 15) != (f <= 15)) scene.SetTkPos(t, f, 0, {});
    }
  }
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(0.01, OBJECT, 0, OBJ_TRIPOD_JIGGLE);
  scene.Put(-1, OBJECT, 0, OBJ_STARTF);
  scene.Put(-1, OBJECT, 0, OBJ_ENDF);
  Solve();
  EXPECT_NE(log.find("Adding 1 temporary gap-filling trackers"), std::string::npos) << log;
  EXPECT_NE(log.find("Recommend you set Tripod Fuzz to zero."), std::string::npos) << log;
  EXPECT_GE(scene.Get<int>(OBJECT, 0, OBJ_STARTF), 0) << log;
  EXPECT_GE(scene.Get<int>(OBJECT, 0, OBJ_ENDF), 0) << log;
}

TEST_F(SolveModesTest, NoParallaxInAnAutomaticSolveIsNotASolve) {
  MakeScene({.frames = 30, .trackers = 30});
  PanInPlace(0);
  EXPECT_FALSE(Solve()) << log;
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
  EXPECT_EQ(scene.CountOrZero(OBJECT, 0, OBJ_PATHHIST), 0);
}

TEST_F(SolveModesTest, DisconnectedFrameRangesAreNotASolve) {
  MakeScene({.frames = 30, .trackers = 30});
  for (int t = 0; t < 30; ++t) {
    for (int f = 0; f < 30; ++f) {
      if ((t < 15) != (f < 15)) scene.SetTkPos(t, f, 0, {});
    }
  }
  EXPECT_FALSE(Solve()) << log;
  EXPECT_NE(log.find("UNSOLVED FRAMES"), std::string::npos) << log;
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
}

TEST_F(SolveModesTest, OneUndoTakesBackTheWholeSolve) {
  MakeScene({.frames = 30, .trackers = 30});
  ResetSolve(scene, SolveReset::All);
  scene.Accept("set up");
  {
    SolveSession session(scene, {}, nullptr);
    ASSERT_TRUE(session.Accept(session.RunHere()));
    EXPECT_EQ(scene.GetTkSolveStatus(0), TKSOLVE_STATIC);
    session.UndoSolve();
  }
  for (int t = 0; t < scene.Count(TRACKER); ++t) EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_NONE);
  EXPECT_EQ(scene.Count(OBJECT, 0, OBJ_PATHHIST), 0);
  scene.Begin();
}

TEST_F(SolveModesTest, LocksAndDistancesHold) {
  MakeScene({.frames = 30, .trackers = 30});
  scene.Put(1, SCENE, SCENE_CONSTRAIN);
  for (int t = 0; t < 3; ++t) {
    scene.Put(truth[t], TRACKER, t, TRACKER_SEED);
    scene.Put(TKLOCK_XYZ, TRACKER, t, TRACKER_AXLOCK);
  }
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  for (int t = 0; t < 30; ++t) EXPECT_LT(Distance(scene.GetTkSolved(t), truth[t]), 1e-3) << t;
}

// With Constrain off a fresh solve is aligned to its locks afterwards, and the solution stays where they put it, also
// when they stand the scene far from where the solver starts the first camera.
TEST_F(SolveModesTest, LocksPlaceAFreshSolveWithConstrainOff) {
  MakeScene({.frames = 30, .trackers = 30});
  scene.Put(0, SCENE, SCENE_CONSTRAIN);
  const Transform placed = Transform::Translation({5, -8, 60}) * RotationX(1.4);
  for (int t = 0; t < 6; ++t) {
    scene.Put(TransformPoint(truth[t], placed), TRACKER, t, TRACKER_SEED);
    scene.Put(TKLOCK_XYZ, TRACKER, t, TRACKER_AXLOCK);
  }
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  for (int t = 0; t < 30; ++t) EXPECT_LT(Distance(scene.GetTkSolved(t), TransformPoint(truth[t], placed)), 1e-3) << t;
}

// The three-point set-up: an origin, a point on the x axis and one on the ground plane, refined with Constrain off so
// that the alignment after the solve places the scene on them.
TEST_F(SolveModesTest, ThreePointCoordinatesAlignARefinedSolve) {
  MakeScene({.frames = 30, .trackers = 30});
  ASSERT_TRUE(Solve()) << log;
  const double before = ImageError();
  const double distance = 0.2 * scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  const int origin = 0, axis = 1, plane = 2;
  scene.Put(Vector(), TRACKER, origin, TRACKER_SEED);
  scene.Put(TKLOCK_ANY, TRACKER, origin, TRACKER_AXLOCK);
  scene.Put(Vector(distance, 0, 0), TRACKER, axis, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, axis, TRACKER_AXLOCK);
  scene.Put(Vector(), TRACKER, plane, TRACKER_SEED);
  scene.Put(TKLOCK_Z | TKLOCK_ZERO, TRACKER, plane, TRACKER_AXLOCK);
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  ASSERT_TRUE(SolveAgain()) << log;
  EXPECT_EQ(log.find("Please set up"), std::string::npos) << log;
  // The refine starts from the solution as it was, locked trackers included.
  const std::string start = "0 Iterations, RMS error ";
  ASSERT_NE(log.find(start), std::string::npos) << log;
  EXPECT_LT(std::stod(log.substr(log.find(start) + start.size())), 1) << log;
  for (const int t : {origin, axis, plane}) EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_STATIC) << t << log;
  const double tolerance = 1e-4 * distance;
  EXPECT_LT(Length(scene.GetTkSolved(origin)), tolerance) << log;
  EXPECT_NEAR(scene.GetTkSolved(axis).x, distance, tolerance);
  EXPECT_NEAR(scene.GetTkSolved(axis).y, 0, tolerance);
  EXPECT_NEAR(scene.GetTkSolved(axis).z, 0, tolerance);
  EXPECT_NEAR(scene.GetTkSolved(plane).z, 0, tolerance);
  EXPECT_LT(ImageError(), std::max(before, 1e-3) * 2) << log;
  // The shape of the scene is kept: only its placement changes.
  const double scale = distance / Distance(truth[origin], truth[axis]);
  for (int t = 3; t < 30; ++t)
    EXPECT_NEAR(Distance(scene.GetTkSolved(t), scene.GetTkSolved(origin)), scale * Distance(truth[t], truth[origin]),
                1e-3 * distance)
        << t;
}

TEST_F(SolveModesTest, ADistanceSetsTheScale) {
  MakeScene({.frames = 30, .trackers = 30});
  scene.Put(1, SCENE, SCENE_CONSTRAIN);
  scene.Put(truth[0], TRACKER, 0, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, 0, TRACKER_AXLOCK);
  const double distance = Distance(truth[2], truth[3]) * 1.5;
  scene.Put(3, TRACKER, 2, TRACKER_LINK);
  scene.Put(distance, TRACKER, 2, TRACKER_DIST);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  // The orientation is left free, so the default placement may turn the scene about the origin.
  EXPECT_NEAR(Length(scene.GetTkSolved(0)), Length(truth[0]), 1e-3);
  EXPECT_NEAR(Distance(scene.GetTkSolved(2), scene.GetTkSolved(3)), distance, 1e-3 * distance) << log;
}

TEST_F(SolveModesTest, A360ShotSolvesFromDirections) {
  MakeScene({.frames = 30, .trackers = 40});
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  // The camera circles far from its points: less parallax than the default start-up threshold asks of a 360 shot.
  scene.Put(0.02, OBJECT, 0, OBJ_START_360VR_THRES);
  Retrack();
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
}

TEST_F(SolveModesTest, AStereoPairSolvesWithItsInterocularDistance) {
  MakeScene({.frames = 30, .trackers = 30});
  const double iod = 0.8;
  const int right = AddStereoPair(iod);
  for (const int camera : {0, right}) scene.Put(SOLVEMD_STEREO, OBJECT, camera, OBJ_SOLVEMD);
  scene.Put(1, SHOT, 0, SHOT_STIOD_MD);  // a known distance
  scene.SetStereoValueConstant(0, 0, iod);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
  EXPECT_NEAR(Distance(scene.GetObjTransformValue(0, 10).t, scene.GetObjTransformValue(right, 10).t), iod, 1e-3);
}

// A pair solved from its dominant eye, the other eye following it indirectly, solves again after a clean-up: the
// dominant eye refined from its solution, and trackers deleted on either eye, with or without their partners.
TEST_F(SolveModesTest, AStereoPairSolvesAgainAfterItsTrackersAreCleanedUp) {
  struct Case {
    const char* name;
    bool rightLeads, refine;
    std::vector<int> leftDeleted, rightDeleted;  // tracker numbers within each eye
  };
  const std::vector<Case> cases = {
      {"left leads, solved again", false, false, {}, {}},
      {"left leads, refined", false, true, {}, {}},
      {"left leads, pairs deleted", false, true, {3, 11, 20}, {3, 11, 20}},
      {"left leads, left partners deleted", false, true, {2, 9, 17}, {}},
      {"left leads, right partners deleted", false, true, {}, {5, 14, 25}},
      {"right leads, solved again", true, false, {}, {}},
      {"right leads, refined", true, true, {}, {}},
      {"right leads, pairs deleted", true, true, {3, 11, 20}, {3, 11, 20}},
      {"right leads, left partners deleted", true, true, {2, 9, 17}, {}},
      {"right leads, right partners deleted", true, true, {}, {5, 14, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (scene.IsHolding()) scene.Cancel();
    NewScene(scene);
    scene.Begin();
    truth.clear();
    MakeScene({.frames = 30, .trackers = 30});
    const int right = AddStereoPair(0.8, c.rightLeads);
    const int dominant = c.rightLeads ? right : 0;
    scene.Put(SOLVEMD_AUTOMATIC, OBJECT, dominant, OBJ_SOLVEMD);
    scene.Put(SOLVEMD_INDIRECT, OBJECT, c.rightLeads ? 0 : right, OBJ_SOLVEMD);
    ASSERT_TRUE(Solve()) << log;
    if (c.refine) scene.Put(SOLVEMD_REFINE, OBJECT, dominant, OBJ_SOLVEMD);
    // The right eye's trackers follow the left eye's, in the same order.
    std::vector<int> doomed = c.leftDeleted;
    for (const int t : c.rightDeleted) doomed.push_back(static_cast<int>(truth.size()) + t);
    DeleteTrackers(scene, doomed);
    ASSERT_TRUE(SolveAgain()) << log;
    EXPECT_EQ(log.find("UNSOLVED FRAMES"), std::string::npos) << log;
    EXPECT_LT(ImageError(), 1e-2) << log;
  }
}

TEST_F(SolveModesTest, ACameraSolvedIndirectlyFollowsTheTrackersItLinksTo) {
  MakeScene({.frames = 30, .trackers = 30});
  const int other = scene.NewCamera(), shot = scene.GetObjShot(other);
  scene.SetShotFrameCount(shot, 20);
  scene.SetShotEnd(shot, 19);
  scene.Put(24.0, SHOT, shot, SHOT_RATE);
  scene.InterpolateObjPath(other, true);
  scene.InterpolateObjFOV(other, true);
  for (int f = 0; f < 20; ++f) {
    scene.SetObjTransform(other, f, {RotationZ(0.5) * scene.GetObjTransformValue(0, f), KEY_KEYED}, PATH_SOLVED);
    scene.SetObjSolvedFOV(other, f, 0.9, KEY_KEYED);
  }
  scene.CopySolvedFOVToSeed(other);
  for (int t = 0; t < 30; ++t) {
    const int linked = scene.NewTracker(other);
    scene.SetTkEnabled(linked, 0, true);
    for (int f = 0; f < 20; ++f) {
      if (const auto uv = scene.ProjectToImage(other, f, truth[t]))
        scene.SetTkPos(linked, f, TK_TRACKED | TK_ENABLED | TK_VALID, *uv);
    }
    scene.Put(t, TRACKER, linked, TRACKER_LINK);
  }
  scene.Put(SOLVEMD_INDIRECT, OBJECT, other, OBJ_SOLVEMD);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(ImageError(), 1e-2) << log;
}

TEST_F(SolveModesTest, LensDistortionIsSolvedWithThePath) {
  MakeScene({.frames = 30, .trackers = 40});
  scene.SetObjAdvLensType(0, kLensClassic);
  LensParams lens = scene.GetObjLensParams(0, 0);
  lens.quadratic = 0.08;
  const SolverLens distortion(lens, scene.GetShotAspect(0));
  const double focal = 1 / std::tan(0.9 / 2);
  for (int t = 0; t < scene.Count(TRACKER); ++t) {
    for (int f = 0; f < 30; ++f)
      scene.SetTkPos(t, f, TK_TRACKED | TK_ENABLED | TK_VALID, distortion.Distort(*scene.GetTkValidUV(t, f), focal));
  }
  scene.Put(LENSCALC_QUADRATIC, OBJECT, 0, OBJ_CALCLD);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_NEAR(scene.Get<double>(OBJECT, 0, OBJ_DISTORT), 0.08, 1e-3) << log;
}

TEST_F(SolveModesTest, AnUnplacedCameraStartsAtItsSeedPositionAndHeading) {
  MakeScene({.frames = 30, .trackers = 30});
  const Transform seed = Transform::Translation({4, -7, 3}) * RotationX(1.2);
  for (int f = 0; f < 30; ++f) scene.SetObjTransform(0, f, {seed, KEY_KEYED}, PATH_SEED);
  ASSERT_TRUE(Solve()) << log;
  EXPECT_LT(Distance(scene.GetObjTransformValue(0, 0).t, seed.t), 1e-6);
}

class MotionCaptureTest : public SolveModesTest {
 protected:
  static Vector Feature(double f) { return {5 * std::sin(0.2 * f), 0.3 * f - 4, 2 * std::cos(0.1 * f)}; }

  /// Two cameras that see one moving feature, the second `lag` frames late.
  void MakeMotionCapture(int lag) {
    MakeScene({.frames = 30, .trackers = 0});
    const int second = scene.NewCamera(), shot = scene.GetObjShot(second);
    scene.SetShotFrameCount(shot, 30);
    scene.SetShotEnd(shot, 29);
    scene.Put(24.0, SHOT, shot, SHOT_RATE);
    scene.InterpolateObjPath(second, true);
    scene.InterpolateObjFOV(second, true);
    for (int f = 0; f < 30; ++f) {
      scene.SetObjTransform(second, f, {RotationZ(1.2) * scene.GetObjTransformValue(0, f), KEY_KEYED}, PATH_SOLVED);
      scene.SetObjSolvedFOV(second, f, 0.9, KEY_KEYED);
    }
    for (const int camera : {0, second}) {
      const int object = scene.NewObject();
      scene.Put(camera, OBJECT, object, OBJ_PARENT);
      scene.Put(scene.GetObjShot(camera), OBJECT, object, OBJ_SHOT);
      scene.Put(SOLVEMD_MOCAP, OBJECT, object, OBJ_SOLVEMD);
      const int t = trackers[camera == 0 ? 0 : 1] = scene.NewTracker(object);
      scene.SetTkEnabled(t, 0, true);
      for (int f = 0; f < 30; ++f) {
        const Vector p = Feature(camera == 0 ? f : f + lag);
        scene.SetTkPos(t, f, TK_TRACKED | TK_ENABLED | TK_VALID, scene.ProjectToImage(camera, f, p).value());
      }
      scene.Put(SOLVEMD_DISABLED, OBJECT, camera, OBJ_SOLVEMD);
    }
    scene.Put(trackers[0], TRACKER, trackers[1], TRACKER_LINK);
  }

  bool SolveAsIs() {
    SolverOutput& output = SolveState(scene);
    output.SetListener([&](std::string_view line) { log.append(line).append("\n"); });
    const bool solved = SolveScene(scene, SolveOptions{});
    output.SetListener({});
    return solved;
  }

  int trackers[2] = {};
};

TEST_F(MotionCaptureTest, EachFrameIsTriangulatedFromSeveralCameras) {
  MakeMotionCapture(0);
  EXPECT_TRUE(SolveAsIs()) << log;
  EXPECT_NE(log.find("Solving 2 objects with individual trackers"), std::string::npos) << log;
  for (const int t : trackers) {
    EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_PER_FRAME);
    for (int f = 0; f < 30; f += 7) {
      const IndividKey key = scene.Get<IndividKey>(TRACKER, t, TRACKER_INDPATH, f);
      EXPECT_LT(Distance({key.x, key.y, key.z}, Feature(f)), 1e-4) << f;
    }
  }
}

TEST_F(MotionCaptureTest, ALateShotIsBroughtInStep) {
  MakeMotionCapture(1);
  scene.Put(1, SHOT, 1, SHOT_SYNC);
  EXPECT_TRUE(SolveAsIs()) << log;
  EXPECT_NEAR(scene.Get<double>(SHOT, 1, SHOT_BIASTIME), 1 / 24.0, 0.05 / 24);
}

}  // namespace
