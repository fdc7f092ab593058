#include <gtest/gtest.h>

#include "core/prefs/ids/solver_pref_ids.h"
#include "engine/bundle/crank_model.h"
#include "engine/phases/phase.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/post_solve.h"
#include "engine/solve/solve_run.h"
#include "engine/solve/solve_scene.h"
#include "engine/solve/solve_session.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/lens_types.h"
#include "support/core/damaged_files.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

// A dialog that keeps what it is sent.
class RecordingDialog : public ISolverDialog {
 public:
  explicit RecordingDialog(SolverOutput& output) : output_(output) {}
  void FlushOutput() override {
    for (std::string& line : output_.TakePendingLines()) lines.push_back(std::move(line));
  }
  void SetTitle(std::string_view title) override { titles.emplace_back(title); }
  void SetProgress(int percent) override { percents.push_back(percent); }

  std::vector<std::string> lines, titles;
  std::vector<int> percents;

 private:
  SolverOutput& output_;
};

class SolverOutputTest : public SceneTest {};

TEST_F(SolverOutputTest, LinesReachTheDialogAndTheOutputTextOnlyWhileSomeoneWatches) {
  SolverOutput& output = SolveState(scene);
  SolverLog(scene, "nobody sees this");
  EXPECT_EQ(scene.GetS(SCENE, SCENE_SOLVER_OUTPUT), "");

  RecordingDialog dialog(output);
  output.AttachDialog(&dialog);
  SolverLog(scene, "\rfirst progress");  // an empty output keeps the return
  SolverLog(scene, "first line");
  SolverLog(scene, "\r10%");  // replaces "first line"
  SolverLog(scene, "\r20%");
  SolverLog(scene, "last line");
  dialog.FlushOutput();
  EXPECT_EQ(dialog.lines, (std::vector<std::string>{"\rfirst progress", "20%", "last line"}));
  // The scene's text takes the lines when the dialog lets go (a write for each line would keep the whole text before
  // it for undo); meanwhile the output answers them.
  EXPECT_EQ(output.OutputText(), "\rfirst progress\n20%\nlast line\n");
  EXPECT_EQ(scene.GetS(SCENE, SCENE_SOLVER_OUTPUT), "");

  std::vector<std::string> heard;
  output.AttachDialog(nullptr);
  EXPECT_EQ(scene.GetS(SCENE, SCENE_SOLVER_OUTPUT), "\rfirst progress\n20%\nlast line\n");
  output.SetListener([&](std::string_view line) { heard.emplace_back(line); });
  SolverLog(scene, "to the listener");
  EXPECT_EQ(heard, std::vector<std::string>{"to the listener"});
  EXPECT_EQ(scene.GetS(SCENE, SCENE_SOLVER_OUTPUT), "\rfirst progress\n20%\nlast line\n");
  output.SetListener({});
}

// A line that the solver wants read before a long quiet step reaches the dialog at once, not at the next interval.
TEST_F(SolverOutputTest, AFlushSendsThePendingLinesAtOnce) {
  SolverOutput& output = SolveState(scene);
  SolverProgress progress(scene);
  progress.FlushLog();  // without a dialog: nothing to do
  RecordingDialog dialog(output);
  output.AttachDialog(&dialog);
  progress.LogLine("Using frames 3 and 9 for starters");
  EXPECT_TRUE(dialog.lines.empty());
  progress.FlushLog();
  EXPECT_EQ(dialog.lines, std::vector<std::string>{"Using frames 3 and 9 for starters"});
  output.AttachDialog(nullptr);
}

// The solve state keeps the solve's progress as a fraction; the dialog's bar is moved to it in whole per cent.
TEST_F(SolverOutputTest, TheProgressIsKeptAsAFractionAndShownInWholePerCent) {
  SolverOutput& output = SolveState(scene);
  SolverProgress progress(scene);
  progress.SetFraction(0.456);  // without a dialog, kept all the same
  EXPECT_EQ(output.progress.load(), 0.456);
  RecordingDialog dialog(output);
  output.AttachDialog(&dialog);
  progress.SetFraction(0.994);
  progress.SetFraction(0.125);
  EXPECT_EQ(output.progress.load(), 0.125);
  EXPECT_EQ(dialog.percents, (std::vector<int>{99, 13}));
  output.AttachDialog(nullptr);
}

