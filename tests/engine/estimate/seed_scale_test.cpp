// The size of a fresh seed, the world size ladder and the fuzz that perturbs a solution.
#include <gtest/gtest.h>

#include "engine/estimate/seed_scale.h"
#include "engine/estimate/world_size.h"
#include "support/scene/synthetic_model.h"

namespace {

// The camera sits at two points one diagonal apart, and that distance alone decides the rung that
// UpdateWorldSize picks.
TEST(WorldSize, PicksTheNearestRungOnALogarithmicScale) {
  const std::vector<double>& ladder = WorldSizeLadder();
  // Rungs of 1, 2 and 5 in each of the 21 decades from 1e-10 to 5e10 make 63, and the ten decades
  // below 1 put it at index 30.
  ASSERT_EQ(ladder.size(), 63u);
  EXPECT_NEAR(ladder.front(), 1e-10, 1e-22);
  EXPECT_EQ(ladder[30], 1);
  EXPECT_EQ(ladder.back(), 5e10);
  // The logarithmic midpoint of 2 and 5 is sqrt(10) = 3.162, so 3.0 falls to 2 and 3.2 rises to 5.
  // A linear midpoint of 3.5 would send 3.2 down to 2.
  for (const auto& [diagonal, pick] : {std::pair{3.0, 2.0}, {3.2, 5.0}, {5.0, 5.0}}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(2);
    camera.worldSize = 1000;
    camera.pos[0] = {};
    camera.pos[1] = {diagonal, 0, 0};
    CrankTracker& far = camera.AddTracker();
    far.far = far.solved = true;
    far.pos = {0, 0, 1000};
    UpdateWorldSize(s.model, 0);
    EXPECT_EQ(camera.worldSize, pick) << diagonal;
    EXPECT_LT(Distance(far.pos, Vector{0, 0, pick}), 1e-12) << "far trackers stay at the world size";
  }
}

// Ten near trackers: the ranks round(2.7) = 3 and round(6.3) = 6 set the extent, so a stray one counts for nothing.
TEST(WorldSize, MeasuresTheMiddleOfTheTrackersAndTheStereoBaseline) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(2);
  // With both frames invalid the camera path stays out of the measurement, which leaves the
  // trackers alone to set the extent.
  for (int f = 0; f < 2; ++f) camera.SetValid(f, false);
  for (int i = 0; i < 10; ++i) {
    CrankTracker& t = camera.AddTracker();
    t.solved = true;
    // Sorted, the x values run 0 to 8 and then 1000, so ranks 3 and 6 hold 3 and 6.
    t.pos = {i == 9 ? 1000.0 : i, 0, 0};
  }
  UpdateWorldSize(s.model, 0);
  EXPECT_EQ(camera.worldSize, 2);  // extent 3, under sqrt(10)

  // A stereo pair 0.065 apart over trackers 0.5 across: max(12 * 0.065, 0.5) = 0.78 picks 1.
  SyntheticModel t;
  CrankObject& left = t.AddCamera(2);
  CrankObject& right = t.AddCamera(2);
  left.stereo = CrankObject::Eye::Left;
  right.stereo = CrankObject::Eye::Right;
  left.partner = right.object;
  right.partner = left.object;
  for (int f = 0; f < 2; ++f) {
    left.pos[f] = {0.1 * f, 0, 0};
    right.pos[f] = left.pos[f] + Vector{0.065, 0, 0};
  }
  // Taken alone, an extent of 0.5 would pick the rung 0.5. The baseline lifts it to 0.78, past the
  // midpoint sqrt(0.5 * 1) = 0.707, and both eyes must end on the same size.
  for (const double x : {-0.2, 0.3}) {
    CrankTracker& near = left.AddTracker();
    near.solved = true;
    near.pos = {x, 0, 0};
  }
  left.worldSize = right.worldSize = 20;
  UpdateWorldSize(t.model, 0);
  EXPECT_EQ(left.worldSize, 1);
  EXPECT_EQ(right.worldSize, 1);
}

TEST(WorldSize, KeepsItWhenAsked) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(4);
  s.model.options.keepWorldSize = true;
  UpdateWorldSize(s.model, 0);
  EXPECT_EQ(camera.worldSize, 20);
}

TEST(SeedScale, BringsTheSeedToTheWorldSize) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(6);
  s.AddTrackers(camera, 10);
  // Path and trackers grow by the same factor, so the seed keeps its shape and only its scale is
  // wrong.
  for (int f = 0; f < camera.nframe; ++f) camera.pos[f] = camera.pos[f] * 1000;
  for (const auto& t : camera.trackers) t->pos = t->pos * 1000;
  const double before = Distance(camera.pos[0], camera.trackers[0]->pos);
  ASSERT_TRUE(NormaliseSeedScale(camera));
  double farthest = 0;
  for (int f = 0; f < camera.nframe; ++f) farthest = std::max(farthest, Length(camera.pos[f]));
  EXPECT_LE(farthest, 0.8 * camera.worldSize + 1e-9);
  // A scale of 0 would also meet the limit above, so the distance must stay positive as well as
  // shrink.
  EXPECT_GT(Distance(camera.pos[0], camera.trackers[0]->pos), 0);
  EXPECT_LT(Distance(camera.pos[0], camera.trackers[0]->pos), before);
  // All solved trackers at one place can't be measured.
  for (const auto& t : camera.trackers) t->pos = {1, 2, 3};
  EXPECT_FALSE(NormaliseSeedScale(camera));
}

TEST(SeedScale, FuzzSparesLocksTripodsAndNothing) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(6);
  s.AddTrackers(camera, 3);
  // The three trackers cover the three cases: locked on all axes, free, and locked on one axis.
  camera.trackers[0]->axisLock = CrankTracker::kAllAxes;
  camera.trackers[2]->axisLock = 2;  // Y
  s.model.options.constrain = true;
  const Vector locked = camera.trackers[0]->pos, free = camera.trackers[1]->pos, path = camera.pos[2];
  const Vector lockedY = camera.trackers[2]->pos;
  JiggleTrackers(camera, 0);
  JiggleCameraPath(camera, 0);
  EXPECT_EQ(camera.trackers[1]->pos, free);
  JiggleTrackers(camera, 0.01);
  EXPECT_EQ(camera.trackers[0]->pos, locked);
  EXPECT_EQ(camera.trackers[2]->pos.y, lockedY.y);
  EXPECT_NE(camera.trackers[2]->pos.x, lockedY.x);
  EXPECT_NE(camera.trackers[1]->pos, free);
  // Each axis moves by at most 0.01 of the world size, so the whole step is at most sqrt(3) times
  // that.
  EXPECT_LE(Distance(camera.trackers[1]->pos, free), 0.01 * camera.worldSize * std::sqrt(3.0));
  // Without Constrain the locks are not in force, and the fuzz moves those axes too.
  s.model.options.constrain = false;
  JiggleTrackers(camera, 0.01);
  EXPECT_NE(camera.trackers[0]->pos, locked);
  EXPECT_NE(camera.trackers[2]->pos.y, lockedY.y);
  camera.tripod = true;
  JiggleCameraPath(camera, 0.01);
  // The path was copied before the earlier call with amount 0, so this also shows that an amount
  // of 0 left this frame alone.
  EXPECT_EQ(camera.pos[2], path);
  camera.rollLock = true;
  // The angles are read by frame below, so the path arrays are prepared first.
  camera.PreparePathArrays();
  const double roll = camera.angles[2].z;
  JiggleCameraRotations(camera, 0.01);
  EXPECT_EQ(camera.angles[2].z, roll);
}

}  // namespace
