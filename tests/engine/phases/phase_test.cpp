/*
 * Exercises the phase interface through three implementations: a leaf that reads the scene, a
 * pass-through phase that also writes it, and a test phase that answers one query itself and
 * forwards others to its input. Each test starts from a ten-frame shot with one tracker on object
 * 0. Most tests write raw scene attributes and read them through a phase, or write through a phase
 * and check the raw attributes, so the two sides check each other. The later tests pass a
 * transform and a scale through the whole scene and compare solved paths and points with values
 * worked out by hand.
 */
#include "engine/phases/phase.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/math/euler.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 10;

class PhaseTest : public SceneTest {
 protected:
  PhaseTest() {
    SetShotLength(0, kFrames);
    tracker = AddTracker(0, {0.1, 0.2}, 0, kFrames - 1);
  }

  // Keys object 0's solved path at each frame and leaves its seed path alone. Both the position
  // and one angle change with the frame, so a mistake in either shows; frame 3, for example,
  // stands at (1.5, -10, 1).
  void SolveCameraPath() {
    for (int f = 0; f < kFrames; ++f) {
      Transform pose = AnglesToTransformXYZ({0.1, 0.02 * f, 0});
      pose.t = {f * 0.5, -10, 1};
      scene.SetObjTransform(0, f, {pose, KEY_KEYED}, PATH_SOLVED);
    }
  }

  int tracker = -1;
};

// Neither view is tied to a phase record, so kind and number are -1 and the unique id is 0, yet
// both count as done.
TEST_F(PhaseTest, TheViewsOfTheSceneSayWhatTheyAre) {
  LeafPhase leaf(scene);
  PassThruPhase pass(scene);
  // The tuple holds references, so both views are tested through the base interface without
  // copying or slicing them.
  const std::tuple<const Phase&, const char*, const char*, const char*> cases[] = {
      {leaf, "LeafKind", "LeafPhase", "Read-only Access to 'Regular' Scene"},
      {pass, "PassThruKind", "Overall Scene", "Access to 'Regular' Scene"}};
  for (const auto& [phase, kind, name, description] : cases) {
    EXPECT_EQ(phase.KindName(), kind);
    EXPECT_EQ(phase.Name(), name);
    EXPECT_EQ(phase.Description(), description);
    EXPECT_EQ(phase.Kind(), -1);
    EXPECT_EQ(phase.Number(), -1);
    EXPECT_EQ(phase.UniqueId(), 0);
    EXPECT_FALSE(phase.IsRoot());
    EXPECT_EQ(phase.InputCount(), 0);
    EXPECT_EQ(phase.InputPhase(0), nullptr);
    EXPECT_TRUE(phase.IsDone());
    EXPECT_EQ(phase.Category(), "");
    EXPECT_TRUE(phase.ParamTable(0).empty());
    // Input names don't depend on an input being there: the count is 0 and both names still come
    // back.
    EXPECT_EQ(phase.InputName(0), "Source");
    EXPECT_EQ(phase.InputName(2), "In2");
    EXPECT_TRUE(phase.SolveOption(99));
    EXPECT_FALSE(phase.SolveOption(100));
  }
  // Only the leaf runs here. The pass-through phase's answer depends on the installed solver,
  // which has its own test below.
  EXPECT_TRUE(leaf.Run());
}