TEST(SolveFormatTest, ElapsedTimesAndFrameRuns) {
  EXPECT_EQ(FormatElapsed(75.3), "1:15.3 min:sec");
  EXPECT_EQ(FormatElapsed(3723), "1:02:03.0 hr:min:sec");
  EXPECT_EQ(FormatElapsed(42), "42.0 sec");
  EXPECT_EQ(FormatFrameRuns({5, 6, 7, 10}), "5-7, 10");
  EXPECT_EQ(FormatFrameRuns({3}), "3");
  EXPECT_EQ(FormatFrameRuns({}), "");
}

// Scenes whose set-up cannot be solved end with their message and "Scene not solved.", never as solved.
class FailedSolveTest : public SceneTest {
 protected:
  std::string Solve() {
    std::string log;
    SolverOutput& output = SolveState(scene);
    output.SetListener([&](std::string_view line) { log.append(line).append("\n"); });
    solved = SolveScene(scene, SolveOptions{});
    output.SetListener({});
    EXPECT_EQ(output.stop.load() == SolverOutput::kRun || output.stop.load() == SolverOutput::kStopFailed, true);
    return log;
  }

  bool solved = true;
};

TEST_F(FailedSolveTest, ACameraWithoutTrackersIsNotSolved) {
  SetShotLength(0, 20);
  const std::string log = Solve();
  EXPECT_FALSE(solved);
  EXPECT_NE(log.find("No usable trackers"), std::string::npos) << log;
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
  EXPECT_EQ(log.find("Solved the scene."), std::string::npos) << log;
}

TEST_F(FailedSolveTest, ASettingOutOfRangeStopsTheSolveWithItsReason) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  scene.Put(-3, SCENE, SCENE_MAX_ITERS);
  const std::string log = Solve();
  EXPECT_FALSE(solved);
  EXPECT_NE(log.find("The solver's settings can't be used: the iterations"), std::string::npos) << log;
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
}

TEST_F(FailedSolveTest, LinksInTwoDirectionsStopBeforeAnythingIsSeeded) {
  SetShotLength(0, 20);
  const int mover = scene.NewObject(), other = scene.NewObject();
  const int a = AddTracker(0, {0.1, 0.1}, 0, 19), b = AddTracker(other, {0.2, 0.1}, 0, 19);
  const int c = AddTracker(mover, {0.3, 0.1}, 0, 19), d = AddTracker(mover, {0.4, 0.1}, 0, 19);
  scene.Put(a, TRACKER, c, TRACKER_LINK);
  scene.Put(b, TRACKER, d, TRACKER_LINK);
  const std::string log = Solve();
  EXPECT_FALSE(solved);
  EXPECT_NE(log.find("must all go to only one other object"), std::string::npos) << log;
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
}

// Two independent refined cameras, each carrying an object whose trackers link into the other camera: no order of
// the two stages puts every link target first.
TEST_F(FailedSolveTest, ALoopOfLinkedStagesIsNotSolved) {
  SetShotLength(0, 20);
  const int other = scene.NewCamera();
  scene.SetShotFrameCount(scene.GetObjShot(other), 20);
  scene.SetShotEnd(scene.GetObjShot(other), 19);
  const int first = scene.NewObject(), second = scene.NewObject();
  scene.Put(0, OBJECT, first, OBJ_PARENT);
  scene.Put(other, OBJECT, second, OBJ_PARENT);
  for (const int camera : {0, other}) {
    scene.Put(1, OBJECT, camera, OBJ_INDEPENDENT);
    scene.Put(SOLVEMD_REFINE, OBJECT, camera, OBJ_SOLVEMD);  // no camera prestages to break the loop
  }
  for (int k = 0; k < 8; ++k) {
    const MvPoint uv{0.1 * k - 0.4, 0.05 * k};
    const int a = AddTracker(0, uv, 0, 19), b = AddTracker(other, uv, 0, 19);
    scene.Put(b, TRACKER, AddTracker(first, uv, 0, 19), TRACKER_LINK);
    scene.Put(a, TRACKER, AddTracker(second, uv, 0, 19), TRACKER_LINK);
  }
  const std::string log = Solve();
  EXPECT_FALSE(solved);
  EXPECT_NE(log.find("*** There's a loop in the Indirectly objects, must stop."), std::string::npos) << log;
  EXPECT_NE(log.find("Scene not solved."), std::string::npos) << log;
  EXPECT_EQ(log.find("Solved the scene."), std::string::npos) << log;
  for (const int object : {0, other, first, second}) EXPECT_EQ(scene.CountOrZero(OBJECT, object, OBJ_PATHHIST), 0);
}

