// The tracker kinds change what the graph downstream sees of trackers (selection, modes, solve status, locks and
// distances) and never the regular scene.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/base/parallel.h"
#include "core/language/language.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/user_interface.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class TrackerPhasesTest : public SceneTest {
 protected:
  void SetUp() override {
    MakeSolvedScene(scene, {.frames = 20, .trackers = 6, .movingObject = true});
    trackers = scene.ObjTrackers(0);
    objectTrackers = scene.ObjTrackers(1);
  }

  // A phase of the kind fed by `input` (-1: the regular scene).
  int Make(int kind, int input = -1) {
    const int phase = CreatePhase(scene, kind);
    if (input >= 0) ConnectPhaseInput(scene, phase, 0, GetPhaseUniqueId(scene, input));
    return phase;
  }
  std::vector<bool> Selection(int phase, const std::vector<int>& of) {
    const auto made = GetPhase(scene, phase);
    std::vector<bool> on;
    for (const int tk : of) on.push_back(made->IsTkSelected(tk));
    return on;
  }

  std::vector<int> trackers, objectTrackers;
};

TEST_F(TrackerPhasesTest, ModesChangeOnlyTheSelectedTrackers) {
  const int selected = trackers[0], other = trackers[1];
  scene.SetTkSelected(selected, true);
  scene.Put(1, TRACKER, selected, TRACKER_ISSEED);
  const int modes = Make(kKindTrackerModes);
  auto phase = GetPhase(scene, modes);
  EXPECT_TRUE(phase->IsParamAnimated(6));
  EXPECT_EQ(phase->UpgradeParams(), 0);  // the weight is a track already
  phase->SetParamInt(2, 1);              // ZWT: yes
  phase->SetParamInt(4, 1);              // far: yes
  phase->SetParamInt(5, 0);              // weight: given here
  phase->SetParamKey(6, 0, 1.0);
  phase->SetParamKey(6, 10, 3.0);
  const LeafPhase regular(scene);
  EXPECT_TRUE(phase->IsTkZWT(selected));
  EXPECT_EQ(phase->GetTkWantFar(selected), 1);
  EXPECT_NEAR(phase->GetTkWeight(selected, 5), 2.0, 1e-9);
  EXPECT_NEAR(phase->GetTkWeight(selected, 10), 3.0, 1e-9);
  EXPECT_TRUE(phase->HasTkAnimWeight(selected));
  EXPECT_EQ(phase->IsTkZWT(other), regular.IsTkZWT(other));
  EXPECT_EQ(phase->GetTkWantFar(other), regular.GetTkWantFar(other));
  EXPECT_EQ(phase->GetTkWeight(other, 5), regular.GetTkWeight(other, 5));

  // "Main" reads the tracker itself, whatever a phase upstream made of it.
  const int notSeed = Make(kKindTrackerModes);
  GetPhase(scene, notSeed)->SetParamInt(0, 0);
  const int main = Make(kKindTrackerModes, notSeed);
  GetPhase(scene, main)->SetParamInt(0, 2);
  EXPECT_FALSE(GetPhase(scene, notSeed)->IsTkSeed(selected));
  EXPECT_TRUE(GetPhase(scene, main)->IsTkSeed(selected));
  EXPECT_EQ(scene.Get<int>(TRACKER, selected, TRACKER_ISZWT), 0);
}