TEST_F(PhaseTest, ALeafReadsTheRegularScene) {
  scene.Put(0.25, OBJECT, 0, OBJ_DISTORT);
  scene.Put(1, TRACKER, tracker, TRACKER_WANTFAR);
  // 0x13 is 0x10 + 3: the lock value comes from the low bits, and bit 4 is asked for separately.
  scene.Put(0x13, TRACKER, tracker, TRACKER_AXLOCK);
  scene.Put(24.0, SHOT, 0, SHOT_RATE);
  scene.SetObjSeedFOV(0, kFrames - 1, 0.7, KEY_KEYED);
  const LeafPhase leaf(scene);
  EXPECT_EQ(leaf.GetObjDistortion(0), 0.25);
  EXPECT_EQ(leaf.GetTkWantFar(tracker), 1);
  EXPECT_EQ(leaf.GetTkAxisLock(tracker), 3);
  EXPECT_TRUE(leaf.GetTkAxisLockBit4(tracker));
  EXPECT_EQ(leaf.GetShotRate(0), 24);
  EXPECT_EQ(leaf.GetShotEnd(0), kFrames - 1);
  MvPoint uv;
  // The return value is a set of flags, so the valid bit is masked out rather than compared.
  EXPECT_TRUE(leaf.GetTkPos(tracker, 3, uv, nullptr) & TK_VALID);
  EXPECT_NEAR(uv.x, 0.1, 1e-6);
  // Past the last entry the last one answers.
  double fov = 0;
  EXPECT_EQ(leaf.GetObjSeedFOV(0, kFrames + 20, fov), KEY_KEYED);
  EXPECT_EQ(fov, 0.7);
  EXPECT_EQ(leaf.GetObjLeftEye(0), -1);
  // Nothing has been solved in this test, so a path is found only with the flag set to true.
  EXPECT_FALSE(leaf.HasObjPath(0, false));
  EXPECT_TRUE(leaf.HasObjPath(0, true));
}

// 60 dB is the unit factor and each 20 dB less divides it by ten, so 40 gives 0.1. By that rule 0
// dB would give 0.001, but it is a special case that must give exactly 0.
TEST_F(PhaseTest, DecibelChannelsBecomeFactors) {
  GenKeyTrack track(scene, Address(OBJECT, 0, OBJ_DISTCNS));
  track.Create(0.0);
  track.SetKey(0, 60);
  track.SetKey(1, 40);
  track.SetKey(2, 0);
  const LeafPhase leaf(scene);
  std::array<double, 3> values{};
  const int frames[] = {0, 1, 2};
  leaf.GetChannelValues(values, frames, kChannelDecibels, OBJECT, 0, OBJ_DISTCNS);
  EXPECT_NEAR(values[0], 1, 1e-12);
  EXPECT_NEAR(values[1], 0.1, 1e-12);
  EXPECT_EQ(values[2], 0);
}

TEST_F(PhaseTest, StereoEyesAreFoundFromEitherSide) {
  const int right = AddRightEye();
  const LeafPhase leaf(scene);
  EXPECT_EQ(leaf.GetObjOpposite(right), 0);
  EXPECT_EQ(leaf.GetObjLeftEye(right), 0);
  EXPECT_EQ(leaf.GetObjRightEye(0), right);
  // SHOT_STDOMIN at 0 picks the left eye and at 1 the right. Each is asked from the opposite eye,
  // so returning the object passed in would fail.
  scene.Put(0, SHOT, 0, SHOT_STDOMIN);
  EXPECT_EQ(leaf.GetObjDominantEye(right), 0);
  scene.Put(1, SHOT, 0, SHOT_STDOMIN);
  EXPECT_EQ(leaf.GetObjDominantEye(0), right);
}

TEST_F(PhaseTest, TheLeafWritesOnlyConstraintResults) {
  const int cns = 0;
  scene.NewNodeTab(ADVCNS, cns);
  LeafPhase leaf(scene);
  leaf.SetCnsResultInt(cns, 3);
  // Vector results lie in consecutive attributes, so index 1 lands in ADVCNS_RESULT + 1.
  leaf.SetCnsResultVec(cns, 1, {1, 2, 3});
  leaf.SetCnsResultText(cns, "too few trackers");
  EXPECT_EQ(scene.Get<int>(ADVCNS, cns, ADVCNS_ISSOLVED), 3);
  EXPECT_EQ(scene.Get<Vector>(ADVCNS, cns, ADVCNS_RESULT + 1), Vector(1, 2, 3));
  EXPECT_EQ(leaf.GetCnsResultText(cns), "too few trackers");
  // The write is run in a child process, so its abort does not end this test. The second argument
  // is a pattern that the child's error output must match.
  EXPECT_DEATH(leaf.SetTkError(tracker, 1), "0");
}