TEST_F(FailedSolveTest, ContradictoryOriginLocksOnATripodStop) {
  SetShotLength(0, 20);
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  for (int k = 0; k < 2; ++k) {
    const int t = AddTracker(0, {0.1 * k, 0.1}, 0, 19);
    scene.Put(TKLOCK_XYZ, TRACKER, t, TRACKER_AXLOCK);
  }
  const std::string log = Solve();
  EXPECT_FALSE(solved);
  EXPECT_NE(log.find("There are 2 origin locks on a tripod solve"), std::string::npos) << log;
}

TEST_F(FailedSolveTest, APhaseThatCannotBeMadeIsNotSolved) {
  SetShotLength(0, 20);
  scene.NewNodeTab(PHASE, 0);
  scene.Put(Ruid{77}, PHASE, 0, A_PHASE_RUID);
  scene.Put(99, PHASE, 0, A_PHASE_KIND);  // no such kind
  scene.Put(Ruid{77}, SCENE, SCENE_ROOTPHASE);
  const std::string log = Solve();
  EXPECT_FALSE(solved);
  EXPECT_EQ(log, "");
}

// "Run auto-place" belongs to the full-auto solve: an ordinary one, with the setting on or left to ask, keeps the
// user's coordinate system.
using OrdinarySolveTest = FailedSolveTest;
TEST_F(OrdinarySolveTest, AnOrdinarySolveDoesNotPlaceTheCoordinateSystem) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(-1, SCENE, SCENE_AUTO_PLACE);
  const std::string log = Solve();
  ASSERT_TRUE(solved) << log;
  EXPECT_EQ(SolveState(scene).progress.load(), 1);
  for (int t = 0; t < scene.Count(TRACKER); ++t) EXPECT_EQ(scene.GetTkLocks(t), 0) << t;
  // Nor does it tell the user to set one up as if it would.
  EXPECT_NE(log.find("Camera01: Please set up a position (origin) constraint."), std::string::npos) << log;
}

TEST_F(FailedSolveTest, LensSetUpsThatCannotBeSolvedStopFirst) {
  struct Case {
    int lensType, lensMode, calculate, channel, channelMode;
    const char* message;
  };
  const Case cases[] = {
      {kLensClassic, LENSMODE_FIXED, LENSCALC_CUBIC | LENSCALC_ECCENTRICITY, -1, 0, "Can't have cubic distortion"},
      {kLensFisheyeEquisolid, LENSMODE_FIXED, 0, -1, 0, "fisheye lenses must have a KNOWN lens field of view"},
      {kLensFisheyeEquidistant, LENSMODE_KNOWN, 0, 5, LENSPARAM_CALCULATE, "Set the angle factor solving mode"},
      {kLensAnamorphic6, LENSMODE_FIXED, 0, 20, LENSPARAM_CALCULATE, "Only solve for horizontal scale"},
  };
  SetShotLength(0, 20);
  for (int t = 0; t < 8; ++t) AddTracker(0, {0.1 * t - 0.4, 0.05 * t}, 0, 19);
  for (const Case& c : cases) {
    scene.SetObjAdvLensType(0, c.lensType);
    scene.Put(c.lensMode, OBJECT, 0, OBJ_LENSMODE);
    scene.Put(c.calculate, OBJECT, 0, OBJ_CALCLD);
    if (c.channel >= 0) scene.SetObjAdvParmMode(c.channel, 0, c.channelMode);
    const std::string log = Solve();
    EXPECT_FALSE(solved) << c.message;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(log.find("Beginning"), std::string::npos) << log;  // nothing was seeded
  }
}

// The stage plan, read from a model built over the regular scene.
class StagePlanTest : public SceneTest {
 protected:
  StagePlanTest() { MakeSolvedScene(scene, {.frames = 20, .trackers = 12, .movingObject = true}); }

