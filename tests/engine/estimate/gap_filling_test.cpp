#include <gtest/gtest.h>

#include "engine/estimate/auto_estimate.h"
#include "support/scene/synthetic_model.h"

namespace {

// Trackers 0 and 1 cover frames 0-5 and tracker 2 frames 5-11. Tracker 3 goes with tracker 2 to the end, or with
// `weak` stops at frame 6, leaving frames 6 to 11 linked by tracker 2 alone.
struct GapScene {
  SyntheticModel s;
  CrankObject* camera;

  explicit GapScene(bool weak) {
    camera = &s.AddCamera(12);
    camera->tripod = true;
    camera->mode = CrankObject::Mode::Tripod;
    s.AddTrackers(*camera, 4);
    const int spans[4][2] = {{0, 6}, {0, 6}, {5, 12}, {weak ? 5 : 3, weak ? 7 : 12}};
    for (int i = 0; i < 4; ++i) {
      for (int f = 0; f < 12; ++f) camera->trackers[i]->obs[f].weight = f >= spans[i][0] && f < spans[i][1];
      camera->trackers[i]->CountObservations();
    }
    s.Observe();
  }
};

TEST(GapFilling, BridgesWeakRunsAndAdvises) {
  GapScene strong(false);
  EXPECT_EQ(AddGapFillingTrackers(strong.s.model, 0), 0);
  EXPECT_EQ(strong.s.log, "");

  GapScene weak(true);
  const size_t before = weak.camera->trackers.size();
  EXPECT_EQ(AddGapFillingTrackers(weak.s.model, 0, 0.5), 1);
  EXPECT_EQ(weak.camera->trackers.size(), before + 1);
  EXPECT_TRUE(weak.s.Logged("Object0: Adding 1 temporary gap-filling trackers"));
  EXPECT_TRUE(weak.s.Logged("*** Object0: Roll angle now locked to zero to prevent roll glitches"));
  EXPECT_TRUE(weak.s.Logged("*** Object0: Recommend you set Tripod Fuzz to zero."));
  EXPECT_TRUE(weak.camera->rollLock);
}

// Tracker 0 throughout, tracker 1 on frames 0-2 and 6-8: two weak runs, two bridges. Roll-locked frames with
// constraints on need no advice on roll, but a solved field of view does.
TEST(GapFilling, EachWeakRunGetsItsOwnBridge) {
  GapScene scene(false);
  CrankObject& camera = *scene.camera;
  camera.trackers.resize(2);
  for (int f = 0; f < 12; ++f) {
    camera.trackers[0]->obs[f].weight = 1;
    camera.trackers[1]->obs[f].weight = f < 3 || (f >= 6 && f < 9);
  }
  for (const auto& t : camera.trackers) t->CountObservations();
  camera.pathIsLocked.assign(12, 0);
  camera.pathIsLocked[4] = CrankObject::kRollLock;
  scene.s.model.options.constrain = true;
  camera.lens->fovMode = CrankLens::FovMode::Fixed;
  EXPECT_EQ(AddGapFillingTrackers(scene.s.model, 0), 2);
  EXPECT_EQ(camera.trackers.size(), 4u);
  EXPECT_TRUE(scene.s.Logged("Object0: Adding 2 temporary gap-filling trackers"));
  EXPECT_FALSE(scene.s.Logged("Recommend you lock the roll angle"));
  EXPECT_FALSE(scene.s.Logged("Recommend you set Tripod Fuzz to zero."));
  EXPECT_TRUE(scene.s.Logged("*** Object0: Strongly recommend you use Known lens mode!!!"));
}

}  // namespace