TEST_F(PhaseTest, ThePassThroughPhaseWritesTheScene) {
  PassThruPhase pass(scene);
  // A rate of 0 is not stored as such; the scene gets 30 instead.
  pass.SetShotRate(0, 0);
  EXPECT_EQ(scene.Get<double>(SHOT, 0, SHOT_RATE), 30);
  pass.SetShotRate(0, 24);
  EXPECT_EQ(scene.Get<double>(SHOT, 0, SHOT_RATE), 24);
  scene.Put(0x13, TRACKER, tracker, TRACKER_AXLOCK);
  // Only the low bits are replaced: 0x13 becomes 0x15, with bit 4 kept.
  pass.SetTkAxisLock(tracker, 5);
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_AXLOCK), 0x15);
  pass.SetTkSolvePos(tracker, {1, 2, 3}, TKSOLVE_STATIC);
  EXPECT_EQ(pass.GetTkSolvePos(tracker), Vector(1, 2, 3));
  EXPECT_EQ(pass.GetTkSolvedStatus(tracker), TKSOLVE_STATIC);

  // Without a solved path, "current" means the seed path.
  HexKey key = scene.GetObjHex(0, 4, PATH_SEED);
  key.x = 7;
  pass.SetObjHex(0, 4, key, PATH_CURRENT);
  EXPECT_EQ(scene.GetObjHex(0, 4, PATH_SEED).x, 7);
  EXPECT_EQ(scene.CountOrZero(OBJECT, 0, OBJ_PATHHIST), 0);

  pass.SetObjAnaDistKey(0, 3, 0.5);
  pass.ResetObjAnaDist(0);
  EXPECT_EQ(pass.GetObjAnaDistKeyCount(0), 0);
  // The list's default element is read apart from its keys, which the reset has removed; it must
  // hold frame -1 and value 0.
  const GenKey blank = scene.GetListDefault<GenKey>(OBJECT, 0, OBJ_ANADIST);
  EXPECT_EQ(blank.frame, -1);
  EXPECT_EQ(blank.value[0], 0);

  scene.Put(1, SCENE, SCENE_RUNTEXTURE);
  EXPECT_TRUE(pass.SolveOption(5));
  EXPECT_FALSE(pass.SolveOption(6));
  // Option 6 follows a flag on the phase object itself and was false until this line.
  pass.autoPlace = true;
  EXPECT_TRUE(pass.SolveOption(6));
}

TEST_F(PhaseTest, RunningTheWholeSceneAsksTheInstalledSolver) {
  PassThruPhase pass(scene);
  InstallWholeSceneSolver(nullptr);
  EXPECT_FALSE(pass.Run());
  // The lambda below captures nothing, so it can only reach a variable with static storage.
  static Phase* solved = nullptr;
  InstallWholeSceneSolver([](Phase& phase) { return solved = &phase, true; });
  EXPECT_TRUE(pass.Run());
  EXPECT_EQ(solved, &pass);
  // The installation is tied to neither this phase nor this scene, so it is cleared to keep the
  // lambda from later tests.
  InstallWholeSceneSolver(nullptr);
}

// The only row describes parameter 1. Parameter 0 has none, which lets the tests check the
// fallback name "Param0" and the fallback sign 1.
constexpr PhaseParamDesc kTable[] = {{A_PHASE_PARAM0 + 1, "height", "0 100 1 -1", PhaseControl::DistanceSpinner}};

// Stores a path of its own for object 0 and asks its input for everything else.
class StoredPath : public ForwardingPhase {
 public:
  // The phase takes ownership of its input. A number of -1 serves tests that need no record; a
  // test of parameters passes the number of an existing PHASE record.
  StoredPath(MrvI& scene, std::unique_ptr<Phase> input, int number = -1)
      : ForwardingPhase(scene, number, std::move(input)) {}

  // Object 0 gets x = 100 + frame whichever path is asked for, a value that cannot be mistaken for
  // the scene's own.
  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    if (obj != 0) return input_->GetObjHex(obj, frame, key, which);
    key = HexKey{.x = 100.0 + frame, .status = KEY_KEYED};
    return key.status;
  }

  std::string KindName() const override { return "Stored"; }
  std::span<const PhaseParamDesc> ParamTable(int) const override { return kTable; }
  int Kind() const override { return 1; }
  std::string Name() const override { return "Stored"; }
  std::string Description() const override { return {}; }
  Ruid UniqueId() const override { return 0; }
  bool IsRoot() const override { return false; }
  int InputCount() const override { return 1; }
  // Gives the caller a new leaf to own; input_ stays with this phase and keeps answering the
  // forwarded queries.
  std::unique_ptr<Phase> InputPhase(int) const override { return std::make_unique<LeafPhase>(Scene()); }
  bool Run() override { return true; }
  bool IsDone() const override { return true; }
  bool Validate() override { return true; }
  bool SolveOption(int code) const override { return code < 100; }
