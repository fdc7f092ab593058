// The moving-object scale kinds find the scale about the camera at which a moving object's trackers stand still, or
// land on a target, and refuse data that cannot give one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_log_capture.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

// Lines from the running phase, gathered outside the fixture because Capture is a plain function
// with no object to write to. The text outlasts a test, so it is emptied before each run.
std::string logged;
void Capture(MrvI&, std::string_view line) { logged += std::string(line) + "\n"; }

class MovingObjectPhasesTest : public SceneTest {
 protected:
  void SetUp() override {
    MakeSolvedScene(scene, {.frames = 20, .trackers = 6, .movingObject = true});
    // The object stands still in the world, at its pose of frame 0.
    PassThruPhase writer(scene);
    Transform still;
    writer.GetObjTransform(1, 0, still);
    // The same pose on all 20 frames makes the object motionless while the camera keeps its own
    // path. A wrong scale about the camera then shows up as movement in the world, which the fit
    // has to remove.
    for (int f = 0; f < 20; ++f) writer.SetObjTransformValue(1, f, still, KEY_KEYED, 0);
    objectTrackers = scene.ObjTrackers(1);
    // Read before a test calls Shrink, so these are the positions at the right scale; truth[i]
    // belongs to objectTrackers[i].
    for (const int tk : objectTrackers) truth.push_back(writer.GetTkSolvePos(tk));
  }

  // Scales the regular scene's object about its camera, so that the phases have a scale to find.
  void Shrink(double factor) { PassThruPhase(scene).ApplyTransform(1, -1, Transform(), kApplyWholeScene, factor); }

  // Starts the capture and empties the text last, so logged holds only what comes after Make. The
  // caller still sets the frame range before calling Run.
  int Make(int kind, std::initializer_list<int> stored) {
    const int phase = CreatePhase(scene, kind);
    auto made = GetPhase(scene, phase);
    for (const int tk : stored) made->SetParamTkSelected(tk, true);
    capture.emplace(&Capture);
    logged.clear();
    return phase;
  }
  // How far the tracker wanders in the world over the shot.
  double Wander(const Phase& phase, int tk) {
    // Keeps the largest distance from the point of frame 0, so a tracker that leaves and comes
    // back still counts as wandering; a motionless one gives 0.
    Vector first, point;
    phase.GetTkSolvedWorld(tk, 0, first);
    double most = 0;
    for (int f = 1; f < 20; ++f) {
      phase.GetTkSolvedWorld(tk, f, point);
      most = std::max(most, Length(point - first));
    }
    return most;
  }

  std::vector<int> objectTrackers;
  std::vector<Vector> truth;
  // Held in the fixture so that capturing goes on after Make returns. A further emplace destroys
  // the earlier capture before it builds the new one, so two never overlap.
  std::optional<ScopedPhaseLog> capture;
};

TEST_F(MovingObjectPhasesTest, AStationaryObjectIsScaledUntilItStandsStill) {
  Shrink(0.5);
  const LeafPhase regular(scene);
  // Proves that shrinking set the object moving; without this the checks after the run could pass
  // with nothing to correct.
  ASSERT_GT(Wander(regular, objectTrackers[0]), 1e-3);
  const int phase = Make(kKindMovingObjPath, {objectTrackers[0], objectTrackers[1], objectTrackers[2]});
  auto path = GetPhase(scene, phase);
  // Parameters 1 and 2 are the first and last frame, here the whole shot. The scale to find is 2,
  // the inverse of 0.5.
  path->SetParamInt(1, 0);
  path->SetParamInt(2, 19);
  ASSERT_TRUE(path->Run()) << logged;
  const auto scaled = GetPhase(scene, phase);
  for (size_t i = 0; i < objectTrackers.size(); ++i) {
    EXPECT_LT(Wander(*scaled, objectTrackers[i]), 1e-5) << i;
    // Stillness alone doesn't show that the points are back where they were, so they are also
    // compared with the positions from before the shrink.
    EXPECT_LT(Length(scaled->GetTkSolvePos(objectTrackers[i]) - truth[i]), 1e-5) << i;
  }
  EXPECT_GT(Wander(regular, objectTrackers[0]), 1e-3);  // the regular scene is as it was
}

TEST_F(MovingObjectPhasesTest, AScaleOnATargetPutsTheTrackerThere) {
  Vector target;
  // The target must be read before Shrink moves the tracker off it. Frame 0 stands for the whole
  // shot because the object doesn't move.
  LeafPhase(scene).GetTkSolvedWorld(objectTrackers[0], 0, target);
  Shrink(0.5);
  const int phase = Make(kKindMovingObjPosition, {objectTrackers[0]});
  auto match = GetPhase(scene, phase);
  // This kind keeps its frame range in parameters 0 and 1, one lower than the path kind, and the
  // target's x, y and z in 4 to 6.
  match->SetParamInt(0, 0);
  match->SetParamInt(1, 19);
  match->SetParamDouble(4, target.x);
  match->SetParamDouble(5, target.y);
  match->SetParamDouble(6, target.z);
  ASSERT_TRUE(match->Run()) << logged;
  Vector landed;
  GetPhase(scene, phase)->GetTkSolvedWorld(objectTrackers[0], 7, landed);
  EXPECT_LT(Length(landed - target), 1e-5);
}