TEST_F(TrackerPhasesTest, SolveStatusActionsOnTheSelectedTrackers) {
  const int tk = trackers[2], other = trackers[3];
  scene.SetTkSelected(tk, true);
  const Vector seed(1, 2, 3);
  scene.Put(seed, TRACKER, tk, TRACKER_SEED);
  const LeafPhase regular(scene);
  const Vector solved = regular.GetTkSolvePos(tk);
  ASSERT_EQ(regular.GetTkSolvedStatus(tk), 1);
  const int status = Make(kKindTrackerSolveStatus);
  auto phase = GetPhase(scene, status);
  EXPECT_EQ(phase->GetTkSolvedStatus(tk), 1);  // unchanged by default

  phase->SetParamInt(0, 0);  // un-solve
  EXPECT_EQ(phase->GetTkSolvedStatus(tk), 0);
  EXPECT_EQ(Length(phase->GetTkSolvePos(tk)), 0);
  EXPECT_EQ(phase->GetTkIndivCount(tk), 0);
  EXPECT_EQ(phase->GetTkSolvedStatus(other), 1);
  EXPECT_EQ(Length(phase->GetTkSolvePos(other) - regular.GetTkSolvePos(other)), 0);

  phase->SetParamInt(0, 2);  // solve at the seed
  EXPECT_EQ(phase->GetTkSolvedStatus(tk), 1);
  EXPECT_EQ(Length(phase->GetTkSolvePos(tk) - seed), 0);

  phase->SetParamInt(0, 3);  // the solved position becomes the seed
  EXPECT_EQ(Length(phase->GetTkSeedPos(tk) - solved), 0);
  EXPECT_TRUE(phase->IsTkSeed(tk));
  EXPECT_EQ(Length(phase->GetTkSolvePos(tk) - solved), 0);
  // A tracker that arrives unsolved does not become a seed.
  const int unsolve = Make(kKindTrackerSolveStatus);
  GetPhase(scene, unsolve)->SetParamInt(0, 0);
  const int seedAtSolve = Make(kKindTrackerSolveStatus, unsolve);
  GetPhase(scene, seedAtSolve)->SetParamInt(0, 3);
  EXPECT_FALSE(GetPhase(scene, seedAtSolve)->IsTkSeed(tk));
  EXPECT_EQ(scene.Get<int>(TRACKER, tk, TRACKER_ISSOLVED), 1);
}

// Updating a camera's zero-weighted trackers places them in the phase alone, on several workers at once or one after
// another, with the same answers; the object the camera carries is updated with it.
TEST_F(TrackerPhasesTest, RunZWTsPlacesTheCameraAndItsObjectsTrackersOnAnyNumberOfWorkers) {
  std::vector<int> all = trackers;
  all.insert(all.end(), objectTrackers.begin(), objectTrackers.end());
  std::vector<Vector> truth;
  for (const int tk : all) {
    truth.push_back(scene.GetTkSolved(tk));
    scene.Put(true, TRACKER, tk, TRACKER_ISZWT);
    scene.Put(Vector{}, TRACKER, tk, TRACKER_SOLVE);
    scene.Put(TKSOLVE_NONE, TRACKER, tk, TRACKER_ISSOLVED);
  }
  const int number = Make(kKindRunZWTs);
  GetPhase(scene, number)->SetObject(0);
  const auto placeWith = [&](int workers) {
    std::optional<ParallelServer> server;
    if (workers > 0) server.emplace(workers);
    GetPhase(scene, number)->ClearResults();
    EXPECT_TRUE(GetPhase(scene, number)->Run());
    const auto phase = GetPhase(scene, number);
    std::vector<Vector> placed;
    for (const int tk : all) {
      EXPECT_EQ(phase->GetTkSolvedStatus(tk), TKSOLVE_STATIC) << tk;
      placed.push_back(phase->GetTkSolvePos(tk));
    }
    return placed;
  };
  const std::vector<Vector> together = placeWith(8);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_LT(Length(together[i] - truth[i]), 1e-6) << all[i];
    EXPECT_EQ(scene.Get<int>(TRACKER, all[i], TRACKER_ISSOLVED), TKSOLVE_NONE);
  }
  EXPECT_EQ(placeWith(0), together);
}

