// The growth's bookkeeping: what it says it added, when it admits trackers, and how it stops.
#include <gtest/gtest.h>

#include "engine/bundle/gauge.h"
#include "engine/estimate/grow.h"
#include "engine/estimate/grow_steps.h"
#include "support/scene/synthetic_model.h"

namespace {

TEST(Grow, ListsTheAddedFramesAsRuns) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(4);
  camera.name = "Camera01";
  camera.addedFrames = {112, 101, 102, 110, 103, 104};
  EstimateSettings settings;
  EXPECT_EQ(AddedFramesText(s.model, settings), " Camera01 101-104, 110, 112");
  settings.objects.resize(1);
  settings.objects[0].frameDisplayOffset = 1;
  camera.addedFrames = {5};
  EXPECT_EQ(AddedFramesText(s.model, settings), " Camera01 6");
  camera.addedFrames.assign(200, 0);
  for (int i = 0; i < 200; ++i) camera.addedFrames[i] = 3 * i;
  const std::string text = AddedFramesText(s.model, settings);
  EXPECT_EQ(text.size(), 259u);
  EXPECT_EQ(text.substr(256), "...");
}

// A near tracker seen on 11 solved frames waits at level 0 (12 needed) and joins after a quiet pass (6 needed).
TEST(Grow, TrackersNeedLessEvidenceAfterAQuietPass) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(20);
  s.AddTrackers(camera, 12);
  CrankTracker& late = *camera.trackers[11];
  for (int f = 11; f < 20; ++f) late.obs[f].weight = 0;
  late.CountObservations();
  s.Observe();
  late.solved = false;
  int index = 11;
  bool cutShort = false;
  EXPECT_EQ(AddTrackers(s.model, 0, 0, {}, cutShort), 0);
  EXPECT_FALSE(late.solved);
  EXPECT_EQ(AddTrackers(s.model, 0, 1, {}, cutShort), 1);
  EXPECT_TRUE(late.solved);
  EXPECT_EQ(camera.addedTrackers, std::vector<int>{index});

  // A limit per pass cuts the sweep short.
  for (int i = 0; i < 5; ++i) camera.trackers[i]->solved = false;
  ObjectEstimateSettings limited;
  limited.maxPointsPerPass = 2;
  EXPECT_EQ(AddTrackers(s.model, 0, 0, limited, cutShort), 2);
  EXPECT_TRUE(cutShort);
}

// A known inter-ocular distance of 6.5 with the cameras solved 13 apart halves the pair about one eye.
TEST(Grow, StereoPairsTakeTheKnownInterocularDistance) {
  SyntheticModel s;
  CrankObject& left = s.AddCamera(4);
  CrankObject& right = s.AddCamera(4);
  left.stereo = CrankObject::Eye::Left;
  right.stereo = CrankObject::Eye::Right;
  left.partner = right.object;
  right.partner = left.object;
  StereoRig& rig = left.lens->rig;
  rig.mode[StereoRig::kDistance] = StereoRig::Mode::Known;
  rig.value[StereoRig::kDistance].assign(4, 6.5);
  rig.solved = true;
  for (int f = 0; f < 4; ++f) right.pos[f] = left.pos[f] + Vector{13, 0, 0};
  // The whole solution goes with the cameras: a solved tracker scales about the pivot, an unsolved one stays, and a
  // locked coordinate keeps its lock.
  s.AddTrackers(left, 3);
  CrankTracker &solved = *left.trackers[0], &unsolved = *left.trackers[1], &locked = *left.trackers[2];
  unsolved.solved = false;
  locked.axisLock = 1;
  locked.lockPos = {7, 0, 0};
  const Vector pivot = right.pos[0], before = solved.pos, unsolvedBefore = unsolved.pos;
  MatchStereoScales(s.model);
  for (int f = 0; f < 4; ++f) EXPECT_NEAR(Distance(left.pos[f], right.pos[f]), 6.5, 1e-12);
  EXPECT_LT(Distance(right.pos[0], pivot), 1e-12) << "on a tie the right eye stays put";
  EXPECT_TRUE(left.rescaled && right.rescaled);
  EXPECT_LT(Distance(solved.pos, pivot + (before - pivot) * 0.5), 1e-12);
  EXPECT_EQ(unsolved.pos, unsolvedBefore);
  EXPECT_EQ(locked.pos.x, 7);
}