  std::optional<std::vector<CrankStage>> Plan(std::string* log = nullptr) {
    PassThruPhase phase(scene);
    run.reset();  // it seeds the model it was made for
    model = std::make_unique<CrankModel>(progress);
    BuildCrankModel(*model, phase, ReadCrankOptions(phase));
    run = std::make_unique<SolveRun>(*model);
    auto plan = run->PlanStages();
    if (log) *log = progress.log;
    return plan;
  }

  struct Log : Progress {
    void LogLine(std::string_view line) override { log.append(line).append("\n"); }
    std::string log;
  } progress;
  std::unique_ptr<CrankModel> model;
  std::unique_ptr<SolveRun> run;
};

TEST_F(StagePlanTest, ACameraAloneIsOneStage) {
  scene.Put(SOLVEMD_DISABLED, OBJECT, 1, OBJ_SOLVEMD);
  const auto plan = Plan();
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_EQ((*plan)[0].obj, (std::vector<int>{0}));
}

TEST_F(StagePlanTest, ACameraSolvedFromScratchComesBeforeTheObjectItCarries) {
  std::string log;
  const auto plan = Plan(&log);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ((*plan)[0].obj, std::vector<int>{0});
  EXPECT_EQ((*plan)[1].obj, (std::vector<int>{0, 1}));
  EXPECT_TRUE((*plan)[1].camerasRefined);
  EXPECT_EQ(log.find("That's typically an error."), std::string::npos);
}

TEST_F(StagePlanTest, ARefinedObjectOnACameraSolvedFromScratchGetsACameraPrestage) {
  scene.Put(SOLVEMD_REFINE, OBJECT, 1, OBJ_SOLVEMD);
  std::string log;
  const auto plan = Plan(&log);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ((*plan)[0].obj, std::vector<int>{0});
  EXPECT_FALSE((*plan)[0].camerasRefined);
  EXPECT_TRUE((*plan)[1].camerasRefined);
  EXPECT_NE(log.find("That's typically an error."), std::string::npos);
}

TEST_F(StagePlanTest, IndependentObjectsGetStagesOfTheirOwn) {
  scene.Put(1, OBJECT, 1, OBJ_INDEPENDENT);
  const auto plan = Plan();
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ((*plan)[0].obj, std::vector<int>{0});
  EXPECT_EQ((*plan)[1].obj, std::vector<int>{1});
}

TEST_F(StagePlanTest, ModelsReadTheSceneThroughThePhase) {
  Plan();
  ASSERT_EQ(model->obj.size(), 2u);
  const CrankObject& camera = *model->obj[0];
  EXPECT_TRUE(camera.IsCamera());
  EXPECT_EQ(camera.nframe, 20);
  EXPECT_EQ(camera.trackers.size(), 12u);
  EXPECT_EQ(camera.trackers[0]->validCount, 20);
  EXPECT_EQ(model->obj[1]->kind, CrankObject::Kind::InCamera);
  EXPECT_EQ(&model->obj[1]->Camera(), &camera);
  EXPECT_EQ(model->lens.size(), 1u);
  for (const auto& object : model->obj) EXPECT_EQ(model->lens[object->cameraOrdinal].get(), object->lens);
}

// A tracker's record keeps all four bits of its axis lock; locked at zero, it is drawn to the origin whatever its seed.
TEST_F(StagePlanTest, ATrackersAxisLockKeepsItsLockedAtZeroBit) {
  struct Case {
    int locks, axisLock;
    bool atZero;
  };
  const Case cases[] = {{TKLOCK_XYZ | TKLOCK_ZERO, 15, true},
                        {TKLOCK_Y | TKLOCK_ZERO, 10, true},
                        {TKLOCK_XYZ, 7, false},
                        {TKLOCK_XYZ | TKLOCK_ZERO | TKLOCK_PEGGED, 15, true}};
  const int tracker = 3;
  scene.Put(Vector{1, 2, 3}, TRACKER, tracker, TRACKER_SEED);
  for (const Case& c : cases) {
    scene.Put(c.locks, TRACKER, tracker, TRACKER_AXLOCK);
    Plan();
    const CrankTracker& t = *model->trackerRec[tracker];
    EXPECT_EQ(t.axisLock, c.axisLock) << c.locks;
    EXPECT_EQ(t.lockPos, (c.atZero ? Vector{} : Vector{1, 2, 3})) << c.locks;
  }
}