TEST_F(TrackerPhasesTest, SelectionKindsBuildTheirOwnSelection) {
  scene.SetTkSelected(trackers[0], true);
  scene.SetTkSelected(objectTrackers[0], true);

  // A stored set of nothing selects nothing downstream, on every object.
  const int select = Make(kKindTrackerSelect);
  ASSERT_TRUE(GetPhase(scene, select)->Run());
  EXPECT_EQ(Selection(select, {trackers[0], objectTrackers[0]}), (std::vector<bool>{false, false}));
  EXPECT_EQ(GetPhase(scene, select)->KindName(), "Select 0 Trackers");

  // Inverting on the camera selects all its trackers but the one selected, and none of the object's.
  const int invert = Make(kKindTrackerAdjSelect);
  auto adjust = GetPhase(scene, invert);
  adjust->SetObject(0);
  adjust->SetParamInt(0, 1);
  ASSERT_TRUE(adjust->Run());
  EXPECT_EQ(Selection(invert, {trackers[0], trackers[1], trackers[5], objectTrackers[0]}),
            (std::vector<bool>{false, true, true, false}));

  // Must be, inverted: of the incoming selection, keep the trackers that are not seeds.
  scene.Put(1, TRACKER, trackers[1], TRACKER_ISSEED);
  const int byType = Make(kKindSelectByType, invert);
  auto type = GetPhase(scene, byType);
  type->SetObject(0);
  type->SetParamInt(0, 2);
  type->SetParamInt(1, 1);
  type->SetParamInt(2, 9);
  ASSERT_TRUE(type->Run());
  EXPECT_EQ(Selection(byType, {trackers[0], trackers[1], trackers[2]}), (std::vector<bool>{false, false, true}));

  // Without an object the selection kinds fail.
  type->SetObject(-1);
  SetPhaseDone(scene, byType, false);
  EXPECT_FALSE(GetPhase(scene, byType)->Run());
  EXPECT_TRUE(scene.IsTkSelected(trackers[0]));
  EXPECT_FALSE(scene.IsTkSelected(trackers[1]));
}

TEST_F(TrackerPhasesTest, PositionLocksAreSuppressedAndBroughtBack) {
  const int tk = trackers[0];
  scene.Put(TKLOCK_XYZ | TKLOCK_PEGGED, TRACKER, tk, TRACKER_AXLOCK);
  scene.Put(2.5, TRACKER, tk, TRACKER_DIST);
  const int suppress = Make(kKindPosLock);
  auto off = GetPhase(scene, suppress);
  off->SetObject(0);
  off->SetParamInt(2, 1);
  EXPECT_EQ(off->KindName(), "Disable Position Locks");
  EXPECT_EQ(off->GetTkAxisLock(tk), 0);
  EXPECT_EQ(off->GetTkDist(tk), 0.0);
  EXPECT_EQ(GetPhase(scene, suppress)->GetTkAxisLock(objectTrackers[0]),
            LeafPhase(scene).GetTkAxisLock(objectTrackers[0]));

  const int bring = Make(kKindPosLock, suppress);
  auto on = GetPhase(scene, bring);
  on->SetObject(0);
  on->SetParamInt(0, 1);
  on->SetParamInt(2, 1);
  EXPECT_EQ(on->GetTkAxisLock(tk), TKLOCK_XYZ);
  EXPECT_EQ(on->GetTkDist(tk), 2.5);
  on->SetParamInt(1, 0);  // selected trackers only: this one is not
  EXPECT_EQ(on->GetTkAxisLock(tk), 0);
}

TEST_F(TrackerPhasesTest, PreserveDistanceTakesTheSolvedDistanceScaled) {
  const int tk = trackers[0], partner = trackers[1];
  scene.Put(partner, TRACKER, tk, TRACKER_LINK);
  scene.Put(7.0, TRACKER, tk, TRACKER_DIST);
  const int keep = Make(kKindPreserveDistance);
  auto phase = GetPhase(scene, keep);
  phase->SetObject(0);
  phase->SetParamDouble(1, 2.0);
  const LeafPhase regular(scene);
  ASSERT_EQ(regular.GetTkLink(tk), partner);
  const double solved = Length(regular.GetTkSolvePos(tk) - regular.GetTkSolvePos(partner));
  EXPECT_NEAR(phase->GetTkDist(tk), 2 * solved, 1e-12);
  // Fully locked, or a partner that is not solved: the incoming distance.
  scene.Put(TKLOCK_XYZ, TRACKER, tk, TRACKER_AXLOCK);
  EXPECT_EQ(phase->GetTkDist(tk), 7.0);
  scene.Put(0, TRACKER, tk, TRACKER_AXLOCK);
  scene.Put(0, TRACKER, partner, TRACKER_ISSOLVED);
  EXPECT_EQ(phase->GetTkDist(tk), 7.0);
}

}  // namespace