// The writer lists apply this macro to each signature, giving every listed writer an override that
// changes nothing. Result() also works when the type is void, and forward_as_tuple marks the
// arguments as used without copying them.
#define MV_STORE_NOTHING(Result, Name, Params, Args) \
  Result Name Params override {                      \
    std::ignore = std::forward_as_tuple Args;        \
    return Result();                                 \
  }
  MV_PHASE_WRITERS(MV_STORE_NOTHING)
  MV_PHASE_RESULT_WRITERS(MV_STORE_NOTHING)
#undef MV_STORE_NOTHING
};

TEST_F(PhaseTest, DerivedAnswersFollowAKindsOwnQueries) {
  scene.Put(0.5, OBJECT, 0, OBJ_DISTORT);
  scene.SetTkSolved(tracker, {1, 2, 3}, TKSOLVE_STATIC);
  const int mover = scene.NewObject();
  scene.ObjTrackers(mover);
  const int moving = scene.NewTracker(mover);
  scene.SetTkSolved(moving, {1, 2, 3}, TKSOLVE_STATIC);
  scene.SetObjTransform(mover, 2, {Transform::Translation({0, 0, 5}), KEY_KEYED}, PATH_SEED);

  // Three deep; only the middle one stores anything.
  const auto chain =
      std::make_unique<StoredPath>(scene, std::make_unique<StoredPath>(scene, std::make_unique<LeafPhase>(scene)));
  EXPECT_EQ(chain->GetObjDistortion(0), 0.5);
  // The derived transform must come from the overridden GetObjHex, not from the scene: 100 + 3 =
  // 103.
  EXPECT_EQ(chain->GetObjTransformValue(0, 3).t.x, 103);
  Vector world;
  ASSERT_TRUE(chain->GetTkSolvedWorld(tracker, 3, world));
  EXPECT_EQ(world, Vector(1, 2, 3));  // a camera's points are in the world already
  ASSERT_TRUE(chain->GetTkSolvedWorld(moving, 2, world));
  // The mover has no solved path, so its seed position at frame 2 carries the point: (1, 2, 3) +
  // (0, 0, 5).
  EXPECT_EQ(world, Vector(1, 2, 8));
  double fov = 0;
  chain->GetObjActiveFOV(0, 1, fov);
  EXPECT_EQ(fov, scene.GetObjSeedFOV(0, 1));
}

TEST_F(PhaseTest, ParametersAndTheTrackerSetLiveInTheRecord) {
  // The record must exist first, since the phase below keeps its parameters in PHASE record 0.
  scene.NewNodeTab(PHASE, 0);
  StoredPath phase(scene, std::make_unique<LeafPhase>(scene), 0);
  EXPECT_EQ(phase.ParamName(1), "height");
  EXPECT_EQ(phase.ParamName(0), "Param0");
  EXPECT_EQ(phase.ParamSign(1), -1);
  EXPECT_EQ(phase.ParamSign(0), 1);

  phase.SetParamDouble(0, 2.5);
  EXPECT_EQ(phase.GetParamInt(0), 2);
  EXPECT_FALSE(phase.IsParamAnimated(0));
  // The first key turns a plain parameter into an animated one. The old value is not lost: 2.5
  // still answers at frame 0.
  phase.SetParamKey(0, 8, 4.5);
  EXPECT_TRUE(phase.IsParamAnimated(0));
  EXPECT_TRUE(phase.ParamKeyAt(0, 8));
  EXPECT_EQ(phase.GetParamAt(0, 0), 2.5);
  EXPECT_EQ(phase.GetParamAt(0, 8), 4.5);
  phase.ScaleParamKeys(0, 2);
  EXPECT_EQ(phase.GetParamAt(0, 8), 9);
  // The count follows what has been stored, not the table: parameter 1 is described there but has
  // not been set yet.
  EXPECT_EQ(phase.ParamCount(), 1);

  phase.SetParamObject(1, 0);
  EXPECT_EQ(phase.GetParamObject(1), 0);
  phase.SetObject(0);
  EXPECT_EQ(phase.GetObject(), 0);

  const int second = AddTracker(0, {0, 0}, 0, 2);
  // Selected out of order and once twice, to show that the stored ids stay sorted and free of
  // duplicates.
  phase.SetParamTkSelected(second, true);
  phase.SetParamTkSelected(tracker, true);
  phase.SetParamTkSelected(tracker, true);
  EXPECT_EQ(phase.ParamTkSelCount(), 2);
  EXPECT_TRUE(phase.IsParamTkSelected(tracker));
  const auto ids = scene.List<Ruid>(PHASE, 0, A_PHASE_TKSEL);
  EXPECT_TRUE(std::ranges::is_sorted(ids));
  phase.SetParamTkSelected(second, false);
  EXPECT_EQ(phase.ParamTkSelAt(0), tracker);
  EXPECT_EQ(phase.ParamTkSelAt(1), -1);
  phase.ClearParamTkSel();
  EXPECT_EQ(phase.ParamTkSelCount(), 0);
}