// Hold frames make hold regions of a camera that has a position to hold; a tripod has none.
TEST_F(StagePlanTest, HoldFramesMakeHoldRegionsExceptOnATripod) {
  scene.SetObjSoftLockKey(0, 5, SOFTLOCK_HOLD, SOFTLOCK_HOLD);
  scene.SetObjSoftLockKey(0, 10, 0, SOFTLOCK_HOLD);
  for (const int mode : {SOLVEMD_AUTOMATIC, SOLVEMD_TRIPOD}) {
    scene.Put(mode, OBJECT, 0, OBJ_SOLVEMD);
    Plan();
    const CrankObject& camera = *model->obj[0];
    if (mode == SOLVEMD_TRIPOD) {
      EXPECT_TRUE(camera.holds.empty());
      continue;
    }
    ASSERT_EQ(camera.holds.size(), 1u);
    EXPECT_EQ(camera.holds[0].f0, 5);
    EXPECT_EQ(camera.holds[0].f1, 10);
  }
}

TEST_F(StagePlanTest, AnObjectSolvedThroughLinksToATripodHasNoPositionEither) {
  scene.Put(SOLVEMD_INDIRECT, OBJECT, 1, OBJ_SOLVEMD);
  int own = 0;
  while (scene.GetTkObject(own) != 1) ++own;
  scene.Put(0, TRACKER, own, TRACKER_LINK);
  for (const int mode : {SOLVEMD_AUTOMATIC, SOLVEMD_TRIPOD, SOLVEMD_AUTOMATIC}) {
    scene.Put(mode, OBJECT, 0, OBJ_SOLVEMD);
    Plan();
    EXPECT_EQ(model->obj[1]->tripod, mode == SOLVEMD_TRIPOD) << mode;
  }
}

// Writing a refined camera back: a pan that passes a half turn is kept continuous, not folded back by a full turn,
// and a tracker that ran off a thousand world sizes is left unsolved.
TEST_F(StagePlanTest, AWrittenPathTurnsOnPastAHalfTurnAndARunawayIsUnsolved) {
  PassThruPhase phase(scene);
  CrankModel written(progress);
  BuildCrankModel(written, phase, ReadCrankOptions(phase));
  CrankObject& camera = *written.obj[0];
  camera.configuredMode = CrankObject::Mode::Refine;
  camera.PreparePathArrays();
  for (int i = 0; i < camera.nframe; ++i) {
    camera.SetAngles(i, {0.1, std::remainder(2.8 + 0.05 * i, 2 * kPi), 0});
    camera.SetValid(i);
  }
  CrankTracker& runaway = *camera.trackers[0];
  runaway.solved = true;
  runaway.far = false;
  runaway.pos = {2000 * camera.worldSize, 0, 0};
  WriteObjectSolution(written, 0);
  for (int f = 1; f < 20; ++f) {
    const double step = scene.GetObjHex(0, f, PATH_SOLVED).pan - scene.GetObjHex(0, f - 1, PATH_SOLVED).pan;
    EXPECT_NEAR(step, 0.05, 1e-9) << f;
  }
  EXPECT_EQ(scene.GetTkSolveStatus(runaway.tracker), TKSOLVE_NONE);
  EXPECT_NE(std::ranges::find(written.unsolved, runaway.tracker), written.unsolved.end());
}

// A camera that keeps its angles takes them from its keys as they stand: a pan past a half turn, as a rotation lock
// read from the same keys has it, is not folded back by a full turn.
TEST_F(StagePlanTest, PosesLoadedFromKeysKeepTheKeysAngles) {
  HexKey key = scene.GetObjHex(0, 5, PATH_SOLVED);
  key.pan = 2 * kPi + 0.1;
  key.status = KEY_KEYED;
  scene.PutObjHex(0, 5, key, PATH_SOLVED);
  PassThruPhase phase(scene);
  CrankModel loaded(progress);
  BuildCrankModel(loaded, phase, ReadCrankOptions(phase));
  SolveRun run(loaded);
  CrankObject& camera = *loaded.obj[0];
  camera.PreparePathArrays();
  run.LoadSolutionSeed(0);
  ASSERT_TRUE(camera.camValid[5]);
  EXPECT_NEAR(camera.angles[5].y, 2 * kPi + 0.1, 1e-12);
  EXPECT_EQ(camera.pos[5], Vector(key.x, key.y, key.z));
}