namespace {

TEST_F(TrackerPhasesTest, ConstraintsChangeTheSelectedTrackersSetUpAndEveryPolarity) {
  const int tk = trackers[0], other = trackers[1];
  scene.SetTkSelected(tk, true);
  scene.Put(Vector(7, 8, 9), TRACKER, tk, TRACKER_SEED);
  scene.Put(Vector(7, 8, 9), TRACKER, other, TRACKER_SEED);
  scene.Put(0x01, TRACKER, other, TRACKER_POLAR);
  scene.Put(0x01, TRACKER, tk, TRACKER_POLAR);
  scene.Put(other, TRACKER, tk, TRACKER_LINK);
  const int number = Make(kKindTrackerConstraints);
  auto phase = GetPhase(scene, number);
  phase->SetParamInt(3, 5);  // replace X and Z
  phase->SetParamDouble(4, 1.0);
  phase->SetParamDouble(5, 2.0);
  phase->SetParamDouble(6, 3.0);
  phase->SetParamInt(7, 1);  // remove links
  phase->SetParamInt(2, 3);  // lock X and Y
  phase->SetParamInt(8, 2);  // X below zero
  EXPECT_EQ(Length(phase->GetTkSeedPos(tk) - Vector(1, 8, 3)), 0);
  EXPECT_EQ(Length(phase->GetTkSeedPos(other) - Vector(7, 8, 9)), 0);
  EXPECT_EQ(phase->GetTkLink(tk), -1);
  EXPECT_EQ(phase->GetTkAxisLock(tk), 3);
  EXPECT_EQ(phase->GetTkAxisLock(other), LeafPhase(scene).GetTkAxisLock(other));
  EXPECT_EQ(phase->GetTkPolar(tk), 0x10);
  EXPECT_EQ(phase->GetTkPolar(other), 0x10);

  // "Main" brings back the tracker's own values over what a phase upstream changed.
  scene.Put(0x22, TRACKER, tk, TRACKER_POLAR);
  const int main = Make(kKindTrackerConstraints, number);
  auto restore = GetPhase(scene, main);
  restore->SetParamInt(3, 8);
  restore->SetParamInt(7, 2);
  restore->SetParamInt(9, 3);
  EXPECT_EQ(Length(restore->GetTkSeedPos(tk) - Vector(7, 8, 9)), 0);
  EXPECT_EQ(restore->GetTkLink(tk), other);
  EXPECT_EQ(restore->GetTkPolar(tk), 0x10 | 0x22);

  // With Y up the row labelled Y edits the scene's Z, and with setting 1 the row labelled Z shows Y negated.
  const auto zUp = phase->ParamTable(0), yUpLeft = phase->ParamTable(1), yUp = phase->ParamTable(2);
  EXPECT_EQ(zUp[4].attribute, A_PHASE_PARAM0 + 5);
  EXPECT_EQ(yUpLeft[4].attribute, A_PHASE_PARAM0 + 6);
  EXPECT_EQ(yUpLeft[5].key, "ypos");
  EXPECT_EQ(yUpLeft[5].range, "-1.0e10 1.0e10 0.1 -1.0");
  EXPECT_EQ(yUp[5].range, "-1.0e10 1.0e10 0.1 1.0");
  EXPECT_EQ(yUp[7].attribute, A_PHASE_PARAM0 + 10);
  EXPECT_EQ(Length(LeafPhase(scene).GetTkSeedPos(tk) - Vector(7, 8, 9)), 0);
}

class GrabPhaseTest : public SceneTest {
 protected:
  void SetUp() override { MakeSolvedScene(scene, {.frames = 20, .trackers = 6, .zoom = true}); }
};

TEST_F(GrabPhaseTest, TheFieldOfViewAndDistortionComeFromTheFirstInputTheRestFromTheSecond) {
  scene.Put(LENSCALC_QUADRATIC, OBJECT, 0, OBJ_CALCLD);
  // Input 0: its own distortion, solved over frames 5 to 10 only. Input 1: a fixed lens.
  const int distortion = CreatePhase(scene, kKindSetDistortion);
  GetPhase(scene, distortion)->SetParamInt(0, 3);
  GetPhase(scene, distortion)->SetParamDouble(1, 0.02);
  const int range = CreatePhase(scene, kKindFrameRange);
  ConnectPhaseInput(scene, range, 0, GetPhaseUniqueId(scene, distortion));
  GetPhase(scene, range)->SetParamInt(0, 5);
  GetPhase(scene, range)->SetParamInt(1, 10);
  const int fixed = CreatePhase(scene, kKindLensMode);
  GetPhase(scene, fixed)->SetParamInt(0, 1);
  const int grab = CreatePhase(scene, kKindGrabFOV);
  EXPECT_EQ(PhaseInputCount(scene, grab), 2);
  ConnectPhaseInput(scene, grab, 0, GetPhaseUniqueId(scene, range));
  ConnectPhaseInput(scene, grab, 1, GetPhaseUniqueId(scene, fixed));

  const LeafPhase regular(scene);
  const auto fovAt = [](const Phase& phase, int frame) {
    double fov = 0;
    phase.GetObjFOV(0, frame, fov);
    return fov;
  };
  auto phase = GetPhase(scene, grab);
  EXPECT_EQ(phase->InputName(0), "Main input");
  EXPECT_EQ(fovAt(*phase, 2), fovAt(regular, 5));
  EXPECT_EQ(fovAt(*phase, 7), fovAt(regular, 7));
  EXPECT_EQ(fovAt(*phase, 15), fovAt(regular, 10));
  double seed = 0;
  phase->GetObjSeedFOV(0, 15, seed);
  EXPECT_EQ(seed, fovAt(regular, 10));
  EXPECT_EQ(phase->GetObjLensMode(0), LENSMODE_KNOWN);
  EXPECT_EQ(phase->GetObjDistortion(0), 0.02);
  EXPECT_EQ(phase->GetObjLensCalc(0), 0);
  EXPECT_EQ(phase->GetShotStart(0), 0);  // the frame range is not grabbed

  phase->SetParamInt(0, 0);  // the distortion only
  EXPECT_EQ(fovAt(*phase, 2), fovAt(regular, 2));
  EXPECT_EQ(phase->GetObjLensMode(0), LENSMODE_FIXED);
  EXPECT_EQ(phase->GetObjDistortion(0), 0.02);
  phase->SetParamInt(1, 0);
  EXPECT_EQ(phase->GetObjDistortion(0), regular.GetObjDistortion(0));
  EXPECT_EQ(phase->GetObjLensCalc(0), LENSCALC_QUADRATIC);
}

TEST_F(TrackerPhasesTest, MultiplexTakesTheChosenObjectsFromTheirInputs) {
  // Input 1: the object set elsewhere at frame 7, the whole scene moved along X, solved over frames 5 to 10 only.
  const int range = Make(kKindFrameRange);
  GetPhase(scene, range)->SetParamInt(0, 5);
  GetPhase(scene, range)->SetParamInt(1, 10);
  const int set = Make(kKindSetPath, range);
  auto setPath = GetPhase(scene, set);
  setPath->SetObject(1);
  setPath->SetParamInt(0, 7);
  for (int k = 0; k < 6; ++k) setPath->SetParamInt(7 + k, k == 0);
  setPath->SetParamDouble(1, 99.0);
  const int moved = Make(kKindTransformScene, set);
  GetPhase(scene, moved)->SetObject(0);
  GetPhase(scene, moved)->SetParamDouble(1, 5.0);
  GetPhase(scene, moved)->SetParamInt(8, 0);  // offset, not turn about the position
  ASSERT_TRUE(GetPhase(scene, moved)->Run());
  const int mux = Make(kKindMultiplex);
  EXPECT_EQ(PhaseInputCount(scene, mux), 3);
  ConnectPhaseInput(scene, mux, 1, GetPhaseUniqueId(scene, moved));

  const auto x = [](const Phase& phase, int obj) {
    HexKey key;
    phase.GetObjHex(obj, 7, key, PATH_CURRENT);
    return key.x;
  };
  const LeafPhase regular(scene);
  const auto shifted = GetPhase(scene, moved);
  ASSERT_NE(x(*shifted, 1), x(regular, 1));
  ASSERT_NE(x(*shifted, 0), x(regular, 0));
  auto phase = GetPhase(scene, mux);
  EXPECT_EQ(phase->InputName(1), "In1");
  EXPECT_EQ(x(*phase, 1), x(regular, 1));  // nothing chosen: transparent

  phase->SetParamObject(0, 1);
  phase->SetParamInt(1, 1);
  EXPECT_EQ(x(*phase, 1), x(*shifted, 1));
  EXPECT_EQ(x(*phase, 0), x(regular, 0));
  EXPECT_EQ(Length(phase->GetTkSolvePos(trackers[0]) - regular.GetTkSolvePos(trackers[0])), 0);
  EXPECT_EQ(phase->GetShotStart(0), 0);  // the shot follows its camera, from the main input

  // The camera chosen as object 2 brings its shot and trackers; an object chosen twice follows the first choice.
  phase->SetParamObject(2, 0);
  phase->SetParamInt(3, 1);
  EXPECT_EQ(phase->GetShotStart(0), 5);
  EXPECT_EQ(Length(phase->GetTkSolvePos(trackers[0]) - shifted->GetTkSolvePos(trackers[0])), 0);
  phase->SetParamObject(0, 0);
  phase->SetParamInt(1, 2);  // an unconnected input: the regular scene
  EXPECT_EQ(phase->GetShotStart(0), 0);
  EXPECT_EQ(x(*phase, 0), x(regular, 0));
}

// Records what the views were asked to flash.
class FlashRecorder : public app::IUserInterface {
 public:
  int ShowMessage(std::string_view text, std::string_view caption, int flags, const std::any&) override {
    messages.emplace_back(text);
    boxes.emplace_back(std::string(caption), flags);
    return 0;
  }
  bool RemapMissingFiles(std::vector<RemapRequest>&, const std::string&) override { return true; }
  void FlashTrackers(MrvI&, std::vector<int> trackers) override { flashed.push_back(std::move(trackers)); }
  std::vector<std::vector<int>> flashed;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, int>> boxes;  ///< caption and flags of each message
};

// The buttons run as the user presses them: outside any transaction, each making its own.
class FlashButtonsTest : public TrackerPhasesTest {
 protected:
  void SetUp() override {
    TrackerPhasesTest::SetUp();
    scene.ExchangeUserInterface(recorder);
    scene.SetActiveObject(0, true);
    scene.Accept("Scene");
  }
  void TearDown() override { scene.Begin(); }
  void Select(const std::vector<int>& chosen) {
    scene.Begin();
    scene.ClearTkSelection();
    for (const int tk : chosen) scene.SetTkSelected(tk, true);
    scene.Accept("Select");
  }
  int MakePhase(int kind) {
    scene.Begin();
    const int phase = Make(kind);
    scene.Accept("Phase");
    return phase;
  }