// Points in the world become 2 * p + (0, 0, 1), so the solved tracker goes from (1, 2, 3) to (2,
// 4, 7) and the tracker seed from (0, 1, 0) to (0, 2, 1). Rotations stay as they were, the seed
// path is untouched, and the distance key is only scaled, from 0.25 to 0.5.
TEST_F(PhaseTest, AChangeOfTheWholeSceneMovesSolvedPathsAndTrackers) {
  SolveCameraPath();
  scene.SetTkSolved(tracker, {1, 2, 3}, TKSOLVE_STATIC);
  scene.Put(1, TRACKER, tracker, TRACKER_ISSEED);
  scene.Put(Vector{0, 1, 0}, TRACKER, tracker, TRACKER_SEED);
  const int mover = scene.NewObject();
  const int carried = scene.NewTracker(mover);
  scene.SetTkSolved(carried, {1, 0, 0}, TKSOLVE_STATIC);
  for (int f = 0; f < kFrames; ++f)
    scene.SetObjTransform(mover, f, {Transform::Translation({0, 5, 0}), KEY_KEYED}, PATH_SOLVED);
  scene.SetObjAnaDistKey(0, 2, 0.25);
  const Transform seedBefore = scene.GetObjPathTransform(0, 3, PATH_SEED).transform;
  const Transform before = scene.GetObjPathTransform(0, 3, PATH_SOLVED).transform;

  PassThruPhase pass(scene);
  const Transform lift = Transform::Translation({0, 0, 1});
  EXPECT_EQ(pass.ApplyTransform(-1, 0, lift, kApplyWholeScene, 2), 0);

  const Transform after = scene.GetObjPathTransform(0, 3, PATH_SOLVED).transform;
  EXPECT_NEAR(after.t.x, 2 * before.t.x, 1e-9);
  EXPECT_NEAR(after.t.z, 2 * before.t.z + 1, 1e-9);
  EXPECT_NEAR(Distance(after.row[1], before.row[1]), 0, 1e-9);
  EXPECT_EQ(scene.GetObjPathTransform(0, 3, PATH_SEED).transform, seedBefore);
  EXPECT_EQ(scene.GetTkSolved(tracker), Vector(2, 4, 7));
  EXPECT_EQ(scene.Get<Vector>(TRACKER, tracker, TRACKER_SEED), Vector(0, 2, 1));
  EXPECT_EQ(scene.GetObjAnaDist(0, 2), 0.5);
  // The carried object follows the world change, and its points are only scaled.
  EXPECT_NEAR(Distance(scene.GetObjPathTransform(mover, 4, PATH_SOLVED).transform.t, {0, 10, 1}), 0, 1e-9);
  EXPECT_EQ(scene.GetTkSolved(carried), Vector(2, 0, 0));
}