// A loaded solution starts each tracker's span at its first frame that is not excluded from seeding.
TEST_F(StagePlanTest, ALoadedSolutionStartsEachTrackerAfterTheExcludedFrames) {
  PassThruPhase phase(scene);
  CrankModel loaded(progress);
  BuildCrankModel(loaded, phase, ReadCrankOptions(phase));
  SolveRun run(loaded);
  CrankObject& camera = *loaded.obj[0];
  camera.PreparePathArrays();
  camera.excluded.assign(camera.nframe, 0);
  for (int f = 0; f < 3; ++f) camera.excluded[f] = 1;
  run.LoadSolutionSeed(0);
  int moved = 0;
  for (const auto& t : camera.trackers) {
    if (!t->solved) continue;
    int first = 0;
    while (first < camera.nframe && (camera.excluded[first] || t->obs[first].weight <= 0)) ++first;
    EXPECT_EQ(t->firstFrame, first) << t->name;
    moved += t->SeenAt(0);
  }
  EXPECT_GT(moved, 0) << "no tracker was seen in the excluded frames";
}

// An object that keeps angles and whose path locks are not aligned to during seeding (Constrain off) starts with
// its roll at 0 on every seeded frame, as a tripod with its roll locked does.
TEST_F(StagePlanTest, ASeedThatKeepsAnglesButIsNotAlignedStartsLevel) {
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  scene.SetObjSoftLockKey(0, 0, SOFTLOCK_PAN, SOFTLOCK_PAN);
  HexKey key = scene.GetObjHex(0, 5, PATH_SOLVED);
  key.roll = 0.2;
  key.status = KEY_KEYED;
  scene.PutObjHex(0, 5, key, PATH_SOLVED);
  PassThruPhase phase(scene);
  CrankModel loaded(progress);
  BuildCrankModel(loaded, phase, {.constrain = false});
  ASSERT_FALSE(loaded.alignDuringSeed);
  CrankObject& camera = *loaded.obj[0];
  ASSERT_TRUE(camera.keepAngles);
  SolveRun run(loaded);
  ASSERT_TRUE(run.SeedStep(0));
  ASSERT_TRUE(camera.camValid[5]);
  for (int f = 0; f < camera.nframe; ++f) {
    if (!camera.camValid[f]) continue;
    EXPECT_EQ(camera.angles[f].z, 0) << f;
  }
  EXPECT_NEAR(camera.angles[5].y, key.pan, 1e-12);
}

// The model's seed frames are the choice of the solve that runs on it: the stored frames, or with automatic ones the
// pair the search finds, stored as the object's. Once the solve has ended the model has none to offer.
TEST_F(StagePlanTest, TheModelsSeedFramesAreTheRunningSolvesChoice) {
  scene.Put(4, OBJECT, 0, OBJ_STARTF);
  scene.Put(11, OBJECT, 0, OBJ_ENDF);
  scene.Put(0.0, OBJECT, 0, OBJ_START_NORMAL_THRES);
  for (const bool automatic : {false, true}) {
    scene.Put(automatic ? 1 : 0, OBJECT, 0, OBJ_AUTOBEG);
    scene.Put(automatic ? 1 : 0, OBJECT, 0, OBJ_AUTOEND);
    PassThruPhase phase(scene);
    CrankModel seeded(progress);
    BuildCrankModel(seeded, phase, ReadCrankOptions(phase));
    const std::vector<int>& frames = seeded.obj[0]->lens->frames;
    int begin = -1, end = -1;
    {
      SolveRun solve(seeded);
      ASSERT_TRUE(seeded.ChooseSeedFrames(0, begin, end)) << automatic;
    }
    if (automatic) {
      EXPECT_LT(begin, end);
      EXPECT_NE(std::pair(frames[begin], frames[end]), std::pair(4, 11));
    } else {
      EXPECT_EQ(std::pair(frames[begin], frames[end]), std::pair(4, 11));
    }
    EXPECT_EQ(std::pair(phase.GetObjStartFrame(0), phase.GetObjEndFrame(0)), std::pair(frames[begin], frames[end]));
    EXPECT_FALSE(seeded.ChooseSeedFrames(0, begin, end));
  }
}