TEST_F(MovingObjectPhasesTest, DataThatCannotGiveAScaleFailsTheRunWithItsReason) {
  const int camera = scene.ObjTrackers(0)[0];
  struct Case {
    int kind;
    std::vector<int> stored;
    int motion, first, last;
    std::string message;
  };
  // A range of 4 to 5 gives two frames, too few for motion 1, and 10 to 5 gives none. A camera
  // tracker stored beside an object's tracker is reported as several objects; stored alone, it
  // gets the message about the camera.
  const std::vector<Case> cases = {
      {kKindMovingObjPath, {objectTrackers[0], camera}, 0, 0, 19, "Multiple moving objects on object motion analysis"},
      {kKindMovingObjPath, {}, 0, 0, 19, "No trackers set for object motion analysis"},
      {kKindMovingObjPath, {camera}, 0, 0, 19, "Trackers need to be on object, not camera, for object motion analysis"},
      {kKindMovingObjPath,
       {objectTrackers[0]},
       1,
       4,
       5,
       "Too few valid frames with both object and camera solved for object motion analysis"},
      {kKindMovingObjPosition,
       {camera},
       0,
       0,
       19,
       "Trackers need to be on object, not camera, for object position matching"},
      {kKindMovingObjPosition,
       {objectTrackers[0]},
       0,
       10,
       5,
       "No valid frames with both object and camera solved for object position matching"},
  };
  for (const Case& c : cases) {
    const int phase = CreatePhase(scene, c.kind);
    auto made = GetPhase(scene, phase);
    for (const int tk : c.stored) made->SetParamTkSelected(tk, true);
    const int rangeParam = c.kind == kKindMovingObjPath ? 1 : 0;
    if (c.kind == kKindMovingObjPath) made->SetParamInt(0, c.motion);
    made->SetParamInt(rangeParam, c.first);
    made->SetParamInt(rangeParam + 1, c.last);
    capture.emplace(&Capture);
    logged.clear();
    EXPECT_FALSE(made->Run()) << c.message;
    EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
    EXPECT_FALSE(IsPhaseDone(scene, phase));
  }
  // Three frames are enough for a straight line.
  const int linear = Make(kKindMovingObjPath, {objectTrackers[0], objectTrackers[1]});
  auto made = GetPhase(scene, linear);
  // Motion 1 is the straight line. Frames 4 to 6 are one more than the range 4 to 5 that failed
  // above, which pins the minimum from both sides.
  made->SetParamInt(0, 1);
  made->SetParamInt(1, 4);
  made->SetParamInt(2, 6);
  EXPECT_TRUE(made->Run()) << logged;
}

TEST_F(MovingObjectPhasesTest, AFitThatDoesNotConvergeAppliesTheScaleItReached) {
  Shrink(0.01);  // the scale to find, 100, lies too far from the start of 1 for the fit to reach
  const int phase = Make(kKindMovingObjPath, {objectTrackers[0], objectTrackers[1]});
  auto path = GetPhase(scene, phase);
  path->SetParamInt(1, 0);
  path->SetParamInt(2, 19);
  EXPECT_TRUE(path->Run()) << logged;
  EXPECT_TRUE(IsPhaseDone(scene, phase));
  // The object moved away from the camera by the scale reached, short of 100, and nothing was reported.
  const auto distance = [](const Phase& phase) {
    Transform camera, object;
    phase.GetObjTransform(0, 5, camera);
    phase.GetObjTransform(1, 5, object);
    return Length(object.t - camera.t);
  };
  // The regular scene still holds the shrunken object, so the ratio of the two distances is the
  // scale the phase applied. A full fit would give 100; the bounds only ask for clear growth that
  // stops short of it.
  const double grown = distance(*GetPhase(scene, phase)) / distance(LeafPhase(scene));
  EXPECT_GT(grown, 5);
  EXPECT_LT(grown, 99);
  EXPECT_EQ(logged.find("converge"), std::string::npos) << logged;
}

TEST_F(MovingObjectPhasesTest, StoringATargetOnTheCameraNeedsExactlyOneTracker) {
  const auto messages = RecordedMessages::InstallIn(scene);
  const int phase = CreatePhase(scene, kKindMovingObjPosition);
  scene.Accept("Scene");  // the buttons run as the user presses them, each in a step of its own
  const int cameraTracker = scene.ObjTrackers(0).at(0);
  const auto select = [&](std::vector<int> trackers) {
    scene.Begin();
    scene.ClearTkSelection();
    for (const int tk : trackers) scene.SetTkSelected(tk, true);
    scene.Accept("Select");
  };
  scene.SetActiveObject(0, true);
  select({cameraTracker, scene.ObjTrackers(0).at(1)});
  // Counted after the selection's own step, so an unchanged count shows that the refused button
  // left nothing to undo.
  const int steps = scene.UndoCount();
  GetPhase(scene, phase)->DoAction(2);
  EXPECT_EQ(scene.UndoCount(), steps);
  EXPECT_EQ(messages->messages,
            std::vector<std::string>{
                "There must be exactly one tracker selected on an active camera to be the target tracker"});
  ASSERT_EQ(messages->captions.size(), 1u);
  EXPECT_EQ(messages->captions[0], "Moravelle");
  EXPECT_EQ(messages->shownFlags[0], app::kOk | app::kIconWarning);
  EXPECT_LT(GetPhase(scene, phase)->GetParamTracker(3), 0);
  // Looks for the exact message among the texts listed for translation; a wording changed in only
  // one of the two places fails here.
  bool translatable = false;
  for (const TextOwner* owner : TextOwner::All())
    for (const auto& [key, english] : owner->Texts()) translatable = translatable || english == messages->messages[0];
  EXPECT_TRUE(translatable);

  select({cameraTracker});
  GetPhase(scene, phase)->DoAction(2);
  EXPECT_EQ(messages->messages.size(), 1u);
  EXPECT_EQ(GetPhase(scene, phase)->GetParamTracker(3), cameraTracker);
  // The first Accept closed the step that was open when the test began, so one is opened again for
  // the end.
  scene.Begin();
}

}  // namespace