// Only a Known distance of a rig in use rescales, only where the two cameras stand apart, and not once the adjuster
// holds the pair together by its stereo rows.
TEST(Grow, StereoPairsKeepTheirScaleWithoutAKnownDistanceToMatch) {
  using RigMode = StereoRig::Mode;
  const struct {
    RigMode mode;
    double apart;
    bool inUse, coupled;
  } cases[] = {{RigMode::AsIs, 13, true, false},    {RigMode::Fixed, 13, true, false},
               {RigMode::Varying, 13, true, false}, {RigMode::Known, 0, true, false},
               {RigMode::Known, 13, false, false},  {RigMode::Known, 13, true, true}};
  for (const auto& [mode, apart, inUse, coupled] : cases) {
    SyntheticModel s;
    CrankObject& left = s.AddCamera(4);
    CrankObject& right = s.AddCamera(4);
    left.stereo = CrankObject::Eye::Left;
    right.stereo = CrankObject::Eye::Right;
    left.partner = right.object;
    right.partner = left.object;
    StereoRig& rig = left.lens->rig;
    rig.mode[StereoRig::kDistance] = mode;
    rig.value[StereoRig::kDistance].assign(4, 6.5);
    rig.solved = inUse;
    left.stereoActive = coupled;
    for (int f = 0; f < 4; ++f) right.pos[f] = left.pos[f] + Vector{apart, 0, 0};
    const Vector before = left.pos[3];
    MatchStereoScales(s.model);
    EXPECT_EQ(left.pos[3], before) << static_cast<int>(mode) << inUse << coupled;
    EXPECT_FALSE(left.rescaled || right.rescaled);
  }
}

// A near tracker needs 12, 6 and then 2 solved frames as the growth relaxes, a far one 5, 3 and 1; the per-sweep
// limit admits 10 of 25 at a time and stops the sweep at that object.
TEST(Grow, TrackersJoinOnEnoughSolvedFramesAndInLimitedNumbers) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(20);
  s.AddTrackers(camera, 2);
  for (int f = 11; f < 20; ++f) camera.trackers[0]->obs[f].weight = 0;
  camera.trackers[1]->far = true;
  camera.trackers[1]->pos = Normalized(camera.trackers[1]->pos - camera.pos[0]) * camera.worldSize;
  for (int f = 4; f < 20; ++f) camera.trackers[1]->obs[f].weight = 0;
  for (const auto& t : camera.trackers) t->CountObservations(), t->solved = false;
  s.Observe();
  ObjectEstimateSettings own;
  bool cut = false;
  EXPECT_EQ(AddTrackers(s.model, 0, 0, own, cut), 0);
  EXPECT_EQ(AddTrackers(s.model, 0, 1, own, cut), 2);
  EXPECT_TRUE(camera.trackers[0]->solved && camera.trackers[1]->solved);

  SyntheticModel many;
  CrankObject& shot = many.AddCamera(20);
  many.AddTrackers(shot, 25);
  many.Observe();
  for (const auto& t : shot.trackers) t->solved = false;
  EstimateSettings settings;
  settings.objects.resize(1);
  settings.objects[0].maxPointsPerPass = 10;
  for (const auto& [admitted, cutShort] : {std::pair{10, true}, {10, true}, {5, false}}) {
    EXPECT_EQ(TrackerSweep(many.model, 0, settings, cut), admitted);
    EXPECT_EQ(cut, cutShort);
  }
}

// A request for more frames widens one pass's budget, and a negative one grows only backwards; either is used once.
TEST(Grow, ARequestForMoreFramesWidensOnePassAndANegativeOneGrowsOnlyBackwards) {
  const std::tuple<int, std::vector<int>> kCases[] = {{0, {15, 16}}, {-3, {4, 3, 2}}, {7, {15, 16, 17, 18, 19, 4, 3}}};
  for (const auto& [pending, added] : kCases) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(20);
    s.AddTrackers(camera, 12);
    s.Observe();
    for (const int f : {0, 1, 2, 3, 4, 15, 16, 17, 18, 19}) camera.SetValid(f, false);
    camera.coordState = s.model.CheckDetermination(camera, kSolvedFrames);
    EstimateSettings settings;
    settings.objects.resize(1);
    settings.objects[0].maxFramesPerPass = 2;
    camera.pendingGrowth = pending;
    EXPECT_EQ(GrowObjectFrames(s.model, 0, 0, settings), int(added.size())) << pending;
    EXPECT_EQ(camera.addedFrames, added) << pending;
    EXPECT_EQ(camera.pendingGrowth, 0);
  }
}

TEST(Grow, AStopRequestEndsTheGrowth) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(10);
  s.AddTrackers(camera, 12);
  s.Observe();
  for (int f = 5; f < 10; ++f) camera.SetValid(f, false);
  s.model.Fail();
  EXPECT_FALSE(GrowSolution(s.model, {}));
  EXPECT_FALSE(s.Logged("Final refine passes:")) << s.log;
}

TEST(Grow, NothingToGrowEndsInTheFinalRefinement) {
  SyntheticModel s;
  EXPECT_TRUE(GrowSolution(s.model, {}));
  EXPECT_TRUE(s.Logged("Final refine passes:")) << s.log;
  EXPECT_TRUE(s.Logged("Completed 1 refine passes")) << s.log;
}

}  // namespace