// A phase's model takes the options it is given, and the scene's settings only through ReadCrankOptions.
TEST_F(StagePlanTest, ModelsTakeTheOptionsTheyAreGiven) {
  scene.Put(37, SCENE, SCENE_MAX_ITERS);
  scene.Put(1, SCENE, SCENE_TROUBLE_MODE);
  PassThruPhase phase(scene);
  const CrankOptions read = ReadCrankOptions(phase);
  EXPECT_EQ(read.maxItersPerPass, 37);
  EXPECT_EQ(read.troubleMode, CrankOptions::TroubleMode::Advance);
  CrankModel own(progress);
  BuildCrankModel(own, phase, {.constrain = true, .maxItersPerPass = 5, .stopErrorHpix = 2});
  EXPECT_TRUE(own.options.constrain && own.alignDuringSeed);
  EXPECT_EQ(own.options.maxItersPerPass, 5);
  EXPECT_EQ(own.options.stopErrorHpix, 2);
  EXPECT_EQ(own.options.troubleMode, CrankOptions::TroubleMode::Stop);
}

// An anamorphic distance can't follow the driving channel: it is what the other channels are driven by. A project or
// a script that stores that mode gets the solve of a manual distance, not the end of the program.
TEST_F(StagePlanTest, ADrivenAnamorphicDistanceIsSolvedAsAManualOne) {
  scene.SetObjAdvLensType(0, kLensAnamorphic6);
  const auto planWith = [&](SolveChannel::Mode mode) {
    scene.Put(int(mode), OBJECT, 0, OBJ_ANADIST_MODE);
    std::optional<std::vector<CrankStage>> plan;
    const damage::ChecksThrow checksThrow;
    EXPECT_EQ(damage::FailedCheckText([&] { plan = Plan(); }), "");
    return plan ? plan->size() : size_t(0);
  };
  const size_t manual = planWith(SolveChannel::Mode::Manual);
  EXPECT_GT(manual, 0u);
  EXPECT_EQ(planWith(SolveChannel::Mode::Driven), manual);
}

// The tile width and the rows that choose it are preferences, read afresh for each solve.
TEST_F(StagePlanTest, TheBlockTuningComesFromThePreferencesOfTheMoment) {
  PassThruPhase phase(scene);
  EXPECT_EQ(ReadCrankOptions(phase).tuning.BlockSize(6, 30, 80), 48);  // the shipped values: the built-in rows
  {
    const ScopedPref width(Pref::reduceBlock, 16), rows(Pref::cutset, std::string("(6) 1/5 *"));
    const BlockTuning tuning = ReadCrankOptions(phase).tuning;
    EXPECT_EQ(tuning.BlockSize(6, 30, 5), 16);
    EXPECT_EQ(tuning.BlockSize(6, 30, 4), 0);
    EXPECT_TRUE(tuning.Timing());
  }
  {
    const ScopedPref width(Pref::reduceBlock, 0);
    EXPECT_EQ(ReadCrankOptions(phase).tuning.BlockSize(6, 1000, 5000), 0);  // never tiled
  }
  EXPECT_FALSE(ReadCrankOptions(phase).tuning.Timing());
}

// A session accepts one transaction whatever the result, and one undo takes the whole solve back.
class SolveSessionTest : public SceneTest {};

TEST_F(SolveSessionTest, AFailedSolveIsAcceptedAsOneStepAndUndoneAtOnce) {
  SetShotLength(0, 20);
  scene.Accept("set up");
  const int before = scene.UndoCount();
  RecordingDialog dialog(SolveState(scene));
  // The end of a solve shows the solved points and stops marking the keys of solved paths; other view bits stay.
  scene.view_flags = VIEW_SOLVED_PATH_KEYS | VIEW_MESHES;
  {
    SolveSession session(scene, {}, &dialog);
    bool result = true;
    session.Start([&](bool solved) { result = solved; });
    session.Wait();
    EXPECT_EQ(scene.view_flags, VIEW_SOLVED_PATH_KEYS | VIEW_MESHES);
    session.Accept(result);
    EXPECT_EQ(scene.view_flags, 0x1 | 0x4);
    EXPECT_FALSE(result);
    EXPECT_EQ(scene.UndoCount(), before + 1);
    dialog.FlushOutput();
    EXPECT_EQ(dialog.lines.back(), "Cancelled or failed solving.");
    EXPECT_EQ(dialog.titles.back(), "Cancelled");
    session.UndoSolve();
  }
  EXPECT_EQ(scene.UndoCount(), before);
  scene.Begin();
}

}  // namespace