  std::shared_ptr<FlashRecorder> recorder = std::make_shared<FlashRecorder>();
};

TEST_F(FlashButtonsTest, FlashFlashesTheStoredTrackersWithoutAnUndoStep) {
  struct Case {
    int kind, stored, store, flash;
  };
  for (const Case& c :
       {Case{kKindTrackerSelect, 3, 0, 1}, Case{kKindSetHeading, 2, 0, 1}, Case{kKindDistanceToTracker, 1, 0, 1},
        Case{kKindTrackerDistance, 2, 0, 1}, Case{kKindMovingObjPosition, 1, 2, 3}}) {
    SCOPED_TRACE(c.kind);
    const int phase = MakePhase(c.kind);
    const std::vector<int> stored(trackers.begin(), trackers.begin() + c.stored);
    Select(stored);
    GetPhase(scene, phase)->DoAction(c.store);
    recorder->flashed.clear();
    const int steps = scene.UndoCount();
    GetPhase(scene, phase)->DoAction(c.flash);
    EXPECT_EQ(scene.UndoCount(), steps);
    ASSERT_EQ(recorder->flashed.size(), 1u);
    EXPECT_EQ(recorder->flashed[0], stored);
  }
}

// A store with the wrong number of selected trackers warns in each kind's own words, in a text that a language file
// translates, and changes nothing.
TEST_F(FlashButtonsTest, AStoreOfTheWrongCountSaysWhatTheKindNeeds) {
  struct Case {
    int kind, selected;
    const char* message;
  };
  for (const Case& c : {
           Case{kKindSetHeading, 1,
                "There must be exactly two trackers selected on the active object, nothing stored "},
           Case{kKindSetHorizon, 1,
                "There must be exactly two trackers selected on the active camera, nothing stored."},
           Case{kKindTrackerDistance, 1,
                "There must be exactly two different trackers selected on the active object, nothing stored."},
           Case{kKindDistanceToTracker, 2,
                "There must be exactly one tracker selected on the active object, nothing stored."},
       }) {
    SCOPED_TRACE(c.kind);
    const int phase = MakePhase(c.kind);
    // A set the kind takes, then a selection it refuses.
    const std::vector<int> kept(trackers.begin() + 3, trackers.begin() + 3 + (c.selected == 1 ? 2 : 1));
    Select(kept);
    GetPhase(scene, phase)->DoAction(0);
    Select(std::vector<int>(trackers.begin(), trackers.begin() + c.selected));
    recorder->messages.clear();
    recorder->boxes.clear();
    const int steps = scene.UndoCount();
    GetPhase(scene, phase)->DoAction(0);
    EXPECT_EQ(scene.UndoCount(), steps);
    EXPECT_EQ(recorder->messages, std::vector<std::string>{c.message});
    ASSERT_EQ(recorder->boxes.size(), 1u);
    EXPECT_EQ(recorder->boxes[0].first, "Moravelle");
    EXPECT_EQ(recorder->boxes[0].second, app::kOk | app::kIconWarning);
    const auto after = GetPhase(scene, phase);
    ASSERT_EQ(after->ParamTkSelCount(), int(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(after->ParamTkSelAt(int(i)), kept[i]);
    bool translatable = false;
    for (const TextOwner* owner : TextOwner::All())
      for (const auto& [key, english] : owner->Texts()) translatable = translatable || english == c.message;
    EXPECT_TRUE(translatable);
  }
}

TEST_F(FlashButtonsTest, ReselectingTheStoredTrackersSelectsAndFlashesThem) {
  const int phase = MakePhase(kKindTrackerSelect);
  const std::vector<int> stored{trackers[1], trackers[3]};
  Select(stored);
  GetPhase(scene, phase)->DoAction(0);
  Select({trackers[0]});
  GetPhase(scene, phase)->DoAction(2);
  EXPECT_EQ(scene.SelectedTrackers(), stored);
  ASSERT_EQ(recorder->flashed.size(), 1u);
  EXPECT_EQ(recorder->flashed[0], stored);
}

}  // namespace
