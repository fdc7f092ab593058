// The scaling kinds give a solved scene its size and change nothing that the images show.
#include <gtest/gtest.h>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_log_capture.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

// Runs scaling phases on a solved scene of 10 frames and 10 trackers and compares what each phase
// answers with a LeafPhase, which answers for the regular scene. A uniform scale moves cameras and
// points together, so lengths change while directions from the camera hold.
class ScalingPhasesTest : public SceneTest {
 protected:
  void SetUp() override { MakeSolvedScene(scene, {.frames = 10, .trackers = 10}); }

  // World-space unit vector from object 0, the camera, to a solved tracker. Dividing by the length
  // removes the scale, so the camera must not sit on the tracker.
  Vector Direction(const Phase& phase, int tk, int frame) {
    Vector point;
    phase.GetTkSolvedWorld(tk, frame, point);
    Transform camera;
    phase.GetObjTransform(0, frame, camera);
    const Vector d = point - camera.t;
    return d * (1 / Length(d));
  }
};

TEST_F(ScalingPhasesTest, TrackerDistanceScalesToTheWantedDistanceAndKeepsWhatTheCameraSees) {
  const int phase = CreatePhase(scene, kKindTrackerDistance);
  auto scaling = GetPhase(scene, phase);
  scaling->SetParamTkSelected(2, true);
  scaling->SetParamTkSelected(5, true);
  scaling->SetParamDouble(0, 2.0);
  ASSERT_TRUE(scaling->Run());

  const auto after = GetPhase(scene, phase);
  const LeafPhase before(scene);
  const int a = after->ParamTkSelAt(0), b = after->ParamTkSelAt(1);
  EXPECT_NEAR(Length(after->GetTkSolvePos(a) - after->GetTkSolvePos(b)), 2.0, 1e-9);
  for (const int frame : {0, 4, 9}) {
    // None of these is in the measured pair (2 and 5), so the scale must reach the other trackers
    // too.
    for (const int tk : {0, 3, 7}) EXPECT_LT(Length(Direction(*after, tk, frame) - Direction(before, tk, frame)), 1e-9);
  }
  // The regular scene keeps its size.
  EXPECT_GT(std::abs(Length(scene.GetTkSolved(a) - scene.GetTkSolved(b)) - 2.0), 1e-3);
}

TEST_F(ScalingPhasesTest, MeasurementsThatCannotScaleFailTheRun) {
  std::string log;
  const ScopedPhaseLog quiet(nullptr);
  const int phase = CreatePhase(scene, kKindTrackerDistance);
  EXPECT_FALSE(GetPhase(scene, phase)->Run());  // no trackers stored
  EXPECT_FALSE(IsPhaseDone(scene, phase));

  const int height = CreatePhase(scene, kKindCameraHeight);
  auto camera = GetPhase(scene, height);
  camera->SetObject(0);
  camera->SetParamInt(0, 0);
  Transform pose;
  LeafPhase(scene).GetObjTransform(0, 0, pose);
  // Reaching the mirrored height would take a factor of -1.
  camera->SetParamDouble(1, -pose.t.z);
  EXPECT_FALSE(camera->Run());  // opposing signs
  camera->SetParamDouble(1, 2 * pose.t.z);
  ASSERT_TRUE(camera->Run());
  Transform scaled;
  // The height came from frame 0; frame 5 doubling on all three axes shows one factor, about the
  // origin, for the path.
  GetPhase(scene, height)->GetObjTransform(0, 5, scaled);
  Transform original;
  LeafPhase(scene).GetObjTransform(0, 5, original);
  EXPECT_LT(Length(scaled.t - original.t * 2), 1e-9);
}

}  // namespace