// An answer needs links that agree. One link to object 0 names it; a second link to a different
// object makes the result -1 again.
TEST_F(PhaseTest, LinkedObjectsAreFoundThroughTrackerLinks) {
  const int mover = scene.NewObject(), other = scene.NewObject();
  const int a = scene.NewTracker(mover), b = scene.NewTracker(mover);
  const PassThruPhase pass(scene);
  EXPECT_EQ(pass.LinkedObjectOf(mover), -1);
  scene.Put(tracker, TRACKER, a, TRACKER_LINK);
  EXPECT_EQ(pass.LinkedObjectOf(mover), 0);
  scene.Put(scene.NewTracker(other), TRACKER, b, TRACKER_LINK);
  EXPECT_EQ(pass.LinkedObjectOf(mover), -1);
}

// Each eye can be reached both as a camera and as the other's opposite. A second application would
// leave z at 2 instead of 1.
TEST_F(PhaseTest, AWholeScenePassChangesEachEyeOfAStereoPairOnce) {
  const int right = AddRightEye();
  for (const int camera : {0, right}) {
    for (int f = 0; f < kFrames; ++f)
      scene.SetObjTransform(camera, f, {Transform::Translation({camera * 1.0, 0, 0}), KEY_KEYED}, PATH_SOLVED);
  }
  PassThruPhase pass(scene);
  ASSERT_EQ(pass.GetObjOpposite(0), right);
  pass.ApplyTransform(-1, 0, Transform::Translation({0, 0, 1}), kApplyWholeScene, 1);
  for (const int camera : {0, right}) {
    EXPECT_EQ(scene.GetObjPathTransform(camera, 5, PATH_SOLVED).transform.t, Vector(camera * 1.0, 0, 1)) << camera;
  }
}

TEST_F(PhaseTest, ACameraLinkedToAnotherChangesWithIt) {
  const int second = scene.NewCamera();
  // The new camera's shot needs its own length, or the frames keyed below would not be covered.
  SetShotLength(scene.GetObjShot(second), kFrames);
  scene.Put(tracker, TRACKER, scene.NewTracker(second), TRACKER_LINK);
  for (const int camera : {0, second}) {
    for (int f = 0; f < kFrames; ++f)
      scene.SetObjTransform(camera, f, {Transform::Translation({0, 0, 0}), KEY_KEYED}, PATH_SOLVED);
  }
  PassThruPhase pass(scene);
  ASSERT_EQ(pass.LinkedObjectOf(second), 0);
  // The second camera can be reached directly and through its link to camera 0; y = 2 rather than
  // 4 shows that it moved once.
  pass.ApplyTransform(-1, 0, Transform::Translation({0, 2, 0}), kApplyWholeScene, 1);
  for (const int camera : {0, second})
    EXPECT_EQ(scene.GetObjPathTransform(camera, 3, PATH_SOLVED).transform.t, Vector(0, 2, 0)) << camera;
}

// Carrying a camera's change to the cameras linked to it moves those and leaves the camera itself; links that lead
// back to it end there.
TEST_F(PhaseTest, ALinkedObjectsPassMovesOnlyTheCamerasLinkedToTheCamera) {
  const int second = scene.NewCamera();
  SetShotLength(scene.GetObjShot(second), kFrames);
  scene.Put(tracker, TRACKER, scene.NewTracker(second), TRACKER_LINK);
  // Links a tracker of camera 0 back to the second camera, closing a loop that the pass must not
  // follow round to its start.
  scene.Put(scene.NewTracker(second), TRACKER, scene.NewTracker(0), TRACKER_LINK);
  for (const int camera : {0, second}) {
    for (int f = 0; f < kFrames; ++f)
      scene.SetObjTransform(camera, f, {Transform::Translation({0, 0, 0}), KEY_KEYED}, PATH_SOLVED);
  }
  PassThruPhase pass(scene);
  pass.ApplyLinkedObjects(0, 0, Transform::Translation({0, 2, 0}), kApplyRelative, 1);
  EXPECT_EQ(scene.GetObjPathTransform(second, 3, PATH_SOLVED).transform.t, Vector(0, 2, 0));
  EXPECT_EQ(scene.GetObjPathTransform(0, 3, PATH_SOLVED).transform.t, Vector(0, 0, 0));
}

}  // namespace
